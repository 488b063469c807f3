// The drawing events of the thumbnail view: their order within a paint and
// where what the application draws in each ends up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "colors.h"
#include "controls.h"
#include "demo_column_support.h"
#include "gdi_bitmap.h"
#include "mview_support.h"
#include "vxmview.h"
#include "vxmview_frames.h"

namespace {

using platform::GdiBitmap;

TRGB At(const GdiBitmap& b, int x, int y) {
  const uint8_t* p = b.Row(y) + x * (b.BitsPerPixel() / 8);
  return TRGB{p[0], p[1], p[2]};
}

}   // namespace

TEST(TVantorMViewPaint, DrawingEventsComeInTheirOrderAndDrawAtTheirLayer) {
  ScopedTempFolder temp;
  auto form = ShownForm(800, 600);
  TVantorMView view(form.get());
  view.SetBounds(0, 0, 500, 300);
  view.SetThumbnailsBackground(clWhite);
  view.SetThumbnailOptionsEx(vxtxDefaultOptions &
                             ~vxtxStretchSmallImages);   // pictures keep 60 x 60
  ProcessEvents();
  for (int i = 0; i < 3; ++i) {
    view.InsertImage(i);
    TVXBitmap picture(60, 60, vx24RGB);
    picture.Fill(0x808080);
    view.SetImage(i, &picture);
  }
  std::vector<std::string> log;
  auto spot = [](platform::VclCanvas& canvas, uint32_t colour, int x, int y) {
    canvas.Brush.Color = colour;
    canvas.FillRect(x, y, x + 6, y + 6);
  };
  view.OnBeforeImageDraw = [&](TVXCustomMView*, int index, platform::VclCanvas& canvas, int left,
                               int top) {
    const TRect f = view.ThumbnailRect(index);
    EXPECT_EQ(left, f.Left);
    EXPECT_EQ(top, f.Top);
    log.push_back("before " + std::to_string(index));
    spot(canvas, 0x00FF00, left + 50, top + 50);   // under the picture: covered
    spot(canvas, 0x00FF00, left + 3, top + 85);    // under the frame fill: covered
  };
  view.OnImageDraw = [&](TVXCustomMView*, int index, platform::VclCanvas& canvas, int left,
                         int top) {
    log.push_back("image " + std::to_string(index));
    spot(canvas, 0xFF0000, left + 50, top + 50);   // over the picture: seen
  };
  view.OnDrawCanvas = [&](TVXCustomMView*, platform::VclCanvas& canvas, const TRect& rect) {
    EXPECT_EQ(rect, (TRect{0, 0, view.ClientWidth(), view.ClientHeight()}));
    log.push_back("canvas");
    spot(canvas, 0x0000FF, 0, 0);   // over everything
  };
  view.OnPaint = [&](TVXCustomMView*) { log.push_back("paint"); };
  GdiBitmap screen;
  view.Invalidate();
  ASSERT_TRUE(view.GrabClient(screen));
  EXPECT_EQ(log, (std::vector<std::string>{"before 0", "image 0", "before 1", "image 1", "before 2",
                                           "image 2", "canvas", "paint"}));
  const TRect f = view.ThumbnailRect(1);
  EXPECT_EQ(At(screen, f.Left + 52, f.Top + 52), (TRGB{255, 0, 0}));   // blue in memory order
  EXPECT_EQ(At(screen, f.Left + 5, f.Top + 87), (TRGB{255, 255, 255}));
  EXPECT_EQ(At(screen, 2, 2), (TRGB{0, 0, 255}));
  // The picture itself where no handler drew.
  EXPECT_EQ(At(screen, f.Left + 30, f.Top + 30), (TRGB{128, 128, 128}));
  EXPECT_EQ(At(screen, f.Left + 10, f.Top + 10),
            (TRGB{255, 255, 255}));   // the frame fill around it
}

