// Masked colour tiles ruled out by one correlation of the template's gray
// part with the summed scene, before the channels' own transforms.
//
// With weights w, the template's channels centred on their weighted means
// T_c (so that t.centred[c] = w T_c), and a window P_c, the score's
// numerator is num = sum_c sum w T_c P_c. Split T_c = G + R_c, G the mean of
// the C channels at each pixel. Then sum_c R_c = 0 at every pixel, and
// sum w R_c = sum w T_c - (1/C) sum_c' sum w T_c' = 0 in every channel, so
//   num = sum w G s + X,   s = sum_c P_c,   X = sum_c sum w R_c P_c,
// and X does not change when a per-pixel term (s / C) or a per-channel
// constant b_c is subtracted from P_c. With D_c = P_c - s / C and b_c the
// weighted mean m_c of D_c, Cauchy-Schwarz under the weights gives
//   |X| <= |R| sqrt(Q_w),   |R|^2 = sum_c sum w R_c^2,
//   Q_w = sum_c sum w (D_c - m_c)^2.
// Two upper bounds on Q_w:
//  - Q_w <= wmax Q_box: the weighted mean minimises the weighted sum, so
//    centring D_c on its plain window mean instead can only raise it, and
//    then every weight is at most wmax and the pixels of zero weight add
//    squares >= 0. Q_box = sum_c var_box(D_c) = V_box - W_box / C, V_box the
//    window's plain variance sum over the channels and W_box the plain window
//    variance sum of s: P_c = D_c + s / C and sum_c D_c = 0 make the cross
//    terms vanish, V_box = sum_c var_box(D_c) + C var_box(s / C).
//  - Q_w <= V_w, the weighted variance sum of the window (the same split
//    under the weights: V_w = Q_w + C var_w(s / C)).
// So with q = wmax Q_box and a the gray term sum w G s,
//   score = num / sqrt(T V_w) <= f(V_w),   f(V) = (a + |R| sqrt(min(V, q))) / sqrt(T V),
// T the template's weighted variance sum. V_w is not known yet, only a floor
// F <= V_w (the variance floor). On [F, q] f(V) = a / sqrt(T V) + |R| / sqrt(T)
// is monotone, so largest at an end; beyond max(F, q) it is
// (a + |R| sqrt(q)) / sqrt(T V), which falls where it is positive and stays
// at most 0 where it is not. Hence
//   score <= max(f(F), f(max(F, q)), 0),
// with f at an unbounded q read as its limit |R| / sqrt(T). A position whose
// bound, with the rounding margins of the gray transform and of the stored
// sums, stays under the minimum cannot match; windows flat under any weights
// score 0 and are out as well.
//
// W_box costs sliding sums over the tile, so positions are first tried
// without it (q unbounded: out when a < (r sqrt(T) - |R|) sqrt(F), r the
// minimum's share), and only those left are tried again with it.
#ifndef KESTREL_MASKED_COLOUR_BOUND_H
#define KESTREL_MASKED_COLOUR_BOUND_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "match_types.h"
#include "variance_floor.h"

namespace kestrel {

// One tile's planes as the bound reads them: the gray part's correlation
// (scaled by `scale` to the sum it stands for) and the scene's channels, all
// `rs` floats from row to row, position (0, 0) of the block at their origin.
struct ColourTilePlanes {
  const float* gray = nullptr;
  const float* channels[3] = {nullptr, nullptr, nullptr};
  ptrdiff_t rs = 0;
  double scale = 1.0;
};

class MaskedColourBound {
 public:
  // Whether masked tiles of this match may try the bound: three channels of
  // whole-number samples, a template with a pattern, a variance floor and a
  // minimum high enough for the bound to pay.
  static bool Applies(const MatchInput& input, bool hasFloor, double minScore);

  // The bound's constants, for gray correlations by transforms of
  // `transformPoints` points.
  MaskedColourBound(const MatchInput& input, double transformPoints);

  // w G at each template pixel, row by row: the kernel of the gray correlation.
  const std::vector<double>& WeightedGray() const { return weightedGray_; }
  // |R|, the weighted norm of the colour residual.
  double ResidualNorm() const { return residualNorm_; }
  // Bound on the rounding of a computed gray correlation, absolute.
  double GrayError() const { return grayError_; }

  // An upper bound on 100 x the score of a window, from its computed gray
  // correlation `gray`, its variance floor, its plain variance sum over the
  // channels as stored (`plain`), and a lower bound `summed` on the plain
  // variance sum of its summed channels (negative where not known).
  double ScoreBound(double gray, double floor, double plain, double summed) const;

  // Marks the positions of `block` (row by row in `open`) that the bound
  // cannot keep under `minScore` > 0, reading the sums of the block's rows in
  // `sums` (floor and plain variances) and the tile's planes; returns how many.
  int64_t MarkOpen(const ColourTilePlanes& planes, const PositionSums& sums,
                   const PositionBlock& block, double minScore,
                   std::vector<unsigned char>* open) const;

  // Exact numerators of the positions `open` marks (of `block`, row by row),
  // summed directly from the tile's channels; the other positions get 0.
  void OpenNumerators(const ColourTilePlanes& planes, const PositionBlock& block,
                      const std::vector<unsigned char>& open, PositionSums* sums) const;
  // Estimated time of OpenNumerators for `open` positions.
  double OpenNumeratorsCost(int64_t open) const;

  // Whether the next tile should try the bound, and what came of a try: tiles
  // where positions stay open pay for the try in vain, so once most tries of
  // a match have failed only a few tiles keep trying, to notice a part of the
  // scene where it pays again.
  bool WorthTrying() const;
  void NoteTry(bool ruledOut) const;

 private:
  // A template pixel of positive weight and its centred weighted samples.
  struct Tap {
    int32_t x, y;
    double centred[3];
  };

  const MatchInput& input_;
  std::vector<double> weightedGray_;
  std::vector<Tap> taps_;
  double residualNorm_ = 0;
  double grayError_ = 0;
  double templNorm_ = 0;   // sqrt(T)
  double sumError_ = 0;    // rounding of a stored plain variance sum, absolute
  mutable std::atomic<int64_t> tries_{0};
  mutable std::atomic<int64_t> ruledOut_{0};
  mutable std::atomic<int64_t> skipped_{0};
};

// The plain window variance sums of s = sum_c P_c over windows of
// `width` x `height`, for the `cols` x `rows` positions whose windows lie
// in the planes (row by row in `out`), each at most its exact value. Rows
// where `needed` (row by row, when not null) marks no position are left out.
void SummedWindowVariances(const ColourTilePlanes& planes, int32_t width, int32_t height,
                           int32_t cols, int32_t rows, const unsigned char* needed,
                           std::vector<double>* out);

}   // namespace kestrel

#endif
