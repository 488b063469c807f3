// Two-pass weighted correlation at one position.
//
// The window's statistics are formed with the very operations, in the very
// order, that formed the template's (BuildTemplateModel) from the same kind of
// samples: a window holding the template's samples then gives a numerator and
// two variance sums that are equal to the last bit, and so a score of exactly
// 100.
#include "exact_score.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "compared_planes.h"

namespace kestrel {

namespace {

using Wide = unsigned __int128;

int TrailingZeros(Wide v) {
  const uint64_t low = uint64_t(v);
  return low != 0 ? __builtin_ctzll(low) : 64 + __builtin_ctzll(uint64_t(v >> 64));
}

// Binary greatest common divisor: shifts and subtractions, no 128-bit division.
Wide Gcd(Wide a, Wide b) {
  if (a == 0) return b;
  if (b == 0) return a;
  const int shift = TrailingZeros(a | b);
  a >>= TrailingZeros(a);
  do {
    b >>= TrailingZeros(b);
    if (a > b) std::swap(a, b);
    b -= a;
  } while (b != 0);
  return a << shift;
}

// 100 x n / sqrt(a b) for exact integers. Where the squares fit, the fraction
// n^2 / (a b) is reduced first, so equal scores come out as equal numbers and
// ties rank by position as they should.
double ScoreOfWholeSums(__int128 n, __int128 a, __int128 b) {
  const __int128 limit = __int128(1) << 64;
  const Wide magnitude = Wide(n < 0 ? -n : n);
  double r;
  if (magnitude < Wide(limit) && a < limit && b < limit) {
    Wide p = magnitude * magnitude, q = Wide(a) * Wide(b);
    const Wide g = Gcd(p, q);
    p /= g;
    q /= g;
    r = std::sqrt(double(p) / double(q));
    if (n < 0) r = -r;
  } else {
    r = double(n) / std::sqrt(double(a) * double(b));
  }
  return 100.0 * std::clamp(r, -1.0, 1.0);
}

double WholeExactScore(const MatchInput& input, int32_t x, int32_t y) {
  const ComparedPlanes& scene = *input.scene;
  const TemplateModel& t = *input.templ;
  const __int128 w = t.wholeWeightSum;
  // 8-bit samples are read from the pixels themselves: a quarter of the
  // bytes of the float planes, and far fewer pages for scattered positions.
  const PixelView* bytes =
      input.pixels != nullptr && input.pixels->depth == kstDepth8U ? input.pixels : nullptr;
  // Scattered positions miss the cache on every row of the window: asking
  // for all rows first lets the loads overlap instead of queueing one by one.
  if (bytes != nullptr) {
    const size_t last = size_t(t.width) * size_t(bytes->channels) - 1;
    for (int32_t j = 0; j < t.height; ++j) {
      const unsigned char* s = bytes->Row(y + j) + ptrdiff_t(x) * bytes->channels;
      __builtin_prefetch(s);
      __builtin_prefetch(s + last);
    }
  } else {
    for (int32_t c = 0; c < t.channels; ++c)
      for (int32_t j = 0; j < t.height; ++j) {
        const float* s = scene.Row(c, y + j) + x;
        __builtin_prefetch(s);
        __builtin_prefetch(s + t.width - 1);
      }
  }
  __int128 numerator = 0, variance = 0;
  for (int32_t c = 0; c < t.channels; ++c) {
    const int32_t shift = int32_t(scene.offset[c]);
    const int32_t* weight = t.wholeWeight.data();
    const int32_t* samples = t.wholeSamples[c].data();
    int64_t sum = 0, squares = 0, cross = 0;
    auto add = [&](auto sample, size_t at) {
      for (int32_t i = 0; i < t.width; ++i) {
        const int64_t v = sample(i);
        const int64_t wv = int64_t(weight[at + i]) * v;
        sum += wv;
        squares += wv * v;
        cross += wv * samples[at + i];
      }
    };
    for (int32_t j = 0; j < t.height; ++j) {
      const size_t at = size_t(j) * t.width;
      if (bytes != nullptr) {
        const int32_t step = bytes->channels;
        const unsigned char* s = bytes->Row(y + j) + ptrdiff_t(x) * step + c;
        add([&](int32_t i) { return int64_t(s[ptrdiff_t(i) * step]); }, at);
      } else {
        const float* s = scene.Row(c, y + j) + x;
        add([&](int32_t i) { return int64_t(s[i]) + shift; }, at);
      }
    }
    numerator += w * cross - t.wholeSum[c] * sum;
    variance += w * squares - __int128(sum) * sum;
  }
  if (double(variance) / double(w) <= input.sceneFlatLimit) return 0.0;
  return ScoreOfWholeSums(numerator, t.wholeVariance, variance);
}

}   // namespace

bool WholeSumsFit(const ComparedPlanes& scene, const TemplateModel& t) {
  if (!scene.integral || !t.whole) return false;
  const double largest = std::max(scene.range, t.sampleMax);
  return t.weightMax * scene.range * largest * double(t.width) * t.height < 4.0e18;
}

double ExactScore(const MatchInput& input, int32_t x, int32_t y) {
  if (input.wholeSums && !input.templ->flat) return WholeExactScore(input, x, y);
  const ComparedPlanes& scene = *input.scene;
  const TemplateModel& t = *input.templ;
  if (t.flat) return 0.0;
  // Whole-number samples come back exactly from the planes with their shift;
  // others are read from the pixels as the template's were.
  const bool fromPlanes = scene.integral || input.pixels == nullptr;
  thread_local std::vector<double> window;
  thread_local std::vector<float> row;
  const size_t n = size_t(t.width) * t.height;
  window.resize(n);
  row.resize(size_t(t.width));
  double numerator = 0, variance = 0;
  for (int32_t c = 0; c < t.channels; ++c) {
    for (int32_t j = 0; j < t.height; ++j) {
      double* out = &window[size_t(j) * t.width];
      if (fromPlanes) {
        ReadStored(scene, input.pixels, c, y + j, x, t.width, row.data());
        const double shift = scene.offset[c];
        for (int32_t i = 0; i < t.width; ++i) out[i] = double(row[size_t(i)]) + shift;
      } else {
        ReadCompared(*input.pixels, t.channels, c, y + j, x, t.width, row.data());
        for (int32_t i = 0; i < t.width; ++i) out[i] = row[size_t(i)];
      }
    }
    double mean = 0;
    for (size_t i = 0; i < n; ++i) mean += t.weight[i] * window[i];
    mean /= t.weightSum;
    const double* k = t.centred[c].data();
    for (size_t i = 0; i < n; ++i) {
      const double d = window[i] - mean;
      numerator += k[i] * d;
      variance += t.weight[i] * d * d;
    }
  }
  if (variance <= input.sceneFlatLimit) return 0.0;
  const double r = numerator / std::sqrt(t.varianceSum * variance);
  return 100.0 * std::clamp(r, -1.0, 1.0);
}

namespace {

// As WindowWeightedVariance from 8-bit pixels and whole weights, in exact
// integer sums: products of a weight and a sample fit 32 bits.
double WholeWindowVariance(const PixelView& bytes, const TemplateModel& t, int32_t x, int32_t y) {
  const int32_t step = bytes.channels;
  __int128 variance = 0;
  for (int32_t c = 0; c < t.channels; ++c) {
    int64_t sum = 0, squares = 0;
    for (int32_t j = 0; j < t.height; ++j) {
      const unsigned char* s = bytes.Row(y + j) + ptrdiff_t(x) * step + c;
      const int32_t* weight = &t.wholeWeight[size_t(j) * t.width];
      int64_t rowSum = 0, rowSquares = 0;
      for (int32_t i = 0; i < t.width; ++i) {
        const int32_t v = s[ptrdiff_t(i) * step], wv = weight[i] * v;
        rowSum += wv;
        rowSquares += int64_t(wv) * v;
      }
      sum += rowSum;
      squares += rowSquares;
    }
    variance += t.wholeWeightSum * squares - __int128(sum) * sum;
  }
  return double(variance) / double(t.wholeWeightSum);
}

}   // namespace

double WindowWeightedVariance(const MatchInput& input, int32_t x, int32_t y) {
  const ComparedPlanes& scene = *input.scene;
  const TemplateModel& t = *input.templ;
  if (input.wholeSums && input.pixels != nullptr && input.pixels->depth == kstDepth8U &&
      t.wholeWeightSum > 0)
    return WholeWindowVariance(*input.pixels, t, x, y);
  thread_local std::vector<float> row;
  row.resize(size_t(t.width));
  double variance = 0;
  for (int32_t c = 0; c < t.channels; ++c) {
    double sum = 0, squares = 0;
    for (int32_t j = 0; j < t.height; ++j) {
      ReadStored(scene, input.pixels, c, y + j, x, t.width, row.data());
      const double* weight = &t.weight[size_t(j) * t.width];
      for (int32_t i = 0; i < t.width; ++i) {
        const double v = row[size_t(i)];
        sum += weight[i] * v;
        squares += weight[i] * v * v;
      }
    }
    variance += squares - (t.weightSum > 0 ? sum * sum / t.weightSum : 0.0);
  }
  return std::max(variance, 0.0);
}

}   // namespace kestrel
