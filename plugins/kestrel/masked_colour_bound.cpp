// The masked colour bound's constants, its value at a window, the positions
// of a tile it leaves open, and when a match keeps trying it.
#include "masked_colour_bound.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "cpu_features.h"
#include "kernel_costs.h"

namespace kestrel {

namespace {

// The tiles' transform error model (as the channels' correlations), doubled
// for the kernel of summed channels and the sum formed in double first.
constexpr double kFftErrorFactor = 8.0;
constexpr double kFloatEpsilon = FLT_EPSILON / 2;
constexpr double kGrayErrorFactor = 2.0;
// A gray correlation read from its float plane, scaled.
constexpr double kGrayStored = 2.0 * 1.2e-7;
// Relative error of a window sum stored as float, with room for the double
// arithmetic before it.
constexpr double kStoredRelative = 1e-6;
// Room on the bound for the rounding of the double arithmetic here and of
// the exact score that would be reported (as the unmasked colour bound's).
constexpr double kScoreRoom = 1e-7;
constexpr double kScoreRelative = 1e-9;

// Below this minimum the bound leaves open so many positions of photographs
// that its transforms, the summed scene's variances and the open positions'
// direct sums cost more than the channels' transforms they save (at 50 a
// masked colour match took up to 1.3 times as long with it, at 96 0.8 times).
constexpr double kLeastMinimum = 80.0;

// A match tries the bound on its first tiles whatever comes of it; after
// them, on every tile while at least this share of tries ruled their tile
// out (a try costs two transforms, a tile ruled out saves four and the
// weighted variances), else on one tile in kProbeEvery.
constexpr int64_t kFirstTries = 8;
constexpr double kPayingShare = 0.4;
constexpr int64_t kProbeEvery = 16;

// Marks the positions of a row left open by the bound without the summed
// scene's variances (see MarkOpen): not flat, with a positive floor F, and
// a >= reach sqrt(F). Free of branches, so that it runs in vector
// instructions; built twice, for AVX2 and for the baseline, and inlined into each.
__attribute__((always_inline)) inline void FirstPass(const float* __restrict gray,
                                                     const float* __restrict floor,
                                                     const float* __restrict plain, int32_t cols,
                                                     double scale, double grayError, double reach,
                                                     double weightMax, double limit,
                                                     unsigned char* __restrict marks) {
  const double reach2 = reach * reach;
  for (int32_t x = 0; x < cols; ++x) {
    const double g = double(gray[x]) * scale;
    const double a = g + std::fabs(g) * kGrayStored + grayError;
    const double f = floor[x];
    // a < reach sqrt(F) without the root: reach > 0.
    const bool out = (f > 0) & ((a < 0) | (a * a < reach2 * f));
    const bool flat = double(plain[x]) * weightMax <= limit;
    marks[x] = static_cast<unsigned char>(!(out | flat));
  }
}

__attribute__((target("avx2,fma"))) void FirstPassAvx2(const float* gray, const float* floor,
                                                       const float* plain, int32_t cols,
                                                       double scale, double grayError, double reach,
                                                       double weightMax, double limit,
                                                       unsigned char* marks) {
  FirstPass(gray, floor, plain, cols, scale, grayError, reach, weightMax, limit, marks);
}

void FirstPassPlain(const float* gray, const float* floor, const float* plain, int32_t cols,
                    double scale, double grayError, double reach, double weightMax, double limit,
                    unsigned char* marks) {
  FirstPass(gray, floor, plain, cols, scale, grayError, reach, weightMax, limit, marks);
}

}   // namespace

bool MaskedColourBound::Applies(const MatchInput& input, bool hasFloor, double minScore) {
  const TemplateModel& t = *input.templ;
  return t.masked && t.channels == 3 && !t.flat && input.scene->integral && hasFloor &&
         minScore >= kLeastMinimum;
}

MaskedColourBound::MaskedColourBound(const MatchInput& input, double transformPoints)
    : input_(input) {
  const TemplateModel& t = *input.templ;
  const int32_t channels = t.channels;
  const size_t n = size_t(t.width) * t.height;
  weightedGray_.resize(n);
  double residual2 = 0, weightedGray2 = 0;
  for (size_t i = 0; i < n; ++i) {
    double wg = 0, g = 0;
    for (int32_t c = 0; c < channels; ++c) {
      wg += t.centred[c][i];
      g += t.samples[c][i] - t.mean[c];
    }
    wg /= channels;
    g /= channels;
    for (int32_t c = 0; c < channels; ++c) {
      const double r = t.samples[c][i] - t.mean[c] - g;
      residual2 += t.weight[i] * r * r;
    }
    weightedGray_[i] = wg;
    weightedGray2 += wg * wg;
    if (t.weight[i] > 0)
      taps_.push_back({int32_t(i % size_t(t.width)),
                       int32_t(i / size_t(t.width)),
                       {t.centred[0][i], t.centred[1][i], t.centred[2][i]}});
  }
  residualNorm_ = std::sqrt(residual2);
  templNorm_ = std::sqrt(t.varianceSum);
  // The summed scene's samples are at most the channels' largest together;
  // a tile may be far busier than the scene, so its root mean square is
  // bounded by that too.
  double summedMax = 0;
  for (int32_t c = 0; c < channels; ++c) summedMax += input.scene->maxAbs[c];
  const double lg = std::log2(transformPoints);
  // Absolute rounding of a plain variance from running sums of n squares.
  sumError_ = 1e-13 * double(n) * summedMax * summedMax;
  grayError_ = kGrayErrorFactor * kFloatEpsilon * std::sqrt(weightedGray2) *
               (kFftErrorFactor * lg * summedMax + std::sqrt(double(n)) * summedMax);
}

double MaskedColourBound::ScoreBound(double gray, double floor, double plain, double summed) const {
  if (!(floor > 0)) return HUGE_VAL;
  const TemplateModel& t = *input_.templ;
  const double a = gray + std::fabs(gray) * kGrayStored + grayError_;
  const double b = residualNorm_ * (1 + 1e-12);
  const double q = summed < 0 ? HUGE_VAL
                              : t.weightMax * std::max(0.0, plain * (1 + kStoredRelative) +
                                                                sumError_ - summed / t.channels);
  // f(V) = (a + b sqrt(min(V, q))) / sqrt(T V) at V = floor and V = max(floor, q).
  const double atFloor = (a + b * std::sqrt(std::min(floor, q))) / (templNorm_ * std::sqrt(floor));
  const double beyond = q == HUGE_VAL
                            ? b / templNorm_
                            : (a + b * std::sqrt(q)) / (templNorm_ * std::sqrt(std::max(floor, q)));
  // Both ends at most 0: so is f everywhere beyond the floor.
  const double upper = 100.0 * std::max({atFloor, beyond, 0.0});
  return upper + kScoreRoom + kScoreRelative * std::fabs(upper);
}

int64_t MaskedColourBound::MarkOpen(const ColourTilePlanes& planes, const PositionSums& sums,
                                    const PositionBlock& block, double minScore,
                                    std::vector<unsigned char>* open) const {
  const TemplateModel& t = *input_.templ;
  const double weightMax = t.weightMax, limit = input_.sceneFlatLimit;
  open->resize(size_t(block.width) * block.height);
  // First without the summed scene's variances: with q unbounded the bound
  // is max((a + |R| sqrt(F)) / sqrt(T F), |R| / sqrt(T)), under the minimum
  // (less its room) when |R| < r sqrt(T) and a < (r sqrt(T) - |R|) sqrt(F).
  const double share = (minScore - kScoreRoom) / (100.0 * (1 + kScoreRelative));
  const double b = residualNorm_ * (1 + 1e-12);
  const double reach = share * templNorm_ - b;
  const auto firstPass = UsesAvx2() ? FirstPassAvx2 : FirstPassPlain;
  int64_t pending = 0;
  for (int32_t y = 0; y < block.height; ++y) {
    const float* gray = planes.gray + planes.rs * y;
    const float* floor = sums.Floor(block.y0 + y) + block.x0;
    const float* plain = sums.Variance(block.y0 + y) + block.x0;
    unsigned char* o = &(*open)[size_t(y) * block.width];
    if (reach > 0)
      firstPass(gray, floor, plain, block.width, planes.scale, grayError_, reach, weightMax, limit,
                o);
    else
      for (int32_t x = 0; x < block.width; ++x)
        o[x] = static_cast<unsigned char>(double(plain[x]) * weightMax > limit);
    for (int32_t x = 0; x < block.width; ++x) pending += o[x];
  }
  if (pending == 0) return 0;
  // Then the positions left, with them.
  thread_local std::vector<double> summed;
  SummedWindowVariances(planes, t.width, t.height, block.width, block.height, open->data(),
                        &summed);
  int64_t count = 0;
  for (int32_t y = 0; y < block.height; ++y) {
    const float* gray = planes.gray + planes.rs * y;
    const float* floor = sums.Floor(block.y0 + y) + block.x0;
    const float* plain = sums.Variance(block.y0 + y) + block.x0;
    const double* w = &summed[size_t(y) * block.width];
    unsigned char* o = &(*open)[size_t(y) * block.width];
    for (int32_t x = 0; x < block.width; ++x) {
      if (!o[x]) continue;
      o[x] = static_cast<unsigned char>(
          ScoreBound(gray[x] * planes.scale, floor[x], plain[x], w[x]) >= minScore);
      count += o[x];
    }
  }
  return count;
}

void MaskedColourBound::OpenNumerators(const ColourTilePlanes& planes, const PositionBlock& block,
                                       const std::vector<unsigned char>& open,
                                       PositionSums* sums) const {
  for (int32_t y = 0; y < block.height; ++y) {
    float* num = sums->Numerator(block.y0 + y) + block.x0;
    const unsigned char* o = &open[size_t(y) * block.width];
    for (int32_t x = 0; x < block.width; ++x) {
      if (!o[x]) {
        num[x] = 0.0f;
        continue;
      }
      const ptrdiff_t origin = planes.rs * y + x;
      double sum = 0;
      for (const Tap& tap : taps_) {
        const ptrdiff_t k = origin + planes.rs * tap.y + tap.x;
        sum += tap.centred[0] * planes.channels[0][k] + tap.centred[1] * planes.channels[1][k] +
               tap.centred[2] * planes.channels[2][k];
      }
      num[x] = float(sum);
    }
  }
}

double MaskedColourBound::OpenNumeratorsCost(int64_t open) const {
  return DirectCorrelationCost(open * int64_t(taps_.size()) * input_.templ->channels);
}

bool MaskedColourBound::WorthTrying() const {
  const int64_t tries = tries_.load(std::memory_order_relaxed);
  if (tries < kFirstTries) return true;
  if (double(ruledOut_.load(std::memory_order_relaxed)) >= kPayingShare * double(tries))
    return true;
  return skipped_.fetch_add(1, std::memory_order_relaxed) % kProbeEvery == 0;
}

void MaskedColourBound::NoteTry(bool ruledOut) const {
  tries_.fetch_add(1, std::memory_order_relaxed);
  if (ruledOut) ruledOut_.fetch_add(1, std::memory_order_relaxed);
}

void SummedWindowVariances(const ColourTilePlanes& planes, int32_t width, int32_t height,
                           int32_t cols, int32_t rows, const unsigned char* needed,
                           std::vector<double>* out) {
  // Whole-number samples of at most 3 x 255 in magnitude: column sums fit 32
  // bits (of the samples) and 64 (of their squares), window sums 64; only
  // the variance itself rounds.
  const int32_t span = cols + width - 1;
  thread_local std::vector<int32_t> colSum, entering, leaving;
  thread_local std::vector<int64_t> colSq;
  colSum.assign(size_t(span), 0);
  colSq.assign(size_t(span), 0);
  entering.resize(size_t(span));
  leaving.resize(size_t(span));
  const auto summedRow = [&](int32_t y, int32_t* row) {
    const float* c0 = planes.channels[0] + planes.rs * y;
    const float* c1 = planes.channels[1] + planes.rs * y;
    const float* c2 = planes.channels[2] + planes.rs * y;
    for (int32_t x = 0; x < span; ++x) row[x] = int32_t(c0[x] + c1[x] + c2[x]);
  };
  for (int32_t j = 0; j < height; ++j) {
    summedRow(j, entering.data());
    for (int32_t x = 0; x < span; ++x) {
      const int32_t v = entering[size_t(x)];
      colSum[size_t(x)] += v;
      colSq[size_t(x)] += int64_t(v) * v;
    }
  }
  out->resize(size_t(cols) * rows);
  const double inverseCount = 1.0 / (double(width) * height);
  for (int32_t y = 0; y < rows; ++y) {
    const unsigned char* wanted = needed != nullptr ? needed + size_t(y) * cols : nullptr;
    if (wanted == nullptr || std::find(wanted, wanted + cols, 1) != wanted + cols) {
      int64_t s = 0, q = 0;
      for (int32_t i = 0; i < width; ++i) {
        s += colSum[size_t(i)];
        q += colSq[size_t(i)];
      }
      double* o = &(*out)[size_t(y) * cols];
      for (int32_t x = 0;; ++x) {
        // s^2 / n <= q, exact in double: the product, the quotient and the
        // difference each round by at most 2^-53 of q.
        const double ds = double(s), dq = double(q);
        o[x] = std::max(0.0, dq - ds * ds * inverseCount - 1e-15 * dq);
        if (x + 1 >= cols) break;
        s += colSum[size_t(x + width)] - colSum[size_t(x)];
        q += colSq[size_t(x + width)] - colSq[size_t(x)];
      }
    }
    if (y + 1 >= rows) break;
    summedRow(y + height, entering.data());
    summedRow(y, leaving.data());
    for (int32_t x = 0; x < span; ++x) {
      const int32_t in = entering[size_t(x)], gone = leaving[size_t(x)];
      colSum[size_t(x)] += in - gone;
      colSq[size_t(x)] += int64_t(in) * in - int64_t(gone) * gone;
    }
  }
}

}   // namespace kestrel
