// Feathering and the inner glow on small bitmaps, against expectations
// computed here from their rules, and the growth of the shadow.
#include "vxlayereffects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "layers_support.h"
#include "vxsoftshadow.h"
#include "vxxBitmaps.h"

namespace {

constexpr TRGB kBox{.b = 30, .g = 20, .r = 10};

// An opaque box of one colour with an alpha channel; `holes` are transparent.
void MakeBox(TVXBitmap& b, int w, int h, const std::vector<TPoint>& holes = {}) {
  // The bitmap is placed in memory before Allocate. A failed allocation records a fatal failure
  // and returns from this helper only, so the calling test keeps running.
  b.SetLocation(vxMemory);
  ASSERT_TRUE(b.Allocate(w, h, vx24RGB));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixels24(x, y, kBox);
  TVXBitmap* alpha = b.AlphaChannel();
  // Every alpha row is filled with 255 across all w bytes, so the box starts fully opaque. Any
  // hole written afterwards overrides that.
  for (int y = 0; y < h; ++y) std::fill_n(alpha->Scanline(y), w, uint8_t(255));
  // Holes are written straight into the alpha rows without a bounds check, so each point must lie
  // inside w × h.
  for (const TPoint& p : holes) alpha->Scanline(p.Y)[p.X] = 0;
}

TEST(FeatherAlphaEdge, FadesByTheStepsToTheNearestTransparentPixel) {
  constexpr int W = 15, H = 11;
  const TPoint hole{7, 5};
  // With width 6 no pixel of this 15 × 11 box with a central hole is 7 steps from transparency.
  // Every pixel fades, while widths 1 to 3 leave an opaque core.
  for (const int width : {1, 2, 3, 6}) {
    TVXBitmap b;
    MakeBox(b, W, H, {hole});
    FeatherAlphaEdge(b, width);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // 8-connected steps: to the outside across the nearest border, or to the hole.
        const int d = std::min(
            {x + 1, y + 1, W - x, H - y, std::max(std::abs(x - hole.X), std::abs(y - hole.Y))});
        // The alpha falls off linearly over width + 1 steps. For width 2, corner (0,0) has d = 1
        // and gets 255·1/3 = 85. Pixel (2,2) has d = min(3,3,13,9,5) = 3, reaches width + 1 and
        // stays 255. The hole has d = 0 and stays 0.
        const int expected = 255 * std::min(d, width + 1) / (width + 1);
        ASSERT_EQ(b.AlphaChannel()->Scanline(y)[x], expected)
            << "width " << width << " at " << x << "," << y;
      }
    // The faded corner keeps kBox, so feathering changes only alpha.
    EXPECT_EQ(b.Pixels24(0, 0), kBox) << "colours stay";
  }
}

TEST(FeatherAlphaEdge, PartialAlphaScalesAndNothingHappensWithoutAWidth) {
  TVXBitmap b;
  MakeBox(b, 6, 6);
  b.AlphaChannel()->Scanline(0)[0] = 100;
  // Width 0 leaves every alpha value as it was.
  FeatherAlphaEdge(b, 0);
  EXPECT_EQ(b.AlphaChannel()->Scanline(0)[0], 100);
  EXPECT_EQ(b.AlphaChannel()->Scanline(2)[2], 255);
  FeatherAlphaEdge(b, 1);
  // Existing alpha is scaled, not replaced. (0,0) is one step from the outside, so with width 1 it
  // gets 100 · 1/2 = 50, truncated by integer division.
  EXPECT_EQ(b.AlphaChannel()->Scanline(0)[0], 100 * 1 / 2);
  // (1,1) is two steps from the outside, which reaches width + 1, so it stays 255.
  EXPECT_EQ(b.AlphaChannel()->Scanline(1)[1], 255);
  // A bitmap without an alpha channel counts as opaque and gets one.
  TVXBitmap plain;
  plain.SetLocation(vxMemory);
  ASSERT_TRUE(plain.Allocate(4, 4, vx24RGB));
  FeatherAlphaEdge(plain, 1);
  ASSERT_NE(plain.AlphaChannelOrNull(), nullptr);
  // In a 4 × 4 box, (2,0) is one step from the top border, giving 255·1/2 = 127. (2,1) is two
  // steps from every border, so it stays opaque.
  EXPECT_EQ(plain.AlphaChannel()->Scanline(0)[2], 127);
  EXPECT_EQ(plain.AlphaChannel()->Scanline(1)[2], 255);
}

