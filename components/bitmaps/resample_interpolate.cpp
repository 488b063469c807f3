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
#include "simd_rows.h"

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

  // 8-bit images not enlarged vertically: each destination row first blends
  // its source rows over the needed columns (whole rows at a time), then
  // interpolates the columns of that one row. The integer sums are exact, so
  // the result equals the columns-first order bit for bit.
  void RowsVerticalFirst(int32_t y0, int32_t y1) {
    const int ch = ch_;
    int32_t c0 = INT32_MAX, c1 = -1;
    for (int32_t x = area_.Left; x < area_.Right; ++x)
      for (int k = 0; k < N; ++k) c0 = std::min(c0, cols_.Index[x][k]), c1 = std::max(c1, cols_.Index[x][k]);
    const int64_t first = int64_t(c0) * ch, length = int64_t(c1 - c0 + 1) * ch;
    std::vector<int32_t> blended(static_cast<size_t>(length));
    std::vector<uint8_t> out(size_t(area_.Right - area_.Left) * ch);
    std::vector<uint8_t> rowCopy;
    for (int32_t y = y0; y < y1; ++y) {
      const std::array<int32_t, N> index = rows_.Index[y];
      const std::array<int32_t, N> weight = rows_.IntWeight[y];
      const uint8_t* rowsOf[N];
      if (src_.Stable) {
        for (int k = 0; k < N; ++k) rowsOf[k] = src_.Row(index[k]) + first;
      } else {
        // One row at a time from file storage: copy them side by side.
        rowCopy.resize(size_t(length) * N);
        for (int k = 0; k < N; ++k) {
          std::memcpy(rowCopy.data() + length * k, src_.Row(index[k]) + first, size_t(length));
          rowsOf[k] = rowCopy.data() + length * k;
        }
      }
      for (int k = 0; k + 1 < N; k += 2)
        MulAddRowPairU8(rowsOf[k], rowsOf[k + 1], int16_t(weight[k]), int16_t(weight[k + 1]),
                        blended.data(), length, k > 0);
      uint8_t* o = out.data();
      if (ch == 3) {
        for (int32_t x = area_.Left; x < area_.Right; ++x, o += 3) {
          const std::array<int32_t, N> ci = cols_.Index[x];
          const std::array<int32_t, N> cw = cols_.IntWeight[x];
          int32_t s0 = 1 << (2 * kFixedBits - 1), s1 = s0, s2 = s0;
          for (int k = 0; k < N; ++k) {
            const int32_t* b = blended.data() + int64_t(ci[k] - c0) * 3;
            s0 += cw[k] * b[0];
            s1 += cw[k] * b[1];
            s2 += cw[k] * b[2];
          }
          o[0] = uint8_t(std::clamp<int32_t>(s0 >> (2 * kFixedBits), 0, 255));
          o[1] = uint8_t(std::clamp<int32_t>(s1 >> (2 * kFixedBits), 0, 255));
          o[2] = uint8_t(std::clamp<int32_t>(s2 >> (2 * kFixedBits), 0, 255));
        }
        std::memcpy(dst_.Row(y) + int64_t(area_.Left) * ch, out.data(), out.size());
        continue;
      }
      for (int32_t x = area_.Left; x < area_.Right; ++x, o += ch) {
        const std::array<int32_t, N> ci = cols_.Index[x];
        const std::array<int32_t, N> cw = cols_.IntWeight[x];
        for (int c = 0; c < ch; ++c) {
          int32_t sum = 0;
          for (int k = 0; k < N; ++k) sum += cw[k] * blended[int64_t(ci[k] - c0) * ch + c];
          int32_t v = (sum + (1 << (2 * kFixedBits - 1))) >> (2 * kFixedBits);
          o[c] = uint8_t(std::clamp<int32_t>(v, 0, 255));
        }
      }
      std::memcpy(dst_.Row(y) + int64_t(area_.Left) * ch, out.data(), out.size());
    }
  }

  void Rows(int32_t y0, int32_t y1) {
    if constexpr (std::is_same_v<T, uint8_t>) {
      if (dst_.Height <= src_.Height) {
        RowsVerticalFirst(y0, y1);
        return;
      }
    }
    const int64_t s0 = int64_t(area_.Left) * ch_, s1 = int64_t(area_.Right) * ch_;
    std::vector<T> out(size_t(s1 - s0));
    for (int32_t y = y0; y < y1; ++y) {
      const H* h[N];
      for (int k = 0; k < N; ++k) h[k] = Horizontal(rows_.Index[y][k]);
      // Weights in locals: the byte stores below could alias the tables.
      std::array<int32_t, N> wi = rows_.IntWeight[y];
      std::array<float, N> wf = rows_.FloatWeight[y];
      T* o = out.data() - s0;
      for (int64_t i = s0; i < s1; ++i) {
        if constexpr (std::is_same_v<T, uint8_t>) {
          // Fits 32 bits: at most about 1.2 * 2^11 * 1.2 * 255 * 2^11.
          int32_t sum = 0;
          for (int k = 0; k < N; ++k) sum += wi[k] * h[k][i];
          int32_t v = (sum + (1 << (2 * kFixedBits - 1))) >> (2 * kFixedBits);
          o[i] = uint8_t(std::clamp<int32_t>(v, 0, 255));
        } else {
          float sum = 0;
          for (int k = 0; k < N; ++k) sum += wf[k] * h[k][i];
          o[i] = Store(sum);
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
    if constexpr (std::is_same_v<T, uint8_t>) {
      if (ch_ == 3) {
        for (int32_t x = area_.Left; x < area_.Right; ++x) {
          int32_t s0 = 0, s1 = 0, s2 = 0;
          const std::array<int32_t, N> index = cols_.Index[x];
          const std::array<int32_t, N> weight = cols_.IntWeight[x];
          for (int k = 0; k < N; ++k) {
            const uint8_t* px = p + int64_t(index[k]) * 3;
            s0 += weight[k] * px[0];
            s1 += weight[k] * px[1];
            s2 += weight[k] * px[2];
          }
          H* o = out + int64_t(x) * 3;
          o[0] = s0, o[1] = s1, o[2] = s2;
        }
        return out;
      }
    }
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
