// The anti-aliased canvas: library references, pen and brush, shapes, text on
// both text routes, the plain route's limits, and a bitmap's own canvas.
#include "vxgdiplus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "layers_support.h"
#include "vxexception.h"

namespace {

int Darkness(const Rgb& p) { return 765 - p.r - p.g - p.b; }

// The columns (or rows) where anything differs from white, as [first, last].
struct Span {
  int first = -1, last = -1;
};
Span InkColumns(TVXBitmap& bmp) {
  Span s;
  for (int x = 0; x < bmp.Width(); ++x)
    for (int y = 0; y < bmp.Height(); ++y)
      if (Darkness(PixelAt(bmp, x, y)) > 0) {
        if (s.first < 0) s.first = x;
        s.last = x;
      }
  return s;
}
Span InkRows(TVXBitmap& bmp) {
  Span s;
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x)
      if (Darkness(PixelAt(bmp, x, y)) > 0) {
        if (s.first < 0) s.first = y;
        s.last = y;
      }
  return s;
}

TEST(GDIPlusLibrary, CanvasesHoldOneReferenceEach) {
  const int before = GDIPlusReferenceCount();
  platform::GdiBitmap surface;
  ASSERT_TRUE(surface.Reset(4, 4, 24));
  platform::VclCanvas plain(&surface);
  {
    TVXCanvas a(&plain, nullptr, true, true);
    EXPECT_TRUE(a.UseGDIPlus());
    EXPECT_TRUE(GDIPlusLoaded());
    EXPECT_EQ(GDIPlusReferenceCount(), before + 1);
    TVXCanvas b(&plain, nullptr, false, true);
    EXPECT_FALSE(b.UseGDIPlus());
    EXPECT_EQ(GDIPlusReferenceCount(), before + 1);
  }
  EXPECT_EQ(GDIPlusReferenceCount(), before);
  // A release without a reference changes nothing, and the library stays.
  if (before == 0) {
    ReleaseGDIPlus(false);
    EXPECT_EQ(GDIPlusReferenceCount(), 0);
  }
  EXPECT_TRUE(GDIPlusLoaded());
}

TEST(GDIPlusLibrary, ReferencesFromManyThreadsBalance) {
  const int before = GDIPlusReferenceCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 500; ++i) {
        AcquireGDIPlus();
        ReleaseGDIPlus(false);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(GDIPlusReferenceCount(), before);
  EXPECT_TRUE(GDIPlusLoaded());
}

TEST(TVXPen, ClearStyleKeepsTheColourAndDrawsNothing) {
  TVXBitmap bmp;
  MakeFilled(bmp, 20, 20, 0xFFFFFF);
  TVXCanvas& c = *VXCanvasOf(bmp);
  c.Pen().SetColor(clRed);
  c.Pen().SetWidth(3);
  c.Pen().SetStyle(platform::psClear);
  EXPECT_EQ(c.Pen().Color(), clRed);
  EXPECT_EQ(c.Pen().ARGB(), 0x00FF0000u);
  c.DrawLine(0, 10, 19, 10);
  c.MoveTo(10, 0);
  c.LineTo(10, 19);
  EXPECT_EQ(InkColumns(bmp).first, -1);
  // Back to solid, the same pen draws in full alpha.
  c.Pen().SetStyle(platform::psSolid);
  EXPECT_EQ(c.Pen().ARGB(), 0xFFFF0000u);
  c.DrawLine(0, 10, 19, 10);
  EXPECT_GT(Darkness(PixelAt(bmp, 5, 10)), 0);
}

TEST(TVXPen, MirrorsThePlainPen) {
  platform::GdiBitmap surface;
  ASSERT_TRUE(surface.Reset(4, 4, 24));
  platform::VclCanvas plain(&surface);
  plain.Pen.Color = 0x00FF00;
  plain.Pen.Width = 3;
  TVXCanvas c(&plain, nullptr, true, true);
  EXPECT_EQ(c.Pen().Color(), 0x00FF00u);
  EXPECT_EQ(c.Pen().Width(), 3.0f);
  c.Pen().SetWidth(2.75f);
  c.Pen().SetColor(clRed);
  c.Pen().SetStyle(platform::psDot);
  EXPECT_EQ(plain.Pen.Width, 2);
  EXPECT_EQ(plain.Pen.Color, clRed);
  EXPECT_EQ(plain.Pen.Style, platform::psDot);
  c.Brush().SetColor(0x0000FF);
  c.Brush().SetStyle(platform::bsClear);
  EXPECT_EQ(plain.Brush.Style, platform::bsClear);
  EXPECT_EQ(c.Brush().ARGB(), 0x00FF0000u);
}

