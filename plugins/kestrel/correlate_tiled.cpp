// Overlap-save correlation over square tiles.
//
// Per tile and channel: the scene's samples go through one forward transform;
// their product with the conjugate of the template's spectrum is summed over
// the channels into the numerator's spectrum. With a mask, the channels'
// spectra are kept until the numerators are back: where a lower bound on the
// weighted variances (the variance floor) keeps every position of the tile
// under the minimum, its weighted sums are not needed at all, and where it
// leaves a few they are summed directly. Otherwise each channel's product
// with the weights' spectrum goes back to give its weighted window sums, and
// the summed squares of the channels take one more pair of transforms.
// Masked colour tiles at high minima first correlate the template's gray part
// with the summed channels (masked_colour_bound.h): where that rules out all
// positions, or leaves few to sum directly, the channels' transforms are
// not made at all.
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
#include "masked_colour_bound.h"
#include "parallel_for.h"
#include "variance_floor.h"

namespace kestrel {

// One tile's planes, kept by a thread for a run of tiles.
struct TiledCorrelation::TilePlanes {
  TilePlanes(size_t bytes, int32_t channels, bool masked) : numerator(bytes) {
    // With a mask every channel's spectrum is kept until the tile knows
    // whether its weighted sums are needed.
    for (int32_t c = 0; c < (masked ? channels : 1); ++c) spectra.emplace_back(bytes);
    if (masked) weighted = AlignedBuffer(bytes);
  }
  std::vector<AlignedBuffer> spectra;      // a channel of the tile, then its spectrum
  AlignedBuffer numerator;                 // the summed products, then the numerators
  AlignedBuffer weighted;                  // a channel's product with the weights; the squares
  std::vector<double> meanSq;              // per position: summed squares of the weighted means
  std::vector<unsigned char> open;         // per position: not ruled out by the variance floor
  std::vector<unsigned char> colourOpen;   // per position: not ruled out by the colour bound
};

namespace {

using TilePlanes = TiledCorrelation::TilePlanes;

// Where a tile of positions lies, and the plane geometry of its transforms.
struct TileSpan {
  int32_t x0, y0;        // the first position
  int32_t outW, outH;    // positions
  int32_t inW, inH;      // scene samples their windows cover
  ptrdiff_t rs;          // floats from one plane row to the next
  size_t complexCount;   // complex values of a spectrum
  float scale;           // undoes the transforms' gain
};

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

// Channel c of the tile's scene samples in `plane`, zero beyond the scene.
void ReadChannel(const MatchInput& input, int32_t c, const TileSpan& s, int32_t side,
                 float* plane) {
  for (int32_t y = 0; y < side; ++y) {
    float* row = plane + s.rs * y;
    if (y >= s.inH) {
      std::memset(row, 0, sizeof(float) * size_t(s.rs));
      continue;
    }
    ReadStored(*input.scene, input.pixels, c, s.y0 + y, s.x0, s.inW, row);
    std::memset(row + s.inW, 0, sizeof(float) * size_t(s.rs - s.inW));
  }
}

// The tile's squared samples summed over the channels in `plane`, zero beyond the scene.
void ReadSquares(const MatchInput& input, const TileSpan& s, int32_t side, float* plane) {
  thread_local std::vector<float> row;
  row.resize(size_t(s.inW));
  for (int32_t y = 0; y < side; ++y) {
    float* out = plane + s.rs * y;
    std::memset(out, 0, sizeof(float) * size_t(s.rs));
    if (y >= s.inH) continue;
    for (int32_t c = 0; c < input.templ->channels; ++c) {
      ReadStored(*input.scene, input.pixels, c, s.y0 + y, s.x0, s.inW, row.data());
      for (int32_t x = 0; x < s.inW; ++x) out[x] += row[size_t(x)] * row[size_t(x)];
    }
  }
}

// Every position's weighted variance from the kept channel spectra: the
// weights' correlations with each channel and with the summed squares.
void TransformedVariances(const MatchInput& input, const TilePlans& plans,
                          const AlignedBuffer& weightKernel, const TileSpan& s, TilePlanes* p,
                          PositionSums* sums) {
  const TemplateModel& t = *input.templ;
  std::vector<double>& meanSq = p->meanSq;
  meanSq.assign(size_t(s.outW) * s.outH, 0.0);
  float* weighted = p->weighted.Floats();
  for (int32_t c = 0; c < t.channels; ++c) {
    MultiplyConjugate(p->spectra[size_t(c)].Floats(), weightKernel.Floats(), weighted,
                      s.complexCount, false);
    plans.Backward(weighted);
    for (int32_t y = 0; y < s.outH; ++y) {
      const float* a = weighted + s.rs * y;
      double* m = &meanSq[size_t(y) * s.outW];
      for (int32_t x = 0; x < s.outW; ++x) {
        const double v = double(a[x]) * s.scale;
        m[x] += v * v;
      }
    }
  }
  ReadSquares(input, s, plans.Size(), weighted);
  plans.Forward(weighted);
  MultiplyConjugateInPlace(weighted, weightKernel.Floats(), s.complexCount);
  plans.Backward(weighted);
  const double weightSum = t.weightSum;
  for (int32_t y = 0; y < s.outH; ++y) {
    float* var = sums->Variance(s.y0 + y) + s.x0;
    const float* b = weighted + s.rs * y;
    const double* m = &meanSq[size_t(y) * s.outW];
    for (int32_t x = 0; x < s.outW; ++x)
      var[x] = MaskedVariance(input, var[x],
                              double(b[x]) * s.scale - (weightSum > 0 ? m[x] / weightSum : 0.0));
  }
}

// A masked tile's weighted variances (over the plain ones already there):
// where the variance floor rules out every position, none are needed; where
// it leaves a few, they are summed directly if that is cheaper than the
// weights' transforms. Positions the colour bound has ruled out (`colourOpen`
// 0, when not null) are left out as well.
void MaskedVariances(const MatchInput& input, const TilePlans& plans,
                     const AlignedBuffer& weightKernel, const TileSpan& s, double minScore,
                     const std::vector<unsigned char>* colourOpen, TilePlanes* p,
                     PositionSums* sums) {
  const TemplateModel& t = *input.templ;
  if (sums->floor.Data() != nullptr && minScore > 0 && !t.flat) {
    const PositionBlock block{s.x0, s.y0, s.outW, s.outH};
    int64_t open = MarkOpenPositions(input, *sums, minScore, block, &p->open);
    if (colourOpen != nullptr) {
      open = 0;
      for (size_t k = 0; k < p->open.size(); ++k) open += p->open[k] &= (*colourOpen)[k];
    }
    const double transforms = (t.channels + 2) * TileTransformCost(plans.Size());
    if (DirectVariancesCost(input, block, open) <= transforms) {
      DirectVariances(input, block, p->open, sums);
      return;
    }
  }
  TransformedVariances(input, plans, weightKernel, s, p, sums);
}

// Whether the masked colour bound settles the tile, from its channels read
// into the kept planes (left as read) and the gray part's correlation in the
// numerator's plane: where it rules out every position, or leaves so few
// that their numerators and weighted variances summed directly cost less
// than the channels' transforms, the tile's sums are set here.
bool ColourBoundSettlesTile(const MatchInput& input, const TilePlans& plans,
                            const MaskedColourBound& bound, const AlignedBuffer& grayKernel,
                            const TileSpan& s, double minScore, TilePlanes* p, PositionSums* sums) {
  float* gray = p->numerator.Floats();
  const float* c0 = p->spectra[0].Floats();
  const float* c1 = p->spectra[1].Floats();
  const float* c2 = p->spectra[2].Floats();
  // Whole-number samples sum exactly in float.
  const size_t floats = size_t(s.rs) * plans.Size();
  for (size_t k = 0; k < floats; ++k) gray[k] = c0[k] + c1[k] + c2[k];
  plans.Forward(gray);
  MultiplyConjugateInPlace(gray, grayKernel.Floats(), s.complexCount);
  plans.Backward(gray);
  const ColourTilePlanes planes{gray, {c0, c1, c2}, s.rs, double(s.scale)};
  const PositionBlock block{s.x0, s.y0, s.outW, s.outH};
  const int64_t open = bound.MarkOpen(planes, *sums, block, minScore, &p->colourOpen);
  const double transforms = (input.templ->channels + 1) * TileTransformCost(plans.Size());
  const bool settles =
      open == 0 ||
      bound.OpenNumeratorsCost(open) + DirectVariancesCost(input, block, open) <= transforms;
  bound.NoteTry(settles);
  if (!settles) return false;
  // The positions left get their exact numerators, the others 0; the floor
  // then rules out what it can of them, and a variance of 0 marks a
  // position out whatever its numerator.
  bound.OpenNumerators(planes, block, p->colourOpen, sums);
  if (open > 0) {
    MarkOpenPositions(input, *sums, minScore, block, &p->open);
    for (size_t k = 0; k < p->open.size(); ++k) p->open[k] &= p->colourOpen[k];
  } else {
    p->open.assign(p->colourOpen.size(), 0);
  }
  DirectVariances(input, block, p->open, sums);
  return true;
}

// The sums of the positions of one tile.
void CorrelateTile(const MatchInput& input, const TilePlans& plans,
                   const std::vector<AlignedBuffer>& kernels, const MaskedColourBound* bound,
                   const AlignedBuffer& grayKernel, const TileSpan& s, double minScore,
                   TilePlanes* p, PositionSums* sums) {
  const int32_t channels = input.templ->channels;
  const bool masked = input.templ->masked;
  // One plain channel needs no plane of summed products: the product goes
  // back in the samples' own plane, and the tile's working set is halved.
  const bool single = channels == 1 && !masked;
  float* numerator = single ? p->spectra[0].Floats() : p->numerator.Floats();
  // Masked colour tiles first try the colour bound on the channels as read.
  const bool read = bound != nullptr &&
                    MaskedColourBound::Applies(input, sums->floor.Data() != nullptr, minScore) &&
                    bound->WorthTrying();
  if (read) {
    for (int32_t c = 0; c < channels; ++c)
      ReadChannel(input, c, s, plans.Size(), p->spectra[size_t(c)].Floats());
    if (ColourBoundSettlesTile(input, plans, *bound, grayKernel, s, minScore, p, sums)) return;
  }
  for (int32_t c = 0; c < channels; ++c) {
    float* samples = p->spectra[masked ? size_t(c) : 0].Floats();
    if (!read) ReadChannel(input, c, s, plans.Size(), samples);
    plans.Forward(samples);
    if (single)
      MultiplyConjugateInPlace(samples, kernels[0].Floats(), s.complexCount);
    else
      MultiplyConjugate(samples, kernels[size_t(c)].Floats(), numerator, s.complexCount, c > 0);
  }
  plans.Backward(numerator);
  for (int32_t y = 0; y < s.outH; ++y) {
    float* num = sums->Numerator(s.y0 + y) + s.x0;
    const float* n = numerator + s.rs * y;
    for (int32_t x = 0; x < s.outW; ++x) num[x] = n[x] * s.scale;
  }
  if (masked)
    MaskedVariances(input, plans, kernels[size_t(channels)], s, minScore,
                    read ? &p->colourOpen : nullptr, p, sums);
}

}   // namespace

TiledCorrelation::TiledCorrelation(const MatchInput& input) : input_(input) {
  const ComparedPlanes& scene = *input.scene;
  const TemplateModel& t = *input.templ;
  const int32_t channels = t.channels;
  plans_ = TilePlansFor(TileSideNow(
      {scene.width, scene.height, t.width, t.height, channels, t.masked}, TilePlansMade));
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

void TiledCorrelation::Correlate(PositionSums* sums, double minScore) const {
  Correlate(input_, sums, minScore);
}

void TiledCorrelation::Correlate(const MatchInput& part, PositionSums* sums,
                                 double minScore) const {
  const int32_t tilesX = (sums->cols + blockW_ - 1) / blockW_;
  const int32_t tilesY = (sums->rows + blockH_ - 1) / blockH_;
  const TemplateModel& t = *part.templ;
  const int32_t side = plans_->Size();
  const size_t bytes = plans_->PlaneBytes();
  // The tiles' error bounds first: tiles rule positions out against them.
  SetTransformErrorBounds(part, double(side) * side, true, sums);
  // The colour bound's kernel, made by the first call that may try it.
  if (MaskedColourBound::Applies(input_, sums->floor.Data() != nullptr, minScore))
    std::call_once(colourBoundMade_, [&] {
      colourBound_ = std::make_unique<MaskedColourBound>(input_, double(side) * side);
      grayKernel_ = AlignedBuffer(bytes);
      float* out = grayKernel_.Floats();
      std::memset(out, 0, bytes);
      const std::vector<double>& gray = colourBound_->WeightedGray();
      const ptrdiff_t rs = plans_->RealStride();
      for (int32_t y = 0; y < t.height; ++y)
        for (int32_t x = 0; x < t.width; ++x)
          out[rs * y + x] = float(gray[size_t(y) * t.width + x]);
      plans_->Forward(out);
    });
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
    if (!p) p = std::make_unique<TilePlanes>(bytes, t.channels, t.masked);
    TileSpan s;
    s.x0 = int32_t(tile % tilesX) * blockW_;
    s.y0 = sums->firstRow + int32_t(tile / tilesX) * blockH_;
    s.outW = std::min(blockW_, sums->cols - s.x0);
    s.outH = std::min(blockH_, sums->EndRow() - s.y0);
    s.inW = std::min(side, part.scene->width - s.x0);
    s.inH = std::min(side, part.scene->height - s.y0);
    s.rs = plans_->RealStride();
    s.complexCount = size_t(plans_->ComplexStride()) * side;
    s.scale = float(1.0 / (double(side) * side));
    CorrelateTile(part, *plans_, kernels_, colourBound_.get(), grayKernel_, s, minScore, p.get(),
                  sums);
    std::lock_guard<std::mutex> lock(shelfMutex_);
    shelf_.push_back(std::move(p));
  });
}

void CorrelateTiled(const MatchInput& input, PositionSums* sums) {
  TiledCorrelation(input).Correlate(sums, -HUGE_VAL);
}

}   // namespace kestrel
