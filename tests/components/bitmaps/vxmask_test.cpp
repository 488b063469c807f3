// The selection mask.
#include <gtest/gtest.h>

#include "gdi_bitmap.h"
#include "vxmask.h"

namespace {

// Bounds start empty and each set pixel widens X1..X2 and Y1..Y2 to include it, even at the low
// value 3. Points outside 0..19 across are dropped without moving the bounds, and reading outside
// gives 0.
TEST(Mask, SetPixelExtendsBounds) {
  TVXMask mask;
  ASSERT_TRUE(mask.AllocateMask(20, 10, true, 8));
  EXPECT_TRUE(mask.IsEmpty());
  EXPECT_FALSE(mask.HasData());   // rows come on first use
  mask.SetMaskPixel(5, 7, 255);
  EXPECT_EQ(mask.X1(), 5);
  EXPECT_EQ(mask.X2(), 5);
  EXPECT_EQ(mask.Y1(), 7);
  EXPECT_EQ(mask.Y2(), 7);
  EXPECT_TRUE(mask.IsSelected(5, 7));
  EXPECT_FALSE(mask.IsSelected(6, 7));
  mask.SetMaskPixel(2, 9, 3);
  EXPECT_EQ(mask.X1(), 2);
  EXPECT_EQ(mask.Y2(), 9);
  mask.SetMaskPixel(-1, 3, 255);   // outside: ignored
  mask.SetMaskPixel(20, 3, 255);
  EXPECT_EQ(mask.X1(), 2);
  EXPECT_EQ(mask.GetMaskPixel(-1, 3), 0);
}

TEST(Mask, RowsAreBottomUp) {
  TVXMask mask;
  mask.AllocateMask(3, 4, true, 8);
  // Touching a pixel makes the rows exist before their addresses are compared.
  mask.SetMaskPixel(0, 0, 1);
  // Row 0 lies highest in memory: three 8-bit pixels pad to a 4-byte row, so row 0 starts 3 × 4 =
  // 12 bytes after row 3.
  EXPECT_EQ(mask.MaskRow(0), mask.MaskRow(3) + 3 * mask.RowLen());
  EXPECT_EQ(mask.RowLen(), 4);
}

// 17 one-bit pixels need 3 bytes, padded to 4. Bits run from the top bit down, so pixel 16 is the
// 0x80 bit of byte 2.
TEST(Mask, OneBitPixelsAndSpans) {
  TVXMask mask;
  mask.AllocateMask(17, 2, true, 1);
  EXPECT_EQ(mask.RowLen(), 4);
  // By the checks that follow, this sets row 1 from -4 to 30 with value 1, clipped to 0..16, so 17
  // pixels change.
  EXPECT_EQ(mask.SetSpan(1, -4, 1, 30), 17);
  EXPECT_EQ(mask.MaskRow(1)[0], 0xFF);
  EXPECT_EQ(mask.MaskRow(1)[2], 0x80);
  // Clears pixels 3 and 4 of row 1, a count of 2, leaving 0..2 and 5..16 set.
  EXPECT_EQ(mask.SetSpan(0, 3, 1, 4), 2);
  EXPECT_FALSE(mask.IsSelected(3, 1));
  EXPECT_TRUE(mask.IsSelected(5, 1));
  EXPECT_TRUE(mask.IsEmpty());   // spans do not touch the bounds
  // Bounds come only from a full scan after spans: the set pixels run 0..16 on row 1 alone.
  mask.RecomputeBounds();
  EXPECT_EQ(mask.X1(), 0);
  EXPECT_EQ(mask.X2(), 16);
  EXPECT_EQ(mask.Y1(), 1);
}

TEST(Mask, EightBitFullTracksValues) {
  TVXMask mask;
  mask.AllocateMask(3, 3, true, 8);
  mask.FillMask(255);
  EXPECT_TRUE(mask.Full());
  mask.SetMaskPixel(1, 1, 255);
  EXPECT_TRUE(mask.Full());
  mask.SetMaskPixel(1, 1, 128);
  EXPECT_FALSE(mask.Full());
  EXPECT_FALSE(mask.IsFullMask());
  mask.SetMaskPixel(1, 1, 255);
  // The Full flag, once cleared, stays cleared, but IsFullMask scans the values and finds every
  // pixel at 255 again.
  EXPECT_TRUE(mask.IsFullMask());
}

TEST(Mask, OneBitFullMaskScan) {
  TVXMask mask;
  mask.AllocateMask(11, 2, true, 1);
  mask.FillMask(1);
  EXPECT_TRUE(mask.Full());
  // 0xE0 keeps pixels 8 to 10 set and clears the five padding bits.
  mask.MaskRow(0)[1] = 0xE0;   // bits past the width do not count
  EXPECT_TRUE(mask.IsFullMask());
  mask.SetMaskPixel(10, 1, 0);
  EXPECT_FALSE(mask.Full());
  EXPECT_FALSE(mask.IsFullMask());
}

TEST(Mask, InvertAndClear) {
  TVXMask mask;
  mask.AllocateMask(4, 2, true, 8);
  // With nothing selected the inversion changes nothing.
  mask.InvertMask(200);   // empty: nothing
  EXPECT_TRUE(mask.IsEmpty());
  mask.SetMaskPixel(0, 0, 9);
  // The lone pixel of 9 turns to 0 and the rest to 200. The bounds then cover the whole mask,
  // though (0,0) is unselected, and Full stays false because 200 is not full.
  mask.InvertMask(200);
  EXPECT_EQ(mask.GetMaskPixel(0, 0), 0);
  EXPECT_EQ(mask.GetMaskPixel(3, 1), 200);
  EXPECT_EQ(mask.X1(), 0);
  EXPECT_EQ(mask.Y1(), 0);
  EXPECT_EQ(mask.X2(), 3);
  EXPECT_EQ(mask.Y2(), 1);
  EXPECT_FALSE(mask.Full());
  mask.ClearMask();
  EXPECT_TRUE(mask.IsEmpty());
  EXPECT_EQ(mask.GetMaskPixel(3, 1), 0);
}

TEST(Mask, ResizeKeepsTopLeft) {
  TVXMask mask;
  mask.AllocateMask(8, 8, true, 8);
  mask.SetMaskPixel(1, 1, 10);
  mask.SetMaskPixel(6, 6, 20);
  // Shrinking to 4 × 3 drops (6,6) and clips the bounds to 3 and 2. Growing back does not bring
  // (6,6) back.
  mask.ResizeMask(4, 3);
  EXPECT_EQ(mask.GetMaskPixel(1, 1), 10);
  EXPECT_EQ(mask.X2(), 3);
  EXPECT_EQ(mask.Y2(), 2);
  mask.ResizeMask(10, 10);
  EXPECT_EQ(mask.GetMaskPixel(1, 1), 10);
  EXPECT_EQ(mask.GetMaskPixel(6, 6), 0);
}

TEST(Mask, ScaledCopyAndAssign) {
  TVXMask mask;
  mask.AllocateMask(4, 4, true, 1);
  mask.SetMaskPixel(2, 3, 1);
  // Doubling maps pixel (2,3) onto the block x 4..5, y 6..7. The copy stays 1-bit and its bounds
  // start at that block.
  std::unique_ptr<TVXMask> big = mask.ScaledCopy(8, 8);
  EXPECT_EQ(big->BitsPerPixel(), 1);
  EXPECT_TRUE(big->IsSelected(4, 6));
  EXPECT_TRUE(big->IsSelected(5, 7));
  EXPECT_FALSE(big->IsSelected(3, 6));
  EXPECT_EQ(big->X1(), 4);
  EXPECT_EQ(big->Y1(), 6);
  TVXMask copy;
  copy.AssignMask(*big);
  EXPECT_EQ(copy.Width(), 8);
  EXPECT_TRUE(copy.IsSelected(5, 7));
  EXPECT_EQ(copy.X1(), 4);
}

TEST(Mask, PolygonFill) {
  TVXMask mask;
  mask.AllocateMask(10, 10, true, 8);
  // A 4 x 3 rectangle and, after the separator, a triangle.
  mask.FillPolygons({{1, 1}, {5, 1}, {5, 4}, {1, 4}, vxPolygonSeparator, {7, 0}, {9, 0}, {7, 2}},
                    255);
  int count = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 7; ++x) count += mask.IsSelected(x, y);
  // Right and bottom edges are left out, so (1,1)–(5,4) fills x 1..4 by y 1..3, which is 4 × 3 =
  // 12. The triangle, at x 7 and up, is outside the count, and Y2 stays 3.
  EXPECT_EQ(count, 12);
  EXPECT_TRUE(mask.IsSelected(1, 1));
  EXPECT_TRUE(mask.IsSelected(4, 3));
  EXPECT_FALSE(mask.IsSelected(5, 3));
  EXPECT_TRUE(mask.IsSelected(7, 0));
  EXPECT_EQ(mask.X1(), 1);
  EXPECT_EQ(mask.Y2(), 3);
}

