// Rectangle copies, cropping, canvas changes, flipping, format checks and
// the exchange with GDI bitmaps.
#include <gtest/gtest.h>

#include <cstring>

#include "bitmaps_support.h"
#include "gdi_bitmap.h"
#include "vxexception.h"
#include "vxxBitmaps.h"

namespace {

// A vx8g image whose pixel (x, y) holds y * 16 + x.
std::unique_ptr<TVXBitmap> Numbered(int width, int height, TVXPixelFormat format = vx8g) {
  // For vx24RGB the channels are blue v, green v + 1 and red v + 2, and vx16g stores v·100. A
  // format other than the four handled is left as allocated. Values stay distinct only while y·16
  // + x is below 256.
  auto b = std::make_unique<TVXBitmap>(width, height, format);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t v = uint8_t(y * 16 + x);
      if (format == vx8g || format == vx8p)
        b->Scanline(y)[x] = v;
      else if (format == vx24RGB)
        b->SetPixels24(x, y, TRGB{v, uint8_t(v + 1), uint8_t(v + 2)});
      else if (format == vx16g)
        b->SetPixels16(x, y, uint16_t(v * 100));
    }
  return b;
}

class CopyTest : public ::testing::Test {
 protected:
  ScopedBitmapSettings settings_;
};

// One CopyRectTo call: the source start, the target start, the size, and probes into a 6×6 target
// filled with 255.
struct ClipCase {
  int sx, sy, tx, ty, w, h;
  // Expected target pixel values at (x, y) for a few probes; -1 = untouched.
  std::vector<std::tuple<int, int, int>> probes;
};

