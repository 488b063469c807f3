// The kernel resampler: a horizontal pass from the source rows into a work
// image of source height and destination width, then a vertical pass into the
// destination, both driven by contributor lists built beforehand. 8-bit
// samples use 1/256 integer weights divided by their sum and an 8-bit work
// image; 16-bit and float samples use normalised float weights and a float
// work image. Both passes split over worker threads for large images.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "parallel_rows.h"
#include "resample_core.h"
#include "resample_kernels.h"
#include "simd_rows.h"

namespace vxresample {
namespace {

// Exact n div d for 0 <= n < 2^40 / d and 0 < d < 2^16 through a reciprocal:
// the division runs once per output sample, so it matters.
struct TVXDivider {
  uint64_t Multiplier = 0;
  int32_t Divisor = 1;
  bool Fast = false;
  explicit TVXDivider(int32_t d) : Divisor(d) {
    Fast = d > 0 && d < 65536;
    if (Fast) Multiplier = ((uint64_t(1) << 40) + uint64_t(d) - 1) / uint64_t(d);
  }
  uint8_t Clamped(int64_t n) const {
    if (Fast) {
      if (n <= 0) return 0;
      uint64_t q = (uint64_t(n) * Multiplier) >> 40;
      return uint8_t(q > 255 ? 255 : q);
    }
    int64_t q = n / Divisor;
    return uint8_t(std::clamp<int64_t>(q, 0, 255));
  }
};

struct TVXPlan {
  TVXContributions Columns;
  TVXContributions Rows;
  std::vector<TVXDivider> ColumnDividers;
  std::vector<TVXDivider> RowDividers;
  // The highest source column each destination column reads.
  std::vector<int32_t> ColumnLast;
  // Columns whose taps lie in one upward stretch of source columns (all but
  // those whose window mirrors at an edge): their weights over the whole
  // stretch (PairTaps[x] columns from the first tap, zero where a tap was
  // dropped) in pairs, packed as two 16-bit halves, from PairFirst[x] to
  // PairFirst[x + 1]; -1 marks other columns.
  std::vector<int32_t> PairFirst;
  std::vector<int32_t> PairTaps;
  std::vector<int32_t> PairWeights;
  // The same columns with their weights in fours for 256-bit registers: per
  // group of four taps eight 32-bit lanes, the first pair's packed weights
  // in lanes 0-3 and the second pair's in lanes 4-7.
  std::vector<int32_t> QuadFirst;
  std::vector<int32_t> QuadWeights;
  // The same columns in groups of eight taps as signed bytes, for 3 or 4
  // channels (Channels), where every weight fits a byte and each neighbouring
  // pair of weights sums to at most 128 in magnitude, so that 255 times a
  // pair cannot saturate 16 bits (shrinking by about 2 or more). Per group 32
  // bytes laid out as the channel-sorted pixels they multiply; OctetFirst[x]
  // counts groups, -1 marks columns left to the other paths.
  int Channels = 0;
  std::vector<int32_t> OctetFirst;
  std::vector<int8_t> OctetWeights;
  // 1 / weight sum per output, for dividing four or eight sums at once in
  // single precision with an exact correction; only where every sum stays
  // below 2^24 (VectorDivide).
  std::vector<float> ColumnReciprocal;
  std::vector<float> RowReciprocal;
  bool VectorDivide = false;
};

// Positive weights of every output times 255 stay below 2^24: sums convert
// to float exactly.
bool SumsFitFloat(const TVXContributions& c) {
  for (int32_t i = 0; i < c.Count(); ++i) {
    int64_t positive = 0;
    for (int32_t k = c.First[i]; k < c.First[i + 1]; ++k) positive += std::max(0, c.IntWeight[k]);
    if (positive * 255 >= (int64_t(1) << 24) || c.IntSum[i] <= 0 || c.IntSum[i] >= (1 << 16))
      return false;
  }
  return true;
}

void BuildOctets(TVXPlan& plan, int channels) {
  const auto& c = plan.Columns;
  plan.Channels = channels;
  plan.OctetFirst.assign(size_t(c.Count()), -1);
  if (channels != 3 && channels != 4) return;
  std::vector<int32_t> dense;
  for (int32_t x = 0; x < c.Count(); ++x) {
    if (plan.PairFirst[x] < 0) continue;
    const int32_t taps = plan.PairTaps[x], groups = (taps + 7) / 8;
    dense.assign(size_t(groups) * 8, 0);
    for (int32_t k = 0; k < (taps + 1) / 2; ++k) {
      uint32_t packed = uint32_t(plan.PairWeights[plan.PairFirst[x] + k]);
      dense[size_t(2 * k)] = int16_t(packed & 0xFFFF);
      dense[size_t(2 * k + 1)] = int16_t(packed >> 16);
    }
    bool fits = true;
    for (size_t k = 0; k < dense.size(); k += 2)
      fits &= std::abs(dense[k]) <= 127 && std::abs(dense[k + 1]) <= 127 &&
              std::abs(dense[k]) + std::abs(dense[k + 1]) <= 128;
    if (!fits) continue;
    plan.OctetFirst[x] = int32_t(plan.OctetWeights.size() / 32);
    for (int32_t g = 0; g < groups; ++g)
      for (int half = 0; half < 2; ++half)
        for (int lane = 0; lane < 4; ++lane)
          for (int t = 0; t < 4; ++t)
            plan.OctetWeights.push_back(
                lane < channels ? int8_t(dense[size_t(g * 8 + half * 4 + t)]) : 0);
  }
}

// A column qualifies for the pair and quad tables when its taps run upwards
// through neighbouring source columns; the few taps dropped inside the window
// (weights that rounded to zero) come back as zero weights, which add
// nothing, so the window can still be read in one stretch.
bool Contiguous(const TVXContributions& c, int32_t x) {
  const int32_t k0 = c.First[x], k1 = c.First[x + 1];
  if (k1 == k0) return false;
  for (int32_t k = k0 + 1; k < k1; ++k)
    if (c.Index[k] <= c.Index[k - 1]) return false;
  return c.Index[k1 - 1] - c.Index[k0] + 1 <= 2 * (k1 - k0) + 4;
}

void BuildPairs(TVXPlan& plan) {
  const auto& c = plan.Columns;
  plan.PairFirst.assign(size_t(c.Count()) + 1, -1);
  plan.PairTaps.assign(size_t(c.Count()), 0);
  std::vector<int32_t> dense;
  for (int32_t x = 0; x < c.Count(); ++x) {
    if (!Contiguous(c, x)) continue;
    const int32_t first = c.Index[c.First[x]];
    dense.assign(size_t(c.Index[c.First[x + 1] - 1] - first + 1), 0);
    for (int32_t k = c.First[x]; k < c.First[x + 1]; ++k)
      dense[size_t(c.Index[k] - first)] = c.IntWeight[k];
    plan.PairTaps[x] = int32_t(dense.size());
    plan.PairFirst[x] = int32_t(plan.PairWeights.size());
    for (size_t k = 0; k < dense.size(); k += 2) {
      int32_t w1 = k + 1 < dense.size() ? dense[k + 1] : 0;
      plan.PairWeights.push_back(
          int32_t(uint32_t(uint16_t(dense[k])) | uint32_t(uint16_t(w1)) << 16));
    }
  }
  plan.PairFirst[c.Count()] = int32_t(plan.PairWeights.size());
  plan.QuadFirst.assign(size_t(c.Count()) + 1, -1);
  for (int32_t x = 0; x < c.Count(); ++x) {
    if (plan.PairFirst[x] < 0) continue;
    const int32_t pairs = (plan.PairTaps[x] + 1) / 2;
    plan.QuadFirst[x] = int32_t(plan.QuadWeights.size());
    for (int32_t q = 0; q < pairs; q += 2) {
      int32_t first = plan.PairWeights[plan.PairFirst[x] + q];
      int32_t second = q + 1 < pairs ? plan.PairWeights[plan.PairFirst[x] + q + 1] : 0;
      for (int i = 0; i < 4; ++i) plan.QuadWeights.push_back(first);
      for (int i = 0; i < 4; ++i) plan.QuadWeights.push_back(second);
    }
  }
}

template <int C>
void HorizontalRow8(const uint8_t* src, uint8_t* work, const TVXPlan& plan, int32_t x0, int32_t x1,
                    int channels) {
  const auto& cols = plan.Columns;
  const int ch = C > 0 ? C : channels;
  std::vector<int64_t> wide;
  for (int32_t x = x0; x < x1; ++x) {
    int32_t acc[4] = {0, 0, 0, 0};
    int32_t k0 = cols.First[x], k1 = cols.First[x + 1];
    if (C > 0) {
      for (int32_t k = k0; k < k1; ++k) {
        const uint8_t* p = src + int64_t(cols.Index[k]) * C;
        int32_t w = cols.IntWeight[k];
        for (int c = 0; c < C; ++c) acc[c] += w * p[c];
      }
      const TVXDivider& div = plan.ColumnDividers[x];
      uint8_t* out = work + int64_t(x) * C;
      for (int c = 0; c < C; ++c) out[c] = div.Clamped(acc[c]);
    } else {
      wide.assign(ch, 0);
      for (int32_t k = k0; k < k1; ++k) {
        const uint8_t* p = src + int64_t(cols.Index[k]) * ch;
        for (int c = 0; c < ch; ++c) wide[c] += int64_t(cols.IntWeight[k]) * p[c];
      }
      for (int c = 0; c < ch; ++c)
        work[int64_t(x) * ch + c] = plan.ColumnDividers[x].Clamped(wide[c]);
    }
  }
}

#if defined(__SSE2__)
// Three or four channels at once: each tap loads a whole pixel as four bytes
// and two taps share one multiply-add. With three channels the fourth byte
// belongs to the next pixel, so a column reading the last source pixel
// takes the plain path (its four bytes could lie past the row).
template <int C>
void HorizontalRow8Simd(const uint8_t* src, uint8_t* work, const TVXPlan& plan, int32_t x0,
                        int32_t x1, int32_t sourceWidth) {
  const auto& cols = plan.Columns;
  const int32_t* index = cols.Index.data();
  const int32_t* weight = cols.IntWeight.data();
  const __m128i zero = _mm_setzero_si128();
  for (int32_t x = x0; x < x1; ++x) {
    if (C == 3 && plan.PairFirst[x] >= 0 && plan.ColumnLast[x] + 2 < sourceWidth) {
      // Consecutive taps: one 8-byte load holds two neighbouring pixels; a
      // shifted copy lines the second up with the first byte by byte. The
      // load reaches at most two pixels past the last tap (kept inside).
      const uint8_t* p = src + int64_t(index[cols.First[x]]) * 3;
      const int32_t* pair = plan.PairWeights.data() + plan.PairFirst[x];
      const int32_t pairs = (plan.PairTaps[x] + 1) / 2;
      __m128i acc = zero;
      for (int32_t i = 0; i < pairs; ++i, p += 6) {
        __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        __m128i both = _mm_unpacklo_epi8(_mm_unpacklo_epi8(v, _mm_srli_epi64(v, 24)), zero);
        acc = _mm_add_epi32(acc, _mm_madd_epi16(both, _mm_set1_epi32(pair[i])));
      }
      alignas(16) int32_t sums[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(sums), acc);
      const TVXDivider& div = plan.ColumnDividers[x];
      uint8_t* out = work + int64_t(x) * 3;
      out[0] = div.Clamped(sums[0]);
      out[1] = div.Clamped(sums[1]);
      out[2] = div.Clamped(sums[2]);
      continue;
    }
    if (C == 3 && plan.ColumnLast[x] >= sourceWidth - 1) {
      HorizontalRow8<C>(src, work, plan, x, x + 1, C);
      continue;
    }
    int32_t k = cols.First[x];
    const int32_t kEnd = cols.First[x + 1];
    __m128i acc = zero;
    for (; k + 1 < kEnd; k += 2) {
      int32_t a, b;
      std::memcpy(&a, src + int64_t(index[k]) * C, 4);
      std::memcpy(&b, src + int64_t(index[k + 1]) * C, 4);
      __m128i pixels =
          _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b)), zero);
      __m128i w = _mm_set1_epi32(
          int32_t(uint32_t(uint16_t(weight[k])) | uint32_t(uint16_t(weight[k + 1])) << 16));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(pixels, w));
    }
    if (k < kEnd) {
      int32_t a;
      std::memcpy(&a, src + int64_t(index[k]) * C, 4);
      __m128i pixels = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(a), zero), zero);
      acc =
          _mm_add_epi32(acc, _mm_madd_epi16(pixels, _mm_set1_epi32(int32_t(uint16_t(weight[k])))));
    }
    alignas(16) int32_t sums[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), acc);
    const TVXDivider& div = plan.ColumnDividers[x];
    uint8_t* out = work + int64_t(x) * C;
    for (int c = 0; c < C; ++c) out[c] = div.Clamped(sums[c]);
  }
}
#endif

