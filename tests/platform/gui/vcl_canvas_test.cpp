// The plain canvas: the device context's rectangles and lines, Qt's ellipses
// and text, font heights as cell or character heights, and the surface's
// saved states.
#include "vcl_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gdi_dc.h"
#include "qt_font.h"

#include <QFontMetrics>
#include <memory>

#include "application.h"
#include "test_application.h"

namespace {

// Fonts and controls need the window-system application before any test.
class ApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { TestApplication(); }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

using platform::GdiBitmap;
using platform::VclCanvas;

void FillWhite(GdiBitmap& b) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) std::memset(b.Row(y) + x * 3, 0xFF, 3);
}

// 0x00BBGGRR of a pixel.
uint32_t At(const GdiBitmap& b, int x, int y) { return platform::ReadBitmapPixel(b, x, y); }

TEST(VclCanvas, RectangleKeepsInsideItsBoxWithThePenInside) {
  GdiBitmap b;
  ASSERT_TRUE(b.Reset(20, 20, 24));
  FillWhite(b);
  VclCanvas c(&b);
  c.Pen.Color = 0x0000FF;
  c.Brush.Color = 0xFF0000;
  c.Rectangle(12, 14, 2, 4);
  EXPECT_EQ(At(b, 2, 4), 0x0000FFu);
  EXPECT_EQ(At(b, 11, 13), 0x0000FFu);
  EXPECT_EQ(At(b, 6, 8), 0xFF0000u);
  EXPECT_EQ(At(b, 12, 8), 0xFFFFFFu);
  EXPECT_EQ(At(b, 6, 14), 0xFFFFFFu);
  // A clear pen leaves a filled box; FrameRect draws the brush's outline.
  c.Pen.Style = platform::psClear;
  c.Brush.Color = 0x00FF00;
  c.FrameRect(0, 0, 20, 3);
  EXPECT_EQ(At(b, 0, 0), 0x00FF00u);
  EXPECT_EQ(At(b, 19, 2), 0x00FF00u);
  EXPECT_EQ(At(b, 5, 1), 0xFFFFFFu);
}

TEST(VclCanvas, LinesLeaveTheirEndPointAndMoveThePen) {
  GdiBitmap b;
  ASSERT_TRUE(b.Reset(10, 10, 24));
  FillWhite(b);
  VclCanvas c(&b);
  c.MoveTo(1, 5);
  c.LineTo(8, 5);
  EXPECT_EQ(At(b, 1, 5), 0u);
  EXPECT_EQ(At(b, 7, 5), 0u);
  EXPECT_EQ(At(b, 8, 5), 0xFFFFFFu);
  EXPECT_EQ(c.PenPos().X, 8);
}

TEST(VclCanvas, EllipseStaysInItsBox) {
  GdiBitmap b;
  ASSERT_TRUE(b.Reset(30, 30, 24));
  FillWhite(b);
  VclCanvas c(&b);
  c.Pen.Style = platform::psClear;
  c.Brush.Color = 0;
  c.Ellipse(5, 5, 25, 15);
  EXPECT_EQ(At(b, 15, 10), 0u);
  EXPECT_EQ(At(b, 5, 5), 0xFFFFFFu);
  for (int x = 0; x < 30; ++x) {
    EXPECT_EQ(At(b, x, 4), 0xFFFFFFu);
    EXPECT_EQ(At(b, x, 15), 0xFFFFFFu);
  }
  for (int y = 0; y < 30; ++y) {
    EXPECT_EQ(At(b, 4, y), 0xFFFFFFu);
    EXPECT_EQ(At(b, 25, y), 0xFFFFFFu);
  }
}

TEST(VclCanvas, FontHeightsAreCellOrCharacterHeights) {
  GdiBitmap b;
  ASSERT_TRUE(b.Reset(4, 4, 24));
  VclCanvas c(&b);
  // The cells of whole-pixel em sizes skip some heights; those come out one
  // pixel off, every other height exactly.
  auto reachable = [](int h) {
    for (int em = 1; em <= h; ++em) {
      QFont f("Arial");
      f.setPixelSize(em);
      const QFontMetrics m(f);
      if (m.ascent() + m.descent() == h) return true;
    }
    return false;
  };
  for (int h : {11, 16, 21, 40, 8, 100}) {
    // Positive: the cell (ascent plus descent) is the height asked for.
    c.SetFont(platform::TFont{"Arial", h, 0, 0});
    if (reachable(h))
      EXPECT_EQ(c.TextHeight("Ag"), h) << h;
    else
      EXPECT_NEAR(c.TextHeight("Ag"), h, 1) << h;
    // Negative: the em is the height; the cell is taller by the leading.
    c.SetFont(platform::TFont{"Arial", -h, 0, 0});
    const QFontMetrics m(platform::MakeQFont(c.Font()));
    EXPECT_EQ(platform::MakeQFont(c.Font()).pixelSize(), h);
    EXPECT_EQ(c.TextHeight("Ag"), m.ascent() + m.descent());
    EXPECT_GT(c.TextHeight("Ag"), h);
  }
}

TEST(VclCanvas, TextOutDrawsTheFontColourAtItsCell) {
  GdiBitmap b;
  ASSERT_TRUE(b.Reset(80, 30, 24));
  FillWhite(b);
  VclCanvas c(&b);
  c.SetFont(platform::TFont{"Arial", 20, 0x0000FF, 0});
  c.Brush.Style = platform::bsClear;
  c.TextOut(10, 5, "Hx");
  const int w = c.TextWidth("Hx"), h = c.TextHeight("Hx");
  int inked = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 80; ++x) {
      const uint32_t p = At(b, x, y);
      if (p == 0xFFFFFFu) continue;
      ++inked;
      EXPECT_GE(x, 10);
      EXPECT_LT(x, 10 + w);
      EXPECT_GE(y, 5);
      EXPECT_LT(y, 5 + h);
      // The font colour (red) over white at the glyph's coverage.
      EXPECT_EQ(p & 0xFF, 0xFFu);
      EXPECT_EQ(p >> 8 & 0xFF, p >> 16 & 0xFF);
    }
  EXPECT_GT(inked, 20);
  EXPECT_EQ(c.PenPos().X, 10 + w);
}

TEST(DrawingSurface, SavedStatesComeBack) {
  GdiBitmap b;
  ASSERT_TRUE(b.Reset(20, 20, 24));
  platform::DrawingSurface s(&b);
  const int first = s.Save();
  s.SetViewportOrigin(3, 4);
  s.IntersectClip(platform::SurfaceRect{5, 5, 10, 10});
  s.SelectFont(platform::TFont{"Tahoma", -30, 0, 1});
  EXPECT_EQ(s.DrawableRect(), (platform::SurfaceRect{5, 5, 10, 10}));
  s.Save();
  s.OffsetViewportOrigin(1, 1);
  EXPECT_TRUE(s.Restore(-1));
  EXPECT_EQ(s.OriginX(), 3);
  EXPECT_TRUE(s.Restore(first));
  EXPECT_EQ(s.OriginX(), 0);
  EXPECT_EQ(s.DrawableRect(), (platform::SurfaceRect{0, 0, 20, 20}));
  EXPECT_EQ(s.Font().Height, -12);
  EXPECT_FALSE(s.Restore(1));
}

}   // namespace