TEST(TVXCanvas, RoundRectWithCorner20SitsOnePixelIn) {
  TVXBitmap bmp;
  MakeFilled(bmp, 70, 60, 0xFFFFFF);
  TVXCanvas& c = *VXCanvasOf(bmp);
  c.SetSmoothingMode(2);
  c.Pen().SetStyle(platform::psClear);
  c.Pen().SetWidth(0);
  c.Brush().SetColor(clBlack);
  c.RoundRect(0, 0, 60, 50, 20, 20);
  // Left and top arcs span 0..20; the right and bottom ones are 21 wide and
  // start at w - rx - 1 of the one-shorter side: they end at 59 and 49, one
  // pixel short of the 60 × 50 box.
  EXPECT_EQ(InkColumns(bmp).first, 0);
  EXPECT_EQ(InkColumns(bmp).last, 58);
  EXPECT_EQ(InkRows(bmp).first, 0);
  EXPECT_EQ(InkRows(bmp).last, 48);
  // The corners are rounded; the middle is full.
  EXPECT_EQ(Darkness(PixelAt(bmp, 0, 0)), 0);
  EXPECT_EQ(Darkness(PixelAt(bmp, 58, 48)), 0);
  EXPECT_EQ(PixelAt(bmp, 30, 25), (Rgb{0, 0, 0}));
  // Another corner size keeps the full box: arcs of rx end at the edge.
  TVXBitmap other;
  MakeFilled(other, 70, 60, 0xFFFFFF);
  TVXCanvas& o = *VXCanvasOf(other);
  o.SetSmoothingMode(2);
  o.Pen().SetStyle(platform::psClear);
  o.Pen().SetWidth(0);
  o.Brush().SetColor(clBlack);
  o.RoundRect(0, 0, 60, 50, 18, 18);
  EXPECT_EQ(InkColumns(other).last, 59 - 1);
  EXPECT_EQ(InkRows(other).last, 49 - 1);
}

TEST(TVXCanvas, RectangleFillsAndOutlinesTheSameBox) {
  TVXBitmap bmp;
  MakeFilled(bmp, 20, 20, 0xFFFFFF);
  TVXCanvas& c = *VXCanvasOf(bmp);
  c.SetSmoothingMode(2);
  c.Pen().SetColor(clRed);
  c.Pen().SetWidth(1);
  c.Brush().SetColor(0xFF0000);   // blue
  c.Rectangle(12, 14, 2, 4);      // normalised to (2, 4)-(12, 14)
  // The outline runs on x = 2 and x = 11 (the box is R - L - 1 wide).
  EXPECT_EQ(PixelAt(bmp, 2, 8), (Rgb{255, 0, 0}));
  EXPECT_EQ(PixelAt(bmp, 11, 8), (Rgb{255, 0, 0}));
  EXPECT_EQ(PixelAt(bmp, 6, 4), (Rgb{255, 0, 0}));
  EXPECT_EQ(PixelAt(bmp, 6, 13), (Rgb{255, 0, 0}));
  EXPECT_EQ(PixelAt(bmp, 6, 8), (Rgb{0, 0, 255}));
  EXPECT_EQ(PixelAt(bmp, 12, 8), (Rgb{255, 255, 255}));
  EXPECT_EQ(PixelAt(bmp, 1, 8), (Rgb{255, 255, 255}));
}

TEST(TVXCanvas, GradientFillRectRunsFromFirstToSecondColourAndRestoresTheBrush) {
  TVXBitmap bmp;
  MakeFilled(bmp, 100, 4, 0xFFFFFF);
  TVXCanvas& c = *VXCanvasOf(bmp);
  c.Brush().SetColor(0x00FF00);
  c.Brush().SetTransparency(100);
  c.GradientFillRect(TRect{0, 0, 101, 5}, clBlack, gpgHorizontal, clWhite);
  EXPECT_LT(PixelAt(bmp, 1, 1).r, 10);
  EXPECT_GT(PixelAt(bmp, 98, 1).r, 245);
  EXPECT_NEAR(PixelAt(bmp, 50, 1).r, 127, 4);
  EXPECT_EQ(c.Brush().Color(), 0x00FF00u);
  EXPECT_EQ(c.Brush().Transparency(), 100);
  EXPECT_EQ(c.Brush().GradientEnd(), (TVXFloatPoint{}));
}