#if defined(VX_HAVE_AVX2_PATH)
// Three channels on processors with AVX2 (chosen at run time): four
// neighbouring taps per step. A 16-byte load holds pixels j .. j + 3 (and
// four bytes more, kept inside the row); one shuffle pairs them up channel by
// channel, one widening and one multiply-add weight all four.
__attribute__((target("avx2"))) void HorizontalRow3Avx2(const uint8_t* src, uint8_t* work,
                                                        const TVXPlan& plan, int32_t x0, int32_t x1,
                                                        int32_t sourceWidth) {
  const auto& cols = plan.Columns;
  const __m128i pairUp = _mm_setr_epi8(0, 3, 1, 4, 2, 5, -1, -1, 6, 9, 7, 10, 8, 11, -1, -1);
  for (int32_t x = x0; x < x1; ++x) {
    const int32_t taps = plan.PairTaps[x];
    const int32_t quads = (taps + 3) / 4;
    const int32_t firstColumn = taps > 0 ? cols.Index[cols.First[x]] : 0;
    if (plan.QuadFirst[x] < 0 || firstColumn + 4 * quads + 2 > sourceWidth) {
      HorizontalRow8Simd<3>(src, work, plan, x, x + 1, sourceWidth);
      continue;
    }
    const uint8_t* p = src + int64_t(firstColumn) * 3;
    const int32_t* weights = plan.QuadWeights.data() + plan.QuadFirst[x];
    __m256i acc = _mm256_setzero_si256();
    for (int32_t q = 0; q < quads; ++q, p += 12, weights += 8) {
      __m128i bytes =
          _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), pairUp);
      __m256i pixels = _mm256_cvtepu8_epi16(bytes);
      __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights));
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(pixels, w));
    }
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    alignas(16) int32_t sums[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), sum);
    const TVXDivider& div = plan.ColumnDividers[x];
    uint8_t* out = work + int64_t(x) * 3;
    out[0] = div.Clamped(sums[0]);
    out[1] = div.Clamped(sums[1]);
    out[2] = div.Clamped(sums[2]);
  }
}

