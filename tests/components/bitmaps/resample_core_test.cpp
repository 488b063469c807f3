// The resamplers over plain rows: kernel weights, flat images, known small
// cases of each routine, clipping and the thread split.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include "parallel_rows.h"
#include "resample_core.h"
#include "resample_kernels.h"

namespace {

using namespace vxresample;

// An image in one block of memory, top-down, rows tightly packed.
template <typename T>
struct Image {
  int Width, Height, Channels;
  std::vector<T> Pixels;
  Image(int w, int h, int c, T fill = T())
      : Width(w), Height(h), Channels(c), Pixels(size_t(w) * h * c, fill) {}
  T& At(int x, int y, int c = 0) { return Pixels[(size_t(y) * Width + x) * Channels + c]; }
  TVXPixelRows Rows(bool stable = true) {
    TVXSampleType sample = sizeof(T) == 1             ? TVXSampleType::U8
                           : std::is_same_v<T, float> ? TVXSampleType::F32
                                                      : TVXSampleType::U16;
    TVXPixelRows rows = TVXPixelRows::Memory(reinterpret_cast<uint8_t*>(Pixels.data()),
                                             int64_t(Width) * Channels * sizeof(T), Width, Height,
                                             Channels, sample);
    rows.Stable = stable;
    return rows;
  }
};

const TResampleFilter kAllFilters[] = {
    rfNone,     rfTriangle, rfHermite,    rfBell,     rfBSpline, rfLanczos3,           rfMitchell,
    rfNearest,  rfLinear,   rfFastLinear, rfBilinear, rfBicubic, rfWICNearestNeighbor, rfWICLinear,
    rfWICCubic, rfWICFant,  rfWICCubicHQ};

const TResampleFilter kKernelFilters[] = {rfTriangle, rfHermite, rfBell,   rfBSpline,   rfLanczos3,
                                          rfMitchell, rfNearest, rfLinear, rfWICCubicHQ};

TEST(ResampleKernels, KernelValuesAtKnownPoints) {
  struct Case {
    TResampleFilter filter;
    double t;
    double expected;
  };
  const Case cases[] = {
      {rfTriangle, 0, 1},        {rfTriangle, 0.5, 0.5},  {rfTriangle, 1, 0},
      {rfHermite, 0.5, 0.5},     {rfBell, 0, 0.75},       {rfBell, 1, 0.125},
      {rfBSpline, 0, 2.0 / 3},   {rfBSpline, 1, 1.0 / 6}, {rfLanczos3, 0, 1},
      {rfLanczos3, 1, 0},        {rfLanczos3, 3, 0},      {rfMitchell, 0, 16.0 / 18},
      {rfMitchell, 1, 1.0 / 18}, {rfNearest, 0.5, 1},     {rfNearest, -0.5, 0},
      {rfLinear, -0.25, 0.75},
  };
  for (const Case& c : cases) {
    TVXKernelFilter k = KernelOf(c.filter);
    ASSERT_NE(k.Weight, nullptr) << int(c.filter);
    EXPECT_NEAR(k.Weight(c.t), c.expected, 1e-9) << "filter " << int(c.filter) << " t " << c.t;
  }
  EXPECT_EQ(KernelOf(rfFastLinear).Weight, nullptr);
}

TEST(ResampleKernels, WeightsOfEveryOutputSumToOne) {
  const int sizes[][2] = {{100, 37}, {37, 100}, {10, 10}, {1, 5}, {5, 1}, {4000, 1000}, {3, 64}};
  for (TResampleFilter filter : kKernelFilters) {
    for (const auto& size : sizes) {
      TVXContributions c = KernelContributions(KernelOf(filter), size[0], size[1]);
      ASSERT_EQ(c.Count(), size[1]);
      for (int i = 0; i < c.Count(); ++i) {
        double floatSum = 0;
        int intSum = 0;
        for (int k = c.First[i]; k < c.First[i + 1]; ++k) {
          ASSERT_GE(c.Index[k], 0);
          ASSERT_LT(c.Index[k], size[0]);
          floatSum += c.FloatWeight[k];
          intSum += c.IntWeight[k];
        }
        EXPECT_NEAR(floatSum, 1.0, 1e-5)
            << int(filter) << " " << size[0] << "->" << size[1] << " at " << i;
        // The 1/256 integer weights are divided by their own sum; that sum
        // stays close to 256 unless the kernel is sampled very coarsely.
        EXPECT_EQ(c.IntSum[i], intSum == 0 ? 256 : intSum);
      }
    }
  }
  TVXContributions area = AreaContributions(10, 3);
  for (int i = 0; i < area.Count(); ++i) {
    double sum = 0;
    for (int k = area.First[i]; k < area.First[i + 1]; ++k) sum += area.FloatWeight[k];
    EXPECT_NEAR(sum, 1.0, 1e-6);
  }
}

TEST(ResampleKernels, IntegerWeightsFollowTheRoundedKernel) {
  // Enlarging 3 -> 5: scale 2, destination 1 sits at source 0.5; the
  // triangle gives 128 to columns 0 and 1.
  TVXContributions c = KernelContributions(KernelOf(rfTriangle), 3, 5);
  std::vector<std::pair<int, int>> taps;
  for (int k = c.First[1]; k < c.First[2]; ++k) taps.emplace_back(c.Index[k], c.IntWeight[k]);
  EXPECT_EQ(taps, (std::vector<std::pair<int, int>>{{0, 128}, {1, 128}}));
  // Outside the image the column mirrors: -j below 0.
  TVXContributions m = KernelContributions(KernelOf(rfBSpline), 8, 8);
  bool sawMirror = false;
  for (int k = m.First[0]; k < m.First[1]; ++k) sawMirror |= m.Index[k] == 1;
  EXPECT_TRUE(sawMirror);
}

template <typename T>
void ExpectConstantStaysConstant(T value, int channels) {
  const int sizes[][4] = {
      {40, 30, 13, 7}, {13, 7, 40, 30}, {20, 20, 20, 9}, {1, 1, 5, 4}, {9, 1, 3, 2}};
  for (TResampleFilter filter : kAllFilters) {
    for (const auto& s : sizes) {
      Image<T> src(s[0], s[1], channels, value);
      Image<T> dst(s[2], s[3], channels, T(0));
      Resample(src.Rows(), dst.Rows(), filter);
      for (size_t i = 0; i < dst.Pixels.size(); ++i) {
        if constexpr (std::is_same_v<T, float>) {
          ASSERT_NEAR(dst.Pixels[i], value, 1e-5) << "filter " << int(filter);
        } else {
          ASSERT_EQ(dst.Pixels[i], value) << "filter " << int(filter) << " " << s[0] << "x" << s[1]
                                          << " -> " << s[2] << "x" << s[3] << " at " << i;
        }
      }
    }
  }
}

TEST(Resample, EveryFilterKeepsAConstantImageConstant) {
  ExpectConstantStaysConstant<uint8_t>(200, 3);
  ExpectConstantStaysConstant<uint8_t>(255, 1);
  ExpectConstantStaysConstant<uint8_t>(77, 4);
  ExpectConstantStaysConstant<uint16_t>(40000, 3);
  ExpectConstantStaysConstant<float>(0.3f, 1);
}

TEST(Resample, FastLinearDoublesARamp) {
  // ex = 2, gx = rnd(0.5) = 0 (halves to even): start[i] = i div 2 with
  // fraction 0 or 0.5; the last column holds.
  Image<uint8_t> src(4, 1, 1);
  const uint8_t ramp[] = {0, 100, 200, 250};
  std::memcpy(src.Pixels.data(), ramp, 4);
  Image<uint8_t> dst(8, 1, 1);
  FastLinear(src.Rows(), dst.Rows());
  EXPECT_EQ(dst.Pixels, (std::vector<uint8_t>{0, 50, 100, 150, 200, 225, 250, 250}));
}

TEST(Resample, FastLinearShrinkAveragesBlocksAndTheLastColumnIsSingle) {
  // 9 -> 3: ex = 1/3; column 0 averages 0..2, column 1 3..5, the last one
  // samples only column 6 (min(i + 1, dw - 1) = i there).
  Image<uint8_t> src(9, 1, 1);
  for (int x = 0; x < 9; ++x) src.At(x, 0) = uint8_t(x * 10 + 1);
  Image<uint8_t> dst(3, 1, 1);
  FastLinear(src.Rows(), dst.Rows());
  EXPECT_EQ(dst.Pixels, (std::vector<uint8_t>{11, 41, 61}));
  // Integer averages truncate: (1 + 2) div 2 = 1.
  Image<uint8_t> pair(4, 1, 1);
  pair.Pixels = {1, 2, 7, 9};
  Image<uint8_t> half(2, 1, 1);
  FastLinear(pair.Rows(), half.Rows());
  EXPECT_EQ(half.Pixels[0], 1);
  EXPECT_EQ(half.Pixels[1], 7);
}

// The shrinking fast linear resampler from its formulas: column tables,
// integer averages along each source row, then integer averages of those
// along the destination's rows.
std::vector<int> FastLinearShrinkReference(const Image<uint8_t>& src, int dw, int dh) {
  const int sw = src.Width, sh = src.Height, ch = src.Channels;
  const double ex = double(dw) / sw, ey = double(dh) / sh;
  std::vector<int> start(dw), end(dw);
  for (int i = 0; i < dw; ++i) {
    start[i] = std::min(int(i / ex), sw - 1);
    end[i] = std::max(start[i], int(std::min(i + 1, dw - 1) / ex + 1e-10) - 1);
  }
  std::vector<int> inter(size_t(sh) * dw * ch);
  for (int r = 0; r < sh; ++r)
    for (int i = 0; i < dw; ++i)
      for (int c = 0; c < ch; ++c) {
        int sum = 0;
        for (int j = start[i]; j <= end[i]; ++j) sum += src.Pixels[(size_t(r) * sw + j) * ch + c];
        inter[(size_t(r) * dw + i) * ch + c] = sum / (end[i] - start[i] + 1);
      }
  std::vector<int> out(size_t(dh) * dw * ch);
  for (int w = 0; w < dh; ++w) {
    const int r0 = int(w / ey), r1 = std::max(r0, int(std::min(w + 1, dh - 1) / ey) - 1);
    for (int i = 0; i < dw * ch; ++i) {
      int sum = 0;
      for (int r = r0; r <= r1; ++r) sum += inter[size_t(r) * dw * ch + i];
      out[size_t(w) * dw * ch + i] = sum / (r1 - r0 + 1);
    }
  }
  return out;
}

TEST(Resample, FastLinearShrinkAveragesTheRowAverages) {
  // 4 x 4 -> 2 x 2. Block (1, 2 / 2, 3): the row averages 3 div 2 = 1 and
  // 5 div 2 = 2 average to 1 (the whole block's 8 div 4 would be 2). The
  // last column and row sample a single source column and row.
  Image<uint8_t> src(4, 4, 1);
  src.Pixels = {1, 2, 9, 9, 2, 3, 9, 9, 5, 5, 7, 8, 5, 5, 0, 0};
  Image<uint8_t> dst(2, 2, 1);
  FastLinear(src.Rows(), dst.Rows());
  EXPECT_EQ(dst.Pixels, (std::vector<uint8_t>{1, 9, 5, 7}));
  Image<uint16_t> wide(4, 4, 1);
  wide.Pixels = {100, 200, 0, 0, 300, 401, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Image<uint16_t> wideOut(2, 2, 1);
  FastLinear(wide.Rows(), wideOut.Rows());
  EXPECT_EQ(wideOut.Pixels[0], ((100 + 200) / 2 + (300 + 401) / 2) / 2);

  // Larger scenes in three channels against the formulas, whole and clipped.
  // Blocks of 6 and 7 pixels (a photograph to a thumbnail), blocks of 256
  // and 325 pixel pairs, and white scenes where every sum is at its largest.
  struct Case {
    int sw, sh, dw, dh;
    bool white = false;
  } cases[] = {{2000, 15, 877, 7}, {37, 29, 16, 5},       {100, 100, 99, 98},
               {9, 300, 4, 131},   {640, 12, 99, 4},      {1024, 2, 2, 1, true},
               {1300, 3, 2, 1},    {1300, 3, 2, 1, true}, {641, 5, 98, 2, true}};
  for (const Case& c : cases) {
    Image<uint8_t> scene(c.sw, c.sh, 3);
    for (size_t i = 0; i < scene.Pixels.size(); ++i)
      scene.Pixels[i] = c.white ? 255 : uint8_t((i * 2654435761u) >> 13);
    const std::vector<int> want = FastLinearShrinkReference(scene, c.dw, c.dh);
    Image<uint8_t> out(c.dw, c.dh, 3);
    FastLinear(scene.Rows(), out.Rows());
    ASSERT_EQ(std::vector<int>(out.Pixels.begin(), out.Pixels.end()), want)
        << c.sw << " -> " << c.dw;
    Image<uint8_t> part(c.dw, c.dh, 3, 1);
    const TRect clip{c.dw / 3, c.dh / 2, c.dw - 1, c.dh};
    FastLinear(scene.Rows(), part.Rows(), &clip);
    for (int y = 0; y < c.dh; ++y)
      for (int x = 0; x < c.dw; ++x)
        for (int k = 0; k < 3; ++k) {
          const bool inside = x >= clip.Left && x < clip.Right && y >= clip.Top && y < clip.Bottom;
          ASSERT_EQ(part.At(x, y, k), inside ? want[(size_t(y) * c.dw + x) * 3 + k] : 1)
              << x << "," << y;
        }
  }
}

TEST(Resample, FastLinearVerticalEnlargeHoldsTheTopRow) {
  // ey = 4, gy = rnd(1.5) = 2: rows above the first source row hold it
  // rather than extrapolating away from the second.
  Image<uint8_t> src(1, 2, 1);
  src.Pixels = {100, 200};
  Image<uint8_t> dst(1, 8, 1);
  FastLinear(src.Rows(), dst.Rows());
  EXPECT_EQ(dst.Pixels[0], 100);
  EXPECT_EQ(dst.Pixels[1], 100);
  EXPECT_EQ(dst.Pixels[2], 100);
  EXPECT_EQ(dst.Pixels[3], 125);
  EXPECT_EQ(dst.Pixels[7], 200);
}

TEST(Resample, BilinearAndBicubicOfARamp) {
  Image<uint8_t> src(4, 1, 1);
  src.Pixels = {0, 64, 128, 192};
  Image<uint8_t> lin(8, 1, 1);
  Bilinear(src.Rows(), lin.Rows());
  // Centres at -0.25, 0.25, 0.75, ... clamped at the left edge.
  EXPECT_EQ(lin.Pixels, (std::vector<uint8_t>{0, 16, 48, 80, 112, 144, 176, 192}));
  Image<uint8_t> cub(8, 1, 1);
  Bicubic(src.Rows(), cub.Rows());
  // A linear ramp is reproduced by the interpolating cubic away from edges.
  EXPECT_EQ(cub.Pixels[3], 80);
  EXPECT_EQ(cub.Pixels[4], 112);
  // Shrinking by two averages the pair around each centre.
  Image<uint8_t> down(2, 1, 1);
  Bilinear(src.Rows(), down.Rows());
  EXPECT_EQ(down.Pixels, (std::vector<uint8_t>{32, 160}));
}

TEST(Resample, KernelTriangleEnlargesARampLinearly) {
  Image<uint8_t> src(3, 1, 1);
  src.Pixels = {0, 100, 200};
  Image<uint8_t> dst(5, 1, 1);
  Kernel(src.Rows(), dst.Rows(), rfTriangle);
  EXPECT_EQ(dst.Pixels, (std::vector<uint8_t>{0, 50, 100, 150, 200}));
  Image<uint16_t> wide(3, 1, 1);
  wide.Pixels = {0, 10000, 20000};
  Image<uint16_t> wideOut(5, 1, 1);
  Kernel(wide.Rows(), wideOut.Rows(), rfTriangle);
  EXPECT_EQ(wideOut.Pixels, (std::vector<uint16_t>{0, 5000, 10000, 15000, 20000}));
}

TEST(Resample, StretchTakesTruncatedPositions) {
  Image<uint8_t> src(3, 1, 1);
  src.Pixels = {10, 20, 30};
  Image<uint8_t> dst(7, 1, 1);
  Stretch(src.Rows(), dst.Rows());
  // trunc(x * 3 / 7)
  EXPECT_EQ(dst.Pixels, (std::vector<uint8_t>{10, 10, 10, 20, 20, 30, 30}));
}

TEST(Resample, StretchOfOneBitRows) {
  std::vector<uint8_t> src = {0b10100000};
  std::vector<uint8_t> dst(2, 0);
  TVXPixelRows s = TVXPixelRows::Memory(src.data(), 1, 3, 1, 1, TVXSampleType::Bit1);
  TVXPixelRows d = TVXPixelRows::Memory(dst.data(), 2, 9, 1, 1, TVXSampleType::Bit1);
  Stretch(s, d);
  // columns map to 0,0,0,1,1,1,2,2,2
  EXPECT_EQ(dst[0], 0b11100011);
  EXPECT_EQ(dst[1], 0b10000000);
}

TEST(Resample, ProjectionsKeepThinLines) {
  // A one-pixel dark vertical line in a white 8 x 8 image survives a
  // shrink to 2 x 2 with rfProjectBW; a light line in black with WB.
  for (bool dark : {true, false}) {
    Image<uint8_t> src(8, 8, 3, dark ? 255 : 0);
    for (int y = 0; y < 8; ++y)
      for (int c = 0; c < 3; ++c) src.At(5, y, c) = dark ? 0 : 255;
    std::vector<uint8_t> bits(2, 0x55);
    TVXPixelRows d = TVXPixelRows::Memory(bits.data(), 1, 2, 2, 1, TVXSampleType::Bit1);
    Project(src.Rows(), d, dark);
    // Column 1 covers source columns 4..7, so it holds the line; column 0
    // (0..4) does not.
    uint8_t expected = dark ? 0b10111111 : 0b01000000;
    EXPECT_EQ(bits[0], expected) << dark;
    EXPECT_EQ(bits[1], expected) << dark;
  }
}

TEST(Resample, ClipComputesOnlyItsRectangle) {
  for (TResampleFilter filter : {rfFastLinear, rfBilinear, rfLanczos3, rfNone}) {
    Image<uint8_t> src(20, 20, 3, 90);
    Image<uint8_t> dst(10, 10, 3, 7);
    TRect clip{2, 3, 6, 8};
    Resample(src.Rows(), dst.Rows(), filter, &clip);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        bool inside = x >= 2 && x < 6 && y >= 3 && y < 8;
        ASSERT_EQ(dst.At(x, y, 1), inside ? 90 : 7) << int(filter) << " at " << x << "," << y;
      }
  }
}

TEST(Resample, ThreadedAndSingleThreadedResultsAgree) {
  // Large enough for the work to be split over worker threads.
  Image<uint8_t> src(1500, 1200, 3);
  for (size_t i = 0; i < src.Pixels.size(); ++i) src.Pixels[i] = uint8_t((i * 2654435761u) >> 24);
  for (TResampleFilter filter : {rfFastLinear, rfBilinear, rfLanczos3, rfMitchell, rfWICFant}) {
    Image<uint8_t> a(700, 500, 3), b(700, 500, 3);
    Resample(src.Rows(true), a.Rows(true), filter);
    Resample(src.Rows(false), b.Rows(false), filter);
    EXPECT_EQ(a.Pixels, b.Pixels) << int(filter);
  }
}

TEST(Resample, ColourPixelsGiveWhatEachChannelGivesAlone) {
  // The colour paths load whole pixels at a time; each channel resampled as
  // a gray image of its own must give the same bytes.
  const int sizes[][4] = {{97, 61, 23, 17}, {23, 17, 97, 61}, {64, 64, 63, 65}, {300, 8, 75, 2}};
  for (TResampleFilter filter :
       {rfLanczos3, rfMitchell, rfTriangle, rfWICFant, rfBilinear, rfBicubic}) {
    for (const auto& size : sizes) {
      Image<uint8_t> src(size[0], size[1], 3);
      for (size_t i = 0; i < src.Pixels.size(); ++i)
        src.Pixels[i] = uint8_t((i * 2654435761u) >> 24);
      Image<uint8_t> colour(size[2], size[3], 3);
      Resample(src.Rows(), colour.Rows(), filter);
      for (int c = 0; c < 3; ++c) {
        Image<uint8_t> plane(size[0], size[1], 1), out(size[2], size[3], 1);
        for (int y = 0; y < size[1]; ++y)
          for (int x = 0; x < size[0]; ++x) plane.At(x, y) = src.At(x, y, c);
        Resample(plane.Rows(), out.Rows(), filter);
        for (int y = 0; y < size[3]; ++y)
          for (int x = 0; x < size[2]; ++x)
            ASSERT_EQ(colour.At(x, y, c), out.At(x, y))
                << "filter " << int(filter) << " size " << size[0] << " at " << x << "," << y
                << " channel " << c;
      }
    }
  }
}

// The kernel resampler as plainly defined: every tap of the contributor lists
// (zero weights included), sum div weight sum, clamped, into an 8-bit work
// image, then the same down the columns. The vector paths must give the same
// bytes.
Image<uint8_t> PlainKernel(Image<uint8_t>& src, int width, int height, TResampleFilter filter) {
  TVXKernelFilter kernel = KernelOf(filter);
  TVXContributions cols = KernelContributions(kernel, src.Width, width);
  TVXContributions rows = KernelContributions(kernel, src.Height, height);
  auto divide = [](int64_t n, int32_t d) { return uint8_t(std::clamp<int64_t>(n / d, 0, 255)); };
  Image<uint8_t> work(width, src.Height, src.Channels), out(width, height, src.Channels);
  for (int y = 0; y < src.Height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < src.Channels; ++c) {
        int64_t n = 0;
        for (int k = cols.First[x]; k < cols.First[x + 1]; ++k)
          n += int64_t(cols.IntWeight[k]) * src.At(cols.Index[k], y, c);
        work.At(x, y, c) = divide(n, cols.IntSum[x]);
      }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < src.Channels; ++c) {
        int64_t n = 0;
        for (int k = rows.First[y]; k < rows.First[y + 1]; ++k)
          n += int64_t(rows.IntWeight[k]) * work.At(x, rows.Index[k], c);
        out.At(x, y, c) = divide(n, rows.IntSum[y]);
      }
  return out;
}