namespace {

// A column of pattern pictures with shadows, default frame outlines and the
// second entry selected; `count` entries.
std::unique_ptr<TVantorMView> PatternColumn(platform::Form* form, int count) {
  auto view = ColumnView(form);
  view->SetThumbnailOptionsEx(vxtxDefaultOptions | vxtxCenterThumbnailColumn);
  for (int i = 0; i < count; ++i) {
    view->InsertImage(i);
    TVXBitmap picture;
    MakePatternBitmap(picture, 90 + 7 * i, 60 + 5 * i, i, i % 2 == 1);
    view->SetImage(i, &picture);
  }
  view->SetSelectedIndex(1);
  ProcessEvents();
  return view;
}

bool SamePixels(const GdiBitmap& a, const GdiBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (At(a, x, y) != At(b, x, y)) return false;
  return true;
}

std::unique_ptr<GdiBitmap> GrabBitmap(TVantorMView& view) {
  auto screen = std::make_unique<GdiBitmap>();
  view.Invalidate();
  EXPECT_TRUE(view.GrabClient(*screen));
  return screen;
}

}   // namespace

// A paint from the cached display pictures and the frames kept from earlier
// paints shows exactly what the first paint of a fresh view shows, also
// scrolled so that frames are cut by the edges, and after the selection
// moved.
TEST(TVantorMViewPaint, CachedPaintEqualsAFullPaint) {
  ScopedTempFolder temp;
  auto form = ShownForm(1036, 810);
  auto cached = PatternColumn(form.get(), 9);
  const auto first = GrabBitmap(*cached);
  const int drawnFirst = cached->FrameStamps().Drawn();
  const auto again = GrabBitmap(*cached);
  EXPECT_TRUE(SamePixels(*first, *again));
  EXPECT_GT(cached->FrameStamps().Pasted(), 0);
  // Only the last frame on screen, cut by the bottom edge, has its fill and
  // outline drawn anew.
  EXPECT_EQ(cached->FrameStamps().Drawn() - drawnFirst, 2);

  for (int y : {50, 0}) {
    cached->SetViewY(y);
    cached->SetSelectedIndex(y == 0 ? 2 : 1);
    const auto fromCache = GrabBitmap(*cached);
    auto fresh = PatternColumn(form.get(), 9);
    fresh->SetViewY(y);
    fresh->SetSelectedIndex(y == 0 ? 2 : 1);
    const auto full = GrabBitmap(*fresh);
    EXPECT_TRUE(SamePixels(*fromCache, *full)) << "scrolled to " << y;
  }
}

// After each kind of change a paint from the view's caches (display pictures,
// frames) shows exactly what a view that never painted before shows in the
// same state.
TEST(TVantorMViewPaint, PaintAfterAChangeEqualsAFreshPaint) {
  using Change = std::function<void(TVantorMView&)>;
  auto hoverOver = [](TVantorMView& v, int index) {
    const TRect f = v.ThumbnailRect(index);
    v.MouseMove(0, f.Left + 40, f.Top + 30);   // the reference point
    v.MouseMove(0, f.Left + 60, f.Top + 60);
  };
  struct Case {
    const char* name;
    Change change;
  };
  const std::vector<Case> cases = {
      {"selection moved", [](TVantorMView& v) { v.SetSelectedIndex(3); }},
      {"hover", [&](TVantorMView& v) { hoverOver(v, 2); }},
      {"selection grayed without focus",
       [](TVantorMView& v) { v.SetHideSelectionOnDefocus(true); }},
      {"fill colours",
       [](TVantorMView& v) {
         v.SetThumbnailsBackground(clWhite);
         v.SetThumbnailsBackgroundSelected(TColor(0x80FFFF));
       }},
      {"scrolled", [](TVantorMView& v) { v.SetViewY(70); }},
      {"picture given back unchanged",
       [](TVantorMView& v) {
         ASSERT_NE(v.GetTVXBitmap(1, false), nullptr);
         v.ReleaseBitmap(1, true);
         v.SetSelectedIndex(2);
       }},
      {"picture replaced",
       [](TVantorMView& v) {
         TVXBitmap picture;
         MakePatternBitmap(picture, 97, 65, 40, true);
         v.SetImage(1, &picture);
       }},
      {"picture changed while borrowed",
       [](TVantorMView& v) {
         TVXBitmap* b = v.GetTVXBitmap(3, false);
         ASSERT_NE(b, nullptr);
         for (int x = 0; x < b->Width(); ++x) b->SetPixels24(x, 5, TRGB{0, 0, 255});
         v.ReleaseBitmap(3, true);
       }},
  };
  ScopedTempFolder temp;
  auto form = ShownForm(1036, 810);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cached = PatternColumn(form.get(), 9);
    const auto before = GrabBitmap(*cached);
    c.change(*cached);
    const auto afterChange = GrabBitmap(*cached);
    auto fresh = PatternColumn(form.get(), 9);
    c.change(*fresh);
    const auto full = GrabBitmap(*fresh);
    EXPECT_TRUE(SamePixels(*afterChange, *full));
    EXPECT_FALSE(SamePixels(*before, *afterChange));   // every change shows
  }
}

