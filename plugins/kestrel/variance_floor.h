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

}   // namespace kestrel

#endif