// n div d for four sums at once, clamped below at 0: a single-precision
// quotient through the reciprocal is at most one off for sums below 2^24, and
// the remainder puts it right.
__attribute__((target("avx2"), always_inline)) inline __m128i DivideFour(__m128i n,
                                                                         __m128 reciprocal,
                                                                         __m128i d) {
  const __m128i zero = _mm_setzero_si128();
  n = _mm_max_epi32(n, zero);
  __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(n), reciprocal));
  __m128i r = _mm_sub_epi32(n, _mm_mullo_epi32(q, d));
  q = _mm_sub_epi32(q, _mm_cmpgt_epi32(r, _mm_sub_epi32(d, _mm_set1_epi32(1))));
  return _mm_add_epi32(q, _mm_cmpgt_epi32(zero, r));
}

__attribute__((target("avx2"), always_inline)) inline __m256i DivideEight(__m256i n,
                                                                          __m256 reciprocal,
                                                                          __m256i d) {
  const __m256i zero = _mm256_setzero_si256();
  n = _mm256_max_epi32(n, zero);
  __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(n), reciprocal));
  __m256i r = _mm256_sub_epi32(n, _mm256_mullo_epi32(q, d));
  q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(r, _mm256_sub_epi32(d, _mm256_set1_epi32(1))));
  return _mm256_add_epi32(q, _mm256_cmpgt_epi32(zero, r));
}

