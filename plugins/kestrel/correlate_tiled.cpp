// Overlap-save correlation over square tiles.
//
// Per tile and channel: the scene's samples go through one forward transform;
// their product with the conjugate of the template's spectrum is summed over
// the channels into the numerator's spectrum. With a mask, the product with
// the weights' spectrum goes back at once to give that channel's weighted
// window sums, and the summed squares of the channels take one more pair of
// transforms: the weights' correlations are made once per tile for all three
// colour planes, and only four planes of the tile are live at a time.
#include "correlate_tiled.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "compared_planes.h"
#include "correlate_dft.h"
#include "kernel_costs.h"
#include "parallel_for.h"

namespace kestrel {

// One tile's planes, kept by a thread for a run of tiles.
struct TiledCorrelation::TilePlanes {
  explicit TilePlanes(size_t bytes, bool masked) : samples(bytes), numerator(bytes) {
    if (masked) {
      weighted = AlignedBuffer(bytes);
      squares = AlignedBuffer(bytes);
    }
  }
  AlignedBuffer samples;        // one channel of the tile, then its products
  AlignedBuffer numerator;      // the summed products, then the numerators
  AlignedBuffer weighted;       // a channel's product with the weights
  AlignedBuffer squares;        // the summed squares of the channels
  std::vector<double> meanSq;   // per position: summed squares of the weighted means
};

namespace {

using TilePlanes = TiledCorrelation::TilePlanes;

// dst = a * conj(b) over a spectrum, or dst += when `add`.
void MultiplyConjugate(const float* __restrict a, const float* __restrict b, float* __restrict dst,
                       size_t complexCount, bool add) {
  if (add) {
    for (size_t k = 0; k < 2 * complexCount; k += 2) {
      const float ar = a[k], ai = a[k + 1], br = b[k], bi = b[k + 1];
      dst[k] += ar * br + ai * bi;
      dst[k + 1] += ai * br - ar * bi;
    }
  } else {
    for (size_t k = 0; k < 2 * complexCount; k += 2) {
      const float ar = a[k], ai = a[k + 1], br = b[k], bi = b[k + 1];
      dst[k] = ar * br + ai * bi;
      dst[k + 1] = ai * br - ar * bi;
    }
  }
}

// a = a * conj(b) over a spectrum.
void MultiplyConjugateInPlace(float* __restrict a, const float* __restrict b, size_t complexCount) {
  for (size_t k = 0; k < 2 * complexCount; k += 2) {
    const float ar = a[k], ai = a[k + 1], br = b[k], bi = b[k + 1];
    a[k] = ar * br + ai * bi;
    a[k + 1] = ai * br - ar * bi;
  }
}

// The sums of the positions from (x0, y0), at most blockW x blockH of them.
void CorrelateTile(const MatchInput& input, const TilePlans& plans,
                   const std::vector<AlignedBuffer>& kernels, int32_t x0, int32_t y0,
                   int32_t blockW, int32_t blockH, TilePlanes* p, PositionSums* sums) {
  const ComparedPlanes& scene = *input.scene;
  const TemplateModel& t = *input.templ;
  const int32_t channels = t.channels;
  const bool masked = t.masked;
  const int32_t side = plans.Size();
  const ptrdiff_t rs = plans.RealStride();
  const size_t complexCount = size_t(plans.ComplexStride()) * side;
  const size_t bytes = plans.PlaneBytes();
  const float scale = float(1.0 / (double(side) * side));
  // Positions of this tile, and the scene samples their windows cover.
  const int32_t outW = std::min(blockW, sums->cols - x0);
  const int32_t outH = std::min(blockH, sums->EndRow() - y0);
  const int32_t inW = std::min(side, scene.width - x0), inH = std::min(side, scene.height - y0);
  std::vector<double>& meanSq = p->meanSq;
  if (masked) {
    meanSq.assign(size_t(outW) * outH, 0.0);
    std::memset(p->squares.Data(), 0, bytes);
  }
  // One plain channel needs no plane of summed products: the product goes
  // back in the samples' own plane, and the tile's working set is halved.
  const bool single = channels == 1 && !masked;
  float* numerator = single ? p->samples.Floats() : p->numerator.Floats();
  for (int32_t c = 0; c < channels; ++c) {
    float* samples = p->samples.Floats();
    for (int32_t y = 0; y < side; ++y) {
      float* row = samples + rs * y;
      if (y >= inH) {
        std::memset(row, 0, sizeof(float) * size_t(rs));
        continue;
      }
      ReadStored(scene, input.pixels, c, y0 + y, x0, inW, row);
      std::memset(row + inW, 0, sizeof(float) * size_t(rs - inW));
      if (masked) {
        float* sq = p->squares.Floats() + rs * y;
        for (int32_t x = 0; x < inW; ++x) sq[x] += row[x] * row[x];
      }
    }
    plans.Forward(samples);
    if (single)
      MultiplyConjugateInPlace(samples, kernels[0].Floats(), complexCount);
    else
      MultiplyConjugate(samples, kernels[size_t(c)].Floats(), numerator, complexCount, c > 0);
    if (!masked) continue;
    float* weighted = p->weighted.Floats();
    MultiplyConjugate(samples, kernels[size_t(channels)].Floats(), weighted, complexCount, false);
    plans.Backward(weighted);
    for (int32_t y = 0; y < outH; ++y) {
      const float* a = weighted + rs * y;
      double* m = &meanSq[size_t(y) * outW];
      for (int32_t x = 0; x < outW; ++x) {
        const double v = double(a[x]) * scale;
        m[x] += v * v;
      }
    }
  }
  plans.Backward(numerator);
  const float* squareSums = nullptr;
  if (masked) {
    plans.Forward(p->squares.Floats());
    MultiplyConjugate(p->squares.Floats(), kernels[size_t(channels)].Floats(), p->samples.Floats(),
                      complexCount, false);
    plans.Backward(p->samples.Floats());
    squareSums = p->samples.Floats();
  }
  const double weightSum = t.weightSum;
  for (int32_t y = 0; y < outH; ++y) {
    float* num = sums->Numerator(y0 + y) + x0;
    const float* n = numerator + rs * y;
    for (int32_t x = 0; x < outW; ++x) num[x] = n[x] * scale;
    if (!masked) continue;
    float* var = sums->Variance(y0 + y) + x0;
    const float* b = squareSums + rs * y;
    const double* m = &meanSq[size_t(y) * outW];
    for (int32_t x = 0; x < outW; ++x) {
      // A window whose plain variance is already negligible is flat under any weights.
      if (double(var[x]) * t.weightMax <= input.sceneFlatLimit) {
        var[x] = 0.0f;
        continue;
      }
      const double v = double(b[x]) * scale - (weightSum > 0 ? m[x] / weightSum : 0.0);
      var[x] = std::max(float(v), FLT_MIN);
    }
  }
}

}   // namespace

TiledCorrelation::TiledCorrelation(const MatchInput& input) : input_(input) {
  const ComparedPlanes& scene = *input.scene;
  const TemplateModel& t = *input.templ;
  const int32_t channels = t.channels;
  plans_ =
      TilePlansFor(TileSide({scene.width, scene.height, t.width, t.height, channels, t.masked}));
  const int32_t side = plans_->Size();
  const ptrdiff_t rs = plans_->RealStride();
  const size_t bytes = plans_->PlaneBytes();
  const int32_t kernelCount = channels + (t.masked ? 1 : 0);
  for (int32_t k = 0; k < kernelCount; ++k) kernels_.emplace_back(bytes);
  ParallelFor(kernelCount, [&](int64_t k) {
    float* out = kernels_[size_t(k)].Floats();
    std::memset(out, 0, bytes);
    const std::vector<double>& source = k == channels ? t.weight : t.centred[k];
    for (int32_t y = 0; y < t.height; ++y)
      for (int32_t x = 0; x < t.width; ++x)
        out[rs * y + x] = float(source[size_t(y) * t.width + x]);
    plans_->Forward(out);
  });
  blockW_ = side - t.width + 1;
  blockH_ = side - t.height + 1;
}

TiledCorrelation::~TiledCorrelation() = default;

int32_t TiledCorrelation::BandRows(int32_t cols, size_t bytes) const {
  const int64_t tilesX = (int64_t(cols) + blockW_ - 1) / blockW_;
  // Enough tile rows for a few tiles per thread, then as many as the bytes allow.
  const int64_t busy = (4 * WorkerCount() + tilesX - 1) / tilesX;
  const int64_t fit = int64_t(bytes / (2 * sizeof(float) * size_t(std::max(cols, 1)) * blockH_));
  return int32_t(std::min<int64_t>(std::max<int64_t>({busy, fit, 1}), INT32_MAX / blockH_) *
                 blockH_);
}

std::vector<int32_t> TiledCorrelation::StripStarts(int32_t cols, size_t bytes) const {
  const int64_t tilesX = (int64_t(cols) + blockW_ - 1) / blockW_;
  const size_t tileBytes = 2 * sizeof(float) * size_t(blockW_) * size_t(blockH_);
  const int64_t workers = WorkerCount();
  const int64_t perStrip = std::max<int64_t>(int64_t(bytes / tileBytes), 4 * workers);
  const int64_t strips = std::max<int64_t>(1, tilesX / perStrip);
  // Whole rounds of one tile per thread, spread evenly; the odd tiles go to
  // the first strip.
  const int64_t rounds = tilesX / workers, odd = tilesX % workers;
  std::vector<int32_t> starts;
  int64_t tile = 0;
  for (int64_t k = 0; k < strips; ++k) {
    starts.push_back(int32_t(tile * blockW_));
    tile += (rounds / strips + (k < rounds % strips ? 1 : 0)) * workers + (k == 0 ? odd : 0);
  }
  starts.push_back(cols);
  return starts;
}

void TiledCorrelation::Correlate(PositionSums* sums) const { Correlate(input_, sums); }

void TiledCorrelation::Correlate(const MatchInput& part, PositionSums* sums) const {
  const int32_t tilesX = (sums->cols + blockW_ - 1) / blockW_;
  const int32_t tilesY = (sums->rows + blockH_ - 1) / blockH_;
  const bool masked = part.templ->masked;
  const size_t bytes = plans_->PlaneBytes();
  // Every tile is a piece of its own, so that a thread the system holds back
  // delays the call by one tile at most; the planes go from piece to piece
  // (and from band to band) through a shelf, and no more sets are made than
  // threads run at once.
  const int64_t tileCount = int64_t(tilesX) * tilesY;
  ParallelFor(tileCount, [&](int64_t tile) {
    std::unique_ptr<TilePlanes> p;
    {
      std::lock_guard<std::mutex> lock(shelfMutex_);
      if (!shelf_.empty()) {
        p = std::move(shelf_.back());
        shelf_.pop_back();
      }
    }
    if (!p) p = std::make_unique<TilePlanes>(bytes, masked);
    CorrelateTile(part, *plans_, kernels_, int32_t(tile % tilesX) * blockW_,
                  sums->firstRow + int32_t(tile / tilesX) * blockH_, blockW_, blockH_, p.get(),
                  sums);
    std::lock_guard<std::mutex> lock(shelfMutex_);
    shelf_.push_back(std::move(p));
  });
  const double side = plans_->Size();
  SetTransformErrorBounds(part, side * side, true, sums);
}

void CorrelateTiled(const MatchInput& input, PositionSums* sums) {
  TiledCorrelation(input).Correlate(sums);
}

}   // namespace kestrel