// Bilinear interpolation as plainly defined: centres (i + 0.5) * s / d - 0.5,
// 11-bit weights of the two neighbours (indices clamped), the product of the
// two weights summed exactly and rounded once.
Image<uint8_t> PlainBilinear(Image<uint8_t>& src, int width, int height) {
  struct Tap {
    int Index[2];
    int Weight[2];
  };
  auto taps = [](int from, int to) {
    std::vector<Tap> t(to);
    for (int i = 0; i < to; ++i) {
      double ratio = double(from) / to;
      double pos = (i + 0.5) * ratio - 0.5, base = std::floor(pos), f = pos - base;
      int w1 = int(std::nearbyint(f * 2048)), w0 = int(std::nearbyint((1 - f) * 2048));
      // The larger weight absorbs the rounding so the two sum to 2048.
      if (1 - f >= f)
        w0 = 2048 - w1;
      else
        w1 = 2048 - w0;
      t[i] = Tap{{std::clamp(int(base), 0, from - 1), std::clamp(int(base) + 1, 0, from - 1)},
                 {w0, w1}};
    }
    return t;
  };
  std::vector<Tap> cols = taps(src.Width, width), rows = taps(src.Height, height);
  Image<uint8_t> out(width, height, src.Channels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < src.Channels; ++c) {
        int64_t n = 1 << 21;
        for (int a = 0; a < 2; ++a)
          for (int b = 0; b < 2; ++b)
            n += int64_t(rows[y].Weight[a]) * cols[x].Weight[b] *
                 src.At(cols[x].Index[b], rows[y].Index[a], c);
        out.At(x, y, c) = uint8_t(std::clamp<int64_t>(n >> 22, 0, 255));
      }
  return out;
}

