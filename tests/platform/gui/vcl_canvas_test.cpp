// The plain canvas: the device context's rectangles and lines, Qt's ellipses
// and text, font heights as cell or character heights, and the surface's
// saved states.
#include "vcl_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gdi_dc.h"
#include "qt_font.h"

#include <QByteArray>
#include <QFontMetrics>
#include <QRawFont>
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

int BigEndian16(const QByteArray& table, int offset, bool isSigned) {
  const int v = (uint8_t(table[offset]) << 8) | uint8_t(table[offset + 1]);
  return isSigned && v >= 0x8000 ? v - 0x10000 : v;
}

// The face's own numbers: units per em (head), ascender and descender (hhea),
// and the design advance of a text, all in font units.
struct FaceNumbers {
  int unitsPerEm = 0, ascender = 0, descender = 0;
  double advance = 0;
};

FaceNumbers NumbersOf(const platform::TFont& font, const QString& text) {
  QFont f(QString::fromStdString(font.Name));
  f.setBold(font.Style & platform::fsBold);
  f.setPixelSize(64);
  QRawFont raw = QRawFont::fromFont(f);
  const QByteArray head = raw.fontTable("head"), hhea = raw.fontTable("hhea");
  if (head.size() < 20 || hhea.size() < 10) return {};
  FaceNumbers n{BigEndian16(head, 18, false), BigEndian16(hhea, 4, true),
                BigEndian16(hhea, 6, true)};
  raw.setPixelSize(n.unitsPerEm);
  for (const QPointF& a : raw.advancesForGlyphIndexes(raw.glyphIndexesForString(text)))
    n.advance += a.x();
  return n;
}

// The faces the demonstration's labels and the layers' defaults name, the
// core faces' metric twins and the fallback for a face Debian lacks.
const platform::TFont kFaces[] = {
    {"Arial", 0, 0, 0},       {"Arial", 0, 0, platform::fsBold}, {"Times New Roman", 0, 0, 0},
    {"Courier New", 0, 0, 0}, {"DejaVu Sans", 0, 0, 0},          {"Tahoma", 0, 0, 0},
};

TEST(VclCanvas, APositiveHeightIsTheFacesCellExactly) {
  const std::string text = "Hamburgefonstiv";
  const QString qtext = QString::fromStdString(text);
  for (platform::TFont font : kFaces) {
    const FaceNumbers n = NumbersOf(font, qtext);
    ASSERT_GT(n.unitsPerEm, 0) << font.Name;
    // Heights 6 to 60 include the cells no whole em reaches.
    std::vector<int> heights;
    for (int h = 6; h <= 60; ++h) heights.push_back(h);
    heights.push_back(100);
    for (const int h : heights) {
      font.Height = h;
      SCOPED_TRACE(testing::Message()
                   << font.Name << " style " << int(font.Style) << " height " << h);
      GdiBitmap b;
      ASSERT_TRUE(b.Reset(4, 4, 24));
      VclCanvas c(&b);
      c.SetFont(font);
      EXPECT_EQ(c.TextHeight(text), h);
      // The em whose cell is h sets the advance too: the design advance at
      // that em, within the whole-size face's hinting.
      const double width = n.advance * h / (n.ascender - n.descender);
      EXPECT_NEAR(c.TextWidth(text), width, 1.0 + 0.05 * h);
    }
  }
}

TEST(VclCanvas, TextStaysInsideTheCellOfAPositiveHeight) {
  for (platform::TFont font : kFaces)
    for (const int h : {9, 13, 21, 34, 47}) {
      font.Height = h;
      font.Color = 0x000000;
      SCOPED_TRACE(testing::Message()
                   << font.Name << " style " << int(font.Style) << " height " << h);
      GdiBitmap b;
      const int top = 6;
      ASSERT_TRUE(b.Reset(8 * h, h + 2 * top, 24));
      FillWhite(b);
      VclCanvas c(&b);
      c.SetFont(font);
      c.Brush.Style = platform::bsClear;
      c.TextOut(2, top, "Hg");
      int first = INT32_MAX, last = -1;
      for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
          if (At(b, x, y) != 0xFFFFFFu) first = std::min(first, y), last = std::max(last, y);
      ASSERT_GE(last, 0);
      EXPECT_GE(first, top);
      EXPECT_LT(last, top + h);
      // H's cap and g's descender span most of the cell.
      EXPECT_GT(last - first + 1, h / 2);
    }
}

TEST(VclCanvas, ANegativeHeightIsTheCharacterHeight) {
  GdiBitmap b;
  ASSERT_TRUE(b.Reset(4, 4, 24));
  VclCanvas c(&b);
  for (int h : {8, 11, 16, 21, 40, 100}) {
    // The em is the height; the cell is taller by the leading.
    c.SetFont(platform::TFont{"Arial", -h, 0, 0});
    QFont f("Arial");
    f.setPixelSize(h);
    const QFontMetrics m(f);
    EXPECT_EQ(platform::MakeQFont(c.Font()).pixelSize(), h);
    EXPECT_EQ(c.TextHeight("Ag"), m.ascent() + m.descent());
    EXPECT_EQ(c.TextWidth("Ag"), m.horizontalAdvance("Ag"));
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
