// Moving around the image as the user does, checked on the window's pixels:
// the fit modes and the fit bias, unequal horizontal and vertical zooms,
// the wheel zooming at the pointer or scrolling, and the scroll bars' line,
// page and thumb steps. Every image pixel carries its own coordinates, so a
// window pixel says which image pixel it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "gdi_dc.h"
#include "system_metrics.h"
#include "vantorview.h"
#include "view_support.h"
#include "vxxBitmaps.h"

namespace {

// Pure blue: the coded scene below never has a blue channel above 0x77.
constexpr TColor kBackground = 0xFF0000;

struct Point {
  int x, y;
};

// red = x mod 256, green = y mod 256, blue = x div 256 + 16 * (y div 256),
// for images up to 2048 pixels on each side.
void LoadCodedScene(TVantorView& v, int width, int height) {
  TVXBitmap& b = *v.VXBitmap();
  b.Allocate(width, height, vx24RGB);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = b.Scanline(y);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = uint8_t((x >> 8) | (y >> 8) << 4);
      row[3 * x + 1] = uint8_t(y);
      row[3 * x + 2] = uint8_t(x);
    }
  }
  v.Update();
  v.ImageChange(0);
}

struct Shown {
  std::unique_ptr<platform::GdiBitmap> bitmap = std::make_unique<platform::GdiBitmap>();
  // The image pixel the window shows at a client point; none over background.
  std::optional<Point> At(int x, int y) const {
    const uint32_t c = platform::ReadBitmapPixel(*bitmap, x, y);
    const int r = c & 0xFF, g = c >> 8 & 0xFF, b = c >> 16 & 0xFF;
    if (b == 0xFF) return std::nullopt;
    return Point{r | (b & 0x0F) << 8, g | (b >> 4) << 8};
  }
  // How many pixels of a row (a column) show the image.
  int ImageWidthAt(int y) const {
    int n = 0;
    for (int x = 0; x < bitmap->Width(); ++x) n += At(x, y).has_value();
    return n;
  }
  int ImageHeightAt(int x) const {
    int n = 0;
    for (int y = 0; y < bitmap->Height(); ++y) n += At(x, y).has_value();
    return n;
  }
};

Shown Grab(TVantorView& v) {
  Shown s;
  EXPECT_TRUE(v.GrabClient(*s.bitmap));
  return s;
}

TViewFixture CodedView(int width = 879, int height = 769) {
  TViewFixture f = DemoView(width, height);
  f.View->SetBackground(kBackground);
  return f;
}

// The fit from the control's size: both margins are the one-pixel border,
// and with a bias the room of both scroll bars is kept free.
double FitZoom(const TVantorView& v, int w, int h, double bias) {
  const int border = platform::GetSystemMetrics(platform::SM_CXBORDER);
  int left = border, right = border, top = border, bottom = border;
  if (bias != 0) {
    left += platform::GetSystemMetrics(platform::SM_CYHSCROLL);
    bottom += platform::GetSystemMetrics(platform::SM_CXVSCROLL);
  }
  const double zw = (v.Width() - left - right) / (w / 100.0);
  const double zh = (v.Height() - top - bottom) / (h / 100.0);
  double z = std::min(zw, zh);
  if (bias > 0) z = std::max(FitZoom(v, w, h, 0), z + (std::max(zw, zh) - z) * bias);
  return z;
}

// The automatic fit of a view that shrinks and stretches, in its final
// state (scroll bars as they are now).
double AutoFitZoom(const TVantorView& v, int w, int h, int mode, double bias) {
  const int hm = (v.Width() - v.ClientWidth()) / 2, vm = (v.Height() - v.ClientHeight()) / 2;
  const int aw = v.ClientWidth() - 2 * hm, ah = v.ClientHeight() - 2 * vm;
  const int border = platform::GetSystemMetrics(platform::SM_CXBORDER);
  const double zw = (v.ViewportWidth() - 2 * border) / (w / 100.0);
  const double zh = (v.ViewportHeight() - 2 * border) / (h / 100.0);
  if (mode == 1 || (mode == 0 && double(w) / aw > double(h) / ah))
    return mode == 1 ? zw : FitZoom(v, w, h, bias);
  if (mode == 0 || mode == 2) return mode == 2 ? zh : FitZoom(v, w, h, bias);
  return 100;
}