// Pictures are blended with their alpha channel over the frame fill as
// (picture × a + fill × (255 − a) + 127) div 255 per channel, across opaque
// runs, clear runs and single partial pixels.
TEST(TVantorMViewPaint, PicturesBlendOverTheFrameFillByTheirAlpha) {
  ScopedTempFolder temp;
  auto form = ShownForm(800, 600);
  TVantorMView view(form.get());
  view.SetBounds(0, 0, 300, 200);
  const TColor fill = 0x3060A0;                      // red A0, green 60, blue 30
  const uint8_t fillBytes[3] = {0x30, 0x60, 0xA0};   // in memory order
  view.SetThumbnailsBackground(fill);
  view.SetThumbnailsBackgroundSelected(fill);
  view.SetThumbnailsBackgroundHover(clNone);
  view.SetThumbnailOptionsEx(vxtxDefaultOptions & ~vxtxStretchSmallImages);
  auto alphaAt = [](int x, int y) -> uint8_t {
    if (x < 10 || (x >= 30 && x != 45)) return 255;
    if (x < 20) return 0;
    if (x == 45) return 128;
    return uint8_t((x * 37 + y * 11) & 255);
  };
  TVXBitmap picture;
  MakePatternBitmap(picture, 60, 40, 9);
  TVXBitmap* alpha = picture.AlphaChannel();
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) alpha->Scanline(y)[x] = alphaAt(x, y);
  view.InsertImage(0);
  view.SetImage(0, &picture);
  ProcessEvents();
  const auto screen = GrabBitmap(view);
  const TRect f = view.ThumbnailRect(0);
  const TPoint box = view.PictureBoxSize();
  const int left = f.Left + (box.X - 60) / 2;
  const int top = f.Top + (box.Y - 40) / 2;
  int wrong = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      const TRGB s = PatternPixel(9, x, y);
      const uint8_t src[3] = {s.b, s.g, s.r};
      const int k = alphaAt(x, y);
      const uint8_t* d = screen->Row(top + y) + (left + x) * 3;
      for (int c = 0; c < 3; ++c)
        wrong += d[c] != (src[c] * k + fillBytes[c] * (255 - k) + 127) / 255;
    }
  EXPECT_EQ(wrong, 0);
}

namespace {

// The pixels of a frame's inside (the rounded corners left out) that have
// the colour.
int FramePixelsOf(const Screen& screen, const TRect& f, TRGB colour) {
  int n = 0;
  for (int y = f.Top + 3; y < f.Bottom - 3; ++y)
    for (int x = f.Left + 3; x < f.Right - 3; ++x) n += screen.At(x, y) == colour ? 1 : 0;
  return n;
}

TRGB Resolved(TColor c) { return TColorToTRGB(platform::ResolveColor(c)); }

constexpr TColor kYellow = 0x00FFFF;

// Two solid templates in the demonstration's column.
class DemoColumnPaint : public ::testing::Test {
 protected:
  void SetUp() override { AddTemplates(*view, 2); }
  ScopedTempFolder temp;
  std::unique_ptr<platform::Form> form = ShownForm(1036, 810);
  std::unique_ptr<TVantorMView> view = DemoView(form.get());
};

}   // namespace