TEST(Resample, EightBitPathsEqualThePlainDefinition) {
  // Shrinks by 4 (Lanczos3 widens to 24 taps), odd factors, enlargements and
  // sizes whose last columns reach the row end, in gray, colour and 4 bytes.
  const int sizes[][4] = {{200, 120, 50, 30}, {97, 61, 23, 17},  {23, 17, 97, 61}, {64, 9, 63, 40},
                          {401, 7, 100, 3},   {30, 300, 29, 71}, {5, 5, 3, 3}};
  const TResampleFilter filters[] = {rfLanczos3, rfMitchell, rfTriangle, rfBSpline, rfBilinear};
  for (int channels : {1, 3, 4}) {
    for (const auto& size : sizes) {
      Image<uint8_t> src(size[0], size[1], channels);
      for (size_t i = 0; i < src.Pixels.size(); ++i)
        src.Pixels[i] = uint8_t((i * 2654435761u) >> 24);
      // A few hard edges for the overshoot of the negative lobes.
      for (int y = 0; y < size[1]; ++y)
        for (int x = size[0] / 3; x < size[0] / 2; ++x)
          for (int c = 0; c < channels; ++c) src.At(x, y, c) = (y / 4) % 2 ? 255 : 0;
      for (TResampleFilter filter : filters) {
        Image<uint8_t> expected = filter == rfBilinear ? PlainBilinear(src, size[2], size[3])
                                                       : PlainKernel(src, size[2], size[3], filter);
        for (bool stable : {true, false}) {
          Image<uint8_t> dst(size[2], size[3], channels);
          Resample(src.Rows(stable), dst.Rows(stable), filter);
          for (size_t i = 0; i < dst.Pixels.size(); ++i)
            ASSERT_EQ(int(dst.Pixels[i]), int(expected.Pixels[i]))
                << "filter " << int(filter) << " " << size[0] << "x" << size[1] << " -> " << size[2]
                << "x" << size[3] << " channels " << channels << " at " << i
                << (stable ? "" : " (row by row)");
        }
      }
    }
  }
}

