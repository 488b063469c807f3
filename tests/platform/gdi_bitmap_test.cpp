// The platform's device-independent bitmap.
#include <gtest/gtest.h>

#include "gdi_bitmap.h"

namespace {

using platform::GdiBitmap;
using platform::GdiColor;

// A row takes width times bits, rounded up to whole bytes and then to a multiple of 4. For
// example, 33 pixels at 1 bit are 33 bits, or 5 bytes, padded to 8; 3 pixels at 32 bits are 12.
// Row 2, the bottom row, starts at Bits(), and row 0 starts two row lengths further on.
TEST(GdiBitmap, RowsAreBottomUpAndFourByteAligned) {
  struct Case {
    int width, bits;
    int64_t rowLength;
  } cases[] = {{1, 24, 4}, {3, 1, 4}, {33, 1, 8}, {5, 8, 8}, {3, 32, 12}};
  for (const Case& c : cases) {
    GdiBitmap b;
    ASSERT_TRUE(b.Reset(c.width, 3, c.bits));
    EXPECT_EQ(b.RowLength(), c.rowLength) << c.width << " x " << c.bits;
    EXPECT_EQ(b.Row(2), b.Bits());
    EXPECT_EQ(b.Row(0), b.Bits() + 2 * c.rowLength);
  }
  GdiBitmap bad;
  EXPECT_FALSE(bad.Reset(4, 4, 16));
  EXPECT_FALSE(bad.Reset(-1, 4, 24));
  EXPECT_FALSE(bad.SetSize(INT32_MAX, INT32_MAX));
}

// Shrinking to 3 x 2 and growing to 6 x 5 keeps the pixel at (2, 1), and the area the growth adds
// reads 0.
TEST(GdiBitmap, SetSizeKeepsTopLeft) {
  GdiBitmap b;
  ASSERT_TRUE(b.Reset(4, 4, 8));
  b.Row(1)[2] = 7;
  b.Row(3)[3] = 9;
  ASSERT_TRUE(b.SetSize(3, 2));
  EXPECT_EQ(b.Row(1)[2], 7);
  ASSERT_TRUE(b.SetSize(6, 5));
  EXPECT_EQ(b.Row(1)[2], 7);
  EXPECT_EQ(b.Row(4)[5], 0);
}

// At 1 bit, pixel 8 is the high bit of byte 1. Widening to 8 bits keeps the 2-entry table, so the
// pixel becomes index 1, then 255 in all channels at 24 bits. Narrowing back to 8 bits builds a
// gray ramp, so white is index 255. Depth 4 is refused.
TEST(GdiBitmap, DepthChangesConvertPixels) {
  GdiBitmap b;
  ASSERT_TRUE(b.Reset(9, 1, 1));
  EXPECT_EQ(b.ColorTable().size(), 2u);
  b.Row(0)[1] = 0x80;   // pixel 8 white
  ASSERT_TRUE(b.SetBitsPerPixel(8));
  EXPECT_EQ(b.Row(0)[8], 1);   // widening keeps the 2-entry table
  ASSERT_TRUE(b.SetBitsPerPixel(24));
  EXPECT_EQ(b.Row(0)[8 * 3], 255);
  EXPECT_EQ(b.Row(0)[7 * 3], 0);
  ASSERT_TRUE(b.SetBitsPerPixel(32));
  EXPECT_EQ(b.Row(0)[8 * 4 + 2], 255);
  ASSERT_TRUE(b.SetBitsPerPixel(8));
  EXPECT_TRUE(b.IsGrayRampTable());
  EXPECT_EQ(b.Row(0)[8], 255);
  ASSERT_TRUE(b.SetBitsPerPixel(1));
  EXPECT_EQ(b.Row(0)[1] & 0x80, 0x80);
  EXPECT_EQ(b.Row(0)[0], 0);
  EXPECT_FALSE(b.SetBitsPerPixel(4));
}

// A table of one repeated colour is not a gray ramp. CopyFrom carries over both pixels and table,
// and a 24-bit bitmap ignores any table it is given.
TEST(GdiBitmap, ColorTableAndCopy) {
  GdiBitmap b;
  ASSERT_TRUE(b.Reset(2, 2, 8));
  std::vector<GdiColor> table(256, GdiColor{1, 2, 3, 0});
  b.SetColorTable(table);
  EXPECT_FALSE(b.IsGrayRampTable());
  b.Row(0)[1] = 42;
  GdiBitmap copy;
  ASSERT_TRUE(copy.CopyFrom(b));
  EXPECT_EQ(copy.Row(0)[1], 42);
  EXPECT_EQ(copy.ColorTable()[5], (GdiColor{1, 2, 3, 0}));
  GdiBitmap rgb;
  ASSERT_TRUE(rgb.Reset(2, 2, 24));
  rgb.SetColorTable(table);   // no table at 24 bits
  EXPECT_TRUE(rgb.ColorTable().empty());
}

}   // namespace