// Three or four channels on processors with AVX2, shrinking: eight
// neighbouring taps per step with byte weights. Each 128-bit half holds four
// pixels sorted by channel (r0 r1 r2 r3 g0 .. b3 [a0 .. a3]); one
// byte multiply-add pairs the taps into 16 bits, one more sums each channel's
// four taps into 32 bits. Columns the byte weights do not fit, or whose loads
// would pass the row end, take the four-tap path.
//
// R rows at once (1 or 2) share each column's weights and bookkeeping and
// divide their sums together; `ahead` (null or R rows) are the rows to come,
// fetched early because the hardware does not look ahead across rows.
template <int C, int R>
__attribute__((target("avx2"))) void HorizontalRowOctetsAvx2(const uint8_t* const* src,
                                                             uint8_t* const* work,
                                                             const TVXPlan& plan, int32_t x0,
                                                             int32_t x1, int32_t sourceWidth,
                                                             const uint8_t* const* ahead) {
  const auto& cols = plan.Columns;
  const __m256i sortChannels =
      C == 3 ? _mm256_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1, 0, 3, 6, 9, 1,
                                4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1)
             : _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12,
                                1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i ones = _mm256_set1_epi16(1);
  for (int32_t x = x0; x < x1; ++x) {
    const int32_t groups = (plan.PairTaps[x] + 7) / 8;
    const int32_t firstColumn = cols.First[x + 1] > cols.First[x] ? cols.Index[cols.First[x]] : 0;
    if (plan.OctetFirst[x] < 0 || firstColumn + 8 * groups + 2 > sourceWidth ||
        !plan.VectorDivide) {
      for (int r = 0; r < R; ++r) {
        if constexpr (C == 3)
          HorizontalRow3Avx2(src[r], work[r], plan, x, x + 1, sourceWidth);
        else
          HorizontalRow8Simd<4>(src[r], work[r], plan, x, x + 1, sourceWidth);
      }
      continue;
    }
    const int64_t offset = int64_t(firstColumn) * C;
    __m256i acc[R];
    for (int r = 0; r < R; ++r) {
      acc[r] = _mm256_setzero_si256();
      if (ahead) _mm_prefetch(reinterpret_cast<const char*>(ahead[r] + offset), _MM_HINT_T0);
    }
    const int8_t* weights = plan.OctetWeights.data() + int64_t(plan.OctetFirst[x]) * 32;
    for (int32_t g = 0; g < groups; ++g, weights += 32) {
      const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights));
      for (int r = 0; r < R; ++r) {
        const uint8_t* p = src[r] + offset + g * 8 * C;
        __m256i pixels;
        if constexpr (C == 3)
          pixels = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 12),
                                       reinterpret_cast<const __m128i*>(p));
        else
          pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        pixels = _mm256_shuffle_epi8(pixels, sortChannels);
        acc[r] = _mm256_add_epi32(acc[r], _mm256_madd_epi16(_mm256_maddubs_epi16(pixels, w), ones));
      }
    }
    // Both rows' sums in one register (row 0 low, row 1 high), divided and
    // packed together.
    __m256i sums;
    if constexpr (R == 2) {
      sums = _mm256_add_epi32(_mm256_permute2x128_si256(acc[0], acc[1], 0x20),
                              _mm256_permute2x128_si256(acc[0], acc[1], 0x31));
    } else {
      sums = _mm256_add_epi32(acc[0], _mm256_permute2x128_si256(acc[0], acc[0], 0x01));
    }
    __m256i q = DivideEight(sums, _mm256_set1_ps(plan.ColumnReciprocal[x]),
                            _mm256_set1_epi32(cols.IntSum[x]));
    q = _mm256_packus_epi16(_mm256_packs_epi32(q, q), q);
    for (int r = 0; r < R; ++r) {
      int32_t bytes =
          r == 0 ? _mm256_cvtsi256_si32(q) : _mm_cvtsi128_si32(_mm256_extracti128_si256(q, 1));
      uint8_t* out = work[r] + int64_t(x) * C;
      // With three channels the fourth byte is the next pixel's first, which
      // that pixel writes afterwards; the last pixel writes only its own.
      std::memcpy(out, &bytes, C == 4 || x + 1 < x1 ? 4 : 3);
    }
  }
}

