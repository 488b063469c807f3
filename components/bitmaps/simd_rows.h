// Row arithmetic of the resamplers with SSE2 (every x86-64 processor has
// it) and a plain loop elsewhere: sums of byte rows and weighted sums of
// pairs of byte rows. Also the run-time check for AVX2, which the resamplers
// use through functions compiled for it alone.
#ifndef SIMD_ROWS_H
#define SIMD_ROWS_H

#include <cstdint>

#include "system_info.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VX_HAVE_AVX2_PATH 1
#endif

namespace vxresample {

#if defined(VX_HAVE_AVX2_PATH)
inline bool HasAvx2() { return platform::CpuHasAvx2(); }
#endif

// acc[i] += src[i] for n bytes; acc must not overflow (at most 257 rows).
// `ahead` (or null) is the row to be read next, asked for meanwhile: the
// hardware does not look ahead across rows.
inline void AddRowU8ToU16(const uint8_t* src, uint16_t* acc, int64_t n,
                          const uint8_t* ahead = nullptr) {
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    if (ahead && (i & 63) == 0) _mm_prefetch(reinterpret_cast<const char*>(ahead + i), _MM_HINT_T0);
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + i));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + i + 8));
    lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
    hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + i), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + i + 8), hi);
  }
#endif
  for (; i < n; ++i) acc[i] = uint16_t(acc[i] + src[i]);
}

// acc[i] = src[i] for n bytes: the first row of a sum, stored rather than
// added to a cleared row; `ahead` as above.
inline void WidenRowU8ToU16(const uint8_t* src, uint16_t* acc, int64_t n,
                            const uint8_t* ahead = nullptr) {
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    if (ahead && (i & 63) == 0) _mm_prefetch(reinterpret_cast<const char*>(ahead + i), _MM_HINT_T0);
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + i + 8), _mm_unpackhi_epi8(v, zero));
  }
#endif
  for (; i < n; ++i) acc[i] = src[i];
}

// acc[i] (+)= wa * a[i] + wb * b[i] for n bytes; weights within int16. The
// first pair of a sum stores (accumulate false) instead of clearing first.
inline void MulAddRowPairU8(const uint8_t* a, const uint8_t* b, int16_t wa, int16_t wb,
                            int32_t* acc, int64_t n, bool accumulate = true) {
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i w = _mm_set1_epi32(int32_t(uint16_t(wa)) | int32_t(uint32_t(uint16_t(wb)) << 16));
  for (; i + 16 <= n; i += 16) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    // Interleave a and b byte by byte, widen to 16 bits: (a0, b0, a1, b1, ...).
    __m128i lo = _mm_unpacklo_epi8(va, vb);
    __m128i hi = _mm_unpackhi_epi8(va, vb);
    __m128i p0 = _mm_unpacklo_epi8(lo, zero), p1 = _mm_unpackhi_epi8(lo, zero);
    __m128i p2 = _mm_unpacklo_epi8(hi, zero), p3 = _mm_unpackhi_epi8(hi, zero);
    __m128i* out = reinterpret_cast<__m128i*>(acc + i);
    __m128i s0 = _mm_madd_epi16(p0, w), s1 = _mm_madd_epi16(p1, w);
    __m128i s2 = _mm_madd_epi16(p2, w), s3 = _mm_madd_epi16(p3, w);
    if (!accumulate) {
      _mm_storeu_si128(out, s0);
      _mm_storeu_si128(out + 1, s1);
      _mm_storeu_si128(out + 2, s2);
      _mm_storeu_si128(out + 3, s3);
      continue;
    }
    _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), s0));
    _mm_storeu_si128(out + 1, _mm_add_epi32(_mm_loadu_si128(out + 1), s1));
    _mm_storeu_si128(out + 2, _mm_add_epi32(_mm_loadu_si128(out + 2), s2));
    _mm_storeu_si128(out + 3, _mm_add_epi32(_mm_loadu_si128(out + 3), s3));
  }
#endif
  for (; i < n; ++i) acc[i] = (accumulate ? acc[i] : 0) + int32_t(wa) * a[i] + int32_t(wb) * b[i];
}

// acc[i] += w * a[i] for n bytes.
inline void MulAddRowU8(const uint8_t* a, int16_t w, int32_t* acc, int64_t n) {
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i wv = _mm_set1_epi32(int32_t(uint16_t(w)));
  for (; i + 16 <= n; i += 16) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i lo = _mm_unpacklo_epi8(va, zero);
    __m128i hi = _mm_unpackhi_epi8(va, zero);
    // Widen to (a, 0) pairs so that madd multiplies each byte by w once.
    __m128i* out = reinterpret_cast<__m128i*>(acc + i);
    _mm_storeu_si128(
        out, _mm_add_epi32(_mm_loadu_si128(out), _mm_madd_epi16(_mm_unpacklo_epi16(lo, zero), wv)));
    _mm_storeu_si128(out + 1, _mm_add_epi32(_mm_loadu_si128(out + 1),
                                            _mm_madd_epi16(_mm_unpackhi_epi16(lo, zero), wv)));
    _mm_storeu_si128(out + 2, _mm_add_epi32(_mm_loadu_si128(out + 2),
                                            _mm_madd_epi16(_mm_unpacklo_epi16(hi, zero), wv)));
    _mm_storeu_si128(out + 3, _mm_add_epi32(_mm_loadu_si128(out + 3),
                                            _mm_madd_epi16(_mm_unpackhi_epi16(hi, zero), wv)));
  }
#endif
  for (; i < n; ++i) acc[i] += int32_t(w) * a[i];
}

}   // namespace vxresample

#endif