// The blurred inverse alpha of an opaque w × h box with one transparent
// pixel, whose outside is transparent, by the soft shadow's kernel in two
// rounded passes.
std::vector<int> BlurredInverse(int w, int h, double radius, TPoint hole) {
  const std::vector<int32_t> k = SoftShadowKernel(radius);
  // Taps run from -reach to +reach, and tap j is read at index j + reach.
  const int reach = int(k.size() / 2);
  // Inverse alpha is 255 outside the box and at the hole, 0 on opaque pixels.
  auto inv = [&](int x, int y) {
    return x < 0 || y < 0 || x >= w || y >= h || (x == hole.X && y == hole.Y) ? 255 : 0;
  };
  std::vector<int> rows(size_t(w) * size_t(h));
  // In the horizontal pass each weighted sum is rounded to the nearest integer by (sum + 32768) /
  // 65536, treating weights as fixed point with 65536 as one. The result is clamped to 0..255
  // before the vertical pass, so the rounding between passes is reproduced exactly.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int64_t sum = 0;
      for (int j = -reach; j <= reach; ++j) sum += int64_t(k[size_t(j + reach)]) * inv(x + j, y);
      rows[size_t(y) * size_t(w) + size_t(x)] =
          int(std::clamp<int64_t>((sum + 32768) / 65536, 0, 255));
    }
  std::vector<int> out(rows.size());
  // In the vertical pass, rows above or below the box count as 255, the transparent outside,
  // rather than as horizontal-pass values.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int64_t sum = 0;
      for (int j = -reach; j <= reach; ++j) {
        const int yy = y + j;
        sum += int64_t(k[size_t(j + reach)]) *
               (yy < 0 || yy >= h ? 255 : rows[size_t(yy) * size_t(w) + size_t(x)]);
      }
      out[size_t(y) * size_t(w) + size_t(x)] =
          int(std::clamp<int64_t>((sum + 32768) / 65536, 0, 255));
    }
  return out;
}

TEST(InnerGlowEffect, TintsInwardFromTheEdgeByTheBlurredInverseAlpha) {
  constexpr int W = 20, H = 16;
  constexpr double radius = 2;
  const TRGB glow{.b = 255, .g = 255, .r = 255};
  const TPoint hole{0, 0};
  const std::vector<int> g = BlurredInverse(W, H, radius, hole);
  struct Case {
    int intensity, ox, oy;
  } cases[] = {{100, 0, 0}, {0, 0, 0}, {50, 2, 1}, {100, -3, 0}};
  for (const Case& c : cases) {
    TVXBitmap b;
    MakeBox(b, W, H, {hole});
    InnerGlowEffect(b, c.ox, c.oy, glow, c.intensity, radius);
    // The divisor runs from 3 at intensity 0 to 1 at intensity 100. At intensity 50 it is 2, so a
    // blurred value of 255 gives a weight of 127.
    const double d = 3 - 2 * c.intensity / 100.0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const TRGB p = b.Pixels24(x, y);
        if (x == 0 && y == 0) {
          ASSERT_EQ(p, kBox) << "a transparent pixel keeps its colour";
          continue;
        }
        // The offset moves the glow. Each pixel reads the blurred value at (x - ox, y - oy), and
        // samples falling outside count as full glow. With ox = -3, columns 17 to 19 read fx of 20
        // to 22 and are tinted fully.
        const int fx = x - c.ox, fy = y - c.oy;
        const int raw =
            fx < 0 || fy < 0 || fx >= W || fy >= H ? 255 : g[size_t(fy) * size_t(W) + size_t(fx)];
        const int s = d != 1 ? int(std::trunc(raw / d)) : raw;
        // The integer blend is taken per channel: weight 0 keeps the box colour and weight 255
        // gives the glow colour.
        const auto mix = [&](int P, int C) { return (P * (255 - s) + C * s) / 255; };
        ASSERT_EQ(p.r, mix(kBox.r, glow.r)) << c.intensity << " at " << x << "," << y;
        ASSERT_EQ(p.g, mix(kBox.g, glow.g));
        ASSERT_EQ(p.b, mix(kBox.b, glow.b));
      }
    // (0,8) is an edge pixel whose colour is tinted, but its alpha stays 255.
    EXPECT_EQ(b.AlphaChannel()->Scanline(8)[0], 255) << "the alpha is not changed";
  }
  // A box much larger than the blur keeps its middle.
  TVXBitmap big;
  MakeBox(big, 60, 60);
  // With radius 2 the blur cannot reach (30,30) of a 60 × 60 box, while the left edge at (0,30) is
  // tinted.
  InnerGlowEffect(big, 0, 0, glow, 100, radius);
  EXPECT_EQ(big.Pixels24(30, 30), kBox);
  EXPECT_NE(big.Pixels24(0, 30), kBox);
}

TEST(SoftShadowGrowth, CentresThePictureInTheEnlargedCanvas) {
  struct Case {
    int ox, oy;
    double radius;
  } cases[] = {{3, 3, 3.0}, {4, 3, 0}, {0, 0, 2}, {-5, 1, 1.5}, {0, 0, 0}};
  for (const Case& c : cases) {
    const int s = SoftShadowSize(c.ox, c.oy, c.radius);
    const TVXEffectGrowth g = SoftShadowGrowth(c.ox, c.oy, c.radius);
    // The growth splits the size between both sides, with the smaller half first. If s were 7,
    // Left would be 3 and Right 4.
    EXPECT_EQ(g.Left, s / 2);
    EXPECT_EQ(g.Top, s / 2);
    EXPECT_EQ(g.Left + g.Right, s);
    EXPECT_EQ(g.Top + g.Bottom, s);
    // The effect's own enlargement agrees.
    TVXBitmap b;
    MakeBox(b, 10, 8);
    SoftShadowEffect(b, c.ox, c.oy, true, TRGB{}, 100, c.radius, 0);
    EXPECT_EQ(b.Width(), 10 + s);
    // The box's first pixel ends up at (Left, Top): the picture moves by the growth alone,
    // whatever the shadow offset.
    EXPECT_EQ(b.Pixels24(g.Left, g.Top), kBox);
  }
}

}   // namespace
