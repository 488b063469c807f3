// Filter kernels and the contributor lists of the kernel resampler.
#include "resample_kernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vxresample {
namespace {

// Linear tent of radius 1: the weight falls from 1 at t = 0 to 0 at |t| = 1.
double Triangle(double t) {
  t = std::fabs(t);
  return t < 1 ? 1 - t : 0;
}

// Cubic on radius 1 that is 1 at zero and 0 at one, with a flat slope at both ends.
double Hermite(double t) {
  t = std::fabs(t);
  return t < 1 ? (2 * t - 3) * t * t + 1 : 0;
}

double Bell(double t) {
  t = std::fabs(t);
  if (t < 0.5) return 0.75 - t * t;
  if (t < 1.5) return 0.5 * (t - 1.5) * (t - 1.5);
  return 0;
}

double BSpline(double t) {
  t = std::fabs(t);
  if (t < 1) return t * t * t / 2 - t * t + 2.0 / 3.0;
  if (t < 2) return (2 - t) * (2 - t) * (2 - t) / 6;
  return 0;
}

// Normalized sinc, sin(pi x) / (pi x). Its limit of 1 at zero is returned directly, so there is no
// division by zero.
double Sinc(double x) {
  if (x == 0) return 1;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double Lanczos3(double t) { return std::fabs(t) < 3 ? Sinc(t) * Sinc(t / 3) : 0; }

double Mitchell(double t) {
  // B = C = 1/3
  t = std::fabs(t);
  if (t < 1) return (7 * t * t * t - 12 * t * t + 16.0 / 3.0) / 6;
  if (t < 2) return (-(7.0 / 3.0) * t * t * t + 12 * t * t - 20 * t + 32.0 / 3.0) / 6;
  return 0;
}

// The interval is half-open, so a point exactly halfway between two samples counts for only one of
// them.
double Box(double t) { return (t > -0.5 && t <= 0.5) ? 1 : 0; }

// Catmull-Rom (Keys, a = -0.5): the interpolating cubic used as the
// high-quality cubic scaler.
double CatmullRom(double t) {
  t = std::fabs(t);
  if (t < 1) return 1.5 * t * t * t - 2.5 * t * t + 1;
  if (t < 2) return -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2;
  return 0;
}

// Reflects an out-of-range index back into [0, size): with size 5, -2 becomes 2 and 6 becomes 3.
// The clamp catches indices more than one size beyond either end.
int32_t Mirror(int64_t j, int32_t size) {
  if (j < 0) j = -j;
  if (j > size - 1) j = 2 * int64_t(size) - 1 - j;
  return int32_t(std::clamp<int64_t>(j, 0, size - 1));
}

// Closes one output's run of contributors. IntSum records the run's fixed-point total, or 256 when
// that total is zero, so it stays nonzero. The float weights are divided by their sum. First gains
// the run's end, so output i spans First[i] to First[i + 1].
void FinishOutput(TVXContributions& c, size_t begin, double floatSum) {
  int32_t intSum = 0;
  for (size_t k = begin; k < c.Index.size(); ++k) intSum += c.IntWeight[k];
  c.IntSum.push_back(intSum == 0 ? 256 : intSum);
  if (floatSum != 0) {
    for (size_t k = begin; k < c.FloatWeight.size(); ++k)
      c.FloatWeight[k] = float(c.FloatWeight[k] / floatSum);
  }
  c.First.push_back(int32_t(c.Index.size()));
}

}   // namespace

TVXKernelFilter KernelOf(TResampleFilter filter) {
  switch (filter) {
    case rfTriangle:
    case rfLinear: return {Triangle, 1};
    case rfHermite: return {Hermite, 1};
    case rfBell: return {Bell, 1.5};
    case rfBSpline: return {BSpline, 2};
    case rfLanczos3: return {Lanczos3, 3};
    case rfMitchell: return {Mitchell, 2};
    case rfNearest: return {Box, 1};
    case rfWICCubicHQ: return {CatmullRom, 2};
    default: return {};
  }
}

TVXContributions KernelContributions(const TVXKernelFilter& kernel, int32_t srcSize,
                                     int32_t dstSize) {
  TVXContributions c;
  c.First.push_back(0);
  if (!kernel.Weight || srcSize <= 0 || dstSize <= 0) return c;
  // Maps end samples onto end samples: with 5 source and 3 destination samples, scale is 0.5 and
  // output 2 centres on source 4.
  double scale = (srcSize == 1 || dstSize == 1) ? double(dstSize) / srcSize
                                                : double(dstSize - 1) / (srcSize - 1);
  bool shrinking = scale < 1;
  // When shrinking, the window widens by 1 / scale and the kernel is compressed. Each weight is
  // multiplied by scale so the weights still sum to about one.
  double support = shrinking ? kernel.Support / scale : kernel.Support;
  for (int32_t i = 0; i < dstSize; ++i) {
    double centre = i / scale;
    size_t begin = c.Index.size();
    double floatSum = 0;
    auto first = int64_t(std::floor(centre - support));
    auto last = int64_t(std::ceil(centre + support));
    for (int64_t j = first; j <= last; ++j) {
      double w = shrinking ? kernel.Weight((centre - double(j)) * scale) * scale
                           : kernel.Weight(centre - double(j));
      // Zero weights are skipped, so each run lists only the samples that contribute.
      if (w == 0) continue;
      c.Index.push_back(Mirror(j, srcSize));
      // Fixed-point weights in steps of 1/256.
      c.IntWeight.push_back(int32_t(std::nearbyint(w * 256)));
      c.FloatWeight.push_back(float(w));
      floatSum += w;
    }
    if (c.Index.size() == begin) {
      // A kernel that vanishes over the whole window (cannot happen for the
      // kernels above, but keeps every output defined): nearest sample.
      c.Index.push_back(Mirror(int64_t(std::nearbyint(centre)), srcSize));
      c.IntWeight.push_back(256);
      c.FloatWeight.push_back(1);
      floatSum = 1;
    }
    FinishOutput(c, begin, floatSum);
  }
  return c;
}

TVXContributions AreaContributions(int32_t srcSize, int32_t dstSize) {
  TVXContributions c;
  c.First.push_back(0);
  if (srcSize <= 0 || dstSize <= 0) return c;
  double step = double(srcSize) / dstSize;
  for (int32_t i = 0; i < dstSize; ++i) {
    // Output i averages the source span [i * step, (i + 1) * step). With 3 source and 2
    // destination samples, output 0 takes sample 0 at 2731 and sample 1 at 1365 of 4096. The max
    // with 1 keeps a sliver of overlap from rounding to zero.
    double from = i * step;
    double to = std::min<double>((i + 1) * step, srcSize);
    size_t begin = c.Index.size();
    double floatSum = 0;
    for (auto j = int32_t(std::floor(from)); j < to && j < srcSize; ++j) {
      double overlap = std::min<double>(j + 1, to) - std::max<double>(j, from);
      if (overlap <= 0) continue;
      c.Index.push_back(j);
      // 1/4096 steps: fine enough that the weights of up to ~16 covered
      // samples keep their proportions.
      c.IntWeight.push_back(std::max(1, int32_t(std::nearbyint(overlap / step * 4096))));
      // The float weights hold raw overlaps; FinishOutput divides them by their total.
      c.FloatWeight.push_back(float(overlap));
      floatSum += overlap;
    }
    FinishOutput(c, begin, floatSum);
  }
  return c;
}

}   // namespace vxresample
