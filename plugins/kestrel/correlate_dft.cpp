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
#include <vector>

#include "parallel_for.h"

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

void CorrelateDft(const MatchInput& input, const FftPlanSet& plans, const SceneSpectra* known,
                  SceneSpectra* made, PositionSums* sums) {
  const ComparedPlanes& scene = *input.scene;
  const TemplateModel& t = *input.templ;
  const int32_t channels = t.channels;
  const bool masked = t.masked;
  const ptrdiff_t cs = plans.ComplexStride(), rs = plans.RealStride();
  const int32_t height = plans.Height();
  auto asComplex = [](const AlignedBuffer& b) { return static_cast<fftwf_complex*>(b.Data()); };

  // The scene's spectra: made here unless an earlier match on the same scene
  // left them. They are only read below, so they can be kept afterwards.
  // Only a masked match needs the spectrum of the squares; a kept scene first
  // matched without a mask lacks it, and it is made here for this match.
  // A scene kept by the colour bound has only its summed spectrum.
  const bool sceneKnown = known != nullptr && known->channels.size() == size_t(channels);
  if (!sceneKnown) {
    made->channels.clear();
    for (int32_t c = 0; c < channels; ++c) made->channels.emplace_back(plans.PlaneBytes());
  }
  const bool squaresKnown = sceneKnown && known->squares.Data() != nullptr;
  if (masked && !squaresKnown) made->squares = AlignedBuffer(plans.PlaneBytes());
  const SceneSpectra& sceneSpectra = sceneKnown ? *known : *made;
  const AlignedBuffer& squares = squaresKnown ? known->squares : made->squares;
  // Working planes: the template's channels (the first one receives the
  // numerator), and with a mask the weights and the weighted scene sums.
  std::vector<AlignedBuffer> work;
  const int32_t workCount = channels + (masked ? 1 + channels + 1 : 0);
  work.reserve(size_t(workCount));
  for (int32_t i = 0; i < workCount; ++i) work.emplace_back(plans.PlaneBytes());
  const int32_t weights = channels, sumsFirst = channels + 1, squareSums = 2 * channels + 1;

  // Planes transformed in place: the template's weighted centred samples, the
  // weights, and (when missing) the sum of the scene's squared samples.
  std::vector<fftwf_complex*> inPlace;
  std::vector<int32_t> inPlaceRows;
  for (int32_t i = 0; i < (masked ? channels + 1 : channels); ++i) {
    inPlace.push_back(asComplex(work[size_t(i)]));
    inPlaceRows.push_back(t.height);
  }
  if (masked && !squaresKnown) {
    inPlace.push_back(asComplex(squares));
    inPlaceRows.push_back(scene.height);
  }
  ParallelFor(int64_t(inPlace.size()), [&](int64_t k) {
    float* out = reinterpret_cast<float*>(inPlace[size_t(k)]);
    if (k >= channels + (masked ? 1 : 0)) {
      for (int32_t y = 0; y < scene.height; ++y) {
        float* row = out + rs * y;
        for (int32_t x = 0; x < scene.width; ++x) {
          float sq = 0;
          for (int32_t c = 0; c < channels; ++c) sq += scene.Row(c, y)[x] * scene.Row(c, y)[x];
          row[x] = sq;
        }
        std::memset(row + scene.width, 0, sizeof(float) * size_t(rs - scene.width));
      }
      std::memset(out + rs * scene.height, 0, sizeof(float) * size_t(rs) * (height - scene.height));
      return;
    }
    std::memset(out, 0, plans.PlaneBytes());
    const std::vector<double>& source = k == channels ? t.weight : t.centred[k];
    for (int32_t y = 0; y < t.height; ++y)
      for (int32_t x = 0; x < t.width; ++x)
        out[rs * y + x] = float(source[size_t(y) * t.width + x]);
  });

  // Forward transforms. A template's rows beyond its height are zero and stay
  // zero, so only its first rows are transformed before the columns; the
  // scene planes go whole, alongside the columns.
  std::vector<Task> tasks;
  for (size_t i = 0; i < inPlace.size(); ++i)
    for (FftChunk chunk : plans.RowChunks(inPlaceRows[i])) tasks.push_back({int32_t(i), chunk});
  ParallelFor(int64_t(tasks.size()), [&](int64_t k) {
    plans.RowsForward(inPlace[size_t(tasks[size_t(k)].plane)], tasks[size_t(k)].chunk);
  });
  const std::vector<FftChunk> columns = plans.ColumnChunks();
  tasks.clear();
  if (!sceneKnown)
    for (int32_t c = 0; c < channels; ++c) tasks.push_back({-1 - c, {0, 0}});
  for (size_t i = 0; i < inPlace.size(); ++i)
    for (FftChunk chunk : columns) tasks.push_back({int32_t(i), chunk});
  ParallelFor(int64_t(tasks.size()), [&](int64_t k) {
    const Task& task = tasks[size_t(k)];
    if (task.plane < 0) {
      const int32_t c = -1 - task.plane;
      plans.PlaneForward(scene.Plane(c), asComplex(sceneSpectra.channels[size_t(c)]));
    } else {
      plans.ColumnsForward(inPlace[size_t(task.plane)], task.chunk);
    }
  });

  // Products. Correlation is the product with the conjugate of the kernel's
  // spectrum; the numerator of all channels is summed into the first template
  // plane, the weighted sums go to their own planes.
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
      if (!masked) continue;
      const float* __restrict w = work[size_t(weights)].Floats() + base;
      for (int32_t c = 0; c <= channels; ++c) {
        const float* __restrict a =
            (c == channels ? squares : sceneSpectra.channels[size_t(c)]).Floats() + base;
        float* __restrict out = work[size_t(sumsFirst + c)].Floats() + base;
        for (int32_t x = 0; x < 2 * spectrumWidth; x += 2) {
          const float ar = a[x], ai = a[x + 1], wr = w[x], wi = w[x + 1];
          out[x] = ar * wr + ai * wi;
          out[x + 1] = ai * wr - ar * wi;
        }
      }
    }
  });

  // Back to positions: the numerator, and with a mask the weighted sums.
  std::vector<int32_t> outputs{0};
  if (masked)
    for (int32_t i = sumsFirst; i <= squareSums; ++i) outputs.push_back(i);
  tasks.clear();
  for (int32_t i : outputs)
    for (FftChunk chunk : columns) tasks.push_back({i, chunk});
  ParallelFor(int64_t(tasks.size()), [&](int64_t k) {
    plans.ColumnsBackward(asComplex(work[size_t(tasks[size_t(k)].plane)]), tasks[size_t(k)].chunk);
  });
  tasks.clear();
  for (int32_t i : outputs)
    for (FftChunk chunk : plans.RowChunks(sums->rows)) tasks.push_back({i, chunk});
  ParallelFor(int64_t(tasks.size()), [&](int64_t k) {
    plans.RowsBackward(asComplex(work[size_t(tasks[size_t(k)].plane)]), tasks[size_t(k)].chunk);
  });
  auto real = [&](int32_t i) { return work[size_t(i)].Floats(); };

  const double scale = 1.0 / (double(plans.Width()) * height);
  ParallelFor(sums->rows, [&](int64_t yy) {
    const int32_t y = int32_t(yy);
    float* num = sums->Numerator(y);
    float* var = sums->Variance(y);
    const float* n = real(0) + rs * y;
    for (int32_t x = 0; x < sums->cols; ++x) num[x] = float(n[x] * scale);
    if (!masked) return;
    const float* b = real(squareSums) + rs * y;
    for (int32_t x = 0; x < sums->cols; ++x) {
      // A window whose plain variance is already negligible is flat under any weights.
      if (double(var[x]) * t.weightMax <= input.sceneFlatLimit) {
        var[x] = 0.0f;
        continue;
      }
      double meanSq = 0;
      for (int32_t c = 0; c < channels; ++c) {
        const double a = real(sumsFirst + c)[rs * y + x] * scale;
        meanSq += a * a;
      }
      const double v = b[x] * scale - (t.weightSum > 0 ? meanSq / t.weightSum : 0.0);
      var[x] = std::max(float(v), FLT_MIN);
    }
  });

  SetTransformErrorBounds(input, double(plans.Width()) * height, false, sums);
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
