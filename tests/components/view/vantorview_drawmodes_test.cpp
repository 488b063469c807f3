// How the image view chooses between fast and full-quality drawing, checked
// on the window's pixels: the projection filters' line art, the delayed zoom
// filter, and the fast, delayed and normal drawing of layers above the image.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "gdi_dc.h"
#include "vantorview.h"
#include "view_support.h"
#include "vxxBitmaps.h"
#include "vxxTextLayer.h"

namespace {

uint32_t ShownAt(const platform::GdiBitmap& b, int x, int y) {
  return platform::ReadBitmapPixel(b, x, y) & 0xFFFFFF;
}

std::unique_ptr<platform::GdiBitmap> Grab(TVantorView& v) {
  auto b = std::make_unique<platform::GdiBitmap>();
  EXPECT_TRUE(v.GrabClient(*b));
  return b;
}

uint32_t ImageAt(TVXBitmap& b, int x, int y) {
  const uint8_t* p = b.Scanline(y) + 3 * x;
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];   // as a COLORREF
}

// How many sampled screen pixels of the visible image differ from the image
// pixel the view's mapping tables name for them: none when drawn unfiltered.
int UnfilteredMisses(TVantorView& v) {
  const auto shown = Grab(v);
  int misses = 0;
  for (int y = v.DrawOffsetY(); y < v.DrawOffsetY() + v.VisibleScreenHeight(); y += 9)
    for (int x = v.DrawOffsetX(); x < v.DrawOffsetX() + v.VisibleScreenWidth(); x += 7)
      misses += ShownAt(*shown, x, y) != ImageAt(*v.VXBitmap(), v.XScr2Bmp(x), v.YScr2Bmp(y));
  return misses;
}

// Thin dark lines on white (or light lines on black) every 12 image columns,
// shrunk to a quarter: a projection keeps every line as one pure column.
TEST(TVantorViewDrawModes, TheProjectionsDrawLineArtThatKeepsThinLines) {
  struct TCase {
    TResampleFilter Filter;
    uint32_t Paper, Ink;
  };
  const std::vector<TCase> cases = {{rfProjectBW, 0xFFFFFF, 0x000000},
                                    {rfProjectWB, 0x000000, 0xFFFFFF}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filter);
    auto f = DemoView(500, 400);
    TVantorView& v = *f.View;
    v.SetZoomFilter(c.Filter);
    TVXBitmap& image = *v.VXBitmap();
    image.Allocate(1200, 800, vx24RGB);
    for (int y = 0; y < 800; ++y) {
      uint8_t* row = image.Scanline(y);
      for (int x = 0; x < 1200; ++x) {
        // A shade just on the paper's side of the threshold must not count.
        const bool ink = x % 12 == 5;
        const uint8_t paper = c.Paper ? 200 : 60;
        row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = ink ? uint8_t(c.Ink & 0xFF) : paper;
      }
    }
    v.Update();
    v.SetZoom(25);
    v.EndDelayedQuality();
    const auto shown = Grab(v);
    const int y = v.DrawOffsetY() + 30;
    int inkColumns = 0;
    for (int x = v.DrawOffsetX(); x < v.DrawOffsetX() + v.VisibleScreenWidth(); ++x) {
      const uint32_t p = ShownAt(*shown, x, y);
      ASSERT_TRUE(p == c.Paper || p == c.Ink) << std::hex << p << " at " << std::dec << x;
      inkColumns += p == c.Ink;
      // Each image line lies under its own screen column or the next one.
      if (p == c.Ink) {
        const int line = (v.XScr2Bmp(x) + 6) / 12 * 12 + 5;
        EXPECT_LE(std::abs(line / 4 - (x - v.DrawOffsetX() + v.FirstCol() / 4)), 1) << x;
      }
    }
    EXPECT_EQ(inkColumns, (v.VisibleCols() + 6) / 12);
  }
}

// After a hand zoom the first drawing is unfiltered when the filter is
// delayed or layers draw fast for a while; about four ticks later it is
// filtered. Otherwise the filter is used at once.
TEST(TVantorViewDrawModes, TheZoomFilterWaitsOnlyWhenDelayed) {
  struct TCase {
    bool DelayZoomFilter;
    TVXFastDrawing Layers;
    bool Delayed;
  };
  const std::vector<TCase> cases = {
      {true, vxfNormal, true}, {false, vxfNormal, false}, {false, vxfDelayed, true},
      {true, vxfFast, true},   {false, vxfFast, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "delay " << c.DelayZoomFilter << " layers " << int(c.Layers));
    auto f = DemoView(500, 400);
    TVantorView& v = *f.View;
    v.SetZoomFilter(rfFastLinear);
    v.SetDelayZoomFilter(c.DelayZoomFilter);
    v.SetLayersFastDrawing(c.Layers);
    LoadScene(v, 1200, 900);
    // From a zoom other than 100, so that the zoom being left already asks
    // for the filter.
    v.SetZoom(50);
    v.EndDelayedQuality();
    v.SetZoom(37);
    if (c.Delayed) {
      EXPECT_EQ(UnfilteredMisses(v), 0);
      ProcessEvents(1300);
      ASSERT_EQ(v.QualityCountdown(), 0);
    }
    // Filtered: averages of blocks of the pattern, not its single pixels.
    EXPECT_GT(UnfilteredMisses(v), 100);
  }
}

