// Colours as the anti-aliased library takes them, gradient geometry, and the
// box shapes behind layers.
#include "vxxCanvasUtils.h"

#include <gtest/gtest.h>

#include <cmath>

#include "colors.h"
#include "layers_support.h"
#include "vxgdiplus.h"

namespace {

TEST(ColorToARGB, PacksAlphaRedGreenBlue) {
  const uint32_t window = platform::ResolveColor(clWindow);
  const uint32_t windowArgb =
      0x40000000u | (window & 0xFF) << 16 | (window >> 8 & 0xFF) << 8 | (window >> 16 & 0xFF);
  struct Case {
    TColor colour;
    int alpha;
    uint32_t expected;
  } cases[] = {
      {clNone, 255, 0x00FFFFFF},   {clNone, 0, 0x00FFFFFF},   {clRed, 255, 0xFFFF0000},
      {0x123456, 128, 0x80563412}, {clBlack, 0, 0x00000000},  {clWindow, 64, windowArgb},
      {clWhite, 300, 0xFFFFFFFF},  {clWhite, -5, 0x00FFFFFF},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ColorToARGB(c.colour, c.alpha), c.expected) << std::hex << c.colour;
}

TEST(GradientPoints, FollowTheTableForEveryKind) {
  // Two rectangles: the documented one and one with odd sizes and an offset,
  // where the halving and the 1.75 stretch round.
  for (const TRect r : {TRect{0, 0, 100, 10}, TRect{10, 20, 31, 45}}) {
    const int L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;
    const int w = R - L, h = B - T, cx = L + w / 2, cy = T + h / 2;
    const int W = int(std::nearbyint(1.75 * w)), H = int(std::nearbyint(1.75 * h));
    struct Case {
      int kind;
      int sx, sy, ex, ey;
    } cases[] = {
        {gpgNone, L, T, R, T},
        {gpgHorizontal, L, T, R, T},
        {gpgVertical, L, T, L, B},
        {gpgHorzCenter, L, T, cx, T},
        {gpgVertCenter, L, T, L, cy},
        {gpgDiagonal, L, T, R, B},
        {gpgDiagonal2, R, T, L, B},
        {gpgDiagCenter, L, T, cx, cy},
        {gpgDiagCenter2, R, T, cx, cy},
        {gpgLeft, R - W, T, R, T},
        {gpgRight, L, T, L + W, T},
        {gpgTop, L, B - H, L, B},
        {gpgBottom, L, T, L, T + H},
        {gpgTopLeft, R - W, B - H, R, B},
        {gpgTopRight, L + W, B - H, L, B},
        {gpgBottomLeft, R, T, R - W, T + H},
        {gpgBottomRight, L, T, L + W, T + H},
        {17, L, T, L, T},
    };
    for (const Case& c : cases) {
      TVXFloatPoint s, e;
      GradientPoints(c.kind, r, s, e);
      EXPECT_EQ(s, (TVXFloatPoint{float(c.sx), float(c.sy)})) << "kind " << c.kind << " left " << L;
      EXPECT_EQ(e, (TVXFloatPoint{float(c.ex), float(c.ey)})) << "kind " << c.kind << " left " << L;
    }
  }
  // The documented values: 1.75 × 10 = 17.5 rounds to the even 18.
  TVXFloatPoint s, e;
  GradientPoints(gpgBottom, TRect{0, 0, 100, 10}, s, e);
  EXPECT_EQ(e, (TVXFloatPoint{0, 18}));
  GradientPoints(gpgRight, TRect{0, 0, 100, 10}, s, e);
  EXPECT_EQ(e, (TVXFloatPoint{175, 0}));
}

TEST(CanvasUtils, OpacityRoundingAndTurnedSizes) {
  EXPECT_EQ(OpacityToAlpha(0.66), int(std::nearbyint(0.66 * 255)));
  EXPECT_EQ(OpacityToAlpha(1.5), 255);
  EXPECT_EQ(OpacityToAlpha(-1), 0);
  EXPECT_EQ(OpacityToAlpha(std::nan("")), 0);
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(3.5), 4);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
  EXPECT_EQ(RotatedSize(30, 10, 0), (TVXSize{30, 10}));
  EXPECT_EQ(RotatedSize(30, 10, 90), (TVXSize{10, 30}));
  EXPECT_EQ(RotatedSize(30, 10, 180), (TVXSize{30, 10}));
  // 45°: both sides (29 + 9) / √2 + 1.
  const int d = int(std::nearbyint((29 + 9) / std::sqrt(2.0) + 1));
  EXPECT_EQ(RotatedSize(30, 10, 45), (TVXSize{d, d}));
}

// The demonstration's box: a red outline of width bw inside the box, nothing
// else touched.
TEST(DrawBoxShape, RectangleBorderLiesInsideTheBox) {
  for (int bw : {1, 2, 4}) {
    TVXBitmap bmp;
    MakeFilled(bmp, 40, 30, 0xFFFFFF);
    TVXCanvas& c = *VXCanvasOf(bmp);
    DrawBoxShape(c, 0, 0, true, 20, vxsRectangle, 1.0, gpgVertical, clNone, clNone, 1.0, bw, clRed,
                 30, 40);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const bool border = x < bw || x >= 40 - bw || y < bw || y >= 30 - bw;
        const Rgb expected = border ? Rgb{255, 0, 0} : Rgb{255, 255, 255};
        ASSERT_EQ(PixelAt(bmp, x, y), expected) << "width " << bw << " at " << x << "," << y;
      }
  }
}

TEST(DrawBoxShape, WidthOrHeightOfOneIsARectangle) {
  // An ellipse box one pixel wide keeps the anti-aliasing chosen for the
  // ellipse, so the one-pixel bar straddles two columns half each; as a
  // rectangle every row carries the same full pixel of ink.
  TVXBitmap bmp;
  MakeFilled(bmp, 10, 12, 0xFFFFFF);
  TVXCanvas& c = *VXCanvasOf(bmp);
  DrawBoxShape(c, 2, 0, true, 20, vxsEllipse, 1.0, gpgNone, clNone, clBlack, 1.0, 0, clNone, 10, 1);
  // Rows 0 and 10 hold the half-pixel ends of the span 0..10.
  auto ink = [&](int y) { return (255 - PixelAt(bmp, 2, y).r) + (255 - PixelAt(bmp, 3, y).r); };
  for (int y = 0; y <= 10; ++y) {
    EXPECT_NEAR(ink(y), y == 0 || y == 10 ? 128 : 255, 2) << y;
    EXPECT_EQ(PixelAt(bmp, 2, y), PixelAt(bmp, 3, y)) << y;
    EXPECT_EQ(PixelAt(bmp, 1, y), (Rgb{255, 255, 255}));
    EXPECT_EQ(PixelAt(bmp, 4, y), (Rgb{255, 255, 255}));
  }
  EXPECT_EQ(PixelAt(bmp, 2, 11), (Rgb{255, 255, 255}));
}

TEST(DrawBoxShape, ZeroSizedBoxesDrawNothing) {
  TVXBitmap bmp;
  MakeFilled(bmp, 8, 8, 0xFFFFFF);
  TVXCanvas& c = *VXCanvasOf(bmp);
  DrawBoxShape(c, 0, 0, true, 20, vxsRectangle, 1.0, gpgNone, clNone, clBlack, 1.0, 2, clRed, 0, 8);
  DrawBoxShape(c, 0, 0, true, 20, vxsRoundRect, 1.0, gpgNone, clNone, clBlack, 1.0, 2, clRed, 2, 2);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(PixelAt(bmp, x, y), (Rgb{255, 255, 255}));
}

}   // namespace
