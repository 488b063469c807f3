// TVXBitmap::Resample and ResampleScale: how the requested size is resolved,
// what happens to formats and the alpha channel, and the resample core.
#include <gtest/gtest.h>

#include <cstring>

#include "bitmaps_support.h"
#include "vxxBitmaps.h"

namespace {

// Requested width and height, the onlyShrink and keepAspect switches, and the size that must
// result.
struct SizeCase {
  int width, height;
  bool onlyShrink, keepAspect;
  int expectedWidth, expectedHeight;
};

TEST(BitmapResample, ResolutionRulesOfTheRequestedSize) {
  ScopedBitmapSettings settings;
  // All on a 400 x 200 image.
  const SizeCase cases[] = {
      {-1, 100, false, false, 200, 100},    // width follows the height
      {100, -1, false, false, 100, 50},     // height follows the width
      {0, 0, false, false, 400, 200},       // nothing to do
      {0, 50, false, false, 400, 50},       // 0 keeps the current side
      {-300, -50, false, false, 300, 50},   // other negatives are absolute values
      {-1, 0, false, false, 400, 200},      // no height to follow: current width
      {300, 300, false, true, 300, 150},    // fitted inside the box
      {100, 400, false, true, 100, 50},
      {800, 1000, false, true, 800, 400},   // the fit may enlarge
      {800, 100, true, false, 400, 200},    // only shrink: the width may not grow
      {200, 100, true, false, 200, 100},
      {399, 200, true, false, 400, 200},   // only shrink needs both sides smaller
      {1, -1, false, false, 1, 1},         // never below one pixel
      {3, 3, false, true, 3, 2},   // 400 * 3/400 = 3, 200 * 0.0075 = 1.5 -> 2 (half to even)
      {5, 5, false, true, 5, 2},   // 2.5 -> 2
  };
  // A fresh white 400 × 200 image for each case, so results never build on each other; only the
  // resulting size is checked.
  for (const SizeCase& c : cases) {
    TVXBitmap b(400, 200, vx24RGB);
    b.Fill(double(clWhite));
    // With keepAspect the scale is the smaller ratio: min(300/400, 300/200) = 0.75 gives 300 ×
    // 150, and min(100/400, 400/200) = 0.25 gives 100 × 50. onlyShrink leaves the image at 400 ×
    // 200 as soon as either side would not become smaller.
    b.Resample(c.width, c.height, c.onlyShrink, c.keepAspect, rfFastLinear);
    EXPECT_EQ(b.Width(), c.expectedWidth) << c.width << "," << c.height;
    EXPECT_EQ(b.Height(), c.expectedHeight) << c.width << "," << c.height;
  }
}

TEST(BitmapResample, ResampleScaleRoundsHalvesToEvenAndZeroDoesNothing) {
  ScopedBitmapSettings settings;
  TVXBitmap b(5, 3, vx24RGB);
  // Scale 0 leaves both sides as they are.
  b.ResampleScale(rfBilinear, 0);
  EXPECT_EQ(b.Width(), 5);
  b.ResampleScale(rfBilinear, 0.5);   // 2.5 -> 2, 1.5 -> 2
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.Height(), 2);
  TVXBitmap c(400, 200, vx24RGB);
  c.ResampleScale(rfTriangle, 0.001);   // never "keep the size"
  // 400 × 0.001 = 0.4 and 200 × 0.001 = 0.2 both round to 0, which Resample would read as keeping
  // the current side, so each side is raised to 1.
  EXPECT_EQ(c.Width(), 1);
  EXPECT_EQ(c.Height(), 1);
}

TEST(BitmapResample, FormatsAfterResampling) {
  ScopedBitmapSettings settings;
  struct FormatCase {
    TVXPixelFormat in;
    TResampleFilter filter;
    TVXPixelFormat out;
  };
  // Only palette and 1-bit images change format. rfNone keeps vx8p and vx1g and the project
  // filters keep vx1g, while rfBSpline and rfFastLinear turn them into vx24RGB. rfProjectBW turns
  // a vx24RGB image into vx1g.
  const FormatCase cases[] = {
      {vx24RGB, rfLanczos3, vx24RGB},  {vx8g, rfBicubic, vx8g},        {vx16g, rfMitchell, vx16g},
      {vx32f, rfFastLinear, vx32f},    {vxRGB48, rfBilinear, vxRGB48}, {vxCMYK, rfTriangle, vxCMYK},
      {vxCIELab, rfHermite, vxCIELab}, {vx32RGB, rfWICFant, vx32RGB},  {vx8p, rfNone, vx8p},
      {vx8p, rfBSpline, vx24RGB},      {vx1g, rfNone, vx1g},           {vx1g, rfProjectBW, vx1g},
      {vx1g, rfProjectWB, vx1g},       {vx1g, rfFastLinear, vx24RGB},  {vx24RGB, rfProjectBW, vx1g},
  };
  for (const auto& c : cases) {
    TVXBitmap b(40, 30, c.in);
    // Float images are filled with 1.0 and all others with 255, a maximal value in each case.
    b.Fill(c.in == vx32f ? 1.0 : 255.0);
    b.Resample(20, 15, false, false, c.filter);
    EXPECT_EQ(b.PixelFormat(), c.out) << int(c.in) << " filter " << int(c.filter);
    EXPECT_EQ(b.Width(), 20);
    EXPECT_EQ(b.Height(), 15);
  }
}

