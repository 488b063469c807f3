// The text layer: defaults, change notification, automatic sizing, and the
// label drawn into a view's back buffer at its opacity and zoom.
#include "vxxTextLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "demo_label.h"
#include "layers_support.h"
#include "zoom_owner.h"

namespace {

using FakeOwner = TZoomOwner;

TVXLayerPaintContext WholeBitmap(TVXBitmap& dest, bool alpha) {
  TVXLayerPaintContext c;
  c.Clip = TRect{0, 0, dest.Width(), dest.Height()};
  c.EnableAlpha = alpha;
  return c;
}

TEST(TVXTextLayer, DefaultsOfTheKind) {
  FakeOwner owner(100);
  TVXTextLayer& l = *owner.AddText();
  EXPECT_EQ(l.Kind(), vxlkText);
  EXPECT_EQ(l.WidthD(), 100);
  EXPECT_EQ(l.HeightD(), 100);
  EXPECT_EQ(l.BorderColor(), clNone);
  EXPECT_EQ(l.BorderWidth(), 1);
  EXPECT_EQ(l.FillColor(), clNone);
  EXPECT_EQ(l.FillGradient(), 2);
  EXPECT_EQ(l.Font().Name, "Arial");
  EXPECT_EQ(l.Font().Height, -19);
  EXPECT_TRUE(l.WordWrap());
  EXPECT_EQ(l.TextOverflow(), 0);
  EXPECT_EQ(l.MaxWidth(), -1);
  EXPECT_EQ(l.BorderShape(), vxsRectangle);
  EXPECT_EQ(l.TextStyling().BorderWidth(), 0);
  EXPECT_FALSE(l.Modified());
  EXPECT_FALSE(owner.changed);
}

TEST(TVXTextLayer, SettingTheSameTextChangesNothing) {
  FakeOwner owner(100);
  TVXTextLayer& l = *owner.AddText();
  l.SetText(l.Text());
  EXPECT_FALSE(l.Modified());
  EXPECT_FALSE(owner.changed);
  l.SetText("label");
  EXPECT_TRUE(l.Modified());
  EXPECT_TRUE(owner.changed);
  l.SetModified(false);
  owner.changed = false;
  l.SetText("label");
  EXPECT_FALSE(l.Modified());
  EXPECT_FALSE(owner.changed);
}

TEST(TVXTextLayer, AutoSizeFitsTheTextAndNeverGoesBelowTenByTen) {
  FakeOwner owner(100);
  TVXTextLayer& l = *owner.AddText();
  l.SetWordWrap(false);
  l.SetText("");
  l.SetAutoSize(true);
  EXPECT_EQ(l.WidthD(), 10);
  EXPECT_EQ(l.HeightD(), 10);
  // Measuring: the text with an inset d = rnd(2) on both sides, plus one.
  l.SetText("Auto sized");
  TVXBitmap scratch;
  MakeFilled(scratch, 4, 4, 0xFFFFFF);
  TVXCanvas& c = *VXCanvasOf(scratch);
  c.SetFont(l.Font());
  const TVXSize m = c.MeasureText("Auto sized", TRect{0, 0, 10000, 10000}, 0);
  EXPECT_EQ(l.WidthD(), std::max(m.cx + 4 + 1, 10));
  EXPECT_EQ(l.HeightD(), std::max(m.cy + 1, 10));
  // A larger font re-fits the box.
  const double before = l.WidthD();
  l.SetFontHeight(-40);
  EXPECT_GT(l.WidthD(), before);
  // A box outline adds its inset q = 2 + 3 on the left, 2q on the right and
  // q above and below.
  const double plain = l.WidthD(), plainH = l.HeightD();
  l.SetBorderColor(clRed);
  l.SetBorderWidth(2);
  EXPECT_EQ(l.WidthD(), plain + 15);
  EXPECT_EQ(l.HeightD(), plainH + 10);
}

TEST(TVXTextLayer, DemoLabelBlendsAtItsOpacityOverTheScene) {
  FakeOwner owner(100);
  TVXTextLayer& l = *owner.AddText();
  l.SetPosX(10);
  l.SetPosY(5);
  l.SetWidth(100);
  l.SetHeight(40);
  MakeDemoLabel(l);
  const TRGB scene{.b = 0x60, .g = 0x40, .r = 0x20};
  TVXBitmap dest;
  dest.SetLocation(vxMemory);
  ASSERT_TRUE(dest.Allocate(130, 60, vx24RGB));
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 130; ++x) dest.SetPixels24(x, y, scene);
  l.PaintToView(&dest, WholeBitmap(dest, true));
  // Where the label is opaque: F = trunc(0.66 × 255) = 168 of every channel.
  const int F = int(0.66 * 255);
  ASSERT_EQ(F, 168);
  auto blend = [&](int s, int d) { return d + ((F * (s - d)) >> 8); };
  const Rgb red{blend(255, scene.r), blend(0, scene.g), blend(0, scene.b)};
  const Rgb bg{scene.r, scene.g, scene.b};
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 130; ++x) {
      const bool inside = x >= 10 && x < 110 && y >= 5 && y < 45;
      const bool border = inside && (x < 12 || x >= 108 || y < 7 || y >= 43);
      if (!inside) {
        ASSERT_EQ(PixelAt(dest, x, y), bg) << x << "," << y;
      } else if (border) {
        ASSERT_EQ(PixelAt(dest, x, y), red) << x << "," << y;
      }
    }
  // The label: red ink centred horizontally at the top, inside the frame.
  int inkLeft = 999, inkRight = -1, inkTop = 999, opaqueText = 0;
  for (int y = 7; y < 43; ++y)
    for (int x = 12; x < 108; ++x) {
      const Rgb p = PixelAt(dest, x, y);
      if (p == bg) continue;
      inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x),
      inkTop = std::min(inkTop, y);
      if (p == red) ++opaqueText;
      EXPECT_GE(p.r, bg.r);
      EXPECT_LE(p.g, bg.g);
    }
  ASSERT_GT(opaqueText, 20);
  EXPECT_NEAR(inkLeft - 10, 109 - inkRight, 3);
  EXPECT_GE(inkTop, 5 + 5);   // top inset q = 5
  EXPECT_LE(inkTop, 5 + 12);
}

