// The score of one position, computed directly in double precision.
//
// The fast kernels decide most positions; this settles those whose fast score
// lies too close to the minimum to trust, and gives the reported matches their
// final value.
#ifndef KESTREL_EXACT_SCORE_H
#define KESTREL_EXACT_SCORE_H

#include "match_types.h"

namespace kestrel {

// Whether scene and template allow exact integer sums (MatchInput::wholeSums).
bool WholeSumsFit(const ComparedPlanes& scene, const TemplateModel& t);

// 100 x the weighted Pearson correlation of the template and the scene window
// at (x, y); 0 when either is flat.
double ExactScore(const MatchInput& input, int32_t x, int32_t y);

}  // namespace kestrel

#endif
