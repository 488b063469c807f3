// The fast linear resampler (rfFastLinear): a horizontal pass producing one
// intermediate row per source row (integer block averages when shrinking,
// linear interpolation when enlarging) and a vertical pass over those rows in
// the same way. Intermediate rows are made on demand for each destination row
// and kept while the next destination row still needs them, so the whole
// intermediate image never exists at once. When shrinking, each intermediate
// value is already an integer average (sum div count) of its source columns,
// and the destination averages those again over its rows: the result is the
// average of row averages, truncated twice, not the exact block average.
//
// Shrinking 8-bit rows, the block sums of up to 32 bytes are masked byte sums
// of two 16-byte groups (no loop whose length changes with the column) and
// the row sums of the vertical pass are added 16 bytes at a time; the plain
// loops remain for wider blocks and as the reference both must match.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "parallel_rows.h"
#include "resample_core.h"
#include "resample_fastlinear.h"
#include "simd_rows.h"

namespace vxresample {
namespace {

// n div d for 0 <= n < 2^40 / d and 0 < d < 2^16, through a reciprocal.
struct TVXCountDivider {
  uint64_t Multiplier = 0;
  int64_t Divisor = 1;
  bool Fast = false;
  explicit TVXCountDivider(int64_t d = 1) : Divisor(std::max<int64_t>(d, 1)) {
    Fast = Divisor < 65536;
    if (Fast) Multiplier = ((uint64_t(1) << 40) + uint64_t(Divisor) - 1) / uint64_t(Divisor);
  }
  uint64_t Divide(uint64_t n) const {
    return Fast ? (n * Multiplier) >> 40 : n / uint64_t(Divisor);
  }
};

struct TVXFastTables {
  double Ex = 1, Ey = 1;
  int32_t Gx = 0, Gy = 0;
  std::vector<int32_t> Start, End;
  std::vector<double> Frac;
  std::vector<TVXCountDivider> ColumnCount;
};

template <typename T>
constexpr bool kIsFloat = std::is_same_v<T, float>;

template <typename T>
T RoundSample(double v) {
  if constexpr (kIsFloat<T>) {
    return T(v);
  } else {
    constexpr double kMax = double(std::numeric_limits<T>::max());
    return T(std::clamp(std::nearbyint(v), 0.0, kMax));
  }
}

// A block of at most this many 8-bit samples sums to at most 65535: 16-bit
// sums are exact.
constexpr int32_t kMaxU16Block = 257;

template <typename T>
class TVXFastLinear {
 public:
  TVXFastLinear(const TVXPixelRows& src, const TVXPixelRows& dst, const TVXFastTables& tables,
                const TRect& area, TVXFastLinearRows rows)
      : src_(src), dst_(dst), t_(tables), area_(area), ch_(src.Channels) {
    for (auto& slot : cache_) slot.Values.resize(size_t(dst.Width) * ch_);
    if constexpr (sizeof(T) == 1) {
      if (rows == TVXFastLinearRows::Fastest) {
        sumRows_ = true;
#if defined(__SSE2__)
        if (t_.Ex <= 1 && ch_ <= 4) PrepareMaskedSums();
#endif
      }
    }
  }

  void Rows(int32_t y0, int32_t y1) {
    const int64_t s0 = int64_t(area_.Left) * ch_, s1 = int64_t(area_.Right) * ch_;
    std::vector<Acc> acc(size_t(s1 - s0));
    std::vector<T> out(size_t(s1 - s0));
    for (int32_t w = y0; w < y1; ++w) {
      if (t_.Ey > 1) {
        double a = (w - t_.Gy) / t_.Ey;
        int32_t c = std::max(0, int32_t(a));
        // Above the first source row the row is held, not extrapolated.
        double d = std::max(0.0, a - c);
        int32_t c2 = c + 1 >= src_.Height ? c : c + 1;
        const T* p = Intermediate(c) + s0;
        const T* q = Intermediate(c2) + s0;
        for (int64_t i = 0, n = s1 - s0; i < n; ++i)
          out[i] = RoundSample<T>((double(q[i]) - double(p[i])) * d + double(p[i]));
      } else {
        int32_t r0 = int32_t(w / t_.Ey);
        int32_t r1 = std::max(r0, int32_t(std::min(w + 1, dst_.Height - 1) / t_.Ey) - 1);
        r1 = std::min(r1, src_.Height - 1);
        if constexpr (!kIsFloat<T>) {
          // One or two rows, the common case of a moderate shrink: the
          // average needs no division.
          if (r1 == r0) {
            std::memcpy(dst_.Row(w) + s0 * int64_t(sizeof(T)), Intermediate(r0) + s0,
                        size_t(s1 - s0) * sizeof(T));
            continue;
          }
          if (r1 == r0 + 1) {
            const T* p = Intermediate(r0) + s0;
            const T* q = Intermediate(r1) + s0;
            for (int64_t i = 0, n = s1 - s0; i < n; ++i) out[i] = T((Acc(p[i]) + q[i]) >> 1);
            std::memcpy(dst_.Row(w) + s0 * int64_t(sizeof(T)), out.data(), out.size() * sizeof(T));
            continue;
          }
        }
        if constexpr (sizeof(T) == 1) {
          if (sumRows_ && r1 - r0 < kMaxU16Block) {
            SumRowsU16(r0, r1, s0, s1, out.data());
            std::memcpy(dst_.Row(w) + s0, out.data(), out.size());
            continue;
          }
        }
        std::fill(acc.begin(), acc.end(), Acc(0));
        for (int32_t r = r0; r <= r1; ++r) {
          const T* p = Intermediate(r) + s0;
          for (int64_t i = 0, n = s1 - s0; i < n; ++i) acc[i] += p[i];
        }
        Average(acc.data(), out.data(), s1 - s0, r1 - r0 + 1);
      }
      std::memcpy(dst_.Row(w) + s0 * int64_t(sizeof(T)), out.data(), out.size() * sizeof(T));
    }
  }