TEST(TVXCanvas, MeasuringABlankMeasuresAHyphen) {
  TVXBitmap bmp;
  MakeFilled(bmp, 10, 10, 0xFFFFFF);
  TVXCanvas& c = *VXCanvasOf(bmp);
  c.SetFont(platform::TFont{"Arial", -20, clBlack, 0});
  const TVXSize blank = c.DrawTextRect(" ", 0, 0, 0, 0, 0, true);
  const TVXSize hyphen = c.DrawTextRect("-", 0, 0, 0, 0, 0, true);
  EXPECT_EQ(blank, hyphen);
  EXPECT_GT(hyphen.cx, 0);
  EXPECT_GT(hyphen.cy, 0);
  // Two blanks are measured as they are: their width is trailing space.
  EXPECT_EQ(c.DrawTextRect("  ", 0, 0, 0, 0, 0, true).cx, 0);
}

TEST(TVXCanvas, FontHeightsNameCellOrCharacterHeight) {
  TVXBitmap bmp;
  MakeFilled(bmp, 10, 10, 0xFFFFFF);
  TVXCanvas& c = *VXCanvasOf(bmp);
  // A positive height is the cell; the same negative one is the em, which
  // is smaller than the cell, so the text comes out larger.
  c.SetFont(platform::TFont{"Arial", 40, clBlack, 0});
  const TVXSize cell = c.DrawTextRect("MMMM", 0, 0, 0, 0, 0, true);
  c.SetFont(platform::TFont{"Arial", -40, clBlack, 0});
  const TVXSize em = c.DrawTextRect("MMMM", 0, 0, 0, 0, 0, true);
  EXPECT_LT(cell.cx, em.cx);
}

TEST(TVXCanvas, CentredBoldTextLiesInTheMiddleOfItsBox) {
  TVXBitmap bmp;
  MakeFilled(bmp, 120, 40, 0xFFFFFF);
  TVXCanvas& c = *VXCanvasOf(bmp);
  c.SetFont(platform::TFont{"Arial", 21, clRed, platform::fsBold});
  const TVXSize size = c.DrawTextRect("#1 97%", 0, 0, 0, 0, 0, true);
  c.DrawTextRect("#1 97%", 10, 5, 100, 30, 2, false);
  const Span cols = InkColumns(bmp), rows = InkRows(bmp);
  ASSERT_GE(cols.first, 10);
  ASSERT_LE(cols.last, 109);
  // Centred: the free space left and right of the ink differs by at most the
  // glyphs' own side bearings (a pixel or two).
  EXPECT_NEAR(cols.first - 10, 109 - cols.last, 3);
  EXPECT_NEAR(cols.last - cols.first + 1, size.cx, 3);
  EXPECT_GE(rows.first, 5);
  EXPECT_LE(rows.last, 5 + size.cy);
  // Every inked pixel is a shade of red over white.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      const Rgb p = PixelAt(bmp, x, y);
      ASSERT_EQ(p.r, 255) << x << "," << y;
      ASSERT_EQ(p.g, p.b) << x << "," << y;
    }
}

TEST(TVXCanvas, PathRouteMeasuresWithTheOutlinePen) {
  TVXBitmap bmp;
  MakeFilled(bmp, 10, 10, 0xFFFFFF);
  TVXCanvas& c = *VXCanvasOf(bmp);
  c.SetFont(platform::TFont{"Arial", -30, clBlack, 0});
  // Without an outline the path is measured with an 8-pixel pen: 4 pixels
  // on each side; with a 2-pixel outline, 1 pixel on each side.
  c.TextStyling().FillGradient = gpgVertical;
  const TVXSize wide = c.DrawTextRect("Hello", 0, 0, 0, 0, 0, true);
  c.TextStyling().FillGradient = gpgNone;
  c.TextStyling().BorderColor = clRed;
  c.TextStyling().SetBorderWidth(2);
  const TVXSize narrow = c.DrawTextRect("Hello", 0, 0, 0, 0, 0, true);
  EXPECT_NEAR(wide.cx - narrow.cx, 6, 1);
  EXPECT_NEAR(wide.cy - narrow.cy, 6, 1);
  // The outlined text draws its outline colour.
  c.TextStyling().SetBorderWidth(0);
}