TEST(TVXTextLayer, SmallZoomsDrawAtTheScaledSize) {
  struct Case {
    double zoom;
    int w, h;
  } cases[] = {{50, 32, 24}, {43.85, 28, 21}, {1, 1, 0}, {500, 315, 235}};
  for (const Case& k : cases) {
    FakeOwner owner(k.zoom);
    TVXTextLayer& l = *owner.AddText();
    l.SetWidth(63);
    l.SetHeight(47);
    MakeDemoLabel(l);
    TVXBitmap dest;
    dest.SetLocation(vxMemory);
    ASSERT_TRUE(dest.Allocate(400, 300, vx24RGB));
    l.PaintToView(&dest, WholeBitmap(dest, true));
    // rnd(63 × zoom / 100) × rnd(47 × zoom / 100); a side below 1 is not drawn.
    EXPECT_EQ(int(std::nearbyint(63 * k.zoom / 100)), k.w) << k.zoom;
    EXPECT_EQ(int(std::nearbyint(47 * k.zoom / 100)), k.h) << k.zoom;
    if (k.w >= 1 && k.h >= 1) {
      EXPECT_EQ(l.LastDrawRects().Source, (TRect{0, 0, k.w, k.h})) << k.zoom;
    }
  }
}

TEST(TVXTextLayer, LayersFarOutsideAndBadTextDrawNothingWrong) {
  FakeOwner owner(100);
  TVXTextLayer& l = *owner.AddText();
  MakeDemoLabel(l, "\xC3\x28 bad \xFF utf8");
  TVXBitmap dest;
  dest.SetLocation(vxMemory);
  ASSERT_TRUE(dest.Allocate(50, 50, vx24RGB));
  const TRGB black{};
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x) dest.SetPixels24(x, y, black);
  for (const double pos : {-100000.0, 100000.0, -150.0}) {
    l.SetPosX(pos);
    l.SetPosY(pos);
    l.PaintToView(&dest, WholeBitmap(dest, true));
  }
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(PixelAt(dest, x, y), (Rgb{}));
  // A huge font height in a small box is hidden, not stepped down forever.
  l.SetPosX(0);
  l.SetPosY(0);
  l.SetFontHeight(2000000000);
  l.PaintToView(&dest, WholeBitmap(dest, true));
}

