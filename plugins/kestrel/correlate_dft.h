// Correlation sums of all positions at once through the discrete Fourier transform.
#ifndef KESTREL_CORRELATE_DFT_H
#define KESTREL_CORRELATE_DFT_H

#include "fft_plans.h"
#include "match_types.h"

namespace kestrel {

// As CorrelateDirect, with single-precision transforms; also states a bound on
// the rounding error of the sums (sums->numeratorError, ->varianceError). The
// scene planes must be laid out as the plan set's real planes (RealStride,
// Height rows).
void CorrelateDft(const MatchInput& input, const FftPlanSet& plans, PositionSums* sums);

// Estimated number of operations of CorrelateDft, comparable with the direct
// kernel's count of multiply-adds.
double DftCost(int32_t sceneWidth, int32_t sceneHeight, int32_t channels, bool masked);

}  // namespace kestrel

#endif