 private:
  using Acc = std::conditional_t<kIsFloat<T>, double,
                                 std::conditional_t<sizeof(T) == 1, uint32_t, uint64_t>>;

  struct TVXSlot {
    int32_t Row = -1;
    std::vector<T> Values;
  };

  // Intermediate rows r0 .. r1 summed in 16 bits and divided by their count.
  void SumRowsU16(int32_t r0, int32_t r1, int64_t s0, int64_t s1, T* out) {
    const int64_t n = s1 - s0;
    rowSums_.resize(size_t(n));
    uint16_t* acc = rowSums_.data();
    WidenRowU8ToU16(Intermediate(r0) + s0, acc, n);
    for (int32_t r = r0 + 1; r <= r1; ++r) AddRowU8ToU16(Intermediate(r) + s0, acc, n);
    const TVXCountDivider div(r1 - r0 + 1);
    for (int64_t i = 0; i < n; ++i) out[i] = T(div.Divide(acc[i]));
  }

#if defined(__SSE2__)
  // What a destination column needs for its masked sums: where its block
  // starts, which masks pick its channels (-1: the block takes the plain
  // sum) and the divider by its size. A block of at most 32 bytes sums to
  // below 2^13, so (sum * ceil(2^18 / n)) >> 18 is exactly sum div n.
  struct TVXMaskedColumn {
    int64_t Offset = 0;
    int32_t Mask = -1;
    int32_t Count = 1;
    uint32_t Multiplier = 0;
  };
  static constexpr int kMaskedShift = 18;

  // Masks picking channel c of a block of n pixels out of 32 bytes, for every
  // n whose block fits them: masks_[(n * ch + c) * 2] and the next one.
  void PrepareMaskedSums() {
    const int ch = ch_;
    const int maxPixels = 32 / ch;
    std::memset(masks_, 0, sizeof(masks_));
    for (int n = 1; n <= maxPixels; ++n)
      for (int c = 0; c < ch; ++c) {
        uint8_t* bytes = masks_[(n * ch + c) * 2];
        for (int i = 0; i < 32; ++i) bytes[i] = i < n * ch && i % ch == c ? 0xFF : 0;
      }
    const int64_t rowBytes = int64_t(src_.Width) * ch;
    maskedColumns_.resize(size_t(area_.Right - area_.Left));
    for (int32_t col = area_.Left; col < area_.Right; ++col) {
      TVXMaskedColumn& column = maskedColumns_[size_t(col - area_.Left)];
      column.Offset = int64_t(t_.Start[col]) * ch;
      column.Count = t_.End[col] - t_.Start[col] + 1;
      // The 32 bytes read must lie inside the row.
      if (column.Count <= maxPixels && column.Offset + 32 <= rowBytes) {
        column.Mask = column.Count * ch * 2;
        column.Multiplier = ((1u << kMaskedShift) + uint32_t(column.Count) - 1) / column.Count;
      }
    }
    masked_ = true;
  }

