// The score of one position, computed directly: from exact integer sums for
// whole-number data, else in double precision.
//
// The fast kernels bound every position's score; this settles the positions
// whose bounds leave their rank or their reaching the minimum open, and gives
// the reported matches their value, so order, suppression and the minimum all
// follow the reported scores.
#ifndef KESTREL_EXACT_SCORE_H
#define KESTREL_EXACT_SCORE_H

#include "match_types.h"

namespace kestrel {

// Whether scene and template allow exact integer sums (MatchInput::wholeSums).
bool WholeSumsFit(const ComparedPlanes& scene, const TemplateModel& t);

// 100 x the weighted Pearson correlation of the template and the scene window
// at (x, y); 0 when either is flat.
double ExactScore(const MatchInput& input, int32_t x, int32_t y);

// The weighted variance sum over all channels of the scene window at (x, y),
// summed directly in double precision from the stored samples (exact for
// whole-number samples and weights of moderate size).
double WindowWeightedVariance(const MatchInput& input, int32_t x, int32_t y);

}   // namespace kestrel

#endif