TEST(TVXTextLayer, RichTextGivesItsPlainText) {
  FakeOwner owner(100);
  TVXTextLayer& l = *owner.AddText();
  l.SetRichText(
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\*\\generator x;}\\f0 First\\par Second "
      "\\'e9\\{x\\}}");
  EXPECT_EQ(l.Text(), "First\nSecond \u00E9{x}");
  EXPECT_EQ(PlainTextOfRTF("plain"), "plain");
  l.SetText("again");
  EXPECT_EQ(l.RichText(), "");
}

TEST(TVXTextLayer, FormattedRichTextDrawsItsPlainTextInTheLayersFont) {
  // The RTF's own fonts, sizes, colours and styles are not drawn: a layer
  // with formatting on shows exactly what the plain layer with its text shows.
  const std::string rtf =
      "{\\rtf1\\ansi{\\colortbl;\\red0\\green0\\blue255;}\\cf1\\b\\fs48 Big\\b0  and small\\par "
      "next}";
  FakeOwner owner(100);
  TVXTextLayer& rich = *owner.AddText();
  TVXTextLayer& plain = *owner.AddText();
  for (TVXTextLayer* l : {&rich, &plain}) {
    l->SetWidth(120);
    l->SetHeight(60);
    l->SetFontColor(clRed);
  }
  rich.SetEnableFormatting(true);
  rich.SetRichText(rtf);
  plain.SetText(PlainTextOfRTF(rtf));
  ASSERT_EQ(rich.Text(), plain.Text());
  ASSERT_TRUE(rich.EnableFormatting());
  TVXBitmap a, b;
  MakeFilled(a, 130, 70, 0xFFFFFF);
  MakeFilled(b, 130, 70, 0xFFFFFF);
  rich.PaintToView(&a, WholeBitmap(a, true));
  plain.PaintToView(&b, WholeBitmap(b, true));
  int ink = 0;
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 130; ++x) {
      ASSERT_EQ(PixelAt(a, x, y), PixelAt(b, x, y)) << x << "," << y;
      const Rgb p = PixelAt(a, x, y);
      if (p.b < 128) ++ink;
      EXPECT_EQ(p.r, 255) << "the layer's red, not the RTF's blue";
    }
  EXPECT_GT(ink, 30);
}

TEST(TVXTextLayer, AnEmptyTextDrawsItsWholeBoxWithOrWithoutWordWrap) {
  for (const bool wrap : {true, false}) {
    FakeOwner owner(100);
    TVXTextLayer& l = *owner.AddText();
    l.SetPosX(4);
    l.SetPosY(3);
    l.SetWidth(20);
    l.SetHeight(12);
    l.SetWordWrap(wrap);
    l.SetFillColor(TColor(0xFF0000));
    TVXBitmap dest;
    MakeFilled(dest, 30, 20, 0x646464);
    l.PaintToView(&dest, WholeBitmap(dest, true));
    // Opaque blue composited through its alpha: d + (255 × (s − d)) shr 8.
    const auto over = [](int s, int d) { return d + ((255 * (s - d)) >> 8); };
    const Rgb blue{over(0, 100), over(0, 100), over(255, 100)};
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) {
        const bool inside = x >= 4 && x < 24 && y >= 3 && y < 15;
        ASSERT_EQ(PixelAt(dest, x, y), inside ? blue : (Rgb{100, 100, 100}))
            << wrap << " at " << x << "," << y;
      }
  }
}

// ---- the drawing kept between paints ----------------------------------------------

// An owner that hands every drawing to the application: its layers are drawn
// anew at every paint, the reference for a kept drawing.
class FreshOwner : public TZoomOwner {
 public:
  using TZoomOwner::TZoomOwner;
  bool HandlesBeforeDrawLayer() const override { return true; }
};

struct LabelCase {
  const char* name;
  const char* text;
  uint8_t overflow;
  bool wordWrap;
  TColor border;
  TColor fill;
  int transparency;
  double opacity;
  uint8_t alignment;
};