TEST(Resample, RepeatedCallsWithTheSameSizesGiveTheSameResult) {
  // The contributor lists are kept between calls: a second call, a call with
  // other sizes in between and a call with another filter must not mix them.
  Image<uint8_t> src(90, 70, 3);
  for (size_t i = 0; i < src.Pixels.size(); ++i) src.Pixels[i] = uint8_t((i * 40503u) >> 7);
  Image<uint8_t> first(30, 20, 3), other(31, 21, 3), mitchell(30, 20, 3), again(30, 20, 3);
  Kernel(src.Rows(), first.Rows(), rfLanczos3);
  Kernel(src.Rows(), other.Rows(), rfLanczos3);
  Kernel(src.Rows(), mitchell.Rows(), rfMitchell);
  Kernel(src.Rows(), again.Rows(), rfLanczos3);
  EXPECT_EQ(first.Pixels, again.Pixels);
  EXPECT_NE(first.Pixels, mitchell.Pixels);
  EXPECT_EQ(first.Pixels, PlainKernel(src, 30, 20, rfLanczos3).Pixels);
}

TEST(Resample, LanczosOvershootIsClampedNotWrapped) {
  // The negative lobes overshoot on both sides of a step; the overshoot must
  // saturate at 0 and 255 rather than wrap around to the other end.
  Image<uint8_t> src(64, 1, 1);
  for (int x = 32; x < 64; ++x) src.At(x, 0) = 255;
  Image<uint8_t> dst(16, 1, 1);
  Kernel(src.Rows(), dst.Rows(), rfLanczos3);
  for (int x = 0; x < 7; ++x) EXPECT_LE(dst.Pixels[x], 10) << x;
  for (int x = 9; x < 16; ++x) EXPECT_GE(dst.Pixels[x], 245) << x;
}

