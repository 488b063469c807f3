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
  // The fixed-point weights in pairs packed as two 16-bit halves, for the
  // vector paths.
  std::vector<std::array<int32_t, (N + 1) / 2>> PairWeight;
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
    if constexpr (N == 2)
      w = LinearWeights(f);
    else
      w = CubicWeights(f);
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
  taps.PairWeight.resize(dstSize);
  for (int32_t i = 0; i < dstSize; ++i)
    for (int k = 0; k < N; k += 2) {
      int32_t w1 = k + 1 < N ? taps.IntWeight[i][k + 1] : 0;
      taps.PairWeight[i][k / 2] =
          int32_t(uint32_t(uint16_t(taps.IntWeight[i][k])) | uint32_t(uint16_t(w1)) << 16);
    }
  return taps;
}

#if defined(VX_HAVE_AVX2_PATH)
// The horizontal step of 8-bit pixels of 3 or 4 channels on processors with
// AVX2: for a column whose N taps are neighbouring source pixels, one load
// holds them all, one shuffle pairs neighbouring taps channel by channel and
// one multiply-add weights each pair. The exact 32-bit sums are kept (no
// rounding), as the plain loop keeps them. Columns at the row end, or whose
// taps were clamped together, are left to the caller (the count done is
// returned: columns x0 .. x0 + done - 1 hold their sums).
//
// R source rows at once (1 or 2): shrinking reads each source row once,
// straight from memory, and two streams of loads keep more of them in
// flight than one.
template <int N, int C, int R>
__attribute__((target("avx2"))) int32_t HorizontalPairsAvx2(const uint8_t* const* p,
                                                            int32_t* const* out,
                                                            const TVXTaps<N>& cols, int32_t x0,
                                                            int32_t x1, int32_t sourceWidth,
                                                            const uint8_t* const* ahead) {
  static_assert(N == 2 || N == 4);
  // Bytes loaded from the first tap on: 8 for two taps, 16 for four.
  constexpr int32_t kLoad = N == 2 ? 8 : 16;
  const __m128i pairUp = C == 3
                             ? _mm_setr_epi8(0, 3, 1, 4, 2, 5, -1, -1, 6, 9, 7, 10, 8, 11, -1, -1)
                             : _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const int64_t rowBytes = int64_t(sourceWidth) * C;
  // Table and row addresses in locals: the stores below could otherwise
  // alias them and force a reload per column.
  const std::array<int32_t, N>* index = cols.Index.data();
  const std::array<int32_t, (N + 1) / 2>* pairs = cols.PairWeight.data();
  const uint8_t* in[R];
  const uint8_t* next[R];
  int32_t* to[R];
  for (int r = 0; r < R; ++r) in[r] = p[r], to[r] = out[r], next[r] = ahead ? ahead[r] : nullptr;
  int32_t x = x0;
  for (; x < x1; ++x) {
    const int32_t first = index[x][0];
    if (index[x][N - 1] != first + N - 1 || int64_t(first) * C + kLoad > rowBytes) break;
    const std::array<int32_t, (N + 1) / 2> pair = pairs[x];
    for (int r = 0; r < R; ++r) {
      const uint8_t* px = in[r] + int64_t(first) * C;
      // The rows the next destination row reads, asked for while these are
      // worked on: the hardware does not look ahead across rows.
      if (ahead)
        _mm_prefetch(reinterpret_cast<const char*>(next[r] + int64_t(first) * C), _MM_HINT_T0);
      __m128i sums;
      if constexpr (N == 2) {
        __m128i bytes =
            _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(px)), pairUp);
        sums = _mm_madd_epi16(_mm_cvtepu8_epi16(bytes), _mm_set1_epi32(pair[0]));
      } else {
        __m256i pixels = _mm256_cvtepu8_epi16(
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px)), pairUp));
        __m256i w = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi32(pair[0])),
                                            _mm_set1_epi32(pair[1]), 1);
        __m256i s = _mm256_madd_epi16(pixels, w);
        sums = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
      }
      // Four lanes stored; with three channels the fourth is the next
      // column's first, written after (the row has room for one more).
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to[r] + int64_t(x) * C), sums);
    }
  }
  return x - x0;
}