const LabelCase kLabelCases[] = {
    {"demo", "#1 97%", 1, false, clRed, clNone, 255, 0.66, 2},
    {"shorten", "a label much too wide for its box", 0, false, clRed, clNone, 255, 0.66, 0},
    {"shrink", "a label much too wide for its box", 1, false, TColor(0xFF0000), clNone, 255, 1.0,
     2},
    {"hide", "a label much too wide for its box", 2, false, clRed, clNone, 255, 0.66, 2},
    {"wrapped", "words that wrap over several lines", 0, true, clNone, clNone, 255, 1.0, 0},
    {"filled", "#12 99%", 1, false, clNone, TColor(0x00FFFF), 128, 0.5, 1},
    {"bordered", "#3 96%", 1, false, TColor(0x008000), clWhite, 200, 0.8, 2},
};

void Paint(TVXTextLayer& l, TVXBitmap& dest, bool alpha) {
  TVXLayerPaintContext c = WholeBitmap(dest, alpha);
  l.PaintToView(&dest, c);
}

void FillScene(TVXBitmap& b) {
  b.SetLocation(vxMemory);
  ASSERT_TRUE(b.Allocate(220, 160, vx24RGB));
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 220; ++x)
      b.SetPixels24(x, y, TRGB{.b = uint8_t(x * 5), .g = uint8_t(x ^ y), .r = uint8_t(y * 3)});
}

bool SamePixels(TVXBitmap& a, TVXBitmap& b) {
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.Scanline(y), b.Scanline(y), size_t(a.Width()) * 3) != 0) return false;
  return true;
}

void Configure(TVXTextLayer& l, const LabelCase& k) {
  l.SetPosX(7);
  l.SetPosY(5);
  l.SetWidth(120);
  l.SetHeight(90);
  MakeDemoLabel(l, k.text);
  l.SetTextOverflow(k.overflow);
  l.SetWordWrap(k.wordWrap);
  l.SetBorderColor(k.border);
  l.SetFillColor(k.fill);
  l.SetTransparency(k.transparency);
  l.SetOpacity(k.opacity);
  l.SetTextAlignment(k.alignment);
}

TEST(TVXTextLayer, AKeptDrawingPaintsExactlyWhatADrawingAnewPaints) {
  for (const double zoom : {1.0, 25.0, 100.0, 400.0})
    for (const LabelCase& k : kLabelCases)
      for (const bool alpha : {true, false}) {
        SCOPED_TRACE(testing::Message() << k.name << " at " << zoom << " %, alpha " << alpha);
        TZoomOwner keeping(zoom);
        FreshOwner fresh(zoom);
        TVXTextLayer& kept = *keeping.AddText();
        TVXTextLayer& anew = *fresh.AddText();
        Configure(kept, k);
        Configure(anew, k);
        TVXBitmap a, b;
        FillScene(a);
        FillScene(b);
        // The second paint comes from the kept drawing, over what the first left.
        Paint(kept, a, alpha);
        Paint(kept, a, alpha);
        Paint(anew, b, alpha);
        Paint(anew, b, alpha);
        ASSERT_TRUE(SamePixels(a, b));
        EXPECT_EQ(kept.TextPosition(), anew.TextPosition());
        EXPECT_EQ(kept.LastFontHeight(), anew.LastFontHeight());
      }
}

