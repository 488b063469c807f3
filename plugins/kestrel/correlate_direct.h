// Correlation sums computed position by position, for small templates.
#ifndef KESTREL_CORRELATE_DIRECT_H
#define KESTREL_CORRELATE_DIRECT_H

#include "match_types.h"

namespace kestrel {

// Fills sums->numerator, and for a masked template sums->variance, at every
// position in double precision. Expects sums->variance to hold the unweighted
// window variance sums (WindowVariance) on entry.
void CorrelateDirect(const MatchInput& input, PositionSums* sums);

}   // namespace kestrel

#endif