TEST(TVantorViewNavigation, FitModesAndTheFitBiasSizeTheImageOnTheWindow) {
  struct TCase {
    uint8_t Mode;
    double Bias;
    int Width, Height;
  };
  const std::vector<TCase> cases = {
      {1, 0, 600, 1200},                           // the width fills the window, the height scrolls
      {1, 0.5, 600, 1200},                         // the bias belongs to the whole-image fit only
      {2, 0, 2000, 600},                           // the height fills the window, the width scrolls
      {2, 0.5, 300, 120},  {0, 0.5, 2000, 1000},   // half way to filling the window's height
      {0, 1, 1200, 1000},  {3, 0, 2000, 600},      // no such mode: no fit
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.Mode) << " bias " << c.Bias << " "
                                    << c.Width << "x" << c.Height);
    auto f = CodedView();
    TVantorView& v = *f.View;
    v.SetFitMode(c.Mode);
    v.SetFitBias(c.Bias);
    v.SetAutoShrink(true);
    v.SetAutoStretch(true);
    LoadCodedScene(v, c.Width, c.Height);
    const double want = AutoFitZoom(v, c.Width, c.Height, c.Mode, c.Bias);
    EXPECT_DOUBLE_EQ(v.Zoom(), want);
    const Shown s = Grab(v);
    const int w = std::min(int(std::nearbyint(c.Width * want / 100)), v.ViewportWidth());
    const int h = std::min(int(std::nearbyint(c.Height * want / 100)), v.ViewportHeight());
    EXPECT_EQ(s.ImageWidthAt(v.ViewportHeight() / 2), w);
    EXPECT_EQ(s.ImageHeightAt(v.ViewportWidth() / 2), h);
  }
}

TEST(TVantorViewNavigation, UnequalZoomsStretchEachAxisByItsOwnZoom) {
  auto f = CodedView();
  TVantorView& v = *f.View;
  LoadCodedScene(v, 800, 500);
  v.SetZoomX(50);
  v.SetZoomY(200);
  EXPECT_EQ(v.Zoom(), 50);
  // Only the zoomed height exceeds its viewport (by more than 10), so only
  // it counts one image row more; the width fits, so there is no x range.
  int mx, my;
  v.GetMaxViewXY(mx, my);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(my, int((500 + 1) * 200 / 100.0) - v.ViewportHeight());
  EXPECT_FALSE(v.HScrollBarShown());
  EXPECT_TRUE(v.VScrollBarShown());

  v.SetViewY(my);
  const Shown s = Grab(v);
  EXPECT_EQ(s.ImageWidthAt(10), 400);
  // Every screen column stands for two image columns, every image row for
  // two screen rows. The top row is shown whole: counting starts at the
  // first screen row of the image row the scroll position falls in.
  const int left = v.DrawOffsetX();
  const int top = my / 2 * 2;
  for (int x = 0; x < 400; ++x) {
    const std::optional<Point> p = s.At(left + x, 10);
    ASSERT_TRUE(p) << x;
    ASSERT_EQ(p->x, 2 * x) << x;
  }
  for (int y = 0; y < v.ViewportHeight(); ++y) {
    const int row = (top + y - v.DrawOffsetY()) / 2;
    const std::optional<Point> p = s.At(left + 10, y);
    if (row >= 500) {
      // The row beyond the image that the extra range lets one reach.
      EXPECT_FALSE(p) << y;
    } else {
      ASSERT_TRUE(p) << y;
      ASSERT_EQ(p->y, row) << y;
    }
  }
  // The last image row is in sight at the end of the range.
  EXPECT_EQ(s.At(left + 10, v.ViewportHeight() - 3)->y, 499);
}

TEST(TVantorViewNavigation, EqualZoomsCountTheExtraPixelOnlyWhenBothSidesScroll) {
  struct TCase {
    int Width, Height;
    int ExtraX, ExtraY;
  };
  // 879 x 769 less the border and, where shown, a bar of 17.
  const std::vector<TCase> cases = {{2000, 1500, 1, 1}, {2000, 700, 0, 0}, {860, 1500, 0, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height);
    auto f = CodedView();
    TVantorView& v = *f.View;
    LoadCodedScene(v, c.Width, c.Height);
    int mx, my;
    v.GetMaxViewXY(mx, my);
    EXPECT_EQ(mx, std::max(0, c.Width + c.ExtraX - v.ViewportWidth()));
    EXPECT_EQ(my, std::max(0, c.Height + c.ExtraY - v.ViewportHeight()));
    v.SetViewXY(mx, my);
    const Shown s = Grab(v);
    // At the end of both ranges the image's last pixel is in the corner
    // (the extra pixel repeats the last column and row).
    const int x = mx > 0 ? v.ViewportWidth() - 1 : v.DrawOffsetX() + c.Width - 1;
    const int y = my > 0 ? v.ViewportHeight() - 1 : v.DrawOffsetY() + c.Height - 1;
    const std::optional<Point> p = s.At(x, y);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->x, c.Width - 1);
    EXPECT_EQ(p->y, c.Height - 1);
  }
}