// One destination row of the vertical pass on processors with AVX2: 32 bytes
// at a time through all taps with the sums kept in registers, taps in pairs
// (an odd last tap pairs with itself at weight 0), then divided eight at a
// time. The unpacking works within 128-bit halves and the packing undoes it,
// so the bytes come out in order.
__attribute__((target("avx2"))) void VerticalRow8Avx2(const uint8_t* const* rows,
                                                      const int32_t* pairs, int32_t taps,
                                                      uint8_t* out, int64_t n, int32_t divisor,
                                                      float reciprocal) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256 rcp = _mm256_set1_ps(reciprocal);
  const __m256i d = _mm256_set1_epi32(divisor);
  for (int64_t i = 0; i < n; i += 32) {
    // The last bytes as one block ending at the row end; the bytes it
    // repeats get the same values again.
    if (i + 32 > n) i = n - 32;
    __m256i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
    for (int32_t k = 0; k < taps; k += 2) {
      __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i));
      __m256i b =
          k + 1 < taps ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + i)) : a;
      __m256i w = _mm256_set1_epi32(pairs[k / 2]);
      __m256i lo = _mm256_unpacklo_epi8(a, b), hi = _mm256_unpackhi_epi8(a, b);
      a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), w));
      a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), w));
      a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), w));
      a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), w));
    }
    __m256i q01 = _mm256_packs_epi32(DivideEight(a0, rcp, d), DivideEight(a1, rcp, d));
    __m256i q23 = _mm256_packs_epi32(DivideEight(a2, rcp, d), DivideEight(a3, rcp, d));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(q01, q23));
  }
}
#endif

void HorizontalRow8Any(const uint8_t* src, uint8_t* work, const TVXPlan& plan, int32_t x0,
                       int32_t x1, int channels, int32_t sourceWidth) {
#if defined(VX_HAVE_AVX2_PATH)
  if ((channels == 3 || channels == 4) && HasAvx2()) {
    if (channels == 3)
      HorizontalRowOctetsAvx2<3, 1>(&src, &work, plan, x0, x1, sourceWidth, nullptr);
    else
      HorizontalRowOctetsAvx2<4, 1>(&src, &work, plan, x0, x1, sourceWidth, nullptr);
    return;
  }
#endif
  switch (channels) {
    case 1: HorizontalRow8<1>(src, work, plan, x0, x1, 1); break;
    case 2: HorizontalRow8<2>(src, work, plan, x0, x1, 2); break;
#if defined(__SSE2__)
    case 3: HorizontalRow8Simd<3>(src, work, plan, x0, x1, sourceWidth); break;
    case 4: HorizontalRow8Simd<4>(src, work, plan, x0, x1, sourceWidth); break;
#else
    case 3: HorizontalRow8<3>(src, work, plan, x0, x1, 3); break;
    case 4: HorizontalRow8<4>(src, work, plan, x0, x1, 4); break;
#endif
    default: HorizontalRow8<0>(src, work, plan, x0, x1, channels); break;
  }
}

template <typename T>
float LoadSample(const uint8_t* p, int64_t i) {
  T v;
  std::memcpy(&v, p + i * int64_t(sizeof(T)), sizeof(T));
  return float(v);
}