// The fill style, from the property or from OnGetColors: hatch lines in the
// fill colour over the background; the chessboard keeps no face colour.
TEST_F(DemoColumnPaint, FrameFillStyles) {
  view->SetThumbnailsBackground(clRed);
  const TRGB red{0, 0, 255};
  struct Case {
    TVXBackgroundStyle Property;
    bool ByEvent;   // OnGetColors asks for vxbsCross instead
    bool Hatched;
  } cases[] = {
      {vxbsSolid, false, false},    {vxbsCross, false, true}, {vxbsHorizontal, false, true},
      {vxbsDiagCross, false, true}, {vxbsSolid, true, true},  {vxbsChessboard, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.Property) << (c.ByEvent ? " by event" : ""));
    view->SetThumbnailsBackgroundStyle(c.Property);
    view->OnGetColors = nullptr;
    if (c.ByEvent)
      view->OnGetColors = [](TVXCustomMView*, int, int&, TColor&, TColor&,
                             TVXBackgroundStyle& style) { style = vxbsCross; };
    const Screen screen = Grab(*view);
    const TRect f = view->ThumbnailRect(1);   // unselected: the red fill
    const int filled = FramePixelsOf(screen, f, red);
    const int face = FramePixelsOf(screen, f, kBtnFace);
    EXPECT_GT(filled, 100);
    if (c.Hatched)
      EXPECT_GT(face, 1000);   // the background between the lines
    else
      EXPECT_LT(face, 100);   // only under the picture's shadow
  }
}

// A disabled view shows its selection in the disabled colours: the selected
// frame filled with cl3DLight, the outline in clBtnShadow.
TEST_F(DemoColumnPaint, DisabledViewShowsTheSelectionInDisabledColours) {
  view->SetThumbnailsBackgroundSelected(kYellow);
  view->SetSelectedIndex(0);
  const TRect f = view->ThumbnailRect(0);
  auto outlineBelow = [&](const Screen& screen, const std::function<bool(TRGB)>& is) {
    for (int dy = -1; dy <= 1; ++dy)
      if (is(screen.At(f.Left + 60, f.Bottom + dy))) return true;
    return false;
  };
  const TRGB shadow = Resolved(clBtnShadow);
  auto nearShadow = [&](TRGB c) {
    return std::abs(c.r - shadow.r) < 30 && std::abs(c.g - shadow.g) < 30 &&
           std::abs(c.b - shadow.b) < 30;
  };
  struct Case {
    bool Enabled;
    TRGB Fill;
    bool RedOutline;
  } cases[] = {
      {true, Resolved(kYellow), true},
      {false, Resolved(cl3DLight), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Enabled);
    view->SetEnabled(c.Enabled);
    const Screen screen = Grab(*view);
    EXPECT_EQ(screen.At(f.Left + 4, f.Top + 4), c.Fill);
    EXPECT_EQ(outlineBelow(screen, Reddish), c.RedOutline);
    EXPECT_EQ(outlineBelow(screen, nearShadow), !c.RedOutline);
  }
  // The unselected frame keeps its fill either way.
  const Screen screen = Grab(*view);
  EXPECT_EQ(screen.At(view->ThumbnailRect(1).Left + 4, view->ThumbnailRect(1).Top + 4), kBtnFace);
}

// OnBeforeImageDrawEx moves a frame (and takes over its outline);
// OnImageDraw2 draws into the back buffer inside the frame it was given.
TEST_F(DemoColumnPaint, DrawExEventsMoveTheFrameAndDrawIntoTheBackBuffer) {
  view->SetThumbnailsBackground(kYellow);
  view->SetSelectedIndex(0);
  view->OnBeforeImageDrawEx = [](TVXCustomMView*, int index, TRect& frame, TVXBitmap* bitmap) {
    EXPECT_NE(bitmap, nullptr);
    if (index == 1) {
      frame.Left += 10;
      frame.Right += 10;
    }
  };
  TRect drawn[2];
  view->OnImageDraw2 = [&](TVXCustomMView*, int index, TVXBitmap* bitmap, const TRect& frame) {
    drawn[index] = frame;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x)
        bitmap->SetPixels24(frame.Left + 2 + x, frame.Top + 2 + y, TRGB{0, 255, 0});
  };
  const Screen screen = Grab(*view);
  const TRect laid = view->ThumbnailRect(1);
  EXPECT_EQ(drawn[0], view->ThumbnailRect(0));
  EXPECT_EQ(drawn[1], (TRect{laid.Left + 10, laid.Top, laid.Right + 10, laid.Bottom}));
  const int y = laid.Top + 60;
  EXPECT_EQ(screen.At(laid.Left + 3, y), kBtnFace);   // left of the moved frame
  EXPECT_EQ(screen.At(laid.Right + 5, laid.Top + 8),
            Resolved(kYellow));   // its fill, further right
  EXPECT_EQ(screen.At(laid.Left + 14, laid.Top + 4), (TRGB{0, 255, 0}));
  // No outline drawn for the selected entry: the handler owns it.
  const TRect f0 = view->ThumbnailRect(0);
  for (int dy = -1; dy <= 1; ++dy) EXPECT_FALSE(Reddish(screen.At(f0.Left + 60, f0.Bottom + dy)));
}