TEST(TVXTextLayer, AKeptDrawingFollowsEveryChangeEvenWithoutNotification) {
  // Each step changes what is drawn; the kept drawing must not survive it.
  using Step = void (*)(TVXTextLayer&, TZoomOwner&);
  const std::pair<const char*, Step> steps[] = {
      {"text", [](TVXTextLayer& l, TZoomOwner&) { l.SetText("#2 98%"); }},
      {"zoom", [](TVXTextLayer&, TZoomOwner& o) { o.SetZoom(150); }},
      {"margin", [](TVXTextLayer& l, TZoomOwner&) { l.SetHorzMargin(0.2); }},
      {"offset", [](TVXTextLayer& l, TZoomOwner&) { l.SetTextOffsetY(0.3); }},
      {"glyph outline colour",
       [](TVXTextLayer& l, TZoomOwner&) {
         l.TextStyling().SetBorderWidth(1);
         l.TextStyling().BorderColor = TColor(0xFF0000);
       }},
      {"glyph fill", [](TVXTextLayer& l, TZoomOwner&) { l.TextStyling().FillTransparency1 = 90; }},
      {"font colour", [](TVXTextLayer& l, TZoomOwner&) { l.SetFontColor(TColor(0x00FF00)); }},
      {"width below a pixel", [](TVXTextLayer& l, TZoomOwner&) { l.SetWidth(120.4); }},
      {"opacity", [](TVXTextLayer& l, TZoomOwner&) { l.SetOpacity(0.3); }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    TZoomOwner keeping(100);
    FreshOwner fresh(100);
    TVXTextLayer& kept = *keeping.AddText();
    TVXTextLayer& anew = *fresh.AddText();
    Configure(kept, kLabelCases[0]);
    Configure(anew, kLabelCases[0]);
    TVXBitmap a, b;
    FillScene(a);
    Paint(kept, a, true);
    step(kept, keeping);
    step(anew, fresh);
    FillScene(a);
    FillScene(b);
    Paint(kept, a, true);
    Paint(anew, b, true);
    ASSERT_TRUE(SamePixels(a, b));
  }
}

// A label zoomed far in is made only where the window shows it, with the
// pixels of a drawing of the whole label there: at either end of it, in its
// middle, turned, with each overflow rule, and at zooms where the drawing is
// a pixel larger than its place (that one is drawn whole).
TEST(TVXTextLayer, ALabelZoomedFarInIsDrawnOnlyWhereTheWindowShowsIt) {
  struct Case {
    const char* name;
    double zoom, x, y, w, h, rotate;
    int labelCase;
  } cases[] = {
      {"start", 10000, 0.5, 0.25, 25, 20, 0, 0},      {"middle", 10000, -10, -8, 25, 20, 0, 0},
      {"end", 10000, -23.5, -18.5, 25, 20, 0, 0},     {"turned", 10000, -2, -1, 25, 20, 30, 4},
      {"shortened", 5000, -20, 0, 50, 40, 0, 1},      {"filled", 10000, -4, -1, 25, 20, 0, 5},
      {"uneven zoom", 4385, -1.3, -0.7, 60, 45, 0, 6}};
  for (const Case& k : cases)
    for (const bool alpha : {true, false}) {
      SCOPED_TRACE(testing::Message() << k.name << ", alpha " << alpha);
      TZoomOwner cutting(k.zoom);
      FreshOwner whole(k.zoom);
      TVXTextLayer& cut = *cutting.AddText();
      TVXTextLayer& reference = *whole.AddText();
      for (TVXTextLayer* l : {&cut, &reference}) {
        Configure(*l, kLabelCases[k.labelCase]);
        l->SetWidth(k.w);
        l->SetHeight(k.h);
        l->SetPosX(k.x);
        l->SetPosY(k.y);
        l->SetRotate(k.rotate);
      }
      TVXBitmap a, b;
      FillScene(a);
      FillScene(b);
      Paint(cut, a, alpha);
      Paint(reference, b, alpha);
      ASSERT_TRUE(SamePixels(a, b));
      const TRect source = cut.LastDrawRects().Source;
      if (std::fmod(k.zoom, 100) == 0) {
        EXPECT_LE(source.Right - source.Left, a.Width());
        EXPECT_LE(source.Bottom - source.Top, a.Height());
      }
    }
}

TEST(TVXTextLayer, DrawingsTheApplicationDrawsOnOrTooLargeAreNotKept) {
  FreshOwner fresh(100);
  TVXTextLayer& handed = *fresh.AddText();
  MakeDemoLabel(handed);
  EXPECT_FALSE(handed.KeepsDrawing(120, 90));
  TZoomOwner keeping(100);
  TVXTextLayer& l = *keeping.AddText();
  EXPECT_TRUE(l.KeepsDrawing(120, 90));
  EXPECT_FALSE(l.KeepsDrawing(4000, 4000));
}

TEST(TVXTextLayer, TheBitmapAtOwnSizeIsNotAKeptScreenDrawing) {
  TZoomOwner owner(200);
  TVXTextLayer& l = *owner.AddText();
  l.SetWidth(60);
  l.SetHeight(30);
  MakeDemoLabel(l);
  TVXBitmap dest;
  FillScene(dest);
  Paint(l, dest, true);
  TVXBitmap* own = l.Bitmap();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->Width(), 60);
  EXPECT_EQ(own->Height(), 30);
}

}   // namespace