TEST(BitmapResample, ValuesOfDeepAndSignedFormatsSurvive) {
  ScopedBitmapSettings settings;
  // The image is uniform, so any filter must give back the same values exactly; the checks would
  // catch a 16-bit word or a signed Lab byte that the filter maths altered.
  TVXBitmap deep(8, 8, vxRGB48);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) deep.SetPixels48(x, y, TRGB48{40000, 1234, 65535});
  deep.Resample(3, 3, false, false, rfLanczos3);
  EXPECT_EQ(deep.Pixels48(1, 1), (TRGB48{40000, 1234, 65535}));

  TVXBitmap lab(8, 8, vxCIELab);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) lab.SetPixelsLab(x, y, TCIELab{100, int8_t(-100), int8_t(50)});
  lab.Resample(4, 4, false, false, rfTriangle);
  EXPECT_EQ(lab.PixelsLab(2, 2), (TCIELab{100, int8_t(-100), int8_t(50)}));

  TVXBitmap f(6, 6, vx32f);
  f.Fill(0.25);
  // Enlarging 6 → 12 with bicubic must keep 0.25 to float precision.
  f.Resample(12, 12, false, false, rfBicubic);
  EXPECT_FLOAT_EQ(f.Pixels32f(5, 5), 0.25f);
}

TEST(BitmapResample, PaletteImageWithFilterGivesItsColours) {
  ScopedBitmapSettings settings;
  TVXBitmap b(10, 10, vx8p);
  std::vector<TRGB> palette(256);
  palette[3] = TRGB{10, 20, 30};
  b.SetPalette(palette);
  // Every index byte of each 10-pixel row is set to 3 directly in the scanlines.
  for (int y = 0; y < 10; ++y) std::memset(b.Scanline(y), 3, 10);
  b.Resample(5, 5, false, false, rfLanczos3);
  // A palette image resampled with a filter comes out as 24-bit, and its pixels carry the colour
  // of palette entry 3.
  ASSERT_EQ(b.PixelFormat(), vx24RGB);
  EXPECT_EQ(b.Pixels24(2, 2), (TRGB{10, 20, 30}));
}

TEST(BitmapResample, AlphaChannelIsResampledAndKeepsFull) {
  ScopedBitmapSettings settings;
  TVXBitmap b(40, 20, vx24RGB);
  b.Fill(double(clWhite));
  TVXBitmap* alpha = b.AlphaChannel();
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) alpha->SetPixels8(x, y, x < 20 ? 0 : 200);
  alpha->SetFull(false);
  b.Resample(20, 10, false, false, rfFastLinear);
  ASSERT_NE(b.AlphaChannelOrNull(), nullptr);
  EXPECT_TRUE(b.AlphaChannelOrNull()->IsAlphaChannel());
  EXPECT_EQ(b.AlphaChannelOrNull()->Width(), 20);
  EXPECT_EQ(b.AlphaChannelOrNull()->Pixels8(2, 5), 0);
  EXPECT_EQ(b.AlphaChannelOrNull()->Pixels8(15, 5), 200);
  // Full of the alpha channel was cleared by hand and must stay cleared after the alpha is
  // resampled.
  EXPECT_FALSE(b.AlphaChannelOrNull()->Full());
}

TEST(BitmapResample, ChangeHandlerAndColourProfileStay) {
  ScopedBitmapSettings settings;
  TVXBitmap b(40, 20, vx24RGB);
  int calls = 0;
  b.OnChanged = [&](TVXBitmap* sender) {
    EXPECT_EQ(sender, &b);
    ++calls;
  };
  // A 3-byte profile that must still be there after the resample.
  b.ColorProfile().LoadFromBuffer("icc", 3);
  b.Resample(10, 5, false, false, rfBilinear);
  EXPECT_GT(calls, 0);
  EXPECT_EQ(b.ColorProfile().Raw().size(), 3u);   // same colours, same profile
  int before = calls;
  // A format change after the resample still reaches the handler, which stays set.
  b.SetPixelFormat(vx8g);
  EXPECT_GT(calls, before);
  ASSERT_TRUE(bool(b.OnChanged));
}

TEST(BitmapResample, ResampleBitmapFillsFromASinglePixel) {
  ScopedBitmapSettings settings;
  TVXBitmap one(1, 1, vx24RGB);
  one.SetPixels24(0, 0, TRGB{1, 2, 3});
  for (TResampleFilter filter : {rfLanczos3, rfFastLinear, rfBicubic, rfNone}) {
    TVXBitmap dest(5, 4, vx24RGB);
    // ResampleBitmap scales the source to dest's own 5 × 4 size. From one source pixel, every
    // filter including rfNone must give the far corner (4, 3) that pixel's colour.
    ResampleBitmap(&one, &dest, filter);
    EXPECT_EQ(dest.Pixels24(4, 3), (TRGB{1, 2, 3})) << int(filter);
  }
}

TEST(BitmapResample, FileStoredImagesResample) {
  ScopedBitmapSettings settings;
  TVXBitmap b;
  // A threshold of 0 for this bitmap alone puts its pixels in a file.
  b.SetFileStorageThreshold(0);
  ASSERT_TRUE(b.Allocate(30, 20, vx24RGB));
  ASSERT_EQ(b.Location(), vxFile);
  // Fill with 0x102030 reads back as TRGB{0x10, 0x20, 0x30}, the reverse of the byte order
  // SetPixel uses.
  b.Fill(double(0x102030));
  for (TResampleFilter filter : {rfLanczos3, rfFastLinear, rfBilinear}) {
    TVXBitmap dest(12, 9, vx24RGB);
    ResampleBitmap(&b, &dest, filter);
    // The far corner of the 12 × 9 destination must carry the fill colour after each filter.
    EXPECT_EQ(dest.Pixel(11, 8), (TRGB{0x10, 0x20, 0x30})) << int(filter);
  }
}

}   // namespace
