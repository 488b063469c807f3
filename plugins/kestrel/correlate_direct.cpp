// Direct correlation: cost grows with the template's area, so it serves small templates.
#include "correlate_direct.h"

#include <algorithm>
#include <cfloat>

#include "parallel_for.h"

namespace kestrel {

// Rows run in parallel, each writing only its own numerator and variance rows; a masked template's
// weighted variance is the weighted sum of squares minus, per channel, the squared weighted sum
// over weightSum.
void CorrelateDirect(const MatchInput& input, PositionSums* sums) {
  const ComparedPlanes& scene = *input.scene;
  const TemplateModel& t = *input.templ;
  const int32_t tw = t.width, th = t.height, channels = t.channels;
  ParallelFor(sums->rows, [&](int64_t yy) {
    const int32_t y = int32_t(yy);
    float* num = sums->Numerator(y);
    float* var = sums->Variance(y);
    for (int32_t x = 0; x < sums->cols; ++x) {
      // Example with one channel, weights 1 and 1 over samples 1 and 3: weightedSq 10, a 4,
      // weightSum 2, so meanSq 8 and variance 2.
      double n = 0, weightedSq = 0, meanSq = 0;
      for (int32_t c = 0; c < channels; ++c) {
        double a = 0;
        for (int32_t j = 0; j < th; ++j) {
          const float* s = scene.Row(c, y + j) + x;
          const double* k = &t.centred[c][size_t(j) * tw];
          const double* w = &t.weight[size_t(j) * tw];
          // Per-row partial sums, folded into the window totals after each row.
          double rowN = 0, rowA = 0, rowB = 0;
          for (int32_t i = 0; i < tw; ++i) {
            rowN += k[i] * s[i];
            if (t.masked) {
              rowA += w[i] * s[i];
              rowB += w[i] * double(s[i]) * s[i];
            }
          }
          n += rowN;
          a += rowA;
          weightedSq += rowB;
        }
        // A zero weightSum adds no mean term rather than dividing by zero.
        meanSq += t.weightSum > 0 ? a * a / t.weightSum : 0;
      }
      num[x] = float(n);
      if (t.masked) {
        // A window whose plain variance is already negligible is flat under any weights.
        if (double(var[x]) * t.weightMax <= input.sceneFlatLimit)
          var[x] = 0.0f;
        else
          var[x] = std::max(float(weightedSq - meanSq), FLT_MIN);
      }
    }
  });
  // This path states zero error bounds; the transform paths set theirs through
  // SetTransformErrorBounds.
  sums->numeratorError = 0;
  sums->varianceError = 0;
}

}   // namespace kestrel