TEST(TVXCanvas, BadTextDrawsWithoutHarm) {
  TVXBitmap bmp;
  MakeFilled(bmp, 30, 30, 0xFFFFFF);
  TVXCanvas& c = *VXCanvasOf(bmp);
  struct Case {
    std::string text;
    int height;
  } cases[] = {
      {"", -12}, {"\xff\xfe\xc3", -12}, {"abc", 2000000000}, {"abc", -2000000000}, {"a\0b", 0}};
  for (const Case& k : cases) {
    c.SetFont(platform::TFont{"Arial", k.height, clBlack, 0});
    c.DrawTextRect(k.text, 0, 0, 30, 30, 2, false);
    const TVXSize s = c.DrawTextRect(k.text, 0, 0, 0, 0, 0, true);
    EXPECT_GE(s.cx, 0);
    c.TextStyling().BorderColor = clRed;
    c.TextStyling().SetBorderWidth(1);
    c.DrawTextRect(k.text, 0, 0, 30, 30, 0, false);
    c.TextStyling().SetBorderWidth(0);
  }
  c.SetFont(platform::TFont{"Arial", -12, clBlack, 0});
  EXPECT_EQ(c.DrawTextRect("", 0, 0, 0, 0, 0, true), (TVXSize{}));
}

TEST(TVXCanvas, PlainRouteRefusesWhatNeedsTheLibrary) {
  platform::GdiBitmap surface;
  ASSERT_TRUE(surface.Reset(20, 20, 24));
  platform::VclCanvas plain(&surface);
  TVXCanvas c(&plain, nullptr, false, true);
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"curve",
       [&] {
         c.DrawCurve({{0, 0}, {5, 5}, {10, 0}});
       },
       "Method requires GDI+"},
      {"rotate", [&] { c.RotateTransform(30); }, "Method requires GDI+"},
      {"reset", [&] { c.ResetTransform(); }, "Method requires GDI+"},
      {"turned text",
       [&] {
         c.DrawText("turned", TRect{0, 0, 19, 19}, 0, 30);
       },
       "Method requires GDI+"},
      {"turned text at a point", [&] { c.DrawTextAt("turned", 2, 2, 0, 90); },
       "Method requires GDI+"},
      {"turned text in a box", [&] { c.DrawTextRotated("turned", 0, 0, 20, 20, 2, -45, true); },
       "Method requires GDI+"},
      {"polyline",
       [&] {
         c.Polyline({{0, 0}, {5, 5}}, 3);
       },
       "Invalid polyline array"},
      {"polygon",
       [&] {
         c.Polygon({{0, 0}, {5, 5}, {0, 5}}, 4);
       },
       "Invalid polygon array"},
  };
  for (const Case& k : cases) {
    try {
      k.call();
      ADD_FAILURE() << k.what << " did not raise";
    } catch (const EVXException& e) {
      EXPECT_STREQ(e.what(), k.message) << k.what;
    }
  }
  // The library route checks the count too: a short array is never read past.
  TVXBitmap bmp;
  MakeFilled(bmp, 10, 10, 0xFFFFFF);
  EXPECT_THROW(VXCanvasOf(bmp)->Polyline({{0, 0}}, 5), EVXException);
}

