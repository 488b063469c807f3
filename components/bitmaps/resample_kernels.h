// The filter kernels of the kernel resampler and the per-column (per-row)
// contributor lists built from them before any pixel is touched.
#ifndef RESAMPLE_KERNELS_H
#define RESAMPLE_KERNELS_H

#include <cstdint>
#include <vector>

#include "vxtypes.h"

namespace vxresample {

struct TVXKernelFilter {
  double (*Weight)(double t) = nullptr;
  double Support = 0;
};

// The kernel of rfTriangle .. rfLinear and of the high-quality cubic that
// stands in for rfWICCubicHQ; a filter without a kernel gives Weight null.
TVXKernelFilter KernelOf(TResampleFilter filter);

// Source samples contributing to each destination sample: for destination i
// the entries First[i] .. First[i + 1] - 1 of Index, IntWeight (for 8-bit
// samples, in 1/256 steps) and FloatWeight (for 16-bit and float samples,
// normalised to sum to 1). IntSum[i] is the divisor of the 8-bit path: the
// sum of the integer weights, or 256 when that sum is 0.
struct TVXContributions {
  std::vector<int32_t> First;
  std::vector<int32_t> Index;
  std::vector<int32_t> IntWeight;
  std::vector<float> FloatWeight;
  std::vector<int32_t> IntSum;
  int32_t Count() const { return int32_t(First.size()) - 1; }
};

// Contributors of a kernel filter mapping srcSize samples to dstSize: scale
// (dst - 1) / (src - 1), or dst / src when either size is 1; the support
// widens by 1 / scale when shrinking; edges mirror into the image.
TVXContributions KernelContributions(const TVXKernelFilter& kernel, int32_t srcSize,
                                     int32_t dstSize);

// Contributors of area averaging: each destination sample covers the source
// interval [i * src / dst, (i + 1) * src / dst) and weights the source samples
// by their overlap with it.
TVXContributions AreaContributions(int32_t srcSize, int32_t dstSize);

}   // namespace vxresample

#endif
