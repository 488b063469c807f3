// Sliding-window variance sums.
//
// Column sums over the window's height slide down the scene; each row of
// windows then slides along them. Whole-number samples are summed in 64-bit
// integers (32 bits for the column sums when they fit), which is exact and
// keeps the sliding chain short; others in double.
#include "window_variance.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cpu_features.h"
#include "parallel_for.h"

namespace kestrel {

namespace {

template <class Sum, class Column>
void VarianceBand(const ComparedPlanes& scene, int32_t width, int32_t height, int32_t y0,
                  int32_t y1, PositionSums* sums) {
  const int32_t cols = sums->cols, w = scene.width, channels = scene.channels;
  const double inverseCount = 1.0 / (double(width) * height);
  std::vector<Column> colSum(size_t(w) * channels, Column(0)),
      colSq(size_t(w) * channels, Column(0));
  for (int32_t c = 0; c < channels; ++c) {
    Column* cs = &colSum[size_t(c) * w];
    Column* cq = &colSq[size_t(c) * w];
    for (int32_t j = 0; j < height; ++j) {
      const float* r = scene.Row(c, y0 + j);
      for (int32_t x = 0; x < w; ++x) {
        const Column v = Column(r[x]);
        cs[x] += v;
        cq[x] += v * v;
      }
    }
  }
  std::vector<double> acc(static_cast<size_t>(cols));
  for (int32_t y = y0; y < y1; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0);
    for (int32_t c = 0; c < channels; ++c) {
      const Column* cs = &colSum[size_t(c) * w];
      const Column* cq = &colSq[size_t(c) * w];
      Sum s(0), q(0);
      for (int32_t i = 0; i < width; ++i) {
        s += cs[i];
        q += cq[i];
      }
      for (int32_t x = 0;; ++x) {
        const double ds = double(s);
        acc[size_t(x)] += double(q) - ds * ds * inverseCount;
        if (x + 1 >= cols) break;
        s += Sum(cs[x + width]) - Sum(cs[x]);
        q += Sum(cq[x + width]) - Sum(cq[x]);
      }
    }
    float* out = sums->Variance(y);
    for (int32_t x = 0; x < cols; ++x) out[x] = float(std::max(0.0, acc[size_t(x)]));
    if (y + 1 < y1) {
      for (int32_t c = 0; c < channels; ++c) {
        Column* cs = &colSum[size_t(c) * w];
        Column* cq = &colSq[size_t(c) * w];
        const float* leaving = scene.Row(c, y);
        const float* entering = scene.Row(c, y + height);
        for (int32_t x = 0; x < w; ++x) {
          const Column in = Column(entering[x]), out2 = Column(leaving[x]);
          cs[x] += in - out2;
          cq[x] += in * in - out2 * out2;
        }
      }
    }
  }
}

// Per-column sums and sums of squares over the `height` rows from y0 of the
// interleaved bytes, and their slide one row down (row y leaves, row
// y + height enters). Inlined into every variant, the AVX2 one included.
__attribute__((always_inline)) inline void StartByteColumnSums(const PixelView& pixels,
                                                               int32_t span, int32_t y0,
                                                               int32_t height, int32_t* sum,
                                                               int32_t* sq) {
  for (int32_t j = 0; j < height; ++j) {
    const unsigned char* r = pixels.Row(y0 + j);
    for (int32_t k = 0; k < span; ++k) {
      sum[k] += r[k];
      sq[k] += int32_t(r[k]) * r[k];
    }
  }
}

__attribute__((always_inline)) inline void SlideByteColumnSums(const PixelView& pixels,
                                                               int32_t span, int32_t y,
                                                               int32_t height,
                                                               int32_t* __restrict sum,
                                                               int32_t* __restrict sq) {
  const unsigned char* __restrict leaving = pixels.Row(y);
  const unsigned char* __restrict entering = pixels.Row(y + height);
  for (int32_t k = 0; k < span; ++k) {
    const int32_t a = entering[k], b = leaving[k];
    sum[k] += a - b;
    sq[k] += a * a - b * b;
  }
}

// 8-bit colour or gray straight from the pixel rows: the column sums run over
// the interleaved bytes, which are a quarter of the float planes to read.
// All compared channels slide together, so their sums form independent chains.
template <int Compared>
void ByteVarianceBand(const PixelView& pixels, int32_t width, int32_t height, int32_t y0,
                      int32_t y1, PositionSums* sums) {
  const int32_t cols = sums->cols, step = pixels.channels;
  const int32_t span = pixels.width * step;
  const int64_t count = int64_t(width) * height;
  const double inverseCount = 1.0 / double(count);
  std::vector<int32_t> colSum(size_t(span), 0), colSq(size_t(span), 0);
  StartByteColumnSums(pixels, span, y0, height, colSum.data(), colSq.data());
  for (int32_t y = y0; y < y1; ++y) {
    const int32_t* cs = colSum.data();
    const int32_t* cq = colSq.data();
    int64_t s[Compared] = {}, q[Compared] = {};
    for (int32_t i = 0; i < width; ++i)
      for (int32_t c = 0; c < Compared; ++c) {
        s[c] += cs[i * step + c];
        q[c] += cq[i * step + c];
      }
    float* out = sums->Variance(y);
    for (int32_t x = 0;; ++x) {
      // n * sum of squares - sum^2 is exact, so a flat window gives exactly 0.
      int64_t v = 0;
      for (int32_t c = 0; c < Compared; ++c) v += count * q[c] - s[c] * s[c];
      out[x] = float(double(v) * inverseCount);
      if (x + 1 >= cols) break;
      const int32_t in = (x + width) * step, gone = x * step;
      for (int32_t c = 0; c < Compared; ++c) {
        s[c] += cs[in + c] - cs[gone + c];
        q[c] += cq[in + c] - cq[gone + c];
      }
    }
    if (y + 1 < y1) SlideByteColumnSums(pixels, span, y, height, colSum.data(), colSq.data());
  }
}

// As ByteVarianceBand, for windows small enough that every sum below is a
// whole number under 2^53 and so exact in double precision. Running sums
// along each row of column sums give every window's sums by one subtraction;
// that loop has no chain from one window to the next and runs in vector
// instructions.
template <int Compared>
__attribute__((always_inline)) inline void ByteVarianceBandPrefix(const PixelView& pixels,
                                                                  int32_t width, int32_t height,
                                                                  int32_t y0, int32_t y1,
                                                                  PositionSums* sums) {
  const int32_t cols = sums->cols, step = pixels.channels, w = pixels.width;
  const int32_t span = w * step;
  const double count = double(width) * height;
  const double inverseCount = 1.0 / count;
  std::vector<int32_t> colSum(size_t(span), 0), colSq(size_t(span), 0);
  StartByteColumnSums(pixels, span, y0, height, colSum.data(), colSq.data());
  // Per channel: running sums of the column sums and of the column squares.
  const size_t length = size_t(w) + 1;
  std::vector<double> running(size_t(2 * Compared) * length, 0.0);
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t c = 0; c < Compared; ++c) {
      double* ps = running.data() + size_t(2 * c) * length;
      double* pq = ps + length;
      // Integer running sums: one cycle a step where adds in double wait four.
      int64_t a = 0, b = 0;
      for (int32_t x = 0; x < w; ++x) {
        a += colSum[size_t(x) * step + c];
        b += colSq[size_t(x) * step + c];
        ps[x + 1] = double(a);
        pq[x + 1] = double(b);
      }
    }
    float* __restrict out = sums->Variance(y);
    for (int32_t x = 0; x < cols; ++x) {
      // count * sum of squares - sum^2 is exact, so a flat window gives exactly 0.
      double v = 0;
      for (int32_t c = 0; c < Compared; ++c) {
        const double* ps = running.data() + size_t(2 * c) * length;
        const double* pq = ps + length;
        const double sw = ps[x + width] - ps[x];
        v += count * (pq[x + width] - pq[x]) - sw * sw;
      }
      out[x] = float(v * inverseCount);
    }
    if (y + 1 < y1) SlideByteColumnSums(pixels, span, y, height, colSum.data(), colSq.data());
  }
}