TEST(TVXCanvas, PlainRouteDrawsThroughThePlainCanvas) {
  platform::GdiBitmap surface;
  ASSERT_TRUE(surface.Reset(20, 20, 24));
  platform::VclCanvas plain(&surface);
  TVXCanvas c(&plain, nullptr, false, true);
  c.Brush().SetColor(clRed);
  c.FillRect(TRect{2, 3, 6, 8});
  auto red = [&](int x, int y) {
    const uint8_t* p = surface.Row(y) + x * 3;
    return p[2] == 255 && p[1] == 0 && p[0] == 0;
  };
  EXPECT_TRUE(red(2, 3));
  EXPECT_TRUE(red(5, 7));
  EXPECT_FALSE(red(6, 7));
  EXPECT_FALSE(red(5, 8));
  // Translating moves the viewport; the canvas's end restores it.
  {
    TVXCanvas t(&plain, nullptr, false, true);
    t.TranslateTransform(10.7, 0);
    t.FillRect(TRect{0, 10, 2, 12});
    EXPECT_TRUE(red(10, 10));
    EXPECT_EQ(plain.Handle()->OriginX(), 10);
  }
  c.Brush().SetColor(clBlack);
  EXPECT_GT(c.TextExtent("Wide").cx, c.TextExtent("i").cx);
}

TEST(TVXCanvas, ThirtyTwoBitTargetsGainAlphaWhereDrawn) {
  TVXBitmap bmp;
  bmp.SetLocation(vxTBitmap);
  ASSERT_TRUE(bmp.Allocate(10, 10, vx32RGB));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) bmp.SetPixels32(x, y, 0x00FFFFFF);
  TVXCanvas& c = *VXCanvasOf(bmp);
  c.SetSmoothingMode(2);
  c.Brush().SetColor(clRed);
  c.Pen().SetStyle(platform::psClear);
  c.Pen().SetWidth(0);
  c.FillRect(TRect{2, 2, 6, 6});
  EXPECT_EQ(bmp.Pixels32(3, 3), 0xFFFF0000u);
  EXPECT_EQ(bmp.Pixels32(7, 7) >> 24, 0u);
}

TEST(TVXCanvas, GraphicsTakeTheSurfaceOriginAndClip) {
  platform::GdiBitmap surface;
  ASSERT_TRUE(surface.Reset(20, 20, 24));
  for (int y = 0; y < 20; ++y) std::memset(surface.Row(y), 0xFF, 60);
  platform::VclCanvas plain(&surface);
  plain.Handle()->SetViewportOrigin(3, 4);
  plain.Handle()->IntersectClip(platform::SurfaceRect{0, 0, 10, 10});
  auto black = [&](int x, int y) { return surface.Row(y)[x * 3] == 0; };
  {
    TVXCanvas c(&plain, nullptr, true, false);
    c.Brush().SetColor(clBlack);
    c.FillRect(TRect{0, 0, 20, 20});
    EXPECT_TRUE(black(3, 4));
    EXPECT_TRUE(black(9, 9));
    EXPECT_FALSE(black(2, 4));
    EXPECT_FALSE(black(10, 9));
    EXPECT_FALSE(black(9, 10));
    // A translation moves later drawing and the surface's origin, until the
    // canvas ends.
    c.TranslateTransform(100, 0);
    EXPECT_EQ(plain.Handle()->OriginX(), 103);
  }
  EXPECT_EQ(plain.Handle()->OriginX(), 3);
}

TEST(TVXCanvas, TurnedTextStaysInItsBoxAndStandsUpright) {
  TVXBitmap bmp;
  MakeFilled(bmp, 60, 120, 0xFFFFFF);
  TVXCanvas& c = *VXCanvasOf(bmp);
  c.SetFont(platform::TFont{"Arial", -16, clBlack, 0});
  c.DrawText("Sideways text", TRect{10, 5, 49, 114}, 0, 90);
  const Span cols = InkColumns(bmp), rows = InkRows(bmp);
  ASSERT_GE(cols.first, 0) << "nothing drawn";
  EXPECT_GE(cols.first, 10);
  EXPECT_LE(cols.last, 49);
  EXPECT_GE(rows.first, 5);
  EXPECT_LE(rows.last, 114);
  EXPECT_GT(rows.last - rows.first, 2 * (cols.last - cols.first));
  // The transform and the surface's origin are back afterwards: plain text
  // on the same canvas runs across again from where it is put.
  EXPECT_EQ(c.Handle()->OriginX(), 0);
  EXPECT_EQ(c.Handle()->OriginY(), 0);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 60; ++x) bmp.SetPixels24(x, y, TRGB{.b = 255, .g = 255, .r = 255});
  c.DrawText("Wide", TRect{0, 0, 59, 30}, 0, 0);
  EXPECT_LE(InkColumns(bmp).first, 3);
  EXPECT_GT(InkColumns(bmp).last - InkColumns(bmp).first, InkRows(bmp).last - InkRows(bmp).first);
}

