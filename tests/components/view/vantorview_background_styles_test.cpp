// Background styles drawn through the anti-aliased canvas, checked on the
// window's pixels of an empty view (only the background shows): the
// gradient in each direction and the two diagonals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "gdi_dc.h"
#include "vantorview.h"
#include "view_support.h"
#include "vxxCanvasUtils.h"

namespace {

// The grey level (the red channel) of every client pixel as shown.
std::vector<std::vector<int>> ShownGreys(TVantorView& v) {
  platform::GdiBitmap shown;
  EXPECT_TRUE(v.GrabClient(shown));
  std::vector<std::vector<int>> g(size_t(shown.Height()), std::vector<int>(size_t(shown.Width())));
  for (int y = 0; y < shown.Height(); ++y)
    for (int x = 0; x < shown.Width(); ++x)
      g[size_t(y)][size_t(x)] = int(platform::ReadBitmapPixel(shown, x, y) & 0xFF);
  return g;
}

// Black to white along the line from `start` to `end`: a pixel's level is
// how far its centre lies along that line.
struct TCase {
  const char* Name;
  TVXGDIPlusGradient Direction;
  double X0, Y0, X1, Y1;   // start and end in client pixels of a 200 x 100 area
};

TEST(TVantorViewBackgroundStyles, TheGradientRunsInItsDirection) {
  const double tallTop = 100 - std::nearbyint(1.75 * 100);
  const std::vector<TCase> cases = {
      {"vertical", gpgVertical, 0, 0, 0, 100},
      {"horizontal", gpgHorizontal, 0, 0, 200, 0},
      {"diagonal", gpgDiagonal, 0, 0, 200, 100},
      {"other diagonal", gpgDiagonal2, 200, 0, 0, 100},
      {"up from below", gpgTop, 0, tallTop, 0, 100},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto f = DemoView(202, 102);
    TVantorView& v = *f.View;
    ASSERT_EQ(v.ClientWidth(), 200);
    v.SetBackground(clBlack);
    v.SetGradientEndColor(clWhite);
    v.SetGradientDir(c.Direction);
    v.SetBackgroundStyle(vxbsGradient);
    const auto g = ShownGreys(v);
    const double dx = c.X1 - c.X0, dy = c.Y1 - c.Y0, len2 = dx * dx + dy * dy;
    int worst = 0;
    for (int y = 0; y < 100; y += 3)
      for (int x = 0; x < 200; x += 3) {
        const double t = ((x + 0.5 - c.X0) * dx + (y + 0.5 - c.Y0) * dy) / len2;
        const int want = int(std::lround(255 * std::clamp(t, 0.0, 1.0)));
        worst = std::max(worst, std::abs(g[size_t(y)][size_t(x)] - want));
      }
    EXPECT_LE(worst, 4);
  }
}

TEST(TVantorViewBackgroundStyles, DiagonalsAreSmoothLinesCornerToCorner) {
  auto f = DemoView(202, 102);
  TVantorView& v = *f.View;
  v.SetBackground(clWhite);
  v.SetBackgroundColor2(clBlack);
  v.SetBackgroundStyle(vxbsDiagonals);
  const auto g = ShownGreys(v);
  int partial = 0;
  for (int x = 0; x < 200; ++x) {
    // Each line runs from corner pixel to corner pixel and crosses every
    // column: its darkest pixel there lies on it (the ends are half covered).
    const double down = x * 99.0 / 199, up = 99 - down;
    for (const double line : {down, up}) {
      int darkest = 255, at = -1;
      for (int y = std::max(0, int(line) - 3); y < std::min(100, int(line) + 4); ++y)
        if (g[size_t(y)][size_t(x)] < darkest) darkest = g[size_t(y)][size_t(x)], at = y;
      EXPECT_LE(darkest, 128) << x;
      // Where the lines cross, the darkest may be the other line's.
      if (std::abs(down - up) > 4) {
        EXPECT_LE(std::abs(at - line), 1) << x;
      }
    }
    for (int y = 0; y < 100; ++y) {
      const int p = g[size_t(y)][size_t(x)];
      if (std::abs(y - down) > 2 && std::abs(y - up) > 2) {
        ASSERT_EQ(p, 255) << x << "," << y;
      }
      partial += p > 20 && p < 235;
    }
  }
  // Anti-aliased: the lines' edges are blended, not only black and white.
  EXPECT_GT(partial, 200);
}

}   // namespace
