// Bilinear and bicubic interpolation (rfBilinear, rfBicubic): each destination
// pixel centre is mapped into the source, (x + 0.5) * sw / dw - 0.5, and
// interpolated from its 2 x 2 or 4 x 4 neighbourhood (Catmull-Rom cubic),
// indices clamped at the edges. No prefiltering: shrinking by large factors
// samples rather than averages, as interpolation does everywhere. 8-bit
// samples use 11-bit fixed-point weights; others use float weights.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "parallel_rows.h"
#include "resample_core.h"

namespace vxresample {
namespace {

constexpr int kFixedBits = 11;
constexpr int32_t kFixedOne = 1 << kFixedBits;

template <int N>
struct TVXTaps {
  std::vector<std::array<int32_t, N>> Index;
  std::vector<std::array<int32_t, N>> IntWeight;
  std::vector<std::array<float, N>> FloatWeight;
};

std::array<double, 2> LinearWeights(double f) { return {1 - f, f}; }

std::array<double, 4> CubicWeights(double f) {
  // Catmull-Rom at distances 1 + f, f, 1 - f, 2 - f.
  auto k = [](double t) {
    t = std::fabs(t);
    if (t < 1) return 1.5 * t * t * t - 2.5 * t * t + 1;
    if (t < 2) return -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2;
    return 0.0;
  };
  return {k(1 + f), k(f), k(1 - f), k(2 - f)};
}

template <int N>
TVXTaps<N> MakeTaps(int32_t srcSize, int32_t dstSize) {
  TVXTaps<N> taps;
  taps.Index.resize(dstSize);
  taps.IntWeight.resize(dstSize);
  taps.FloatWeight.resize(dstSize);
  double ratio = double(srcSize) / dstSize;
  for (int32_t i = 0; i < dstSize; ++i) {
    double pos = (i + 0.5) * ratio - 0.5;
    double base = std::floor(pos);
    double f = pos - base;
    std::array<double, N> w;
    if constexpr (N == 2) w = LinearWeights(f); else w = CubicWeights(f);
    int32_t first = int32_t(base) - (N / 2 - 1);
    int32_t intSum = 0;
    for (int k = 0; k < N; ++k) {
      taps.Index[i][k] = std::clamp(first + k, 0, srcSize - 1);
      taps.FloatWeight[i][k] = float(w[k]);
      taps.IntWeight[i][k] = int32_t(std::nearbyint(w[k] * kFixedOne));
      intSum += taps.IntWeight[i][k];
    }
    // Rounding may leave the fixed-point weights a step off one; the largest
    // weight absorbs it so that flat areas stay exactly flat.
    int big = int(std::max_element(w.begin(), w.end()) - w.begin());
    taps.IntWeight[i][big] += kFixedOne - intSum;
  }
  return taps;
}

template <typename T, int N>
class TVXInterpolator {
 public:
  using H = std::conditional_t<std::is_same_v<T, uint8_t>, int32_t, float>;

  TVXInterpolator(const TVXPixelRows& src, const TVXPixelRows& dst, const TVXTaps<N>& cols,
                  const TVXTaps<N>& rows, const TRect& area)
      : src_(src), dst_(dst), cols_(cols), rows_(rows), area_(area), ch_(src.Channels) {
    for (auto& slot : cache_) slot.Values.resize(size_t(dst.Width) * ch_);
  }

  void Rows(int32_t y0, int32_t y1) {
    const int64_t s0 = int64_t(area_.Left) * ch_, s1 = int64_t(area_.Right) * ch_;
    std::vector<T> out(size_t(s1 - s0));
    for (int32_t y = y0; y < y1; ++y) {
      const H* h[N];
      for (int k = 0; k < N; ++k) h[k] = Horizontal(rows_.Index[y][k]);
      for (int64_t i = s0; i < s1; ++i) {
        if constexpr (std::is_same_v<T, uint8_t>) {
          int64_t sum = 0;
          for (int k = 0; k < N; ++k) sum += int64_t(rows_.IntWeight[y][k]) * h[k][i];
          int64_t v = (sum + (int64_t(1) << (2 * kFixedBits - 1))) >> (2 * kFixedBits);
          out[i - s0] = uint8_t(std::clamp<int64_t>(v, 0, 255));
        } else {
          float sum = 0;
          for (int k = 0; k < N; ++k) sum += rows_.FloatWeight[y][k] * h[k][i];
          out[i - s0] = Store(sum);
        }
      }
      std::memcpy(dst_.Row(y) + s0 * int64_t(sizeof(T)), out.data(), out.size() * sizeof(T));
    }
  }