// The source is 12×8. In the second case a target y of −2 skips 2 source rows, so (0,0) is source
// row 2, value 32, only 2 rows are copied, and (0,2) stays 255. In the third case a source x of −2
// makes target x 2 receive source x 0. In the fourth case the width is cut to 2 both by the source
// (12 − 10) and by the target (6 − 4), so (4,4) is source (10,6).
TEST_F(CopyTest, CopyRectToClipsAgainstBothBitmaps) {
  const std::vector<ClipCase> cases = {
      // A target x of -5 copies the rectangle shortened by 5, starting 5
      // pixels further right in the source.
      {2, 1, -5, 0, 8, 2, {{0, 0, 16 + 7}, {2, 0, 16 + 9}, {3, 0, -1}, {0, 1, 32 + 7}}},
      {0, 0, 0, -2, 3, 4, {{0, 0, 2 * 16}, {2, 1, 3 * 16 + 2}, {0, 2, -1}}},
      // Source start left of the image moves the target start right.
      {-2, 0, 0, 0, 4, 1, {{0, 0, -1}, {1, 0, -1}, {2, 0, 0}, {3, 0, 1}}},
      // Rectangles hanging over the right and bottom edges are cut.
      {10, 6, 4, 4, 20, 20, {{4, 4, 6 * 16 + 10}, {5, 5, 7 * 16 + 11}, {3, 4, -1}}},
      {0, 0, 0, 0, 0, 5, {{0, 0, -1}}},
      {0, 0, 9, 9, 3, 3, {{5, 5, -1}}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const ClipCase& c = cases[i];
    auto source = Numbered(12, 8);
    TVXBitmap target(6, 6, vx8g);
    target.Fill(255);
    source->CopyRectTo(&target, c.sx, c.sy, c.tx, c.ty, c.w, c.h);
    for (auto [x, y, v] : c.probes)
      EXPECT_EQ(target.Pixels8(x, y), v < 0 ? 255 : v) << "case " << i << " at " << x << "," << y;
  }
}

TEST_F(CopyTest, EllipticalCopyKeepsTheCorners) {
  TVXBitmap source(10, 10, vx24RGB);
  source.Fill(double(clBlack));
  TVXBitmap target(10, 10, vx24RGB);
  target.Fill(double(clWhite));
  // The eighth argument stays false and the ninth asks for an elliptical copy. The black source
  // lands inside the ellipse inscribed in the 10×10 rectangle, including (0,5) on its left edge,
  // while the corners keep the white target.
  source.CopyRectTo(&target, 0, 0, 0, 0, 10, 10, false, true);
  EXPECT_EQ(target.Pixels24(5, 5), (TRGB{0, 0, 0}));
  EXPECT_EQ(target.Pixels24(0, 5), (TRGB{0, 0, 0}));
  EXPECT_EQ(target.Pixels24(0, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(target.Pixels24(9, 9), (TRGB{255, 255, 255}));
}

TEST_F(CopyTest, OneBitSourcesCopyBitsOrExpand) {
  TVXBitmap bits(12, 1, vx1g);
  // Bits are read from the top bit down, so pixels 0, 2, 3 and 11 are white.
  bits.Scanline(0)[0] = 0b10110000;
  bits.Scanline(0)[1] = 0b00010000;
  TVXBitmap target(12, 1, vx1g);
  target.Fill(0);
  // The target is only 12 wide, so of the 10 bits asked for, source bits 2..8 land at 5..11. That
  // is why the expected value reads source x − 3.
  bits.CopyRectTo(&target, 2, 0, 5, 0, 10, 1);   // source bits 2..11 to 5..11
  for (int x = 0; x < 12; ++x) {
    bool expected = x >= 5 && bits.Pixels1(x - 3, 0);
    EXPECT_EQ(target.Pixels1(x, 0), expected) << x;
  }
  TVXBitmap rgb(4, 1, vx24RGB);
  rgb.Fill(double(0x808080));
  // A 1-bit source copied into a 24-bit target expands each bit to white or black. Pixel 0 is set
  // and pixel 1 is not.
  bits.CopyRectTo(&rgb, 0, 0, 0, 0, 4, 1);
  EXPECT_EQ(rgb.Pixels24(0, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(rgb.Pixels24(1, 0), (TRGB{0, 0, 0}));
  // Other pairs of formats copy nothing.
  TVXBitmap gray(4, 1, vx8g);
  gray.Fill(7);
  rgb.CopyRectTo(&gray, 0, 0, 0, 0, 4, 1);
  EXPECT_EQ(gray.Pixels8(0, 0), 7);
}

TEST_F(CopyTest, CopyWithAlphaAndPalette) {
  // The index at (x, y) is y·16 + x, so pixel (1,1) uses entry 17, the only non-black entry.
  auto source = Numbered(8, 8, vx8p);
  std::vector<TRGB> palette(256);
  palette[17] = TRGB{1, 2, 3};
  source->SetPalette(palette);
  TVXBitmap* alpha = source->AlphaChannel();
  // Full is set to false so the copy can be seen carrying the flag across.
  alpha->Fill(90);
  alpha->SetFull(false);
  TVXBitmap target(8, 8, vx8p);
  // The true argument copies the alpha channel as well. The vx8p target must end up showing
  // palette entry 17 as {1, 2, 3}.
  source->CopyRectTo(&target, 0, 0, 0, 0, 8, 8, true);
  EXPECT_EQ(target.Pixel(1, 1), (TRGB{1, 2, 3}));
  ASSERT_NE(target.AlphaChannelOrNull(), nullptr);
  EXPECT_EQ(target.AlphaChannelOrNull()->Pixels8(3, 3), 90);
  EXPECT_FALSE(target.AlphaChannelOrNull()->Full());
}

TEST_F(CopyTest, CopyWithinOneBitmapOverlapping) {
  auto b = Numbered(8, 8);
  // Source and target overlap, shifted one pixel right and down. The check compares against the
  // values before the copy, so each pixel must be read before the copy overwrites it.
  b->CopyRectTo(b.get(), 0, 0, 1, 1, 7, 7);
  for (int y = 1; y < 8; ++y)
    for (int x = 1; x < 8; ++x)
      ASSERT_EQ(b->Pixels8(x, y), (y - 1) * 16 + (x - 1)) << x << "," << y;
}

TEST_F(CopyTest, CropKeepsTheRectangleAndItsAlpha) {
  auto b = Numbered(10, 8, vx24RGB);
  b->AlphaChannel()->Fill(33);
  // The corners are inclusive, so (2,3) to (5,6) gives 4×4. The new (0,0) is the old (2,3), whose
  // blue is 3·16 + 2.
  b->Crop(2, 3, 5, 6);
  ASSERT_EQ(b->Width(), 4);
  ASSERT_EQ(b->Height(), 4);
  EXPECT_EQ(b->Pixels24(0, 0).b, 3 * 16 + 2);
  EXPECT_EQ(b->Pixels24(3, 3).b, 6 * 16 + 5);
  ASSERT_NE(b->AlphaChannelOrNull(), nullptr);
  EXPECT_EQ(b->AlphaChannelOrNull()->Width(), 4);
  EXPECT_EQ(b->AlphaChannelOrNull()->Pixels8(3, 3), 33);
  // Whole image, reversed corners: nothing happens.
  b->Crop(0, 0, 3, 3);
  EXPECT_EQ(b->Width(), 4);
  b->Crop(3, 0, 1, 3);
  EXPECT_EQ(b->Width(), 4);
  // A rectangle reaching outside keeps only the part inside.
  b->Crop(2, 2, 10, 10);
  EXPECT_EQ(b->Width(), 2);
  EXPECT_EQ(b->Height(), 2);
  // The old (3,3) of the 4×4 image, now at (1,1), still holds 6·16 + 5 from the first crop.
  EXPECT_EQ(b->Pixels24(1, 1).b, 6 * 16 + 5);
}

TEST_F(CopyTest, FlipMirrorsEveryFormat) {
  const TVXPixelFormat formats[] = {vx8g, vx24RGB, vx16g};
  for (TVXPixelFormat f : formats) {
    auto b = Numbered(5, 3, f);
    auto reference = Numbered(5, 3, f);
    // A horizontal flip gives pixel x the value that was at 4 − x in a 5-wide row.
    b->Flip(vxfdHorizontal);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_EQ(b->Pixel(x, y), reference->Pixel(4 - x, y)) << int(f);
    b->Flip(vxfdVertical);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        ASSERT_EQ(b->Pixel(x, y), reference->Pixel(4 - x, 2 - y)) << int(f);
    // vxfdNone leaves the image as the two flips left it, mirrored on both axes.
    b->Flip(vxfdNone);
    EXPECT_EQ(b->Pixel(0, 0), reference->Pixel(4, 2));
  }
  // 1-bit rows whose width is not a multiple of 8 shift back into place.
  TVXBitmap bits(11, 1, vx1g);
  // Pixels 0, 1 and 10 are set. Mirrored in 11 columns, they become 10, 9 and 0.
  bits.Scanline(0)[0] = 0b11000000;
  bits.Scanline(0)[1] = 0b00100000;   // pixel 10
  bits.Flip(vxfdHorizontal);
  for (int x = 0; x < 11; ++x) EXPECT_EQ(bits.Pixels1(x, 0), x == 0 || x == 9 || x == 10) << x;
  // The alpha channel flips with the image.
  auto withAlpha = Numbered(4, 2);
  TVXBitmap* alpha = withAlpha->AlphaChannel();
  // Row 0 of the 2-row alpha channel ends up in row 1 after the vertical flip.
  alpha->SetPixels8(0, 0, 10);
  withAlpha->Flip(vxfdVertical);
  EXPECT_EQ(withAlpha->AlphaChannelOrNull()->Pixels8(0, 1), 10);
}

TEST_F(CopyTest, ResizeCanvasAnchorsAndFills) {
  auto b = Numbered(4, 4, vx24RGB);
  // The new area is red and opaque. Horizontal alignment 1 gives the offset (8 − 4)/2 = 2, and
  // vertical alignment 2 gives the offset 6 − 4 = 2.
  b->ResizeCanvas(8, 6, 1, 2, 255, clRed);
  ASSERT_EQ(b->Width(), 8);
  ASSERT_EQ(b->Height(), 6);
  // Centred horizontally (offset 2), at the bottom (offset 2).
  EXPECT_EQ(b->Pixels24(2, 2).b, 0);
  // The old (3,3) sits at (2 + 3, 2 + 3) = (5,5), with blue 3·16 + 3.
  EXPECT_EQ(b->Pixels24(5, 5).b, 3 * 16 + 3);
  EXPECT_EQ(b->Pixels24(0, 0), (TRGB{0, 0, 255}));
  // An opaque fill with a real colour adds no alpha channel.
  EXPECT_EQ(b->AlphaChannelOrNull(), nullptr);
  // Shrinking keeps the right part with alignment 2: old columns 5..7.
  b->ResizeCanvas(3, 6, 2, 0, 255, clRed);
  // Right alignment gives the offset 3 − 8 = −5, so new column 0 is old column 5, which holds
  // image pixel (3,3) in row 5. New column 1 is old column 6, which is red fill.
  EXPECT_EQ(b->Pixels24(0, 5).b, 3 * 16 + 3);
  EXPECT_EQ(b->Pixels24(1, 5), (TRGB{0, 0, 255}));
  // A negative width or height raises EVXException with the text "Invalid size".
  EXPECT_THROW(b->ResizeCanvas(-1, 4, 0, 0, 255, clRed), EVXException);
  try {
    b->ResizeCanvas(3, -4, 0, 0, 255, clRed);
  } catch (const EVXException& e) {
    EXPECT_STREQ(e.what(), "Invalid size");
  }
}

TEST_F(CopyTest, ResizeCanvasTransparentFillMakesAlpha) {
  auto b = Numbered(4, 4, vx24RGB);
  b->ResizeCanvas(6, 4, 0, 0, 255, clNone);   // no colour means fully transparent
  ASSERT_NE(b->AlphaChannelOrNull(), nullptr);
  // Column 5 is new canvas, with alpha 0. Column 3 is the old image, with alpha 255.
  EXPECT_EQ(b->AlphaChannelOrNull()->Pixels8(5, 0), 0);
  EXPECT_EQ(b->AlphaChannelOrNull()->Pixels8(3, 0), 255);
  EXPECT_FALSE(b->AlphaChannelOrNull()->Full());
  auto c = Numbered(4, 4, vx24RGB);
  // With a real colour, the new rows take the given alpha of 100, and an alpha channel is created
  // for them.
  c->ResizeCanvas(4, 6, 0, 0, 100, clWhite);
  EXPECT_EQ(c->AlphaChannelOrNull()->Pixels8(0, 5), 100);
}

TEST_F(CopyTest, EnlargeCanvasByMargins) {
  auto b = Numbered(4, 3);
  // The margins are left, top, right and bottom. The width becomes 4 + 2 + 3 = 9 and the height 3
  // + 1 + 0 = 4, and the old (0,0) moves to (2,1).
  b->EnlargeCanvas(2, 1, 3, 0, 255, clWhite);
  ASSERT_EQ(b->Width(), 9);
  ASSERT_EQ(b->Height(), 4);
  EXPECT_EQ(b->Pixels8(2, 1), 0);
  // The old (3,2), holding 2·16 + 3, sits at (3 + 2, 2 + 1).
  EXPECT_EQ(b->Pixels8(5, 3), 2 * 16 + 3);
  EXPECT_EQ(b->Pixels8(0, 0), 255);
  // Negative margins cut.
  b->EnlargeCanvas(-2, -1, -3, 0, 255, clWhite);
  ASSERT_EQ(b->Width(), 4);
  EXPECT_EQ(b->Pixels8(0, 0), 0);
  // Cutting more than the 4 columns there are leaves an empty bitmap.
  b->EnlargeCanvas(-10, 0, 0, 0, 255, clWhite);
  EXPECT_TRUE(b->IsEmpty());
}

TEST_F(CopyTest, EnsureFormatChecksAndConverts) {
  TVXBitmap b(2, 2, vx24RGB);
  // A mask of 0 accepts any format.
  EXPECT_TRUE(b.EnsureFormat(0, false));
  EXPECT_TRUE(b.EnsureFormat(VXFormatBit(vx24RGB) | VXFormatBit(vx8g), false));
  // Without permission to convert, a mask that lacks the current format returns false and changes
  // nothing.
  EXPECT_FALSE(b.EnsureFormat(VXFormatBit(vx8g), false));
  EXPECT_EQ(b.PixelFormat(), vx24RGB);
  EXPECT_TRUE(b.EnsureFormat(VXFormatBit(vx8g) | VXFormatBit(vx8p), true));
  EXPECT_EQ(b.PixelFormat(), vx8p);   // colour kept before gray
  TVXBitmap g(2, 2, vx16g);
  EXPECT_TRUE(g.EnsureFormat(VXFormatBit(vx8g) | VXFormatBit(vx24RGB), true));
  // From 16-bit gray, the gray target vx8g is chosen over vx24RGB.
  EXPECT_EQ(g.PixelFormat(), vx8g);
}

TEST_F(CopyTest, ExportAndImportThroughAGdiBitmap) {
  auto b = Numbered(5, 4, vx24RGB);
  platform::GdiBitmap gdi;
  // The false argument leaves the alpha channel out. The true call below exports it in a 32-bit
  // bitmap.
  b->ExportToGraphic(gdi, false);
  ASSERT_EQ(gdi.BitsPerPixel(), 24);
  ASSERT_EQ(gdi.Width(), 5);
  // Row bytes are blue, green, red, so offset 3·4 = 12 is the blue of pixel (4,3), which is 3·16 +
  // 4.
  EXPECT_EQ(gdi.Row(3)[3 * 4], 3 * 16 + 4);
  TVXBitmap back;
  back.ImportFromGraphic(gdi, false);
  EXPECT_EQ(back.PixelFormat(), vx24RGB);
  EXPECT_EQ(back.Pixels24(4, 3), b->Pixels24(4, 3));

  TVXBitmap deep(3, 1, vx16g);
  deep.SetPixels16(1, 0, 0xAB00);
  deep.ExportToGraphic(gdi, false);
  // 16-bit gray exports as 8 bits per pixel, keeping the high byte 0xAB.
  EXPECT_EQ(gdi.BitsPerPixel(), 8);
  EXPECT_EQ(gdi.Row(0)[1], 0xAB);

  TVXBitmap alpha(2, 2, vx24RGB);
  alpha.Fill(double(clWhite));
  alpha.AlphaChannel()->Fill(77);
  alpha.ExportToGraphic(gdi, true);
  EXPECT_EQ(gdi.BitsPerPixel(), 32);
  // In 32-bit rows the alpha is the fourth byte of each pixel, so byte 7 of row 1 is the alpha of
  // pixel 1.
  EXPECT_EQ(gdi.Row(1)[7], 77);
  TVXBitmap imported;
  imported.ImportFromGraphic(gdi, true);
  // Importing with alpha splits the 32-bit rows back into vx24RGB pixels and an alpha channel.
  EXPECT_EQ(imported.PixelFormat(), vx24RGB);
  ASSERT_NE(imported.AlphaChannelOrNull(), nullptr);
  EXPECT_EQ(imported.AlphaChannelOrNull()->Pixels8(1, 1), 77);
}

TEST_F(CopyTest, ExportRefusesFormatsAGdiBitmapCannotHold) {
  struct Refusal {
    TVXPixelFormat format;
    const char* text;
  };
  // Each format is refused with an EVXException carrying exactly this text. Reaching ADD_FAILURE
  // means nothing was thrown.
  const Refusal cases[] = {{vxCMYK, "CMYK to TBitmap not supported"},
                           {vxRGB48, "RGB48 to TBitmap not supported"},
                           {vxCIELab, "CIELab to TBitmap not supported"}};
  for (const auto& c : cases) {
    TVXBitmap b(2, 2, c.format);
    platform::GdiBitmap gdi;
    try {
      b.ExportToGraphic(gdi, false);
      ADD_FAILURE() << c.text;
    } catch (const EVXException& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

TEST_F(CopyTest, WrapMemoryAndGraphicUseTheCallersPixels) {
  // Three rows of 4 bytes each.
  std::vector<uint8_t> block(4 * 3, 0);
  block[0] = 9;   // the lowest address is the last row of a bottom-up block
  {
    TVXBitmap b;
    // Only the fourth argument differs between this call and the one below it. With false the
    // block is read bottom-up, so row 2 starts at block[0] and row 0 at block[8].
    b.WrapMemory(block.data(), 4, 4, false, vx8g, 3, true);
    EXPECT_EQ(b.Width(), 4);
    EXPECT_EQ(b.Pixels8(0, 2), 9);
    b.SetPixels8(1, 0, 5);
    // Writes go straight into the caller's block, with row 0 at offset 2·4.
    EXPECT_EQ(block[2 * 4 + 1], 5);
    TVXBitmap top;
    top.WrapMemory(block.data(), 4, 4, true, vx8g, 3, true);
    EXPECT_EQ(top.Pixels8(0, 0), 9);
  }
  // The wrappers are gone but the block keeps its bytes: wrapping neither frees nor clears the
  // memory.
  EXPECT_EQ(block[0], 9);   // not freed, not cleared

  platform::GdiBitmap gdi;
  ASSERT_TRUE(gdi.Reset(3, 2, 24));
  gdi.Row(1)[0] = 44;
  {
    TVXBitmap b;
    // The pixels stay in the GDI bitmap, and byte 0 of its row 1 reads as the blue of pixel (0,1).
    b.WrapGraphic(&gdi, true);
    EXPECT_EQ(b.Location(), vxTBitmap);
    EXPECT_EQ(b.PixelFormat(), vx24RGB);
    EXPECT_EQ(b.Pixels24(0, 1).b, 44);
  }
  // The GDI bitmap outlives the wrapper with its pixel intact.
  EXPECT_EQ(gdi.Row(1)[0], 44);
}

}   // namespace
