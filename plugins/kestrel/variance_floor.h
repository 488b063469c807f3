// A lower bound on every window's weighted variance sum that needs no
// transforms.
//
// For disjoint rectangles R inside the template, each with weights of at
// least w_R over it, the weighted variance sum of a window is at least the sum
// over R of w_R times the window's plain variance sum over R: dropping the
// samples outside the rectangles, lowering each weight to w_R and centring
// each rectangle on its own mean can only make the sum smaller. The plain
// variances come from the same exact sliding sums as the unmasked path, so a
// masked tile can rule out its positions from the numerators alone.
#ifndef KESTREL_VARIANCE_FLOOR_H
#define KESTREL_VARIANCE_FLOOR_H

#include <cstdint>
#include <vector>

#include "match_types.h"
#include "pixel_layout.h"

namespace kestrel {

struct FloorRect {
  int32_t x = 0, y = 0, width = 0, height = 0;   // within the template
  double weight = 0;                             // the least weight over it
};

// Disjoint rectangles of positive weight, the one of most weight x area first;
// empty when no rectangle would give a useful bound.
std::vector<FloorRect> ChooseFloorRects(const TemplateModel& t);

// Fills sums->floor for the rows of positions `sums` holds with the bound of
// `rects`, each window's plain variances read from the 8-bit pixels `bytes`
// (exact integer sums). Allocates sums->floor when it is empty.
void VarianceFloor(const ComparedPlanes& scene, const PixelView& bytes,
                   const std::vector<FloorRect>& rects, PositionSums* sums);

// A block of positions: columns x0 .. x0 + width - 1 of rows y0 .. y0 + height - 1.
struct PositionBlock {
  int32_t x0 = 0, y0 = 0, width = 0, height = 0;
};

// Marks the positions of `block` (row by row in `open`) whose score the floor
// in `sums` cannot keep under `minScore`, from their numerators and the
// numerators' error bound, leaving out windows whose plain variance in `sums`
// proves them flat (as MaskedVariance); returns how many there are.
// `minScore` > 0.
int64_t MarkOpenPositions(const MatchInput& input, const PositionSums& sums, double minScore,
                          const PositionBlock& block, std::vector<unsigned char>* open);

// The weighted variances of the open positions of `block`, summed directly;
// the other positions get 0, which marks them out. Whole weights over 8-bit
// pixels are summed run by run from row prefix sums, one step a run.
void DirectVariances(const MatchInput& input, const PositionBlock& block,
                     const std::vector<unsigned char>& open, PositionSums* sums);

// Estimated time of DirectVariances for `open` positions of `block`.
double DirectVariancesCost(const MatchInput& input, const PositionBlock& block, int64_t open);

// The variance sum to store for a masked window: 0 where its plain variance
// sum `plain` is already negligible (flat under any weights), else `weighted`
// kept from reading as flat.
float MaskedVariance(const MatchInput& input, float plain, double weighted);

}   // namespace kestrel

#endif
