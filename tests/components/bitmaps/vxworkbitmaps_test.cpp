// TVXDibbitmap and TVXWorkBitmap.
#include <gtest/gtest.h>

#include <new>

#include "memory_blocks.h"
#include "vxexception.h"
#include "vxworkbitmaps.h"

namespace {

TEST(DibBitmap, FormatsAndRows) {
  TVXDibbitmap dib;
  // Allocate refuses vx8g and a zero width here but takes 24-bit and 1-bit.
  EXPECT_FALSE(dib.Allocate(4, 4, vx8g));
  EXPECT_EQ(dib.Width(), 0);
  EXPECT_FALSE(dib.Allocate(0, 4, vx24RGB));
  ASSERT_TRUE(dib.Allocate(5, 3, vx24RGB));
  // Rows pad to 4 bytes: 5 × 3 = 15 becomes 16, and 9 one-bit pixels need 2 bytes, which becomes
  // 4.
  EXPECT_EQ(dib.RowLen(), 16);
  EXPECT_EQ(dib.Scanline(0), dib.Scanline(2) + 2 * 16);   // bottom-up
  ASSERT_TRUE(dib.Allocate(9, 2, vx1g));
  EXPECT_EQ(dib.PixelFormat(), vx1g);
  EXPECT_EQ(dib.RowLen(), 4);
  EXPECT_THROW(dib.SetWidth(3), EVXException);
  try {
    dib.SetHeight(3);
  } catch (const EVXException& e) {
    EXPECT_STREQ(e.what(), "Cannot resize TVXDibBitmap");
  }
  // The colour starts non-black, so the check shows entry 0 was written as black.
  TRGB colour{1, 2, 3};
  dib.GetPaletteEntry(0, colour);
  EXPECT_EQ(colour, (TRGB{0, 0, 0}));
}

TEST(DibBitmap, AssignCopiesAllBytes) {
  TVXDibbitmap a, b;
  ASSERT_TRUE(a.AllocateFilled(3, 2, clRed, 255));
  EXPECT_EQ(a.Scanline(1)[2], 255);
  b.Assign(&a);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Scanline(1)[2], 255);
  EXPECT_EQ(b.Scanline(1)[0], 0);
}

TEST(WorkBitmap, RowsAndFloats) {
  TVXWorkBitmap work(3, 4, 32);
  // Three 32-bit floats make a 12-byte row, stored bottom-up.
  EXPECT_EQ(work.RowLen(), 12);
  *work.FloatAt(2, 1) = 0.25f;
  EXPECT_EQ(reinterpret_cast<float*>(work.Row(2))[1], 0.25f);
  EXPECT_EQ(work.Row(0), work.Row(3) + 3 * 12);
}

TEST(WorkBitmap, FallbackAndOutOfMemory) {
  platform::SetBlockLimit(2000);
  {
    // A 2000-byte limit holds two 1000-byte rows per block, so rows sharing a block sit next to
    // each other.
    TVXWorkBitmap work(1000, 8, 8);   // 8000 bytes: four blocks of two rows
    work.Row(7)[999] = 5;
    EXPECT_EQ(work.Row(1), work.Row(0) + 1000);
    EXPECT_EQ(work.Row(7)[999], 5);
  }
  platform::SetBlockLimit(100);
  // A limit of 100 is below one row, so allocation fails. A zero width also throws bad_alloc.
  EXPECT_THROW(TVXWorkBitmap(1000, 8, 8), std::bad_alloc);
  platform::SetBlockLimit(0);
  EXPECT_THROW(TVXWorkBitmap(0, 8, 8), std::bad_alloc);
}

}   // namespace