// The vertical step of 8-bit images on processors with AVX2: the N rows of
// exact horizontal sums weighted, rounded once and clamped to bytes, sixteen
// samples at a time (the last block ends at the row end and repeats a few).
template <int N>
__attribute__((target("avx2"))) void VerticalSumsAvx2(const int32_t* const* h,
                                                      const std::array<int32_t, N>& w, uint8_t* out,
                                                      int64_t n) {
  const __m256i half = _mm256_set1_epi32(1 << (2 * kFixedBits - 1));
  for (int64_t i = 0; i < n; i += 16) {
    if (i + 16 > n) i = n - 16;
    __m256i s0 = half, s1 = half;
    for (int k = 0; k < N; ++k) {
      const __m256i wk = _mm256_set1_epi32(w[k]);
      s0 = _mm256_add_epi32(
          s0,
          _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(h[k] + i)), wk));
      s1 = _mm256_add_epi32(
          s1, _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(h[k] + i + 8)),
                                 wk));
    }
    s0 = _mm256_srai_epi32(s0, 2 * kFixedBits);
    s1 = _mm256_srai_epi32(s1, 2 * kFixedBits);
    // packs works within 128-bit halves; the permute restores the order.
    __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(s0, s1), 0xD8);
    __m128i bytes =
        _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
  }
}
#endif

template <typename T, int N>
class TVXInterpolator {
 public:
  using H = std::conditional_t<std::is_same_v<T, uint8_t>, int32_t, float>;

  TVXInterpolator(const TVXPixelRows& src, const TVXPixelRows& dst, const TVXTaps<N>& cols,
                  const TVXTaps<N>& rows, const TRect& area)
      : src_(src), dst_(dst), cols_(cols), rows_(rows), area_(area), ch_(src.Channels) {
    // One sample more: the vector step stores four lanes per pixel of three.
    for (auto& slot : cache_) slot.Values.resize(size_t(dst.Width) * ch_ + 1);
  }

  // 8-bit images not enlarged vertically: each destination row first blends
  // its source rows over the needed columns (whole rows at a time), then
  // interpolates the columns of that one row. The integer sums are exact, so
  // the result equals the columns-first order bit for bit.
  void RowsVerticalFirst(int32_t y0, int32_t y1) {
    const int ch = ch_;
    int32_t c0 = INT32_MAX, c1 = -1;
    for (int32_t x = area_.Left; x < area_.Right; ++x)
      for (int k = 0; k < N; ++k)
        c0 = std::min(c0, cols_.Index[x][k]), c1 = std::max(c1, cols_.Index[x][k]);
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
      // Rows first costs about (source columns read) per destination row,
      // columns first (distinct source rows read) times destination columns:
      // shrinking in both directions, columns first reads far less.
      int64_t sourceRows = std::min<int64_t>(src_.Height, int64_t(dst_.Height) * N);
      if (dst_.Height <= src_.Height &&
          int64_t(dst_.Height) * src_.Width <= sourceRows * dst_.Width) {
        RowsVerticalFirst(y0, y1);
        return;
      }
    }
    const int64_t s0 = int64_t(area_.Left) * ch_, s1 = int64_t(area_.Right) * ch_;
    std::vector<T> out(size_t(s1 - s0));
    for (int32_t y = y0; y < y1; ++y) {
      const H* h[N];
      Prepare(y, h);
      // Weights in locals: the byte stores below could alias the tables.
      std::array<int32_t, N> wi = rows_.IntWeight[y];
      std::array<float, N> wf = rows_.FloatWeight[y];
#if defined(VX_HAVE_AVX2_PATH)
      if constexpr (std::is_same_v<T, uint8_t>) {
        if (s1 - s0 >= 16 && HasAvx2()) {
          const int32_t* rows[N];
          for (int k = 0; k < N; ++k) rows[k] = h[k] + s0;
          VerticalSumsAvx2<N>(rows, wi, out.data(), s1 - s0);
          std::memcpy(dst_.Row(y) + s0, out.data(), out.size());
          continue;
        }
      }
#endif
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
    if constexpr (std::is_same_v<T, float>)
      return v;
    else
      return T(std::clamp(std::nearbyint(v), 0.0f, float(std::numeric_limits<T>::max())));
  }

  // The slot for a row about to be computed: the one holding the lowest row
  // among those the current destination row does not need (rows are
  // visited downwards; there is one slot more than taps).
  TVXSlot& Victim(const std::array<int32_t, N>& needed) {
    TVXSlot* victim = nullptr;
    for (auto& slot : cache_) {
      if (std::find(needed.begin(), needed.end(), slot.Row) != needed.end()) continue;
      if (!victim || slot.Row < victim->Row) victim = &slot;
    }
    return *victim;
  }

  const H* Cached(int32_t row) {
    for (auto& slot : cache_)
      if (slot.Row == row) return slot.Values.data();
    return nullptr;
  }