template <typename T>
void StoreSample(uint8_t* p, int64_t i, float v) {
  T out;
  if constexpr (std::is_same_v<T, float>) {
    out = v;
  } else {
    out = T(std::clamp(std::nearbyint(v), 0.0f, 65535.0f));
  }
  std::memcpy(p + i * int64_t(sizeof(T)), &out, sizeof(T));
}

template <typename T>
void HorizontalRowFloat(const uint8_t* src, float* work, const TVXPlan& plan, int32_t x0,
                        int32_t x1, int channels) {
  const auto& cols = plan.Columns;
  for (int32_t x = x0; x < x1; ++x) {
    float* out = work + int64_t(x) * channels;
    for (int c = 0; c < channels; ++c) out[c] = 0;
    for (int32_t k = cols.First[x]; k < cols.First[x + 1]; ++k) {
      float w = cols.FloatWeight[k];
      int64_t base = int64_t(cols.Index[k]) * channels;
      for (int c = 0; c < channels; ++c) out[c] += w * LoadSample<T>(src, base + c);
    }
  }
}

// Which source rows the destination rows [y0, y1) need.
void NeededRows(const TVXContributions& rows, int32_t y0, int32_t y1, int32_t& first,
                int32_t& last) {
  first = INT32_MAX;
  last = -1;
  for (int32_t k = rows.First[y0]; k < rows.First[y1]; ++k) {
    first = std::min(first, rows.Index[k]);
    last = std::max(last, rows.Index[k]);
  }
}

void Kernel8(const TVXPixelRows& src, const TVXPixelRows& dst, const TVXPlan& plan,
             const TRect& area, bool threads) {
  const int ch = src.Channels;
  const int64_t workStride = int64_t(dst.Width) * ch;
  int32_t firstRow, lastRow;
  NeededRows(plan.Rows, area.Top, area.Bottom, firstRow, lastRow);
  if (lastRow < firstRow) return;
  int32_t needed = lastRow - firstRow + 1;
  // Every byte of the work rows is written by the horizontal pass before it
  // is read: no clearing.
  std::unique_ptr<uint8_t[]> work(new uint8_t[size_t(needed) * size_t(workStride) + 16]);
  int64_t hWork =
      int64_t(needed) * (area.Right - area.Left) * ch *
      std::max<int64_t>(1, plan.Columns.Index.size() / std::max(1, plan.Columns.Count()));
  int hParts = (threads && src.Stable) ? ParallelPartsFor(hWork) : 1;
  ParallelRows(needed, hParts, [&](int32_t r0, int32_t r1) {
    int32_t r = r0;
#if defined(VX_HAVE_AVX2_PATH)
    // Rows in pairs where their addresses stay valid together, with the
    // next pair fetched ahead.
    if (src.Stable && (ch == 3 || ch == 4) && HasAvx2()) {
      for (; r + 1 < r1; r += 2) {
        const uint8_t* rowsIn[2] = {src.Row(firstRow + r), src.Row(firstRow + r + 1)};
        uint8_t* rowsOut[2] = {work.get() + int64_t(r) * workStride,
                               work.get() + int64_t(r + 1) * workStride};
        const uint8_t* next[2] = {nullptr, nullptr};
        const bool more = r + 3 < r1;
        if (more) next[0] = src.Row(firstRow + r + 2), next[1] = src.Row(firstRow + r + 3);
        if (ch == 3)
          HorizontalRowOctetsAvx2<3, 2>(rowsIn, rowsOut, plan, area.Left, area.Right, src.Width,
                                        more ? next : nullptr);
        else
          HorizontalRowOctetsAvx2<4, 2>(rowsIn, rowsOut, plan, area.Left, area.Right, src.Width,
                                        more ? next : nullptr);
      }
    }
#endif
    for (; r < r1; ++r)
      HorizontalRow8Any(src.Row(firstRow + r), work.get() + int64_t(r) * workStride, plan,
                        area.Left, area.Right, ch, src.Width);
  });

  const auto& rows = plan.Rows;
  int64_t vWork = int64_t(area.Bottom - area.Top) * (area.Right - area.Left) * ch *
                  std::max<int64_t>(1, rows.Index.size() / std::max(1, rows.Count()));
  int vParts = (threads && dst.Stable) ? ParallelPartsFor(vWork) : 1;
  const int64_t s0 = int64_t(area.Left) * ch, s1 = int64_t(area.Right) * ch;
  ParallelRows(area.Bottom - area.Top, vParts, [&](int32_t p0, int32_t p1) {
    std::vector<int32_t> acc(size_t(s1 - s0));
    std::vector<const uint8_t*> tapRows;
    std::vector<int32_t> tapPairs;
    for (int32_t y = area.Top + p0; y < area.Top + p1; ++y) {
      auto rowOf = [&](int32_t k) {
        return work.get() + int64_t(rows.Index[k] - firstRow) * workStride + s0;
      };
#if defined(VX_HAVE_AVX2_PATH)
      if (plan.VectorDivide && s1 - s0 >= 32 && HasAvx2()) {
        tapRows.clear();
        tapPairs.clear();
        for (int32_t k = rows.First[y]; k < rows.First[y + 1]; ++k) tapRows.push_back(rowOf(k));
        for (int32_t k = rows.First[y]; k < rows.First[y + 1]; k += 2) {
          int32_t w1 = k + 1 < rows.First[y + 1] ? rows.IntWeight[k + 1] : 0;
          tapPairs.push_back(
              int32_t(uint32_t(uint16_t(rows.IntWeight[k])) | uint32_t(uint16_t(w1)) << 16));
        }
        VerticalRow8Avx2(tapRows.data(), tapPairs.data(), int32_t(tapRows.size()), dst.Row(y) + s0,
                         s1 - s0, rows.IntSum[y], plan.RowReciprocal[y]);
        continue;
      }
#endif
      std::fill(acc.begin(), acc.end(), 0);
      int32_t k = rows.First[y];
      const int32_t kEnd = rows.First[y + 1];
      for (; k + 1 < kEnd; k += 2)
        MulAddRowPairU8(rowOf(k), rowOf(k + 1), int16_t(rows.IntWeight[k]),
                        int16_t(rows.IntWeight[k + 1]), acc.data(), s1 - s0);
      if (k < kEnd) MulAddRowU8(rowOf(k), int16_t(rows.IntWeight[k]), acc.data(), s1 - s0);
      const TVXDivider& div = plan.RowDividers[y];
      uint8_t* out = dst.Row(y) + s0;
      for (int64_t i = 0, n = s1 - s0; i < n; ++i) out[i] = div.Clamped(acc[i]);
    }
  });
}

