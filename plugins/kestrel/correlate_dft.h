// Correlation sums of all positions at once through the discrete Fourier transform.
#ifndef KESTREL_CORRELATE_DFT_H
#define KESTREL_CORRELATE_DFT_H

#include <vector>

#include "aligned_buffer.h"
#include "fft_plans.h"
#include "match_types.h"

namespace kestrel {

// The spectra of the scene's planes, of the sum of their squares and of the
// sum of the planes. They do not depend on the template, so another match on
// the same scene can use them. Each may be missing (empty).
struct SceneSpectra {
  std::vector<AlignedBuffer> channels;
  AlignedBuffer squares;
  AlignedBuffer summed;
};

// As CorrelateDirect, with single-precision transforms; also states a bound on
// the rounding error of the sums (sums->numeratorError, ->varianceError). The
// scene planes must be laid out as the plan set's real planes (RealStride,
// Height rows). Uses the scene's spectra `known` when not null, else makes
// them into `made`. With a mask and sums->floor, positions the floor proves
// to stay under a positive `minScore` get variance 0.
void CorrelateDft(const MatchInput& input, const FftPlanSet& plans, const SceneSpectra* known,
                  SceneSpectra* made, PositionSums* sums, double minScore);

// States the rounding error bounds of sums formed by float transforms of
// `transformPoints` points (sums->numeratorError, ->varianceError); `tiles`
// when each transform covers only a part of the scene.
void SetTransformErrorBounds(const MatchInput& input, double transformPoints, bool tiles,
                             PositionSums* sums);

// Estimated number of operations of CorrelateDft, comparable with the direct
// kernel's count of multiply-adds.
double DftCost(int32_t sceneWidth, int32_t sceneHeight, int32_t channels, bool masked);

}   // namespace kestrel

#endif
