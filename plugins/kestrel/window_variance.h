// Unweighted variance sums of every template-sized window of the scene.
//
// Running column and row sums in double precision give each window's sum of
// squared deviations in constant time; for integer samples they are exact.
#ifndef KESTREL_WINDOW_VARIANCE_H
#define KESTREL_WINDOW_VARIANCE_H

#include "match_types.h"

namespace kestrel {

// Fills sums->variance (cols x rows) with the variance sum over all compared
// channels of the window of width x height at each position.
void WindowVariance(const ComparedPlanes& scene, int32_t width, int32_t height,
                    PositionSums* sums);

}  // namespace kestrel

#endif