 private:
  struct TVXSlot {
    int32_t Row = -1;
    std::vector<H> Values;
  };

  static T Store(float v) {
    if constexpr (std::is_same_v<T, float>) return v;
    else return T(std::clamp(std::nearbyint(v), 0.0f, float(std::numeric_limits<T>::max())));
  }

  const H* Horizontal(int32_t row) {
    for (auto& slot : cache_)
      if (slot.Row == row) return slot.Values.data();
    // Replace the slot holding the lowest row: rows are visited downwards.
    TVXSlot* victim = &cache_[0];
    for (auto& slot : cache_)
      if (slot.Row < victim->Row) victim = &slot;
    victim->Row = row;
    const T* p = reinterpret_cast<const T*>(src_.Row(row));
    H* out = victim->Values.data();
    for (int32_t x = area_.Left; x < area_.Right; ++x) {
      for (int c = 0; c < ch_; ++c) {
        H sum = 0;
        for (int k = 0; k < N; ++k) {
          T v = p[int64_t(cols_.Index[x][k]) * ch_ + c];
          if constexpr (std::is_same_v<T, uint8_t>) sum += cols_.IntWeight[x][k] * int32_t(v);
          else sum += cols_.FloatWeight[x][k] * float(v);
        }
        out[int64_t(x) * ch_ + c] = sum;
      }
    }
    return out;
  }

  const TVXPixelRows& src_;
  const TVXPixelRows& dst_;
  const TVXTaps<N>& cols_;
  const TVXTaps<N>& rows_;
  TRect area_;
  int ch_;
  TVXSlot cache_[N + 1];
};

template <typename T, int N>
void Run(const TVXPixelRows& src, const TVXPixelRows& dst, const TRect& area) {
  TVXTaps<N> cols = MakeTaps<N>(src.Width, dst.Width);
  TVXTaps<N> rows = MakeTaps<N>(src.Height, dst.Height);
  int64_t work = int64_t(area.Bottom - area.Top) * (area.Right - area.Left) * src.Channels * N;
  int parts = (src.Stable && dst.Stable) ? ParallelPartsFor(work) : 1;
  ParallelRows(area.Bottom - area.Top, parts, [&](int32_t p0, int32_t p1) {
    TVXInterpolator<T, N> pass(src, dst, cols, rows, area);
    pass.Rows(area.Top + p0, area.Top + p1);
  });
}

template <int N>
void Interpolate(const TVXPixelRows& src, const TVXPixelRows& dst, const TRect* clip) {
  if (src.Empty() || dst.Empty()) return;
  if (src.Channels != dst.Channels || src.Sample != dst.Sample || src.Sample == TVXSampleType::Bit1)
    throw std::invalid_argument("interpolation: source and destination samples differ");
  TRect area{0, 0, dst.Width, dst.Height};
  if (clip)
    area = TRect{std::max(0, clip->Left), std::max(0, clip->Top), std::min(dst.Width, clip->Right),
                 std::min(dst.Height, clip->Bottom)};
  if (area.Right <= area.Left || area.Bottom <= area.Top) return;
  switch (src.Sample) {
    case TVXSampleType::U8: Run<uint8_t, N>(src, dst, area); break;
    case TVXSampleType::U16: Run<uint16_t, N>(src, dst, area); break;
    case TVXSampleType::F32: Run<float, N>(src, dst, area); break;
    default: break;
  }
}

}  // namespace

void Bilinear(const TVXPixelRows& src, const TVXPixelRows& dst, const TRect* clip) {
  Interpolate<2>(src, dst, clip);
}

void Bicubic(const TVXPixelRows& src, const TVXPixelRows& dst, const TRect* clip) {
  Interpolate<4>(src, dst, clip);
}

}  // namespace vxresample
