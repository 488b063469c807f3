// Per-format tables and row lengths.
#include <gtest/gtest.h>

#include "bitmaps_support.h"
#include "bsvxdefs.h"
#include "vxxBitmaps.h"

namespace {

TEST(PixelFormatTables, BitsAndSamples) {
  // Both arrays are indexed by the format value. Any value ORed with 0x80 must give the same
  // answer, because the format is masked to 7 bits.
  const int bits[] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
  const int samples[] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};
  for (int f = 0; f < vxPixelFormatCount; ++f) {
    EXPECT_EQ(VXBitsPerPixel(f), bits[f]) << f;
    EXPECT_EQ(VXSamplesPerPixel(f), samples[f]) << f;
    EXPECT_EQ(VXBitsPerPixel(f | 0x80), bits[f]) << "masked to 7 bits";
  }
  // 11 is past the last format, and 127 is the largest 7-bit value; both give 0.
  EXPECT_EQ(VXBitsPerPixel(11), 0);
  EXPECT_EQ(VXSamplesPerPixel(127), 0);
}

// Row length of a 3-pixel row for each format at row alignments of 8, 16, 32
// and 64 bits.
TEST(RowLength, EveryFormatAndAlignment) {
  struct Row {
    TVXPixelFormat format;
    int64_t align8, align16, align32, align64;
  } table[] = {
      {vxNull, 0, 0, 0, 0},      {vx1g, 1, 2, 4, 8},        {vx8p, 3, 4, 4, 8},
      {vx8g, 3, 4, 4, 8},        {vx16g, 6, 6, 8, 8},       {vx24RGB, 9, 10, 12, 16},
      {vx32f, 12, 12, 12, 16},   {vxCMYK, 12, 12, 12, 16},  {vxRGB48, 18, 18, 20, 24},
      {vxCIELab, 9, 10, 12, 16}, {vx32RGB, 12, 12, 12, 16},
  };
  // Each entry is 3 * bits rounded up to the alignment, then divided by 8. For vx24RGB that is 72
  // bits, giving 80, 96 and 128 bits, or 10, 12 and 16 bytes; at 8-bit alignment it is 9 bytes.
  for (const Row& r : table) {
    const int bits = VXBitsPerPixel(r.format);
    EXPECT_EQ(VXRowLen(3, bits, 8), r.align8) << int(r.format);
    EXPECT_EQ(VXRowLen(3, bits, 16), r.align16) << int(r.format);
    EXPECT_EQ(VXRowLen(3, bits, 32), r.align32) << int(r.format);
    EXPECT_EQ(VXRowLen(3, bits, 64), r.align64) << int(r.format);
  }
}

TEST(RowLength, KnownImages) {
  struct Case {
    int width;
    TVXPixelFormat format;
    int64_t rowLen;
  } cases[] = {{1, vx24RGB, 4}, {3, vx1g, 4}, {33, vx1g, 8}, {32, vx1g, 4}, {5, vxRGB48, 32}};
  ScopedBitmapSettings settings;
  for (const Case& c : cases) {
    TVXBitmap bitmap(c.width, 1, c.format);
    EXPECT_EQ(bitmap.RowLen(), c.rowLen) << c.width << " px, format " << int(c.format);
  }
}

TEST(RowLength, OutOfRangeIsRefusedNotWrapped) {
  // 2^31 - 1 pixels of 48 bits pass 32 bits of bit count.
  EXPECT_EQ(VXRowLen(INT32_MAX, 48, 32), ((int64_t(INT32_MAX) * 48 + 31) >> 5) * 4);
  // A negative width, a zero alignment and an alignment of 4 all return -1 rather than a length.
  EXPECT_EQ(VXRowLen(-1, 8, 32), -1);
  EXPECT_EQ(VXRowLen(10, 8, 0), -1);
  EXPECT_EQ(VXRowLen(10, 8, 4), -1);
}

TEST(Colours, PackedAndWindowColours) {
  // The low byte of the packed value goes to the first TRGB field, and clRed sets the last field
  // to 255.
  EXPECT_EQ(PackedToTRGB(0x112233), (TRGB{0x33, 0x22, 0x11}));
  EXPECT_EQ(TRGBToPacked(TRGB{0x33, 0x22, 0x11}), 0x112233u);
  EXPECT_EQ(TColorToTRGB(clRed), (TRGB{0, 0, 255}));
  EXPECT_EQ(TRGBToTColor(TRGB{0, 0, 255}), clRed);
}

TEST(Colours, GrayUsesTheSettingsWeights) {
  EXPECT_EQ(VXGrayOf(TRGB{255, 255, 255}), 255);
  // The weights sum to 100, so white stays 255. The result is truncated: 21 * 255 / 100 = 53.55
  // becomes 53.
  EXPECT_EQ(VXGrayOf(TRGB{0, 0, 255}), 53);   // red: 21 * 255 / 100
  EXPECT_EQ(VXGrayOf(TRGB{255, 0, 0}), 20);   // blue: 8 * 255 / 100
}

}   // namespace
