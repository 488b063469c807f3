// The frames and shadows the background draws around the image, and the
// wallpaper over the background, on the window's pixels.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "colors.h"
#include "gdi_dc.h"
#include "vantorview.h"
#include "view_support.h"
#include "vxxBitmaps.h"

namespace {

struct Shown {
  std::unique_ptr<platform::GdiBitmap> bitmap = std::make_unique<platform::GdiBitmap>();
  uint32_t At(int x, int y) const { return platform::ReadBitmapPixel(*bitmap, x, y) & 0xFFFFFF; }
  int Grey(int x, int y) const { return int(At(x, y) & 0xFF); }
};

Shown Grab(TVantorView& v) {
  Shown s;
  EXPECT_TRUE(v.GrabClient(*s.bitmap));
  return s;
}

// A white 100 x 60 image on a light grey background, centred in the
// window, as the window shows it, with the image's edges.
struct TFramed {
  TViewFixture f;
  Shown s;
  int l, t, r, b;
};

TFramed FramedView(TVXBackgroundStyle style, TColor background = 0xC8C8C8) {
  TFramed framed{DemoView(302, 202), {}, 0, 0, 0, 0};
  TVantorView& v = *framed.f.View;
  v.SetBackground(background);
  v.SetBackgroundStyle(style);
  v.VXBitmap()->Allocate(100, 60, vx24RGB);
  v.VXBitmap()->Fill(0xFFFFFF);
  v.Update();
  v.ImageChange(0);
  framed.s = Grab(v);
  framed.l = v.DrawOffsetX(), framed.t = v.DrawOffsetY();
  framed.r = framed.l + 100, framed.b = framed.t + 60;
  return framed;
}

constexpr int kGrey = 0xC8;

// Right of the image's right edge r (along row y) and below its bottom edge
// b (along column x) the shadow grows lighter pixel by pixel.
void ExpectFadingRightAndBelow(const Shown& s, int r, int y, int x, int b) {
  for (int d = 0; d < 4; ++d) {
    EXPECT_LT(s.Grey(r + d, y), s.Grey(r + d + 1, y)) << d;
    EXPECT_LT(s.Grey(x, b + d), s.Grey(x, b + d + 1)) << d;
  }
}

TEST(TVantorViewFrames, TheSoftShadowDarkensFivePixelsAroundTheImage) {
  const auto [f, s, l, t, r, b] = FramedView(vxbsSoftShadow);
  const int bg = kGrey;
  // The image itself is untouched, and nothing beyond five pixels is shaded.
  EXPECT_EQ(s.Grey(l, t), 255);
  EXPECT_EQ(s.Grey(r - 1, b - 1), 255);
  EXPECT_EQ(s.Grey(r + 5, t + 30), bg);
  EXPECT_EQ(s.Grey(l + 50, b + 5), bg);
  EXPECT_EQ(s.Grey(l - 6, t + 30), bg);
  // Next to the image on every side it is darker, fading outward.
  ExpectFadingRightAndBelow(s, r, t + 30, l + 50, b);
  EXPECT_LT(s.Grey(r, t + 30), bg - 40);
  EXPECT_LT(s.Grey(l - 1, t + 30), bg);
  EXPECT_LT(s.Grey(l + 50, t - 1), bg);
  // The mask reaches two pixels further right and down: that side is darker.
  EXPECT_LT(s.Grey(r + 1, t + 30), s.Grey(l - 2, t + 30));
  EXPECT_LT(s.Grey(l + 50, b + 1), s.Grey(l + 50, t - 2));
}

TEST(TVantorViewFrames, TheCropShadowFallsRightAndBelow) {
  const auto [f, s, l, t, r, b] = FramedView(vxbsCropShadow);
  const int bg = kGrey;
  ExpectFadingRightAndBelow(s, r, t + 30, l + 50, b);
  EXPECT_LT(s.Grey(r, t + 30), bg);
  EXPECT_EQ(s.Grey(r + 6, t + 30), bg);
  EXPECT_EQ(s.Grey(l + 50, b + 6), bg);
  // Left of and above the image there is none.
  EXPECT_EQ(s.Grey(l - 1, t + 30), bg);
  EXPECT_EQ(s.Grey(l + 50, t - 1), bg);
}

TEST(TVantorViewFrames, ThePhotoStyleFramesTheImageInBlackOnItsOwnGrey) {
  struct TCase {
    TColor Background;
    uint32_t Fill;
  };
  const std::vector<TCase> cases = {
      {clBtnFace, 0xB0B0B0}, {clBlack, 0xB0B0B0}, {0x336699, 0x336699}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Background);
    const auto [f, s, l, t, r, b] = FramedView(vxbsPhotoLike, c.Background);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{
             {l - 1, t + 30}, {r, t + 30}, {l + 50, t - 1}, {l + 50, b}, {l - 1, t - 1}, {r, b}})
      EXPECT_EQ(s.At(x, y), 0u) << x << "," << y;
    EXPECT_EQ(s.At(l - 2, t + 30), c.Fill);
    EXPECT_EQ(s.At(5, 5), c.Fill);
    EXPECT_EQ(s.At(l, t), 0xFFFFFFu);
  }
}

TEST(TVantorViewFrames, TheWallpaperIsPlacedTiledOrStretched) {
  // A 10 x 6 wallpaper whose pixels carry their coordinates.
  TVXBitmap paper;
  paper.Allocate(10, 6, vx24RGB);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) {
      uint8_t* p = paper.Scanline(y) + 3 * x;
      p[0] = 0, p[1] = uint8_t(16 * y), p[2] = uint8_t(16 * x);
    }
  auto expected = [](int x, int y) { return uint32_t(16 * x) | uint32_t(16 * y) << 8; };
  struct TCase {
    TVXWallpaperStyle Style;
    // The wallpaper pixel at a client point, or none (the background).
    std::function<bool(int, int, int, int, int&, int&)> Source;
  };
  const std::vector<TCase> cases = {
      {vxwoNormal,
       [](int x, int y, int, int, int& px, int& py) {
         px = x, py = y;
         return x < 10 && y < 6;
       }},
      {vxwoTile,
       [](int x, int y, int, int, int& px, int& py) {
         px = x % 10, py = y % 6;
         return true;
       }},
      {vxwoStretch,
       [](int x, int y, int w, int h, int& px, int& py) {
         px = x * 10 / w, py = y * 6 / h;
         return true;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Style));
    auto f = DemoView(82, 52);
    TVantorView& v = *f.View;
    v.SetBackground(0xFF0000);   // blue, never a wallpaper colour
    v.SetWallpaper(&paper);
    v.SetWallpaperStyle(c.Style);
    const Shown s = Grab(v);
    const int w = v.ClientWidth(), h = v.ClientHeight();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int px = 0, py = 0;
        const uint32_t want = c.Source(x, y, w, h, px, py) ? expected(px, py) : 0xFF0000u;
        ASSERT_EQ(s.At(x, y), want) << x << "," << y;
      }
  }
}

}   // namespace