TEST(Mask, DrawTwiceRestoresTheCanvas) {
  TVXMask mask;
  mask.AllocateMask(4, 4, true, 1);
  mask.SetMaskPixel(1, 1, 1);
  platform::GdiBitmap canvas;
  ASSERT_TRUE(canvas.Reset(8, 8, 24));
  canvas.Row(2)[2 * 3] = 17;
  // Each mask pixel covers 2 × 2 canvas pixels, so (1,1) covers canvas x and y 2..3. Covered bytes
  // are XORed with 0xFF, and (4,4) is left alone.
  mask.DrawMask(canvas, TRect{0, 0, 4, 4}, TRect{0, 0, 8, 8});
  EXPECT_EQ(canvas.Row(2)[2 * 3], 17 ^ 0xFF);
  EXPECT_EQ(canvas.Row(3)[3 * 3], 0xFF);
  EXPECT_EQ(canvas.Row(4)[4 * 3], 0);
  // A second XOR undoes the first.
  mask.DrawMask(canvas, TRect{0, 0, 4, 4}, TRect{0, 0, 8, 8});
  EXPECT_EQ(canvas.Row(2)[2 * 3], 17);
  EXPECT_EQ(canvas.Row(3)[3 * 3], 0);
}

TEST(Mask, HostileSizesAreRefused) {
  TVXMask mask;
  // A refused size leaves an empty mask with no rows.
  EXPECT_FALSE(mask.AllocateMask(-1, 5, true, 8));
  EXPECT_EQ(mask.Width(), 0);
  EXPECT_EQ(mask.MaskRow(0), nullptr);
}

}   // namespace
