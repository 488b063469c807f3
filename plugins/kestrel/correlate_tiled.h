// Correlation sums by transforms of square scene tiles (overlap-save).
//
// Each tile of the scene is transformed on its own and multiplied with the
// template's spectra of the tile's size; the positions whose windows lie
// wholly inside the tile come out exact up to rounding, the others wrap and
// are left to the next tile. Cost grows with the scene's area times the log
// of the tile, and the working set of one tile stays in the core's cache; the
// tiles run on all cores. No plane of the scene's padded size is made, and
// the sums can be formed one band of tile rows of one strip of columns at a
// time, so that the positions' sums need not be held for the whole scene,
// nor for its whole width, either.
#ifndef KESTREL_CORRELATE_TILED_H
#define KESTREL_CORRELATE_TILED_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "aligned_buffer.h"
#include "fft_plans.h"
#include "masked_colour_bound.h"
#include "match_types.h"

namespace kestrel {

// Bytes of position sums the matcher's tiles hold at a time (about; at
// least enough tiles to keep every thread busy), and the most a band of
// tile rows across the whole scene may hold before the scene's columns are
// cut into strips of about that many.
constexpr size_t kBandBytes = size_t(16) << 20;
constexpr size_t kStripBytes = size_t(32) << 20;

// The same for a match whose positions carry as many bytes again (a masked
// match ruling positions out by the variance floor: the floor and one
// rectangle's window variances).
struct SumsBudget {
  size_t band;
  size_t strip;
};
constexpr SumsBudget SumsBudgetFor(bool varianceFloor) {
  const size_t share = varianceFloor ? 2 : 1;
  return {kBandBytes / share, kStripBytes / share};
}

class TiledCorrelation {
 public:
  // The template's spectra at the tile side chosen for these sizes. `input`
  // must outlive the object; the scene planes may have any stride.
  explicit TiledCorrelation(const MatchInput& input);
  ~TiledCorrelation();
  TiledCorrelation(const TiledCorrelation&) = delete;
  TiledCorrelation& operator=(const TiledCorrelation&) = delete;

  // Rows of positions one tile yields; bands of sums should start at
  // multiples of it (any start works, a multiple wastes no transforms).
  int32_t TileRows() const { return blockH_; }
  // Rows of positions per band, a multiple of TileRows(), for a band of
  // about `bytes` bytes of sums that still keeps every thread busy.
  int32_t BandRows(int32_t cols, size_t bytes) const;

  // Where the strips of `cols` columns of positions begin, each at a
  // multiple of the tile's columns, then `cols`: a band of tile rows over a
  // strip holds about `bytes` bytes of sums, and at least enough tiles to
  // keep every thread busy. The strips' tiles are dealt out a round of one
  // tile per thread at a time, so that no strip leaves a thread idle more
  // often than the whole width would.
  std::vector<int32_t> StripStarts(int32_t cols, size_t bytes) const;

  // As CorrelateDft, for the rows of positions `sums` holds (numerators and,
  // with a mask, the variances over the ones already there), with the
  // rounding error bounds of tiles. With a mask and sums->floor, positions
  // the floor proves to stay under a positive `minScore` get variance 0.
  void Correlate(PositionSums* sums, double minScore) const;
  // The same for a strip of the scene's columns: `part` reads the strip's
  // pixels (DescribeColumns) and `sums` holds the strip's positions. Strips
  // starting at multiples of the tile's columns give the very sums of the
  // whole scene.
  void Correlate(const MatchInput& part, PositionSums* sums, double minScore) const;

  // The planes one tile is worked in (defined with the work).
  struct TilePlanes;

 private:
  const MatchInput& input_;
  std::shared_ptr<const TilePlans> plans_;
  // The template's spectra at the tile's size: its channels, then the weights.
  std::vector<AlignedBuffer> kernels_;
  // Masked colour tiles try this bound before the channels' transforms, with
  // the spectrum of the template's weighted gray part; both are made by the
  // first call whose minimum lets the tiles try it.
  mutable std::once_flag colourBoundMade_;
  mutable std::unique_ptr<MaskedColourBound> colourBound_;
  mutable AlignedBuffer grayKernel_;
  int32_t blockW_ = 0, blockH_ = 0;
  // One tile's planes per thread at work, kept from band to band of a match.
  mutable std::mutex shelfMutex_;
  mutable std::vector<std::unique_ptr<TilePlanes>> shelf_;
};

// All positions' sums at once, tile by tile.
void CorrelateTiled(const MatchInput& input, PositionSums* sums);

}   // namespace kestrel

#endif
