// Colour matching that proves most positions out with one correlation of the
// template's gray part and a bound on its colour part.
//
// Split the centred template of C channels as T_c = G + R_c, G the per-pixel
// mean over the channels and R_c the colour residual (sum over c of R_c is 0
// at every pixel, and its sum over the template is 0 too). For a window P:
//   sum_c sum T_c P_c = sum G s + sum_c sum R_c P_c,   s = sum_c P_c.
// The first term is one transform correlation of G with the summed scene. In
// the second, any per-pixel and any per-channel constant may be subtracted
// from P_c without changing it; with D_c = P_c - s/C centred on its window
// mean per channel, Cauchy-Schwarz gives
//   |sum_c sum R_c P_c| <= |R| sqrt(V - W / C),
// V the window's variance sum over the channels and W the window variance of
// s (the split V = C var(s/C) + sum_c var(D_c) is exact because sum_c D_c = 0).
// The score's numerator thus lies at most that far above the first term; a
// position whose bound, with the rounding margins of transforms and stored
// sums, stays under the minimum cannot match. The others are scored exactly.
#ifndef KESTREL_COLOUR_BOUND_H
#define KESTREL_COLOUR_BOUND_H

#include <cstddef>
#include <memory>
#include <vector>

#include "correlate_dft.h"
#include "fft_plans.h"
#include "match_types.h"
#include "suppress_overlaps.h"

namespace kestrel {

// Whether the bound applies: several compared channels, no mask, whole-number
// samples (sums are then exact before float storage) and a template with a pattern.
bool ColourBoundApplies(const MatchInput& input);

// The positions that may reach `minScore` (with their exact scores, those
// reaching it), given the window variances in sums.variance. The scene's
// spectra `known` (channel spectra or the summed one) are used when present;
// else the summed spectrum is made into made->summed. Returns false, leaving
// `matches` unspecified, as soon as more than `budget` positions need exact
// scoring.
bool ColourBoundMatches(const MatchInput& input, const FftPlanSet& plans, const SceneSpectra* known,
                        SceneSpectra* made, const PositionSums& sums, double minScore,
                        size_t budget, std::vector<Candidate>* matches);

// The same bound on tiles, a band of positions (of a strip) at a time: the gray part is
// correlated with the summed scene by the tile transforms of the tiled path,
// so that no plane of the scene's padded size is made. `input` must outlive
// the object.
class TiledColourBound {
 public:
  explicit TiledColourBound(const MatchInput& input);
  ~TiledColourBound();
  TiledColourBound(const TiledColourBound&) = delete;
  TiledColourBound& operator=(const TiledColourBound&) = delete;

  // Appends to `open` the positions of the rows `sums` holds (window
  // variances of all channels formed) that the bound cannot rule out.
  // Returns false once more than `budget` positions have been kept open over
  // all bands so far.
  bool Band(const PositionSums& sums, double minScore, size_t budget, std::vector<Candidate>* open);
  // The same for a strip of the scene's columns: `part` reads the strip's
  // pixels (DescribeColumns), `sums` holds the strip's positions, and the
  // open positions are appended in the scene's columns.
  bool Band(const MatchInput& part, const PositionSums& sums, double minScore, size_t budget,
            std::vector<Candidate>* open);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  size_t open_ = 0;
};

// Exact scores for the positions the bound left open; those reaching
// `minScore` go to `matches`, in the order of `open`.
void ScoreOpenPositions(const MatchInput& input, std::vector<Candidate> open, double minScore,
                        std::vector<Candidate>* matches);

}   // namespace kestrel

#endif