// With DrawVersion on, each paint puts the selected index, the count and the
// rounded zoom into the caption; without it the caption is left alone.
TEST_F(DemoColumnPaint, DrawVersionPutsThePositionIntoTheCaption) {
  view->SetCaption("kept");
  view->SetSelectedIndex(1);
  Grab(*view);
  EXPECT_EQ(view->Caption(), "kept");

  view->SetDrawVersion(true);
  struct Case {
    int Selected;
    double Zoom;
    const char* Caption;
  } cases[] = {
      {1, 100, "Image 1 of 2 (100%)"},
      {0, 66.6, "Image 0 of 2 (67%)"},
      {-1, 49.4, "Image -1 of 2 (49%)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Caption);
    view->SetZoom(c.Zoom);
    view->SetSelectedIndex(c.Selected);
    Grab(*view);
    EXPECT_EQ(view->Caption(), c.Caption);
  }

  view->Clear();
  Grab(*view);
  EXPECT_EQ(view->Caption(), "");
}

// Frame fill styles other than the hatches, from the property or from
// OnGetColors, are drawn by the views' background painter with the fill as
// their colour: the chessboard in it and its complement, the gradient from
// it at the top down to GradientEndColor.
TEST_F(DemoColumnPaint, OtherFrameFillStylesComeFromTheBackgroundPainter) {
  view->SetThumbnailsBackground(clRed);
  view->SetGradientEndColor(TColor(0xFF0000));
  const TRGB red{0, 0, 255}, cyan{255, 255, 0};
  struct Case {
    TVXBackgroundStyle Property;
    TVXBackgroundStyle ByEvent;   // vxbsSolid: the event leaves the style
    bool Chessboard;
  } cases[] = {
      {vxbsChessboard, vxbsSolid, true},
      {vxbsSolid, vxbsChessboard, true},
      {vxbsGradient, vxbsSolid, false},
      {vxbsCross, vxbsGradient, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.Property) << " event " << int(c.ByEvent));
    view->SetThumbnailsBackgroundStyle(c.Property);
    view->OnGetColors = nullptr;
    if (c.ByEvent != vxbsSolid)
      view->OnGetColors = [&c](TVXCustomMView*, int, int&, TColor&, TColor&,
                               TVXBackgroundStyle& style) { style = c.ByEvent; };
    const Screen screen = Grab(*view);
    const TRect f = view->ThumbnailRect(1);
    if (c.Chessboard) {
      EXPECT_GT(FramePixelsOf(screen, f, red), 1000);
      EXPECT_GT(FramePixelsOf(screen, f, cyan), 1000);
    } else {
      const TRGB top = screen.At(f.Left + 4, f.Top + 4);
      const TRGB bottom = screen.At(f.Left + 4, f.Bottom - 4);
      EXPECT_GT(top.r, 200);
      EXPECT_LT(top.b, 60);
      EXPECT_LT(bottom.r, 60);
      EXPECT_GT(bottom.b, 200);
    }
  }
}

// The view's own background takes the background style too: a gradient runs
// from Background at the top to GradientEndColor at the bottom below the
// thumbnails.
TEST_F(DemoColumnPaint, TheViewBackgroundTakesTheBackgroundStyle) {
  view->SetBackground(clRed);
  view->SetGradientEndColor(TColor(0xFF0000));
  const int x = 5, upper = view->ThumbnailRect(1).Bottom + 10, lower = view->ClientHeight() - 2;
  ASSERT_LT(upper + 100, lower);
  struct Case {
    TVXBackgroundStyle Style;
    bool Graded;
  } cases[] = {{vxbsSolid, false}, {vxbsGradient, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Style));
    view->SetBackgroundStyle(c.Style);
    const Screen screen = Grab(*view);
    const TRGB a = screen.At(x, upper), b = screen.At(x, lower);
    if (c.Graded) {
      EXPECT_GT(b.b, a.b + 50);
      EXPECT_LT(b.r + 50, a.r);
    } else {
      EXPECT_EQ(a, (TRGB{0, 0, 255}));
      EXPECT_EQ(b, a);
    }
  }
}