TEST(ParallelRows, EveryRowOnceThroughThePoolNestedAndFromTwoThreads) {
  // Each call covers [0, count) exactly once, whether the kept workers serve
  // it, a call from inside a part finds them busy, or two threads call at
  // the same time.
  auto cover = [](int32_t count, int parts) {
    std::vector<std::atomic<int>> hits(static_cast<size_t>(count));
    ParallelRows(count, parts, [&](int32_t first, int32_t last) {
      for (int32_t r = first; r < last; ++r) hits[size_t(r)]++;
    });
    for (const auto& h : hits)
      if (h != 1) return false;
    return true;
  };
  for (int round = 0; round < 3; ++round) EXPECT_TRUE(cover(1000, 4));
  EXPECT_TRUE(cover(3, 8));
  std::atomic<bool> nestedOk{true};
  ParallelRows(4, 2, [&](int32_t, int32_t) { nestedOk = nestedOk && cover(100, 2); });
  EXPECT_TRUE(nestedOk);
  std::atomic<bool> otherOk{false};
  std::thread other([&] { otherOk = cover(5000, 2); });
  EXPECT_TRUE(cover(5000, 2));
  other.join();
  EXPECT_TRUE(otherOk);
}

TEST(ParallelRows, AnExceptionInAPartReachesTheCaller) {
  for (int round = 0; round < 2; ++round) {
    std::atomic<int> finished{0};
    EXPECT_THROW(ParallelRows(100, 2,
                              [&](int32_t first, int32_t) {
                                if (first > 0) throw std::runtime_error("part failed");
                                finished++;
                              }),
                 std::runtime_error);
    EXPECT_EQ(finished, 1);
  }
  // The pool still serves the next call.
  std::atomic<int> rows{0};
  ParallelRows(100, 2, [&](int32_t first, int32_t last) { rows += last - first; });
  EXPECT_EQ(rows, 100);
}

TEST(Resample, MismatchedSamplesAreRefused) {
  Image<uint8_t> src(4, 4, 3);
  Image<uint8_t> dst(2, 2, 1);
  EXPECT_THROW(Kernel(src.Rows(), dst.Rows(), rfLanczos3), std::invalid_argument);
  EXPECT_THROW(FastLinear(src.Rows(), dst.Rows()), std::invalid_argument);
}

}   // namespace