namespace {

// An owner that tells its client width, as a view does.
class WideOwner : public TZoomOwner {
 public:
  WideOwner(double zoom, int clientWidth) : TZoomOwner(zoom), clientWidth_(clientWidth) {}
  int OwnerClientWidth() const override { return clientWidth_; }

 private:
  int clientWidth_;
};

// The width limit of word-wrapped automatic sizing: the room from the
// layer to the window's right edge (less 20 pixels), bounded by MaxWidth.
TEST(TVXTextLayer, WrapWidthIsTheRoomToTheWindowsEdgeWithinMaxWidth) {
  struct Case {
    int maxWidth;
    bool wordWrap;
    double zoom, posX;
    int expected;
  } cases[] = {
      {-1, true, 100, 10, 0},       // no limit
      {100, false, 100, 10, 0},     // no wrapping
      {100, true, 100, 10, 100},    // 470 of room, MaxWidth less
      {1000, true, 100, 10, 470},   // the room
      {0, true, 100, 10, 150},      // the layer's width
      {-50, true, 100, 10, 150},    // a negative limit under the width keeps the width
      {-300, true, 100, 10, 300},   // ... and above it is the limit
      {1000, true, 200, 10, 230},   // the room in image pixels at 200 %
      {1000, true, 100, 470, 20},   // never below 20
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.maxWidth << " wrap " << k.wordWrap << " at " << k.zoom);
    WideOwner owner(k.zoom, 500);
    TVXTextLayer& l = *owner.AddText();
    l.SetWidth(150);
    l.SetPosX(k.posX);
    l.SetWordWrap(k.wordWrap);
    l.SetMaxWidth(k.maxWidth);
    EXPECT_EQ(l.WrapWidth(), k.expected);
  }
  TVXTextLayer alone(nullptr);
  alone.SetMaxWidth(100);
  EXPECT_EQ(alone.WrapWidth(), 0) << "no view, no limit";
}

// Rendering draws the layer into the caller's bitmap in that bitmap's pixel
// format, as the view's drawing without alpha, and leaves the text position
// of the last drawing as it was.
TEST(TVXTextLayer, RenderToKeepsTheTargetsFormatAndTheTextPosition) {
  struct Case {
    TVXPixelFormat before, after;
  } cases[] = {{vxNull, vx24RGB}, {vx24RGB, vx24RGB}, {vx32RGB, vx32RGB}, {vx8g, vx8g}};
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.before));
    TZoomOwner owner(100);
    TVXTextLayer& l = *owner.AddText();
    l.SetWidth(120);
    l.SetHeight(40);
    MakeDemoLabel(l);
    TVXBitmap drawn;
    ASSERT_TRUE(l.PaintToBitmap(&drawn, 120, 40, false, false));
    const TPoint position = l.TextPosition();
    const int fontHeight = l.LastFontHeight();
    TVXBitmap target;
    if (k.before != vxNull) {
      target.SetLocation(vxMemory);
      ASSERT_TRUE(target.Allocate(7, 7, k.before));
    }
    l.RenderTo(&target, 240, 80);
    EXPECT_EQ(target.PixelFormat(), k.after);
    EXPECT_EQ(target.Width(), 240);
    EXPECT_EQ(target.Height(), 80);
    EXPECT_EQ(l.TextPosition(), position);
    EXPECT_EQ(l.LastFontHeight(), fontHeight);
    if (k.after == vx24RGB) {
      TVXBitmap reference;
      ASSERT_TRUE(l.PaintToBitmap(&reference, 240, 80, false, false));
      for (int y = 0; y < 80; ++y)
        ASSERT_EQ(std::memcmp(target.Scanline(y), reference.Scanline(y), 240 * 3), 0) << y;
    }
  }
}

}   // namespace
