// Correlation by products of spectra.
//
// The numerator over all channels is one inverse transform of the sum of the
// channel products. With a mask, the weighted window sums of the samples and
// of their squares come from correlating them with the mask. Samples are
// centred on their scene mean beforehand, which keeps the float transforms
// within a small, known error.
#include "correlate_dft.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "kernel_costs.h"
#include "parallel_for.h"
#include "variance_floor.h"

namespace kestrel {

namespace {

// Safety factor over the usual growth of FFT rounding error (epsilon * log2 N).
constexpr double kFftErrorFactor = 8.0;
constexpr double kFloatEpsilon = FLT_EPSILON / 2;

struct Task {
  int32_t plane;
  FftChunk chunk;
};

}   // namespace

double DftCost(int32_t sceneWidth, int32_t sceneHeight, int32_t channels, bool masked) {
  const double size = double(PaddedSize(sceneWidth)) * PaddedSize(sceneHeight);
  const int transforms = masked ? 3 * channels + 4 : 2 * channels + 1;
  // One transform costs about this many multiply-adds of the direct kernel.
  return transforms * size * std::log2(size) * 0.35 + size * channels * 4;
}

namespace {

// Whole-plane transforms of planes held as spectra after the first `rows`
// rows: the rows first (only those that may be non-zero), then the columns.
void ForwardPlanes(const FftPlanSet& plans, const std::vector<fftwf_complex*>& planes,
                   const std::vector<int32_t>& rows,
                   const std::vector<std::pair<float*, fftwf_complex*>>& whole) {
  std::vector<Task> tasks;
  for (size_t i = 0; i < planes.size(); ++i)
    for (FftChunk chunk : plans.RowChunks(rows[i])) tasks.push_back({int32_t(i), chunk});
  ParallelFor(int64_t(tasks.size()), [&](int64_t k) {
    plans.RowsForward(planes[size_t(tasks[size_t(k)].plane)], tasks[size_t(k)].chunk);
  });
  // Planes transformed out of place go whole, alongside the columns.
  tasks.clear();
  for (size_t i = 0; i < whole.size(); ++i) tasks.push_back({-1 - int32_t(i), {0, 0}});
  for (size_t i = 0; i < planes.size(); ++i)
    for (FftChunk chunk : plans.ColumnChunks()) tasks.push_back({int32_t(i), chunk});
  ParallelFor(int64_t(tasks.size()), [&](int64_t k) {
    const Task& task = tasks[size_t(k)];
    if (task.plane < 0)
      plans.PlaneForward(whole[size_t(-1 - task.plane)].first,
                         whole[size_t(-1 - task.plane)].second);
    else
      plans.ColumnsForward(planes[size_t(task.plane)], task.chunk);
  });
}

// Back to positions, for the first `rows` rows of each plane.
void BackwardPlanes(const FftPlanSet& plans, const std::vector<fftwf_complex*>& planes,
                    int32_t rows) {
  std::vector<Task> tasks;
  for (size_t i = 0; i < planes.size(); ++i)
    for (FftChunk chunk : plans.ColumnChunks()) tasks.push_back({int32_t(i), chunk});
  ParallelFor(int64_t(tasks.size()), [&](int64_t k) {
    plans.ColumnsBackward(planes[size_t(tasks[size_t(k)].plane)], tasks[size_t(k)].chunk);
  });
  tasks.clear();
  for (size_t i = 0; i < planes.size(); ++i)
    for (FftChunk chunk : plans.RowChunks(rows)) tasks.push_back({int32_t(i), chunk});
  ParallelFor(int64_t(tasks.size()), [&](int64_t k) {
    plans.RowsBackward(planes[size_t(tasks[size_t(k)].plane)], tasks[size_t(k)].chunk);
  });
}

fftwf_complex* AsComplex(const AlignedBuffer& b) { return static_cast<fftwf_complex*>(b.Data()); }

// A template-sized plane of `source` (per template pixel) in `out`, laid out
// as the plan set's real planes and zero elsewhere.
void TemplatePlane(const TemplateModel& t, const std::vector<double>& source,
                   const FftPlanSet& plans, float* out) {
  const ptrdiff_t rs = plans.RealStride();
  std::memset(out, 0, plans.PlaneBytes());
  for (int32_t y = 0; y < t.height; ++y)
    for (int32_t x = 0; x < t.width; ++x) out[rs * y + x] = float(source[size_t(y) * t.width + x]);
}

// The sum of the scene's squared samples over the channels, in `out` laid out
// as the plan set's real planes.
void SquaresPlane(const ComparedPlanes& scene, const FftPlanSet& plans, float* out) {
  const ptrdiff_t rs = plans.RealStride();
  ParallelFor(plans.Height(), [&](int64_t yy) {
    const int32_t y = int32_t(yy);
    float* row = out + rs * y;
    if (y >= scene.height) {
      std::memset(row, 0, sizeof(float) * size_t(rs));
      return;
    }
    for (int32_t x = 0; x < scene.width; ++x) {
      float sq = 0;
      for (int32_t c = 0; c < scene.channels; ++c) sq += scene.Row(c, y)[x] * scene.Row(c, y)[x];
      row[x] = sq;
    }
    std::memset(row + scene.width, 0, sizeof(float) * size_t(rs - scene.width));
  });
}

// Whether the variance floor settles every masked position without the
// weights' transforms: all ruled out but a few, whose variances are then
// summed directly.
bool FloorSettlesVariances(const MatchInput& input, const FftPlanSet& plans, double minScore,
                           PositionSums* sums) {
  const TemplateModel& t = *input.templ;
  if (sums->floor.Data() == nullptr || !(minScore > 0) || t.flat) return false;
  const int32_t bandCount = std::min(sums->rows, 4 * WorkerCount());
  const int32_t bandRows = (sums->rows + bandCount - 1) / bandCount;
  std::vector<PositionBlock> blocks;
  for (int32_t y = 0; y < sums->rows; y += bandRows)
    blocks.push_back({0, sums->firstRow + y, sums->cols, std::min(bandRows, sums->rows - y)});
  std::vector<std::vector<unsigned char>> open(blocks.size());
  std::vector<int64_t> counts(blocks.size());
  ParallelFor(int64_t(blocks.size()), [&](int64_t b) {
    counts[size_t(b)] =
        MarkOpenPositions(input, *sums, minScore, blocks[size_t(b)], &open[size_t(b)]);
  });
  double direct = 0;
  for (size_t b = 0; b < blocks.size(); ++b)
    direct += DirectVariancesCost(input, blocks[b], counts[b]);
  if (direct > (t.channels + 2) * SceneTransformCost(plans.Width(), plans.Height())) return false;
  ParallelFor(int64_t(blocks.size()),
              [&](int64_t b) { DirectVariances(input, blocks[size_t(b)], open[size_t(b)], sums); });
  return true;
}

// Every masked position's weighted variance from the weighted window sums of
// the channels and of the summed squares: their correlations with the weights.
void WeightedVariances(const MatchInput& input, const FftPlanSet& plans,
                       const SceneSpectra& sceneSpectra, const AlignedBuffer& squares,
                       bool squaresKnown, PositionSums* sums) {
  const ComparedPlanes& scene = *input.scene;
  const TemplateModel& t = *input.templ;
  const int32_t channels = t.channels;
  const AlignedBuffer weights(plans.PlaneBytes());
  TemplatePlane(t, t.weight, plans, weights.Floats());
  std::vector<fftwf_complex*> planes{AsComplex(weights)};
  std::vector<int32_t> rows{t.height};
  if (!squaresKnown) {
    SquaresPlane(scene, plans, squares.Floats());
    planes.push_back(AsComplex(squares));
    rows.push_back(scene.height);
  }
  ForwardPlanes(plans, planes, rows, {});
  // Per channel its weighted sums, then those of the squares.
  std::vector<AlignedBuffer> work;
  std::vector<fftwf_complex*> outputs;
  for (int32_t c = 0; c <= channels; ++c) {
    work.emplace_back(plans.PlaneBytes());
    outputs.push_back(AsComplex(work.back()));
  }
  const ptrdiff_t cs = plans.ComplexStride(), rs = plans.RealStride();
  const int32_t spectrumWidth = plans.SpectrumWidth();
  const std::vector<FftChunk> rowChunks = plans.RowChunks(plans.Height());
  ParallelFor(int64_t(rowChunks.size()), [&](int64_t k) {
    const FftChunk chunk = rowChunks[size_t(k)];
    for (int32_t y = chunk.start; y < chunk.start + chunk.count; ++y) {
      const ptrdiff_t base = 2 * cs * y;   // in floats: real and imaginary parts interleaved
      const float* __restrict w = weights.Floats() + base;
      for (int32_t c = 0; c <= channels; ++c) {
        const float* __restrict a =
            (c == channels ? squares : sceneSpectra.channels[size_t(c)]).Floats() + base;
        float* __restrict out = work[size_t(c)].Floats() + base;
        for (int32_t x = 0; x < 2 * spectrumWidth; x += 2) {
          const float ar = a[x], ai = a[x + 1], wr = w[x], wi = w[x + 1];
          out[x] = ar * wr + ai * wi;
          out[x + 1] = ai * wr - ar * wi;
        }
      }
    }
  });
  BackwardPlanes(plans, outputs, sums->rows);
  const double scale = 1.0 / (double(plans.Width()) * plans.Height());
  ParallelFor(sums->rows, [&](int64_t yy) {
    const int32_t y = int32_t(yy);
    float* var = sums->Variance(y);
    const float* b = work[size_t(channels)].Floats() + rs * y;
    for (int32_t x = 0; x < sums->cols; ++x) {
      double meanSq = 0;
      for (int32_t c = 0; c < channels; ++c) {
        const double a = work[size_t(c)].Floats()[rs * y + x] * scale;
        meanSq += a * a;
      }
      var[x] = MaskedVariance(input, var[x],
                              b[x] * scale - (t.weightSum > 0 ? meanSq / t.weightSum : 0.0));
    }
  });
}

}   // namespace

void CorrelateDft(const MatchInput& input, const FftPlanSet& plans, const SceneSpectra* known,
                  SceneSpectra* made, PositionSums* sums, double minScore) {
  const ComparedPlanes& scene = *input.scene;
  const TemplateModel& t = *input.templ;
  const int32_t channels = t.channels;
  const bool masked = t.masked;
  const ptrdiff_t cs = plans.ComplexStride(), rs = plans.RealStride();
  const int32_t height = plans.Height();

  // The scene's spectra: made here unless an earlier match on the same scene
  // left them. They are only read below, so they can be kept afterwards.
  // Only a masked match needs the spectrum of the squares; a kept scene first
  // matched without a mask lacks it, and it is made here for this match
  // (unless the variance floor settles the match without it).
  // A scene kept by the colour bound has only its summed spectrum.
  const bool sceneKnown = known != nullptr && known->channels.size() == size_t(channels);
  if (!sceneKnown) {
    made->channels.clear();
    for (int32_t c = 0; c < channels; ++c) made->channels.emplace_back(plans.PlaneBytes());
  }
  const SceneSpectra& sceneSpectra = sceneKnown ? *known : *made;
  // Working planes: the template's channels, transformed in place; the
  // first one receives the numerator.
  std::vector<AlignedBuffer> work;
  std::vector<fftwf_complex*> kernels;
  for (int32_t c = 0; c < channels; ++c) {
    work.emplace_back(plans.PlaneBytes());
    kernels.push_back(AsComplex(work.back()));
  }
  ParallelFor(channels, [&](int64_t c) {
    TemplatePlane(t, t.centred[size_t(c)], plans, work[size_t(c)].Floats());
  });
  std::vector<std::pair<float*, fftwf_complex*>> scenePlanes;
  if (!sceneKnown)
    for (int32_t c = 0; c < channels; ++c)
      scenePlanes.push_back({scene.Plane(c), AsComplex(sceneSpectra.channels[size_t(c)])});
  // A template's rows beyond its height are zero and stay zero.
  ForwardPlanes(plans, kernels, std::vector<int32_t>(kernels.size(), t.height), scenePlanes);

  // The numerator: correlation is the product with the conjugate of the
  // kernel's spectrum, summed over the channels into the first template plane.
  const int32_t spectrumWidth = plans.SpectrumWidth();
  const std::vector<FftChunk> rowChunks = plans.RowChunks(height);
  ParallelFor(int64_t(rowChunks.size()), [&](int64_t k) {
    const FftChunk chunk = rowChunks[size_t(k)];
    for (int32_t y = chunk.start; y < chunk.start + chunk.count; ++y) {
      const ptrdiff_t base = 2 * cs * y;   // in floats: real and imaginary parts interleaved
      float* __restrict num = work[0].Floats() + base;
      for (int32_t c = 0; c < channels; ++c) {
        const float* __restrict a = sceneSpectra.channels[size_t(c)].Floats() + base;
        if (c == 0) {
          for (int32_t x = 0; x < 2 * spectrumWidth; x += 2) {
            const float ar = a[x], ai = a[x + 1], br = num[x], bi = num[x + 1];
            num[x] = ar * br + ai * bi;
            num[x + 1] = ai * br - ar * bi;
          }
        } else {
          const float* __restrict b = work[size_t(c)].Floats() + base;
          for (int32_t x = 0; x < 2 * spectrumWidth; x += 2) {
            const float ar = a[x], ai = a[x + 1], br = b[x], bi = b[x + 1];
            num[x] += ar * br + ai * bi;
            num[x + 1] += ai * br - ar * bi;
          }
        }
      }
    }
  });
  BackwardPlanes(plans, {kernels[0]}, sums->rows);
  const double scale = 1.0 / (double(plans.Width()) * height);
  ParallelFor(sums->rows, [&](int64_t y) {
    float* num = sums->Numerator(int32_t(y));
    const float* n = work[0].Floats() + rs * y;
    for (int32_t x = 0; x < sums->cols; ++x) num[x] = float(n[x] * scale);
  });
  SetTransformErrorBounds(input, double(plans.Width()) * height, false, sums);
  if (!masked || FloorSettlesVariances(input, plans, minScore, sums)) return;

  const bool squaresKnown = sceneKnown && known->squares.Data() != nullptr;
  if (!squaresKnown) made->squares = AlignedBuffer(plans.PlaneBytes());
  WeightedVariances(input, plans, sceneSpectra, squaresKnown ? known->squares : made->squares,
                    squaresKnown, sums);
}

void SetTransformErrorBounds(const MatchInput& input, double transformPoints, bool tiles,
                             PositionSums* sums) {
  const ComparedPlanes& scene = *input.scene;
  const TemplateModel& t = *input.templ;
  const int32_t channels = t.channels;
  const bool masked = t.masked;
  // Transform rounding grows with log2 of the size and the norms of both
  // operands; rounding the kernel to float adds a share of the window's
  // largest samples.
  const double n = double(t.width) * t.height;
  const double lg = std::log2(transformPoints);
  double numError = 0, varError = 0;
  for (int32_t c = 0; c < channels; ++c) {
    // A tile may be far busier than the scene as a whole: its root mean square
    // is only bounded by the largest sample.
    const double rms = tiles ? scene.maxAbs[c] : scene.rms[c];
    numError += kFloatEpsilon * t.centredNorm2[c] *
                (kFftErrorFactor * lg * rms + std::sqrt(n) * scene.maxAbs[c]);
    if (masked) {
      const double a = kFloatEpsilon * t.weightNorm2 *
                       (kFftErrorFactor * lg * rms + std::sqrt(n) * scene.maxAbs[c]);
      const double squaresRms = scene.maxAbs[c] * rms;
      const double squaresMax = scene.maxAbs[c] * scene.maxAbs[c];
      varError += 2 * scene.maxAbs[c] * a +
                  kFloatEpsilon * t.weightNorm2 *
                      (kFftErrorFactor * lg * squaresRms + std::sqrt(n) * squaresMax) +
                  kFloatEpsilon * t.weightSum * squaresMax * channels;
    }
  }
  sums->numeratorError = numError;
  sums->varianceError = varError;
}

}   // namespace kestrel