  // Block averages with the block's bytes read as two 16-byte groups, each
  // channel's bytes masked out and added by psadbw: the same work for every
  // block up to 32 bytes, with no loop whose length changes from one column
  // to the next. Blocks that are wider, or whose 32 bytes would reach past
  // the row, take the plain sum.
  template <int CH>
  void HorizontalMaskedSums(const uint8_t* p, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const TVXMaskedColumn* column = maskedColumns_.data();
    const uint8_t(*masks)[16] = masks_;
    const TVXCountDivider* dividers = t_.ColumnCount.data() + area_.Left;
    uint8_t* o = out + int64_t(area_.Left) * CH;
    for (int32_t i = 0, n = area_.Right - area_.Left; i < n; ++i, ++column, o += CH) {
      const uint8_t* a = p + column->Offset;
      if (column->Mask < 0) {
        for (int c = 0; c < CH; ++c) {
          uint32_t sum = 0;
          for (int32_t j = 0; j < column->Count; ++j) sum += a[int64_t(j) * CH + c];
          o[c] = uint8_t(dividers[i].Divide(sum));
        }
        continue;
      }
      const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
      const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16));
      const __m128i* m = reinterpret_cast<const __m128i*>(masks[column->Mask]);
      const uint32_t multiplier = column->Multiplier;
#pragma GCC unroll 4
      for (int c = 0; c < CH; ++c) {
        __m128i sum = _mm_add_epi64(_mm_sad_epu8(_mm_and_si128(v0, m[2 * c]), zero),
                                    _mm_sad_epu8(_mm_and_si128(v1, m[2 * c + 1]), zero));
        sum = _mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum));
        o[c] = uint8_t((uint32_t(_mm_cvtsi128_si32(sum)) * multiplier) >> kMaskedShift);
      }
    }
  }
#endif

  void Average(const Acc* acc, T* out, int64_t n, int32_t count) {
    if constexpr (kIsFloat<T>) {
      for (int64_t i = 0; i < n; ++i) out[i] = T(acc[i] / count);
    } else {
      TVXCountDivider div(count);
      for (int64_t i = 0; i < n; ++i) out[i] = T(div.Divide(acc[i]));
    }
  }

  const T* Intermediate(int32_t row) {
    for (auto& slot : cache_)
      if (slot.Row == row) return slot.Values.data();
    TVXSlot& slot = cache_[next_];
    next_ = 1 - next_;
    slot.Row = row;
    Horizontal(reinterpret_cast<const T*>(src_.Row(row)), slot.Values.data());
    return slot.Values.data();
  }

  void Horizontal(const T* p, T* out) {
    const int ch = ch_;
    const int32_t sw = src_.Width;
    if (t_.Ex > 1) {
      for (int32_t col = area_.Left; col < area_.Right; ++col) {
        int32_t k = std::max(area_.Left, col - t_.Gx);
        int32_t j = t_.Start[k];
        double f = t_.Frac[k];
        const T* a = p + int64_t(j) * ch;
        const T* b = p + int64_t(std::min(j + 1, sw - 1)) * ch;
        for (int c = 0; c < ch; ++c)
          out[int64_t(col) * ch + c] =
              RoundSample<T>(f * (double(b[c]) - double(a[c])) + double(a[c]));
      }
      return;
    }
#if defined(__SSE2__)
    if constexpr (sizeof(T) == 1) {
      switch (masked_ ? ch : 0) {
        case 1: HorizontalMaskedSums<1>(p, out); return;
        case 2: HorizontalMaskedSums<2>(p, out); return;
        case 3: HorizontalMaskedSums<3>(p, out); return;
        case 4: HorizontalMaskedSums<4>(p, out); return;
        default: break;
      }
    }
#endif
    if constexpr (!kIsFloat<T>) {
      if (ch == 3) {
        for (int32_t col = area_.Left; col < area_.Right; ++col) {
          const T* a = p + int64_t(t_.Start[col]) * 3;
          T* o = out + int64_t(col) * 3;
          // Columns of one or two pixels average without a division.
          switch (t_.End[col] - t_.Start[col]) {
            case 0: o[0] = a[0], o[1] = a[1], o[2] = a[2]; continue;
            case 1:
              o[0] = T((Acc(a[0]) + a[3]) >> 1), o[1] = T((Acc(a[1]) + a[4]) >> 1),
              o[2] = T((Acc(a[2]) + a[5]) >> 1);
              continue;
            default: break;
          }
          Acc s0 = 0, s1 = 0, s2 = 0;
          const T* e = p + int64_t(t_.End[col] + 1) * 3;
          for (; a < e; a += 3) {
            s0 += a[0];
            s1 += a[1];
            s2 += a[2];
          }
          const TVXCountDivider& div = t_.ColumnCount[col];
          o[0] = T(div.Divide(s0));
          o[1] = T(div.Divide(s1));
          o[2] = T(div.Divide(s2));
        }
        return;
      }
    }
    for (int32_t col = area_.Left; col < area_.Right; ++col) {
      int32_t j0 = t_.Start[col], j1 = t_.End[col];
      for (int c = 0; c < ch; ++c) {
        Acc sum = 0;
        for (int32_t j = j0; j <= j1; ++j) sum += p[int64_t(j) * ch + c];
        if constexpr (kIsFloat<T>)
          out[int64_t(col) * ch + c] = T(sum / (j1 - j0 + 1));
        else
          out[int64_t(col) * ch + c] = T(t_.ColumnCount[col].Divide(sum));
      }
    }
  }

  const TVXPixelRows& src_;
  const TVXPixelRows& dst_;
  const TVXFastTables& t_;
  TRect area_;
  int ch_;
  TVXSlot cache_[2];
  int next_ = 0;
  bool sumRows_ = false;
