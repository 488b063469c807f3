// Two-pass weighted correlation at one position.
#include "exact_score.h"

#include <algorithm>
#include <cmath>

namespace kestrel {

double ExactScore(const MatchInput& input, int32_t x, int32_t y) {
  const ComparedPlanes& scene = *input.scene;
  const TemplateModel& t = *input.templ;
  if (t.flat) return 0.0;
  double numerator = 0, variance = 0;
  for (int32_t c = 0; c < t.channels; ++c) {
    double mean = 0;
    for (int32_t j = 0; j < t.height; ++j) {
      const float* s = scene.Row(c, y + j) + x;
      const double* w = &t.weight[size_t(j) * t.width];
      for (int32_t i = 0; i < t.width; ++i) mean += w[i] * s[i];
    }
    mean /= t.weightSum;
    for (int32_t j = 0; j < t.height; ++j) {
      const float* s = scene.Row(c, y + j) + x;
      const double* w = &t.weight[size_t(j) * t.width];
      const double* k = &t.centred[c][size_t(j) * t.width];
      for (int32_t i = 0; i < t.width; ++i) {
        const double d = s[i] - mean;
        numerator += k[i] * d;
        variance += w[i] * d * d;
      }
    }
  }
  if (variance <= input.sceneFlatLimit) return 0.0;
  const double r = numerator / std::sqrt(t.varianceSum * variance);
  return 100.0 * std::clamp(r, -1.0, 1.0);
}

}  // namespace kestrel
