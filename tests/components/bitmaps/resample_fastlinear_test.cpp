// The fast linear resampler's masked and 16-bit sums against its plain loops:
// the same pixels for every 8-bit channel count, for odd widths, one-pixel
// sides, shrinks from barely smaller to forty times, blocks at and beyond 32
// bytes (the masked sums' limit) and 257 rows (the 16-bit sums' limit), the
// blocks at the end of a row, and clipped destinations.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "resample_fastlinear.h"

namespace {

using namespace vxresample;

struct Image {
  int Width, Height, Channels;
  std::vector<uint8_t> Pixels;
  Image(int w, int h, int c, uint8_t fill = 0)
      : Width(w), Height(h), Channels(c), Pixels(size_t(w) * h * c, fill) {}
  TVXPixelRows Rows(bool stable = true) {
    TVXPixelRows rows = TVXPixelRows::Memory(Pixels.data(), int64_t(Width) * Channels, Width,
                                             Height, Channels, TVXSampleType::U8);
    rows.Stable = stable;
    return rows;
  }
};

// Noise, or white where every block sum is as large as it gets.
Image Scene(int w, int h, int channels, bool white) {
  Image image(w, h, channels);
  for (size_t i = 0; i < image.Pixels.size(); ++i)
    image.Pixels[i] = white ? 255 : uint8_t((i * 2654435761u) >> 11);
  return image;
}

TEST(FastLinearRows, FastSumsGiveThePlainLoopsPixels) {
  struct Case {
    int sw, sh, dw, dh;
    bool white = false;
  };
  const Case cases[] = {{640, 480, 99, 74},                         // a photograph to a thumbnail
                        {101, 101, 100, 100},   {303, 7, 300, 7},   // barely smaller (x 1.01)
                        {400, 400, 10, 10},     {801, 83, 20, 2},   // x 40
                        {401, 3, 40, 3},        {97, 61, 13, 9},    // odd widths, uneven blocks
                        {1, 1, 1, 1},           {1, 50, 1, 7},      // one-pixel sides
                        {50, 1, 7, 1},          {50, 9, 1, 1},          {9, 50, 1, 3},
                        {31, 5, 29, 40},        // shrinking across, enlarging down
                        {515, 3, 2, 1, true},   // blocks of 257 and 258
                        {516, 600, 2, 2, true}, {258, 258, 1, 1, true}, {700, 2, 5, 1, true},
                        {1300, 9, 3, 2}};
  for (const int channels : {1, 2, 3, 4}) {
    for (const Case& c : cases) {
      Image src = Scene(c.sw, c.sh, channels, c.white);
      Image plain(c.dw, c.dh, channels), fast(c.dw, c.dh, channels);
      FastLinearRows(src.Rows(), plain.Rows(), nullptr, TVXFastLinearRows::Plain);
      FastLinearRows(src.Rows(), fast.Rows(), nullptr, TVXFastLinearRows::Fastest);
      ASSERT_EQ(fast.Pixels, plain.Pixels)
          << channels << " channels, " << c.sw << " x " << c.sh << " -> " << c.dw << " x " << c.dh;

      // Clipped: a middle part, and rows that are not stable (one part).
      const TRect clip{c.dw / 3, c.dh / 2, c.dw - c.dw / 4, c.dh};
      Image plainPart(c.dw, c.dh, channels, 7), fastPart(c.dw, c.dh, channels, 7);
      FastLinearRows(src.Rows(false), plainPart.Rows(false), &clip, TVXFastLinearRows::Plain);
      FastLinearRows(src.Rows(false), fastPart.Rows(false), &clip, TVXFastLinearRows::Fastest);
      ASSERT_EQ(fastPart.Pixels, plainPart.Pixels)
          << channels << " channels, clipped, " << c.sw << " -> " << c.dw;
    }
  }
}

TEST(FastLinearRows, WhiteStaysWhiteAtEveryBlockSize) {
  // Sums of 255 at the 16-bit limit of the row sums and past it: a wrapped
  // sum would show as a dark pixel.
  for (const int sh : {256, 257, 258, 259, 514, 515, 1000}) {
    Image src = Scene(40, sh, 3, true);
    Image out(4, 2, 3);
    FastLinearRows(src.Rows(), out.Rows(), nullptr, TVXFastLinearRows::Fastest);
    for (uint8_t v : out.Pixels) ASSERT_EQ(v, 255) << sh;
  }
}

}   // namespace