template <typename T>
void KernelFloat(const TVXPixelRows& src, const TVXPixelRows& dst, const TVXPlan& plan,
                 const TRect& area, bool threads) {
  const int ch = src.Channels;
  const int64_t workStride = int64_t(dst.Width) * ch;
  int32_t firstRow, lastRow;
  NeededRows(plan.Rows, area.Top, area.Bottom, firstRow, lastRow);
  if (lastRow < firstRow) return;
  int32_t needed = lastRow - firstRow + 1;
  std::unique_ptr<float[]> work(new float[size_t(needed) * size_t(workStride)]);
  int64_t hWork = int64_t(needed) * (area.Right - area.Left) * ch * 4;
  int hParts = (threads && src.Stable) ? ParallelPartsFor(hWork) : 1;
  ParallelRows(needed, hParts, [&](int32_t r0, int32_t r1) {
    for (int32_t r = r0; r < r1; ++r)
      HorizontalRowFloat<T>(src.Row(firstRow + r), work.get() + int64_t(r) * workStride, plan,
                            area.Left, area.Right, ch);
  });
  const auto& rows = plan.Rows;
  int64_t vWork = int64_t(area.Bottom - area.Top) * (area.Right - area.Left) * ch * 4;
  int vParts = (threads && dst.Stable) ? ParallelPartsFor(vWork) : 1;
  const int64_t s0 = int64_t(area.Left) * ch, s1 = int64_t(area.Right) * ch;
  ParallelRows(area.Bottom - area.Top, vParts, [&](int32_t p0, int32_t p1) {
    std::vector<float> acc(size_t(s1 - s0));
    for (int32_t y = area.Top + p0; y < area.Top + p1; ++y) {
      std::fill(acc.begin(), acc.end(), 0.0f);
      for (int32_t k = rows.First[y]; k < rows.First[y + 1]; ++k) {
        const float* in = work.get() + int64_t(rows.Index[k] - firstRow) * workStride + s0;
        float w = rows.FloatWeight[k];
        for (int64_t i = 0, n = s1 - s0; i < n; ++i) acc[i] += w * in[i];
      }
      uint8_t* out = dst.Row(y);
      for (int64_t i = 0, n = s1 - s0; i < n; ++i) StoreSample<T>(out, s0 + i, acc[i]);
    }
  });
}

// The 8-bit path drops taps whose 1/256 weight rounded to zero: they add
// nothing to the sums.
TVXContributions WithoutZeroIntWeights(const TVXContributions& c) {
  TVXContributions out;
  out.First.push_back(0);
  for (int32_t i = 0; i < c.Count(); ++i) {
    for (int32_t k = c.First[i]; k < c.First[i + 1]; ++k) {
      if (c.IntWeight[k] == 0) continue;
      out.Index.push_back(c.Index[k]);
      out.IntWeight.push_back(c.IntWeight[k]);
      out.FloatWeight.push_back(c.FloatWeight[k]);
    }
    out.IntSum.push_back(c.IntSum[i]);
    out.First.push_back(int32_t(out.Index.size()));
  }
  return out;
}