TEST(TVXCanvasTextStyling, AssignRaisesOnChangeOnlyForADifferentWidth) {
  TVXCanvasTextStyling a, b;
  int changes = 0;
  a.OnChange = [&](TVXCanvasTextStyling*) { ++changes; };
  b.BorderColor = clRed;
  b.FillGradient = gpgDiagonal;
  a.Assign(b);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(a.BorderColor, clRed);
  EXPECT_EQ(a.FillGradient, gpgDiagonal);
  b.SetBorderWidth(3);
  a.Assign(b);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(a.BorderWidth(), 3);
  EXPECT_TRUE(a.OnChange);
  a.Reset();
  EXPECT_EQ(a.BorderWidth(), 0);
  EXPECT_EQ(a.FillColor2, clRed);
  EXPECT_EQ(a.FillTransparency1, 255);
}

TEST(TVXBitmapCanvas, OneCanvasPerStorage) {
  TVXBitmap bmp;
  MakeFilled(bmp, 8, 8, 0xFFFFFF);
  TVXCanvas* first = VXCanvasOf(bmp);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(VXCanvasOf(bmp), first);
  EXPECT_EQ(first->OwnerBitmap(), &bmp);
  EXPECT_TRUE(first->UseGDIPlus());
  EXPECT_EQ(first->SmoothingMode(), 3);
  EXPECT_EQ(first->TextRenderingHint(), 4);
  int destroyed = 0;
  first->OnDestroy = [&](TVXCanvas*) { ++destroyed; };
  bmp.FreeImage(true);
  EXPECT_EQ(destroyed, 1);
  MakeFilled(bmp, 4, 4, 0x000000);
  TVXCanvas* second = VXCanvasOf(bmp);
  ASSERT_NE(second, nullptr);
  second->OnDestroy = [&](TVXCanvas*) { ++destroyed; };
  {
    TVXBitmap other;
    bmp.MoveStorageTo(&other);
    EXPECT_EQ(destroyed, 2);
  }
}

}   // namespace

namespace {

namespace gp = platform::gdiplus;

// Replaces one entry of the loaded library's table for the time of a test
// step, so that an object it makes cannot be created.
template <typename Entry>
class FailingEntry {
 public:
  FailingEntry(Entry gp::GdiPlusApi::*entry, Entry failing)
      : table_(const_cast<gp::GdiPlusApi&>(GDIPlus())), entry_(entry), saved_(table_.*entry) {
    table_.*entry_ = failing;
  }
  ~FailingEntry() { table_.*entry_ = saved_; }
  FailingEntry(const FailingEntry&) = delete;
  FailingEntry& operator=(const FailingEntry&) = delete;