  // The horizontal sums of the rows a destination row needs, computing the
  // missing ones (two at a time where the source rows stay valid together).
  void Prepare(int32_t y, const H* (&h)[N]) {
    const std::array<int32_t, N>& needed = rows_.Index[y];
    int32_t missing[N];
    int count = 0;
    for (int k = 0; k < N; ++k)
      if (!Cached(needed[k]) && std::find(missing, missing + count, needed[k]) == missing + count)
        missing[count++] = needed[k];
    int k = 0;
    if constexpr (std::is_same_v<T, uint8_t>) {
      if (src_.Stable) {
        for (; k + 1 < count; k += 2) {
          TVXSlot& a = Victim(needed);
          a.Row = missing[k];
          TVXSlot& b = Victim(needed);
          b.Row = missing[k + 1];
          const uint8_t* p[2] = {src_.Row(a.Row), src_.Row(b.Row)};
          int32_t* out[2] = {a.Values.data(), b.Values.data()};
          // Shrinking by two or more: the next destination row reads two
          // rows none of these has read.
          const uint8_t* ahead[2] = {nullptr, nullptr};
          const bool next =
              N == 2 && count == 2 && y + 1 < area_.Bottom && rows_.Index[y + 1][0] > needed[N - 1];
          if (next)
            ahead[0] = src_.Row(rows_.Index[y + 1][0]), ahead[1] = src_.Row(rows_.Index[y + 1][1]);
          HorizontalBytes<2>(p, out, next ? ahead : nullptr);
        }
      }
    }
    for (; k < count; ++k) {
      TVXSlot& slot = Victim(needed);
      slot.Row = missing[k];
      Horizontal(reinterpret_cast<const T*>(src_.Row(slot.Row)), slot.Values.data());
    }
    for (int i = 0; i < N; ++i) h[i] = Cached(needed[i]);
  }

  // 8-bit rows of 3 or 4 channels, R at a time: the vector step where it
  // applies, the plain sums for the columns it leaves.
  template <int R>
  void HorizontalBytes(const uint8_t* const* p, int32_t* const* out,
                       const uint8_t* const* ahead = nullptr) {
    int32_t x = area_.Left;
    while (x < area_.Right) {
#if defined(VX_HAVE_AVX2_PATH)
      if (HasAvx2() && (ch_ == 3 || ch_ == 4)) {
        x += ch_ == 3
                 ? HorizontalPairsAvx2<N, 3, R>(p, out, cols_, x, area_.Right, src_.Width, ahead)
                 : HorizontalPairsAvx2<N, 4, R>(p, out, cols_, x, area_.Right, src_.Width, ahead);
        if (x >= area_.Right) break;
      }
#endif
      const std::array<int32_t, N> index = cols_.Index[x];
      const std::array<int32_t, N> weight = cols_.IntWeight[x];
      for (int r = 0; r < R; ++r)
        for (int c = 0; c < ch_; ++c) {
          int32_t sum = 0;
          for (int k = 0; k < N; ++k) sum += weight[k] * p[r][int64_t(index[k]) * ch_ + c];
          out[r][int64_t(x) * ch_ + c] = sum;
        }
      ++x;
    }
  }

  void Horizontal(const T* p, H* out) {
    if constexpr (std::is_same_v<T, uint8_t>) {
      if (ch_ == 3 || ch_ == 4) {
        const uint8_t* rows[1] = {p};
        int32_t* outs[1] = {out};
        HorizontalBytes<1>(rows, outs);
        return;
      }
    }
    for (int32_t x = area_.Left; x < area_.Right; ++x) {
      for (int c = 0; c < ch_; ++c) {
        H sum = 0;
        for (int k = 0; k < N; ++k) {
          T v = p[int64_t(cols_.Index[x][k]) * ch_ + c];
          if constexpr (std::is_same_v<T, uint8_t>)
            sum += cols_.IntWeight[x][k] * int32_t(v);
          else
            sum += cols_.FloatWeight[x][k] * float(v);
        }
        out[int64_t(x) * ch_ + c] = sum;
      }
    }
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

}   // namespace

void Bilinear(const TVXPixelRows& src, const TVXPixelRows& dst, const TRect* clip) {
  Interpolate<2>(src, dst, clip);
}

void Bicubic(const TVXPixelRows& src, const TVXPixelRows& dst, const TRect* clip) {
  Interpolate<4>(src, dst, clip);
}

}   // namespace vxresample