TRect ClipArea(const TVXPixelRows& dst, const TRect* clip) {
  TRect area{0, 0, dst.Width, dst.Height};
  if (clip) {
    area.Left = std::max(area.Left, clip->Left);
    area.Top = std::max(area.Top, clip->Top);
    area.Right = std::min(area.Right, clip->Right);
    area.Bottom = std::min(area.Bottom, clip->Bottom);
  }
  return area;
}

struct TVXPlanKey {
  TResampleFilter Filter;
  int32_t SourceWidth, SourceHeight, Width, Height;
  bool Bytes;
  int Channels;
  bool operator==(const TVXPlanKey&) const = default;
};

std::shared_ptr<const TVXPlan> MakePlan(const TVXPlanKey& key) {
  auto plan = std::make_shared<TVXPlan>();
  if (key.Filter == rfWICFant) {
    plan->Columns = AreaContributions(key.SourceWidth, key.Width);
    plan->Rows = AreaContributions(key.SourceHeight, key.Height);
  } else {
    TVXKernelFilter kernel = KernelOf(key.Filter);
    if (!kernel.Weight) kernel = KernelOf(rfTriangle);
    plan->Columns = KernelContributions(kernel, key.SourceWidth, key.Width);
    plan->Rows = KernelContributions(kernel, key.SourceHeight, key.Height);
  }
  if (!key.Bytes) return plan;
  plan->Columns = WithoutZeroIntWeights(plan->Columns);
  plan->Rows = WithoutZeroIntWeights(plan->Rows);
  for (int32_t s : plan->Columns.IntSum) plan->ColumnDividers.emplace_back(s);
  for (int32_t s : plan->Rows.IntSum) plan->RowDividers.emplace_back(s);
  for (int32_t x = 0; x < plan->Columns.Count(); ++x) {
    int32_t last = 0;
    for (int32_t k = plan->Columns.First[x]; k < plan->Columns.First[x + 1]; ++k)
      last = std::max(last, plan->Columns.Index[k]);
    plan->ColumnLast.push_back(last);
  }
  BuildPairs(*plan);
  BuildOctets(*plan, key.Channels);
  plan->VectorDivide = SumsFitFloat(plan->Columns) && SumsFitFloat(plan->Rows);
  for (int32_t d : plan->Columns.IntSum) plan->ColumnReciprocal.push_back(float(1.0 / d));
  for (int32_t d : plan->Rows.IntSum) plan->RowReciprocal.push_back(float(1.0 / d));
  return plan;
}

// The contributor lists depend only on the filter and the sizes; building
// them (a kernel evaluation per tap) costs about as much as a small image, so
// the last few are kept for the next call with the same sizes, such as every
// repaint of a zoomed view or every thumbnail of a set of same-sized photos.
std::shared_ptr<const TVXPlan> PlanFor(const TVXPlanKey& key) {
  static std::mutex lock;
  static std::deque<std::pair<TVXPlanKey, std::shared_ptr<const TVXPlan>>> recent;
  constexpr size_t kKept = 8;
  {
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& entry : recent)
      if (entry.first == key) return entry.second;
  }
  std::shared_ptr<const TVXPlan> plan = MakePlan(key);
  // Very large lists (huge images shrunk far) are not worth holding on to.
  constexpr size_t kMaxKeptTaps = size_t(1) << 20;
  if (plan->Columns.Index.size() + plan->Rows.Index.size() > kMaxKeptTaps) return plan;
  std::lock_guard<std::mutex> guard(lock);
  recent.emplace_front(key, plan);
  if (recent.size() > kKept) recent.pop_back();
  return plan;
}

}   // namespace

void Kernel(const TVXPixelRows& src, const TVXPixelRows& dst, TResampleFilter filter,
            const TRect* clip, bool allowThreads) {
  if (src.Empty() || dst.Empty()) return;
  if (src.Channels != dst.Channels || src.Sample != dst.Sample || src.Sample == TVXSampleType::Bit1)
    throw std::invalid_argument("kernel resampler: source and destination samples differ");
  TRect area = ClipArea(dst, clip);
  if (area.Right <= area.Left || area.Bottom <= area.Top) return;
  const bool bytes = src.Sample == TVXSampleType::U8;
  std::shared_ptr<const TVXPlan> plan = PlanFor(
      {filter, src.Width, src.Height, dst.Width, dst.Height, bytes, bytes ? src.Channels : 0});
  switch (src.Sample) {
    case TVXSampleType::U8: Kernel8(src, dst, *plan, area, allowThreads); break;
    case TVXSampleType::U16: KernelFloat<uint16_t>(src, dst, *plan, area, allowThreads); break;
    case TVXSampleType::F32: KernelFloat<float>(src, dst, *plan, area, allowThreads); break;
    default: break;
  }
}

}   // namespace vxresample