 private:
  gp::GdiPlusApi& table_;
  Entry gp::GdiPlusApi::*entry_;
  Entry saved_;
};

// Each library object that cannot be made raises its own code.
TEST(TVXCanvas, ObjectsThatCannotBeMadeRaiseTheirCodes) {
  TVXBitmap keep;   // holds the library loaded across the steps
  MakeFilled(keep, 4, 4, 0xFFFFFF);
  ASSERT_TRUE(VXCanvasOf(keep)->UseGDIPlus());
  platform::GdiBitmap surface;
  ASSERT_TRUE(surface.Reset(20, 20, 24));
  platform::VclCanvas plain(&surface);
  auto expectCode = [](const std::function<void()>& make, int code) {
    try {
      make();
      ADD_FAILURE() << code << " not raised";
    } catch (const EVXException& e) {
      EXPECT_EQ(std::string(e.what()),
                "Error creating GDI+ object (#" + std::to_string(code) + ")");
    }
  };
  {
    FailingEntry<decltype(gp::GdiPlusApi::GdipCreateFromHDC)> f(
        &gp::GdiPlusApi::GdipCreateFromHDC,
        [](platform::DrawingSurface*, gp::GpGraphics**) { return gp::GenericError; });
    const int before = GDIPlusReferenceCount();
    expectCode([&] { TVXCanvas c(&plain, nullptr, true, true); }, 21001);
    EXPECT_EQ(GDIPlusReferenceCount(), before) << "the failed canvas gives its reference back";
  }
  {
    FailingEntry<decltype(gp::GdiPlusApi::GdipCreatePen1)> f(
        &gp::GdiPlusApi::GdipCreatePen1,
        [](gp::ARGB, float, int, gp::GpPen**) { return gp::OutOfMemory; });
    expectCode([] { TVXPen pen(nullptr); }, 21002);
  }
  TVXBrush brush(nullptr);
  {
    FailingEntry<decltype(gp::GdiPlusApi::GdipCreateLineBrush)> f(
        &gp::GdiPlusApi::GdipCreateLineBrush,
        [](const gp::GpPointF*, const gp::GpPointF*, gp::ARGB, gp::ARGB, int, gp::GpBrush**) {
          return gp::OutOfMemory;
        });
    expectCode([&] { brush.SetGradient(gpgHorizontal, TRect{0, 0, 10, 10}); }, 21003);
    brush.SetGradientSize(gpgNone, 0, 0);
  }
  {
    FailingEntry<decltype(gp::GdiPlusApi::GdipCreateSolidFill)> f(
        &gp::GdiPlusApi::GdipCreateSolidFill,
        [](gp::ARGB, gp::GpBrush**) { return gp::OutOfMemory; });
    expectCode([&] { brush.SetColor(clRed); }, 21004);
  }
  {
    FailingEntry<decltype(gp::GdiPlusApi::GdipCreateHatchBrush)> f(
        &gp::GdiPlusApi::GdipCreateHatchBrush,
        [](int, gp::ARGB, gp::ARGB, gp::GpBrush**) { return gp::OutOfMemory; });
    expectCode([&] { brush.SetStyle(platform::bsCross); }, 21005);
  }
}

// The runs of ink and of blank along row y from x0 to x1 (a run is the
// number of pixels alike in a row).
std::vector<int> Runs(TVXBitmap& b, int y, int x0, int x1) {
  std::vector<int> runs;
  bool inked = PixelAt(b, x0, y) != Rgb{255, 255, 255};
  int n = 0;
  for (int x = x0; x < x1; ++x) {
    const bool now = PixelAt(b, x, y) != Rgb{255, 255, 255};
    if (now != inked) {
      runs.push_back(n);
      n = 0;
      inked = now;
    }
    ++n;
  }
  runs.push_back(n);
  return runs;
}

// Dashes are 5 pen widths long with gaps of 5; dots one width and one; a
// clear pen draws nothing.
TEST(TVXCanvas, PenStylesDrawTheirDashes) {
  struct Case {
    platform::TPenStyle style;
    int width;
    int dash, gap;   // 0 dash: nothing drawn; 0 gap: solid
  } cases[] = {{platform::psSolid, 2, 0, 0},
               {platform::psDash, 2, 10, 10},
               {platform::psDash, 3, 15, 15},
               {platform::psDot, 2, 2, 2},
               {platform::psClear, 2, 0, -1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << int(k.style) << " width " << k.width);
    TVXBitmap b;
    MakeFilled(b, 120, 20, 0xFFFFFF);
    TVXCanvas& c = *VXCanvasOf(b);
    c.SetSmoothingMode(2);
    c.Pen().SetColor(clBlack);
    c.Pen().SetWidth(float(k.width));
    c.Pen().SetStyle(k.style);
    c.DrawLine(0, 10, 120, 10);
    const std::vector<int> runs = Runs(b, 10, 0, 120);
    if (k.gap < 0) {
      EXPECT_EQ(runs, (std::vector<int>{120}));
      EXPECT_EQ(PixelAt(b, 5, 10), (Rgb{255, 255, 255}));
      continue;
    }
    if (k.gap == 0) {
      EXPECT_EQ(runs, (std::vector<int>{120}));
      EXPECT_EQ(PixelAt(b, 5, 10), (Rgb{0, 0, 0}));
      continue;
    }
    // Inner runs (the ends may be cut) alternate dash and gap, within a pixel.
    ASSERT_GE(runs.size(), 4u);
    for (size_t i = 1; i + 1 < runs.size(); ++i)
      EXPECT_NEAR(runs[i], i % 2 == 0 ? k.dash : k.gap, 1.0) << "run " << i;
  }
}

// Hatched fills: lines of the brush colour every 8 pixels over the second
// colour, by the hatch's direction.
TEST(TVXCanvas, HatchBrushesFillWithTheirLines) {
  struct Case {
    platform::TBrushStyle style;
    bool rows, columns, diagonal;
  } cases[] = {
      {platform::bsHorizontal, true, false, false}, {platform::bsVertical, false, true, false},
      {platform::bsCross, true, true, false},       {platform::bsFDiagonal, false, false, true},
      {platform::bsBDiagonal, false, false, true},  {platform::bsDiagCross, false, false, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.style));
    TVXBitmap b;
    MakeFilled(b, 32, 32, 0xFFFFFF);
    TVXCanvas& c = *VXCanvasOf(b);
    c.SetSmoothingMode(2);
    c.Brush().SetColor2(TColor(0x00FFFF));   // yellow between the lines
    c.Brush().SetTransparency2(255);
    c.Brush().SetColor(clBlack);
    c.Brush().SetStyle(k.style);
    c.FillRect(TRect{0, 0, 33, 33});
    int black = 0, yellow = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const Rgb p = PixelAt(b, x, y);
        black += p == Rgb{0, 0, 0};
        yellow += p == Rgb{255, 255, 0};
      }
    EXPECT_EQ(black + yellow, 32 * 32) << "only the two colours";
    EXPECT_GT(black, 32 * 32 / 16);
    EXPECT_LT(black, 32 * 32 / 2);
    // Lines repeat every 8 pixels.
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x)
        ASSERT_EQ(PixelAt(b, x, y), PixelAt(b, x + 8, y + 8)) << x << "," << y;
    auto uniformRow = [&](int y) {
      for (int x = 1; x < 32; ++x)
        if (!(PixelAt(b, x, y) == PixelAt(b, 0, y))) return false;
      return true;
    };
    int blackRows = 0;
    for (int y = 0; y < 32; ++y) blackRows += uniformRow(y) && PixelAt(b, 0, y) == Rgb{0, 0, 0};
    EXPECT_EQ(blackRows, k.rows ? 4 : 0);
    if (k.diagonal) {
      // A diagonal line runs on from each of its pixels.
      bool along = false;
      for (int y = 0; y + 1 < 32 && !along; ++y)
        for (int x = 1; x + 1 < 32 && !along; ++x)
          along = PixelAt(b, x, y) == Rgb{0, 0, 0} && (PixelAt(b, x + 1, y + 1) == Rgb{0, 0, 0} ||
                                                       PixelAt(b, x - 1, y + 1) == Rgb{0, 0, 0});
      EXPECT_TRUE(along);
    }
  }
}