// The same, built for processors with AVX2 (chosen at run time).
template <int Compared>
__attribute__((target("avx2,fma"))) void ByteVarianceBandPrefixAvx2(const PixelView& pixels,
                                                                    int32_t width, int32_t height,
                                                                    int32_t y0, int32_t y1,
                                                                    PositionSums* sums) {
  ByteVarianceBandPrefix<Compared>(pixels, width, height, y0, y1, sums);
}

template <int Compared>
void ByteVarianceBandPrefixPlain(const PixelView& pixels, int32_t width, int32_t height, int32_t y0,
                                 int32_t y1, PositionSums* sums) {
  ByteVarianceBandPrefix<Compared>(pixels, width, height, y0, y1, sums);
}

template <int Compared>
void ByteVarianceBandPrefixBest(const PixelView& pixels, int32_t width, int32_t height, int32_t y0,
                                int32_t y1, PositionSums* sums) {
  if (UsesAvx2())
    ByteVarianceBandPrefixAvx2<Compared>(pixels, width, height, y0, y1, sums);
  else
    ByteVarianceBandPrefixPlain<Compared>(pixels, width, height, y0, y1, sums);
}

}   // namespace

void WindowVariance(const ComparedPlanes& scene, const PixelView* bytes, int32_t width,
                    int32_t height, PositionSums* sums) {
  const int32_t rows = sums->rows;
  // One band per thread: each band starts its column sums afresh.
  const int32_t bands = std::min(rows, WorkerCount());
  const int32_t band = (rows + bands - 1) / bands;
  // Column sums of small whole numbers fit 32 bits, which vector instructions handle best.
  double largest = 0;
  for (int32_t c = 0; c < scene.channels; ++c) largest = std::max(largest, scene.maxAbs[c]);
  const bool smallIntegers = scene.integral && double(height) * largest * largest < 2e9;
  // Exact in double: count * sum of squares and sum^2 of a window (each at most
  // count^2 * 255^2), and the running sums of a row (at most height * width of
  // the scene * 255^2).
  constexpr double kExact = 9.0e15;
  const double count = double(width) * height;
  const bool prefix = bytes != nullptr && count * count * 65025.0 < kExact &&
                      double(height) * bytes->width * 65025.0 < kExact;
  ParallelFor(bands, [&](int64_t b) {
    const int32_t y0 = sums->firstRow + int32_t(b) * band;
    const int32_t y1 = std::min(sums->EndRow(), y0 + band);
    if (y0 >= y1) return;
    if (prefix && scene.channels == 3)
      ByteVarianceBandPrefixBest<3>(*bytes, width, height, y0, y1, sums);
    else if (prefix)
      ByteVarianceBandPrefixBest<1>(*bytes, width, height, y0, y1, sums);
    else if (bytes != nullptr && scene.channels == 3)
      ByteVarianceBand<3>(*bytes, width, height, y0, y1, sums);
    else if (bytes != nullptr)
      ByteVarianceBand<1>(*bytes, width, height, y0, y1, sums);
    else if (smallIntegers)
      VarianceBand<int64_t, int32_t>(scene, width, height, y0, y1, sums);
    else if (scene.integral)
      VarianceBand<int64_t, int64_t>(scene, width, height, y0, y1, sums);
    else
      VarianceBand<double, double>(scene, width, height, y0, y1, sums);
  });
}

}   // namespace kestrel
