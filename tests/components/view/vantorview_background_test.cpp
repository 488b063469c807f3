// The view background in the back buffer: colours, the chessboard squares,
// the second colour rule, hatches and the fixed textures.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "colors.h"
#include "gdi_dc.h"
#include "vantorview.h"
#include "view_support.h"
#include "vxxBitmaps.h"

namespace {

// Tests that each background style fills the view's back buffer with the expected pixels:
// chessboard squares, the second-colour rule, hatch lines, paper stripes, metal texture and an
// outer colour around a loaded image. Each test builds a demo view, sets colours or a style,
// paints with UpdateWindow, then reads pixels straight from the back buffer through At, which puts
// the third stored byte lowest, so clRed reads as 0x0000FF.
uint32_t At(TVXBitmap& b, int x, int y) {
  // Rows hold three bytes per pixel, so column x starts at 3 * x from the row's start.
  const uint8_t* p = b.Scanline(y) + 3 * x;
  return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
}

// An empty view of the given client size drawn with a style.
void Draw(TVantorView& v, TVXBackgroundStyle style) {
  v.SetBackgroundStyle(style);
  v.UpdateWindow();
}

TEST(TVantorViewBackground, ChessboardSquaresStartWithTheSecondColourAndAreCutAtTheEdge) {
  auto f = DemoView(42, 42);   // client 40 x 40
  TVantorView& v = *f.View;
  ASSERT_EQ(v.ClientWidth(), 40);
  Draw(v, vxbsChessboard);
  TVXBitmap& b = *v.BackBuffer();
  const uint32_t face = platform::ResolveColor(clBtnFace), white = 0xFFFFFF;
  // Squares 16, 16 and 8 wide in every row; rows swap their first colour.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      // For example, (20, 0) gives (1 + 0) % 2 = 1, the main colour, while (32, 0) gives 2 % 2 =
      // 0, white again, in the last square, which is cut to 8 pixels.
      const bool second = ((x / 16) + (y / 16)) % 2 == 0;
      ASSERT_EQ(At(b, x, y), second ? white : face) << x << "," << y;
    }
}

TEST(TVantorViewBackground, TheSecondColourFollowsTheMainOne) {
  struct Case {
    TColor color, color2;
    uint32_t expected;
  } cases[] = {
      {clBtnFace, clNone, 0xFFFFFF},
      {0x404040, clNone, 0xBFBFBF},
      {clWindow, clNone, 0xEEEEEE},
      {0x123456, 0x00FF00, 0x00FF00},
  };
  // Each case gets a fresh view, so no colour carries over between cases.
  for (const Case& c : cases) {
    auto f = DemoView(34, 34);
    TVantorView& v = *f.View;
    v.SetBackground(c.color);
    v.SetBackgroundColor2(c.color2);
    Draw(v, vxbsChessboard);
    EXPECT_EQ(At(*v.BackBuffer(), 0, 0), c.expected) << std::hex << c.color;
    EXPECT_EQ(At(*v.BackBuffer(), 16, 0), platform::ResolveColor(c.color));
  }
}

TEST(TVantorViewBackground, HatchesUseTheSecondColourOverTheMainOne) {
  auto f = DemoView(34, 34);
  TVantorView& v = *f.View;
  v.SetBackground(0x0000FF);
  v.SetBackgroundColor2(0x00FF00);
  Draw(v, vxbsCross);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // Lines fall on the last pixel of each 8-pixel cell, for example x = 7, x = 15 or y = 7.
      const bool line = x % 8 == 7 || y % 8 == 7;
      ASSERT_EQ(At(*v.BackBuffer(), x, y), line ? 0x00FF00u : 0x0000FFu) << x << "," << y;
    }
}

TEST(TVantorViewBackground, PaperStripesAndMetalAreTheSameAtEveryPainting) {
  auto f = DemoView(66, 30);
  TVantorView& v = *f.View;
  Draw(v, vxbsPaper);
  const int levels[4] = {240, 251, 255, 251};
  for (int y = 0; y < v.ClientHeight(); ++y) {
    // For example, row 5 takes levels[1], so the expected pixel is 0xFBFBFB.
    const int g = levels[y % 4];
    ASSERT_EQ(At(*v.BackBuffer(), 10, y), uint32_t(g | g << 8 | g << 16)) << y;
  }
  Draw(v, vxbsMetal);
  // The copy keeps the first painting, so that the forced repaint below can be compared with it.
  TVXBitmap first(v.BackBuffer());
  v.Update();
  v.UpdateWindow();
  std::vector<uint32_t> a, b;
  for (int y = 0; y < first.Height(); ++y)
    for (int x = 0; x < first.Width(); ++x) {
      a.push_back(At(first, x, y));
      b.push_back(At(*v.BackBuffer(), x, y));
    }
  EXPECT_EQ(a, b);
  // Every level lies on the bell: 160 .. 208 plus an offset below 11.
  for (uint32_t c : a) {
    const int g = int(c & 0xFF);
    ASSERT_GE(g, 160);
    ASSERT_LE(g, 208 + 10);
  }
}

TEST(TVantorViewBackground, AnOuterColourFillsAroundTheImage) {
  auto f = DemoView(102, 102);
  TVantorView& v = *f.View;
  v.SetBackgroundOuter(clRed);
  LoadScene(v, 20, 20);
  v.UpdateWindow();
  EXPECT_EQ(At(*v.BackBuffer(), 0, 0), 0x0000FFu);
  // The image pixel must show through unchanged, so the outer colour only fills the margins.
  EXPECT_EQ(At(*v.BackBuffer(), v.DrawOffsetX() + 3, v.DrawOffsetY() + 3), At(*v.VXBitmap(), 3, 3));
}

}   // namespace
