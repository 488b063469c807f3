// Unweighted variance sums of every template-sized window of the scene.
//
// Running column and row sums in double precision give each window's sum of
// squared deviations in constant time; for integer samples they are exact.
#ifndef KESTREL_WINDOW_VARIANCE_H
#define KESTREL_WINDOW_VARIANCE_H

#include "match_types.h"
#include "pixel_layout.h"

namespace kestrel {

// Fills sums->variance (cols x rows, from sums->firstRow) with the variance sum over all compared
// channels of the window of width x height at each position. `bytes`, when
// not null, are the scene's 8-bit pixels whose first channels the planes hold
// unchanged (up to their shift); they are read instead of the planes.
void WindowVariance(const ComparedPlanes& scene, const PixelView* bytes, int32_t width,
                    int32_t height, PositionSums* sums);

}   // namespace kestrel

#endif