TEST(TVantorViewNavigation, TheWheelZoomsAroundThePointUnderThePointer) {
  struct TCase {
    int Delta;
    Point Pointer;
  };
  const std::vector<TCase> cases = {
      {-120, {300, 250}}, {-120, {40, 600}}, {120, {700, 80}}, {120, {430, 380}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Delta << " at " << c.Pointer.x << "," << c.Pointer.y);
    auto f = CodedView();
    TVantorView& v = *f.View;
    v.MouseWheelParams().ZoomPosition = vxmwMouse;
    LoadCodedScene(v, 1800, 1600);
    v.SetZoom(150);
    v.SetViewXY(900, 700);
    const std::optional<Point> before = Grab(v).At(c.Pointer.x, c.Pointer.y);
    ASSERT_TRUE(before);
    const double zoom = v.Zoom();
    v.SendMouseWheel(c.Delta, c.Pointer.x, c.Pointer.y);
    const int direction = c.Delta > 0 ? -1 : 1;
    EXPECT_EQ(v.Zoom(), zoom + direction * std::max(std::nearbyint(zoom * 8 / 100), 1.0));
    const std::optional<Point> after = Grab(v).At(c.Pointer.x, c.Pointer.y);
    ASSERT_TRUE(after);
    EXPECT_LE(std::abs(after->x - before->x), 1);
    EXPECT_LE(std::abs(after->y - before->y), 1);
  }
}

TEST(TVantorViewNavigation, ZoomAtWithCentreBringsThePointToTheMiddle) {
  auto f = CodedView();
  TVantorView& v = *f.View;
  LoadCodedScene(v, 1800, 1600);
  const std::optional<Point> target = Grab(v).At(200, 150);
  ASSERT_TRUE(target);
  v.ZoomAt(200, 150, 250, true);
  EXPECT_EQ(v.Zoom(), 250);
  const std::optional<Point> middle = Grab(v).At(v.ViewportWidth() / 2, v.ViewportHeight() / 2);
  ASSERT_TRUE(middle);
  EXPECT_LE(std::abs(middle->x - target->x), 1);
  EXPECT_LE(std::abs(middle->y - target->y), 1);
}