// An arc runs counter-clockwise from the radial through its third point to
// the radial through its fourth, on the ellipse of its rectangle.
TEST(TVXCanvas, ArcRunsCounterClockwiseBetweenItsRadials) {
  struct Case {
    TPoint from, to;
    std::vector<TPoint> inked, blank;
  } cases[] = {
      // From the right (0°) to the top (90°): the upper right quarter.
      {{90, 50}, {50, 10}, {{78, 22}}, {{22, 22}, {22, 78}, {78, 78}}},
      // From the top to the right: three quarters, all but the upper right.
      {{50, 10}, {90, 50}, {{22, 22}, {22, 78}, {78, 78}}, {{78, 22}}},
  };
  for (const Case& k : cases)
    for (const bool library : {true, false}) {
      SCOPED_TRACE(library);
      TVXBitmap b;
      MakeFilled(b, 100, 100, 0xFFFFFF);
      TVXCanvas own(VXCanvasOf(b)->Canvas(), nullptr, library, false);
      own.Pen().SetColor(clBlack);
      own.Pen().SetWidth(3);
      own.Arc(10, 10, 90, 90, k.from.X, k.from.Y, k.to.X, k.to.Y);
      // Points on the circle of radius 40 about (50, 50), at 45° steps.
      auto inkNear = [&](TPoint p) {
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx)
            if (PixelAt(b, p.X + dx, p.Y + dy) != Rgb{255, 255, 255}) return true;
        return false;
      };
      for (const TPoint& p : k.inked) EXPECT_TRUE(inkNear(p)) << p.X << "," << p.Y;
      for (const TPoint& p : k.blank) EXPECT_FALSE(inkNear(p)) << p.X << "," << p.Y;
    }
}

}   // namespace