#if defined(__SSE2__)
  // Masked sums of the horizontal shrink, when used.
  bool masked_ = false;
  std::vector<TVXMaskedColumn> maskedColumns_;
  // Two 16-byte groups for each channel of each block size: at most 33 sizes
  // of one channel, 17 of two, 11 of three, 9 of four.
  alignas(16) uint8_t masks_[72][16];
#endif
  std::vector<uint16_t> rowSums_;
};

TVXFastTables MakeTables(int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
  TVXFastTables t;
  t.Ex = double(dw) / sw;
  t.Ey = double(dh) / sh;
  t.Gx = t.Ex > 1 ? int32_t(std::nearbyint(t.Ex * 0.5 - 0.5)) : 0;
  t.Gy = t.Ey > 1 ? int32_t(std::nearbyint(t.Ey * 0.5 - 0.5)) : 0;
  t.Start.resize(dw);
  t.End.resize(dw);
  t.Frac.resize(dw);
  t.ColumnCount.resize(dw);
  for (int32_t i = 0; i < dw; ++i) {
    t.Start[i] = std::min(int32_t(i / t.Ex), sw - 1);
    t.Frac[i] = i / t.Ex - t.Start[i];
    int32_t end = int32_t(std::min(i + 1, dw - 1) / t.Ex + 1e-10) - 1;
    t.End[i] = std::min(std::max(t.Start[i], end), sw - 1);
    t.ColumnCount[i] = TVXCountDivider(t.End[i] - t.Start[i] + 1);
  }
  return t;
}

template <typename T>
void Run(const TVXPixelRows& src, const TVXPixelRows& dst, const TRect& area,
         TVXFastLinearRows rows) {
  TVXFastTables tables = MakeTables(src.Width, src.Height, dst.Width, dst.Height);
  int64_t work = int64_t(src.Height) * (area.Right - area.Left) * src.Channels;
  int parts = (src.Stable && dst.Stable) ? ParallelPartsFor(work) : 1;
  ParallelRows(area.Bottom - area.Top, parts, [&](int32_t p0, int32_t p1) {
    TVXFastLinear<T> pass(src, dst, tables, area, rows);
    pass.Rows(area.Top + p0, area.Top + p1);
  });
}

}   // namespace

void FastLinear(const TVXPixelRows& src, const TVXPixelRows& dst, const TRect* clip) {
  FastLinearRows(src, dst, clip, TVXFastLinearRows::Fastest);
}

void FastLinearRows(const TVXPixelRows& src, const TVXPixelRows& dst, const TRect* clip,
                    TVXFastLinearRows rows) {
  if (src.Empty() || dst.Empty()) return;
  if (src.Channels != dst.Channels || src.Sample != dst.Sample || src.Sample == TVXSampleType::Bit1)
    throw std::invalid_argument("fast linear resampler: source and destination samples differ");
  TRect area{0, 0, dst.Width, dst.Height};
  if (clip) {
    area = TRect{std::max(0, clip->Left), std::max(0, clip->Top), std::min(dst.Width, clip->Right),
                 std::min(dst.Height, clip->Bottom)};
  }
  if (area.Right <= area.Left || area.Bottom <= area.Top) return;
  if (src.Width == dst.Width && src.Height == dst.Height) {
    int64_t bpp = src.Channels * src.BytesPerSample();
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
      // Copy through a buffer: on file storage the two row addresses may not
      // be valid at the same time.
      std::vector<uint8_t> row(src.Row(y) + area.Left * bpp, src.Row(y) + area.Right * bpp);
      std::memcpy(dst.Row(y) + area.Left * bpp, row.data(), row.size());
    }
    return;
  }
  switch (src.Sample) {
    case TVXSampleType::U8: Run<uint8_t>(src, dst, area, rows); break;
    case TVXSampleType::U16: Run<uint16_t>(src, dst, area, rows); break;
    case TVXSampleType::F32: Run<float>(src, dst, area, rows); break;
    default: break;
  }
}

}   // namespace vxresample
