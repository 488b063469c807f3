// Pixel access of TVXBitmap: typed accessors and the Full rules, colours of
// every format and Fill.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "bitmaps_support.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

namespace {

class PixelsTest : public ::testing::Test {
 protected:
  ScopedBitmapSettings settings_;
};

// Each typed setter: a maximal value keeps Full, any other clears it, and
// the getter returns what was set, at the byte offset of its format.
TEST_F(PixelsTest, TypedAccessorsAndFull) {
  // Each case pairs a format with a writer and a checker. Both are told whether to use the largest
  // value the format can hold, which must keep Full set, or a value just below it, which must
  // clear Full.
  struct Case {
    TVXPixelFormat format;
    std::function<void(TVXBitmap&, bool maximal)> set;
    std::function<bool(TVXBitmap&, bool maximal)> check;
  };
  // Each non-maximal value differs from the maximal one by one step: 254, 65534, 0.999f, a single
  // 0xFE byte in the 32-bit words, or a 0 or 1 in the middle member. For vx32RGB and vxCMYK the
  // top byte does not decide Full, since 0x00FFFFFF and 0x12FFFFFF both keep it. The vxCMYK
  // checker reads byte 12 + 3, the fourth byte of pixel 3, which must hold the word's top byte.
  const Case cases[] = {
      {vx1g, [](TVXBitmap& b, bool m) { b.SetPixels1(9, 1, m); },
       [](TVXBitmap& b, bool m) {
         // Pixel 9 of a 1-bit row lies in byte 9 / 8 = 1, at position 9 % 8 = 1 counted from the
         // top bit. That gives mask 0x80 >> 1 = 0x40, so the check pins the
         // most-significant-bit-first order.
         return b.Pixels1(9, 1) == m && ((b.Scanline(1)[1] & 0x40) != 0) == m;
       }},
      {vx8g, [](TVXBitmap& b, bool m) { b.SetPixels8(3, 1, m ? 255 : 254); },
       [](TVXBitmap& b, bool m) {
         return b.Pixels8(3, 1) == (m ? 255 : 254) && b.Scanline(1)[3] == (m ? 255 : 254);
       }},
      {vx8p, [](TVXBitmap& b, bool m) { b.SetPixels8(3, 1, m ? 255 : 0); },
       [](TVXBitmap& b, bool m) { return b.Pixels8(3, 1) == (m ? 255 : 0); }},
      {vx16g, [](TVXBitmap& b, bool m) { b.SetPixels16(3, 1, m ? 65535 : 65534); },
       [](TVXBitmap& b, bool m) {
         uint16_t raw;
         // Pixel 3 of a 16-bit row starts at byte 3 × 2 = 6. The raw word is copied out with
         // memcpy so the read needs no alignment.
         std::memcpy(&raw, b.Scanline(1) + 6, 2);
         return b.Pixels16(3, 1) == (m ? 65535 : 65534) && raw == b.Pixels16(3, 1);
       }},
      {vx32f, [](TVXBitmap& b, bool m) { b.SetPixels32f(3, 1, m ? 1.5f : 0.999f); },
       [](TVXBitmap& b, bool m) { return b.Pixels32f(3, 1) == (m ? 1.5f : 0.999f); }},
      {vx32RGB, [](TVXBitmap& b, bool m) { b.SetPixels32(3, 1, m ? 0x00FFFFFFu : 0xFFFFFEFFu); },
       [](TVXBitmap& b, bool m) { return b.Pixels32(3, 1) == (m ? 0x00FFFFFFu : 0xFFFFFEFFu); }},
      {vxCMYK, [](TVXBitmap& b, bool m) { b.SetPixels32(3, 1, m ? 0x12FFFFFFu : 0xFFFEFFFFu); },
       [](TVXBitmap& b, bool m) { return b.Scanline(1)[12 + 3] == (m ? 0x12 : 0xFF); }},
      {vx24RGB,
       [](TVXBitmap& b, bool m) {
         b.SetPixels24(3, 1, m ? TRGB{255, 255, 255} : TRGB{255, 0, 255});
       },
       [](TVXBitmap& b, bool m) {
         // Pixel 3 of a 24-bit row starts at byte 3 × 3 = 9. Byte 10 holds the middle member,
         // which is 0 in the non-maximal colour.
         return b.Pixels24(3, 1) == (m ? TRGB{255, 255, 255} : TRGB{255, 0, 255}) &&
                b.Scanline(1)[9 + 1] == (m ? 255 : 0);
       }},
      {vxCIELab,
       [](TVXBitmap& b, bool m) {
         // -1 in a signed Lab component is the byte 0xFF, so {255, -1, -1} is the all-0xFF pixel
         // and counts as maximal.
         b.SetPixelsLab(3, 1, m ? TCIELab{255, -1, -1} : TCIELab{100, 5, -5});
       },
       [](TVXBitmap& b, bool m) {
         return b.PixelsLab(3, 1) == (m ? TCIELab{255, -1, -1} : TCIELab{100, 5, -5});
       }},
      {vxRGB48,
       [](TVXBitmap& b, bool m) {
         b.SetPixels48(3, 1, m ? TRGB48{65535, 65535, 65535} : TRGB48{65535, 1, 65535});
       },
       [](TVXBitmap& b, bool m) {
         uint16_t green;
         // Pixel 3 of a 48-bit row starts at byte 3 × 6 = 18. The second word, at 18 + 2, holds
         // the middle member, which is 1 in the non-maximal colour.
         std::memcpy(&green, b.Scanline(1) + 18 + 2, 2);
         return green == (m ? 65535 : 1);
       }},
  };
  for (const Case& c : cases) {
    for (bool maximal : {true, false}) {
      // A fresh 12 × 3 bitmap for each run, so Full cannot carry over from one run to the next.
      TVXBitmap b(12, 3, c.format);
      // Full starts set, so the check after the write shows whether the setter kept it or cleared
      // it.
      b.SetFull(true);
      c.set(b, maximal);
      EXPECT_TRUE(c.check(b, maximal)) << "format " << int(c.format) << " maximal " << maximal;
      // For palette images only the stored index is checked, not Full.
      if (c.format != vx8p) {
        EXPECT_EQ(b.Full(), maximal) << "format " << int(c.format);
      }
    }
  }
}

TEST_F(PixelsTest, ColourOfEveryFormat) {
  // The CMYK case expects the direct formulas: colour management (whose
  // profile a machine may have installed) is tested on its own.
  const bool managed = VXGlobalSettings()->ColorManagedCMYK();
  // The direct CMYK conversion is forced for this test, and the value saved above is written back
  // after the loop.
  VXGlobalSettings()->SetColorManagedCMYK(false);
  // Each case writes one pixel at (2, 0) and names the TRGB that the generic reader Pixel must
  // return for it.
  struct Case {
    TVXPixelFormat format;
    std::function<void(TVXBitmap&)> store;
    // 16-bit gray shows its high byte, so 0xABCD reads as 0xAB. The vx32RGB word 0x801E140A gives
    // 10, 20 and 30 from its low byte up, and its top byte 0x80 plays no part. A float of 0.5
    // gives 127 from 127.5, not 128, and 7.0 is clamped to 255.
    TRGB expected;
  } cases[] = {
      {vx1g, [](TVXBitmap& b) { b.SetPixels1(2, 0, true); }, TRGB{255, 255, 255}},
      {vx8g, [](TVXBitmap& b) { b.SetPixels8(2, 0, 77); }, TRGB{77, 77, 77}},
      {vx8p,
       [](TVXBitmap& b) {
         // The palette entry must be set before the index refers to it; Pixel then looks the
         // colour up through index 5.
         b.SetPaletteEntry(5, TRGB{1, 2, 3});
         b.SetPixels8(2, 0, 5);
       },
       TRGB{1, 2, 3}},
      {vx16g, [](TVXBitmap& b) { b.SetPixels16(2, 0, 0xABCD); }, TRGB{0xAB, 0xAB, 0xAB}},
      {vx24RGB,
       [](TVXBitmap& b) {
         b.SetPixels24(2, 0, TRGB{10, 20, 30});
       },
       TRGB{10, 20, 30}},
      {vx32RGB, [](TVXBitmap& b) { b.SetPixels32(2, 0, 0x801E140Au); }, TRGB{10, 20, 30}},
      {vx32f, [](TVXBitmap& b) { b.SetPixels32f(2, 0, 0.5f); }, TRGB{127, 127, 127}},
      {vx32f, [](TVXBitmap& b) { b.SetPixels32f(2, 0, 7.0f); }, TRGB{255, 255, 255}},
      // Red is the high byte of word 0, green of word 1, blue of word 2.
      {vxRGB48,
       [](TVXBitmap& b) {
         // The high bytes 0x11, 0x22 and 0x33 of words 0, 1 and 2 land in the third, second and
         // first TRGB member; the low bytes are dropped.
         b.SetPixels48(2, 0, TRGB48{0x1100, 0x2200, 0x33FF});
       },
       TRGB{0x33, 0x22, 0x11}},
      {vxCMYK, [](TVXBitmap& b) { b.SetPixel(2, 0, 0xFF0000); }, TRGB{0, 0, 255}},
      {vxNull, [](TVXBitmap&) {}, TRGB{0, 0, 0}},
  };
  for (const Case& c : cases) {
    TVXBitmap b;
    // Only vxNull skips the allocation; its store does nothing, and only its format is checked.
    if (c.format != vxNull) {
      ASSERT_TRUE(b.Allocate(4, 1, c.format));
    }
    c.store(b);
    if (c.format == vxNull) {
      EXPECT_EQ(b.PixelFormat(), vxNull);
      continue;
    }
    EXPECT_EQ(b.Pixel(2, 0), c.expected) << "format " << int(c.format);
  }
  VXGlobalSettings()->SetColorManagedCMYK(managed);
}

TEST_F(PixelsTest, SetPixelPerFormat) {
  const uint32_t red = 0xFF0000;   // packed: red in bits 16-23
  TVXBitmap g8(2, 1, vx8g);
  // The packed pure red becomes one gray level, which this test fixes at 53.
  g8.SetPixel(0, 0, red);
  EXPECT_EQ(g8.Pixels8(0, 0), 53);
  TVXBitmap g16(2, 1, vx16g);
  g16.SetPixel(0, 0, red);
  // The 16-bit level is the 8-bit one times 257, so 53 × 257 = 13621 = 0x3535.
  EXPECT_EQ(g16.Pixels16(0, 0), 53 * 257);
  TVXBitmap f(2, 1, vx32f);
  f.SetPixel(0, 0, red);
  // Float gray is the same level divided by 255.
  EXPECT_FLOAT_EQ(f.Pixels32f(0, 0), 53.0f / 255.0f);
  TVXBitmap rgb(2, 1, vx24RGB);
  rgb.SetPixel(1, 0, 0x123456);
  // The packed value's low byte 0x56 goes to the first member and bits 16-23 (0x12) to the third,
  // the reverse of the packed order.
  EXPECT_EQ(rgb.Pixels24(1, 0), (TRGB{0x56, 0x34, 0x12}));
  TVXBitmap rgb32(2, 1, vx32RGB);
  rgb32.SetPixel(1, 0, 0xAA123456);   // only the low 24 bits count
  // Bits 24-31 of the input are dropped and the stored fourth byte becomes 0xFF.
  EXPECT_EQ(rgb32.Pixels32(1, 0), 0xFF123456u);
  TVXBitmap rgb48(2, 1, vxRGB48);
  rgb48.SetPixel(0, 0, 0x0102FF);
  // Each byte is widened by 257, taken from the low byte up: 0xFF → 65535 in the third member,
  // 0x02 → 514, 0x01 → 257 in the first.
  EXPECT_EQ(rgb48.Pixels48(0, 0), (TRGB48{257, 2 * 257, 65535}));
  TVXBitmap bw(9, 1, vx1g);
  // Pixel 8 is the first pixel of the second byte of a 9-pixel row. A colour with only a low green
  // bit sets it, and 0 clears it.
  bw.SetPixel(8, 0, 0x000100);
  EXPECT_TRUE(bw.Pixels1(8, 0));
  bw.SetPixel(8, 0, 0);
  EXPECT_FALSE(bw.Pixels1(8, 0));
  TVXBitmap pal(2, 1, vx8p);
  pal.SetPixels8(0, 0, 9);
  pal.SetPixel(0, 0, red);   // a palette image is not written
  EXPECT_EQ(pal.Pixels8(0, 0), 9);
  TVXBitmap lab(2, 1, vxCIELab);
  lab.SetPixel(0, 0, 0xFFFFFF);
  // Lab white comes back only to within one step, hence the lower bound of 254 on each member.
  const TRGB white = lab.Pixel(0, 0);
  EXPECT_GE(white.r, 254);
  EXPECT_GE(white.g, 254);
  EXPECT_GE(white.b, 254);
}

TEST_F(PixelsTest, FillSetsValuesAndFull) {
  // Each case gives the value passed to Fill (a gray level, a float or a colour such as clWhite),
  // whether Full must follow, and the colour every pixel must then read.
  struct Case {
    TVXPixelFormat format;
    double value;
    bool full;
    TRGB colour;
  } cases[] = {
      {vx1g, 1, true, TRGB{255, 255, 255}},
      {vx1g, 0, false, TRGB{0, 0, 0}},
      {vx8g, 255, true, TRGB{255, 255, 255}},
      {vx8g, 254, false, TRGB{254, 254, 254}},
      {vx16g, 65535, true, TRGB{255, 255, 255}},
      {vx16g, 512, false, TRGB{2, 2, 2}},
      {vx32f, 1.0, true, TRGB{255, 255, 255}},
      {vx32f, 0.5, false, TRGB{127, 127, 127}},
      {vx24RGB, double(clWhite), true, TRGB{255, 255, 255}},
      {vx24RGB, double(clRed), false, TRGB{0, 0, 255}},
      {vx32RGB, double(clRed), false, TRGB{0, 0, 255}},
      {vxRGB48, double(clWhite), true, TRGB{255, 255, 255}},
      {vxCMYK, double(clWhite), true, TRGB{255, 255, 255}},
      {vxCIELab, double(clBlack), false, TRGB{0, 0, 0}},
  };
  // The 1 << 30 threshold keeps the 5 × 3 images in memory and 0 sends them to a temporary file,
  // so Fill is checked on both locations.
  for (int64_t threshold : {int64_t(1) << 30, int64_t(0)}) {
    VXGlobalSettings()->SetMemoryThreshold(threshold);
    for (const Case& c : cases) {
      TVXBitmap b(5, 3, c.format);
      b.Fill(c.value);
      EXPECT_EQ(b.Full(), c.full) << int(c.format) << " " << c.value;
      // All 15 pixels are read, so a fill that skips a row or the last column is caught.
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
          ASSERT_EQ(b.Pixel(x, y), c.colour) << int(c.format) << " " << c.value;
    }
  }
}

TEST_F(PixelsTest, FillRowDetails) {
  // A 5-pixel 8-bit row has padding, so index 7 lies past the pixels and still becomes 255.
  TVXBitmap g(5, 2, vx8g);
  g.Fill(255);
  EXPECT_TRUE(g.Full());
  EXPECT_EQ(g.Scanline(1)[7], 255);   // whole rows, padding included
  g.SetPixels8(0, 0, 254);
  // One non-maximal pixel written afterwards clears Full again.
  EXPECT_FALSE(g.Full());
  TVXBitmap rgb(5, 2, vx24RGB);
  // The pattern also covers padding bytes (see the 16-bit check below), so the 0 read after Fill
  // comes from the fill itself.
  WritePattern(rgb);
  rgb.Fill(double(clWhite));
  EXPECT_EQ(rgb.Scanline(0)[15], 0);   // bytes after the last pixel come from a zeroed row
  TVXBitmap rgb32(2, 1, vx32RGB);
  rgb32.Fill(double(0x7F0000FFu));   // top byte of the colour goes to the fourth byte
  // The low byte 0xFF of 0x7F0000FF is read back in bits 16-23 while 0x7F stays on top, so Fill
  // takes a colour with its bytes in the opposite order to Pixels32.
  EXPECT_EQ(rgb32.Pixels32(1, 0), 0x7FFF0000u);
  TVXBitmap g16(3, 1, vx16g);
  // Unlike the 24-bit fill above, this 3-pixel 16-bit fill writes bytes 0-5 only and leaves
  // padding byte 6 as written.
  WritePattern(g16);
  g16.Fill(1);
  EXPECT_EQ(g16.Scanline(0)[6], PatternByte(0, 6));   // padding kept
  EXPECT_EQ(g16.Pixels16(2, 0), 1);
}

}   // namespace