// A text layer over the image at zoom 400: drawn fast, it is drawn at its
// own size and enlarged, so the window shows it in blocks of 4 x 4 equal
// pixels; drawn at full quality, its glyphs are drawn at the zoomed size.
TEST(TVantorViewDrawModes, LayersDrawFastOnlyWhenAskedOrRightAfterAZoom) {
  struct TCase {
    TVXFastDrawing Layers;
    bool AfterZoom;   // the delayed countdown is running
    bool Fast;
  };
  const std::vector<TCase> cases = {
      {vxfFast, false, true},
      {vxfNormal, true, false},
      {vxfDelayed, true, true},
      {vxfDelayed, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "layers " << int(c.Layers) << " after zoom " << c.AfterZoom);
    auto f = DemoView(500, 400);
    TVantorView& v = *f.View;
    v.SetLayersFastDrawing(c.Layers);
    // A plain white image, so that only the layer's own drawing shows.
    v.VXBitmap()->Allocate(300, 200, vx24RGB);
    v.VXBitmap()->Fill(0xFFFFFF);
    v.Update();
    v.LayersAdd(vxlkText, TRect{10, 10, 60, 30});
    auto* text = dynamic_cast<TVXTextLayer*>(v.CurrentLayer());
    ASSERT_NE(text, nullptr);
    text->SetText("Wg");
    text->SetFontHeight(16);
    text->SetFontColor(clBlack);
    text->SetFillColor(clWhite);
    ASSERT_TRUE(v.LayeredMode());
    v.SetZoom(400);
    v.SetViewXY(0, 0);
    if (!c.AfterZoom) v.EndDelayedQuality();
    ASSERT_EQ(v.QualityCountdown() > 0, c.AfterZoom && c.Layers == vxfDelayed);
    EXPECT_EQ(v.FastLayerDrawing(), c.Fast);
    const auto shown = Grab(v);
    const int x0 = v.XBmp2Scr(10), y0 = v.YBmp2Scr(10);
    int broken = 0;   // 4 x 4 blocks of the layer that are not one colour
    for (int by = 0; by < 20; ++by)
      for (int bx = 0; bx < 50; ++bx) {
        const int x = x0 + 4 * bx, y = y0 + 4 * by;
        if (x + 3 >= v.ClientWidth() || y + 3 >= v.ClientHeight()) continue;
        const uint32_t first = ShownAt(*shown, x, y);
        bool same = true;
        for (int k = 0; k < 16 && same; ++k) same = ShownAt(*shown, x + k % 4, y + k / 4) == first;
        broken += !same;
      }
    if (c.Fast)
      EXPECT_EQ(broken, 0);
    else
      EXPECT_GT(broken, 10);
  }
}

}   // namespace

namespace {

// Columns alternately black and white at zoom 50: drawn unfiltered every
// screen pixel is black or white, filtered they average to grey. Right
// after a hand zoom the plain view draws unfiltered; in layered mode (layer
// editing, a second layer, or the image moved off its place) the filter is
// used at once.
TEST(TVantorViewDrawModes, OnlyThePlainViewDropsTheFilterWhileCountingDown) {
  struct TCase {
    const char* Name;
    std::function<void(TVantorView&)> Setup;
    bool Layered;
  };
  const std::vector<TCase> cases = {
      {"plain", [](TVantorView&) {}, false},
      {"layer editing", [](TVantorView& v) { v.SetLayerEditingMode(true); }, true},
      {"second layer",
       [](TVantorView& v) {
         v.LayersAdd(vxlkText, TRect{0, 0, 4, 4});
         v.CurrentLayer()->SetVisible(false);
         v.SetLayersCurrent(0);
       },
       true},
      {"image moved", [](TVantorView& v) { v.Layers(0)->SetPosX(1); }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto f = DemoView(500, 400);
    TVantorView& v = *f.View;
    v.SetZoomFilter(rfFastLinear);
    TVXBitmap& image = *v.VXBitmap();
    image.Allocate(800, 600, vx24RGB);
    for (int y = 0; y < 600; ++y) {
      uint8_t* row = image.Scanline(y);
      for (int x = 0; x < 800; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = x % 2 ? 255 : 0;
    }
    v.Update();
    c.Setup(v);
    v.SetZoom(50);
    ASSERT_GT(v.QualityCountdown(), 0);
    ASSERT_EQ(v.LayeredMode(), c.Layered);
    const auto shown = Grab(v);
    int grey = 0;
    const int y = v.DrawOffsetY() + 50;
    for (int x = v.DrawOffsetX() + 10; x < v.DrawOffsetX() + 200; ++x) {
      const int level = int(ShownAt(*shown, x, y) & 0xFF);
      grey += level > 20 && level < 235;
    }
    if (c.Layered)
      EXPECT_GT(grey, 150);
    else
      EXPECT_EQ(grey, 0);
  }
}

}   // namespace
