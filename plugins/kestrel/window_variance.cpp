// Sliding-window variance sums.
#include "window_variance.h"

#include <algorithm>
#include <vector>

#include "parallel_for.h"

namespace kestrel {

void WindowVariance(const ComparedPlanes& scene, int32_t width, int32_t height,
                    PositionSums* sums) {
  const int32_t cols = sums->cols, rows = sums->rows;
  const double count = double(width) * height;
  // Each band restarts its column sums so that rounding cannot drift far.
  const int32_t band = std::max<int32_t>(16, (rows + 4 * WorkerCount() - 1) / (4 * WorkerCount()));
  const int32_t bands = (rows + band - 1) / band;
  ParallelFor(bands, [&](int64_t b) {
    const int32_t y0 = int32_t(b) * band;
    const int32_t y1 = std::min(rows, y0 + band);
    std::vector<double> colSum(size_t(scene.width)), colSq(size_t(scene.width));
    std::vector<double> total(size_t(cols) * (y1 - y0), 0.0);
    for (int32_t c = 0; c < scene.channels; ++c) {
      std::fill(colSum.begin(), colSum.end(), 0.0);
      std::fill(colSq.begin(), colSq.end(), 0.0);
      for (int32_t j = 0; j < height; ++j) {
        const float* r = scene.Row(c, y0 + j);
        for (int32_t x = 0; x < scene.width; ++x) {
          colSum[x] += r[x];
          colSq[x] += double(r[x]) * r[x];
        }
      }
      for (int32_t y = y0; y < y1; ++y) {
        double s = 0, q = 0;
        for (int32_t i = 0; i < width; ++i) {
          s += colSum[i];
          q += colSq[i];
        }
        double* out = &total[size_t(y - y0) * cols];
        for (int32_t x = 0;; ++x) {
          out[x] += std::max(0.0, q - s * s / count);
          if (x + 1 >= cols) break;
          s += colSum[x + width] - colSum[x];
          q += colSq[x + width] - colSq[x];
        }
        if (y + 1 < y1) {
          const float* leaving = scene.Row(c, y);
          const float* entering = scene.Row(c, y + height);
          for (int32_t x = 0; x < scene.width; ++x) {
            colSum[x] += double(entering[x]) - leaving[x];
            colSq[x] += double(entering[x]) * entering[x] - double(leaving[x]) * leaving[x];
          }
        }
      }
    }
    for (int32_t y = y0; y < y1; ++y) {
      float* out = sums->Variance(y);
      const double* in = &total[size_t(y - y0) * cols];
      for (int32_t x = 0; x < cols; ++x) out[x] = float(in[x]);
    }
  });
}

}  // namespace kestrel