TEST(TVantorViewNavigation, TheWheelScrollsVerticallyOrHorizontally) {
  struct TCase {
    const char* Name;
    platform::TShiftState Shift;
    bool AltScrollsToo;   // the Ctrl parameters scroll as well
    int Width, Height;
    bool Horizontal;
  };
  const std::vector<TCase> cases = {
      {"plain", 0, false, 1800, 1600, false},
      {"Alt", platform::ssAlt, false, 1800, 1600, true},
      {"Ctrl, both scrolling", platform::ssCtrl, true, 1800, 1600, true},
      {"Alt and Ctrl cancel", platform::ssAlt | platform::ssCtrl, true, 1800, 1600, false},
      {"only a horizontal range", 0, false, 1800, 400, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto f = CodedView();
    TVantorView& v = *f.View;
    v.MouseWheelParams().Action = vxmwVScroll;
    if (c.AltScrollsToo) v.MouseWheelParamsAlt().Action = vxmwVScroll;
    LoadCodedScene(v, c.Width, c.Height);
    v.SetViewXY(100, c.Height > 1000 ? 100 : 0);
    const Point probe{v.DrawOffsetX() + 20, v.DrawOffsetY() + 20};
    const Point before = *Grab(v).At(probe.x, probe.y);
    v.SendMouseWheel(-120, probe.x, probe.y, c.Shift);
    const int viewport = c.Horizontal ? v.ViewportWidth() : v.ViewportHeight();
    const int step = std::max(int(std::nearbyint(viewport * 8 / 100.0)), 1);
    const Point after = *Grab(v).At(probe.x, probe.y);
    EXPECT_EQ(after.x - before.x, c.Horizontal ? step : 0);
    EXPECT_EQ(after.y - before.y, c.Horizontal ? 0 : step);
    // The other way back.
    v.SendMouseWheel(120, probe.x, probe.y, c.Shift);
    EXPECT_EQ(Grab(v).At(probe.x, probe.y)->y, before.y);
    EXPECT_EQ(Grab(v).At(probe.x, probe.y)->x, before.x);
  }
}

TEST(TVantorViewNavigation, AnAbsoluteWheelScrollStepsWholeZoomedPixels) {
  auto f = CodedView();
  TVantorView& v = *f.View;
  TVXMouseWheelParams& p = v.MouseWheelParams();
  p.Action = vxmwVScroll;
  p.Variation = vxmwAbsolute;
  p.Value = 5;
  p.InvertDirection = true;
  LoadCodedScene(v, 1000, 900);
  v.SetZoom(300);
  v.SetViewXY(600, 900);
  const Point before = *Grab(v).At(50, 50);
  // Away from the user, inverted: down by 3 x 5 screen rows, 5 image rows.
  v.SendMouseWheel(120, 50, 50);
  EXPECT_EQ(v.ViewY(), 900 + 3 * 5);
  EXPECT_EQ(Grab(v).At(50, 50)->y, before.y + 5);
}

TEST(TVantorViewNavigation, ScrollBarStepsFollowTheirParameters) {
  struct TCase {
    const char* Name;
    int LineStep, PageStep;
    bool Tracking;
    int Code;
    int Position;   // of the scroll box, for the thumb codes
    int Moved;      // screen rows; -1: by the viewport
  };
  const std::vector<TCase> cases = {
      {"default line", -1, -1, true, platform::SB_LINEDOWN, 0, 3},
      {"line of 7", 7, -1, true, platform::SB_LINEDOWN, 0, 21},
      {"line back", 7, -1, true, platform::SB_LINEUP, 0, -21},
      {"default page", -1, -1, true, platform::SB_PAGEDOWN, 0, -1},
      {"page of 40", -1, 40, true, platform::SB_PAGEDOWN, 0, 120},
      {"page back", -1, 40, true, platform::SB_PAGEUP, 0, -120},
      {"tracking", -1, -1, true, platform::SB_THUMBTRACK, 20000, 20000},
      {"no tracking", -1, -1, false, platform::SB_THUMBTRACK, 20000, 0},
      {"released without tracking", -1, -1, false, platform::SB_THUMBPOSITION, 20000, 20000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto f = CodedView();
    TVantorView& v = *f.View;
    LoadCodedScene(v, 1000, 900);
    v.SetZoom(300);
    v.SetViewXY(0, 1200);
    TVXScrollBarParams& p = v.VScrollBarParams();
    p.LineStep = c.LineStep;
    p.PageStep = c.PageStep;
    p.Tracking = c.Tracking;
    v.ScrollMessage(platform::SB_VERT, c.Code, c.Position);
    int want = 1200 + (c.Moved == -1 ? v.ViewportHeight() : c.Moved);
    if (c.Code == platform::SB_THUMBTRACK || c.Code == platform::SB_THUMBPOSITION)
      want = c.Moved == 0 ? 1200 : int(std::nearbyint(c.Position * v.VScrollScale()));
    EXPECT_EQ(v.ViewY(), want);
    EXPECT_EQ(Grab(v).At(10, 0)->y, want / 3);
  }
}

}   // namespace

namespace {

// With the dynamic canvas the view scrolls over every layer, also one lying
// left of and above the image; without it only over the image.
TEST(TVantorViewNavigation, TheDynamicCanvasReachesLayersOutsideTheImage) {
  for (const bool dynamic : {false, true}) {
    SCOPED_TRACE(dynamic);
    auto f = CodedView(402, 302);
    TVantorView& v = *f.View;
    if (dynamic) v.SetLayerOptions(v.LayerOptions() | 1u << loDynamicCanvas);
    LoadCodedScene(v, 600, 500);
    v.LayersAdd(vxlkText, TRect{-100, -50, -20, -10});
    v.CurrentLayer()->SetFillColor(TColor(0x0000FF));
    v.SetLayersCurrent(0);
    v.Update();
    const TRect extent = v.ExtentRect();
    EXPECT_EQ(extent.Left, dynamic ? -100 : 0);
    EXPECT_EQ(extent.Top, dynamic ? -50 : 0);
    EXPECT_EQ(extent.Right, 600);
    EXPECT_EQ(extent.Bottom, 500);
    v.SetViewXY(-100, -50);
    EXPECT_EQ(v.ViewX(), dynamic ? -100 : 0);
    const Shown s = Grab(v);
    const std::optional<Point> corner = s.At(30, 15);
    if (dynamic) {
      // The layer's red fill over the blue background, blended with the
      // integer formula d + (255 (s - d)) shr 8, not an image pixel.
      const uint32_t red = (255 * 255) >> 8, blue = 255 + ((255 * (0 - 255)) >> 8);
      EXPECT_EQ(platform::ReadBitmapPixel(*s.bitmap, 30, 15) & 0xFFFFFF, red | blue << 16);
      // Image column 0 starts 100 pixels in.
      ASSERT_TRUE(s.At(v.XBmp2Scr(0), 200));
      EXPECT_EQ(s.At(v.XBmp2Scr(0), 200)->x, 0);
      EXPECT_EQ(v.XBmp2Scr(0), 100);
    } else {
      ASSERT_TRUE(corner);
      EXPECT_EQ(corner->x, 30);
      EXPECT_EQ(corner->y, 15);
    }
  }
}

}   // namespace
