// The image view's geometry in a real window: the automatic fit, centring,
// scroll limits and bars, hand zooms, SetViewXY and the conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "vantorview.h"
#include "view_support.h"
#include "vxxBitmaps.h"

namespace {

TEST(TVantorViewGeometry, ALargePhotographShrinksToFitTheDemoWindow) {
  auto f = DemoView();
  TVantorView& v = *f.View;
  ASSERT_EQ(v.ClientWidth(), 877);
  ASSERT_EQ(v.ClientHeight(), 767);
  v.SetAutoShrink(true);
  LoadScene(v, 2000, 1500);
  // Width-limited (2000/875 > 1500/765): the whole control less the border.
  EXPECT_DOUBLE_EQ(v.Zoom(), (879.0 - 2) / (2000 / 100.0));
  EXPECT_EQ(v.ZoomedWidth(), 877);
  EXPECT_EQ(v.ZoomedHeight(), int(std::nearbyint(1500 * v.Zoom() / 100)));
  EXPECT_EQ(v.ZoomedHeight(), 658);
  EXPECT_EQ(v.DrawOffsetX(), 0);
  EXPECT_EQ(v.DrawOffsetY(), (767 - 658) / 2);
  int mx = -1, my = -1;
  v.GetMaxViewXY(mx, my);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(my, 0);
  EXPECT_FALSE(v.HScrollBarShown());
  EXPECT_FALSE(v.VScrollBarShown());
  EXPECT_EQ(v.ClientWidth(), 877);
}

TEST(TVantorViewGeometry, WithoutAutoShrinkBothBarsScaleTo65535) {
  auto f = DemoView();
  TVantorView& v = *f.View;
  LoadScene(v, 2000, 1500);
  EXPECT_EQ(v.Zoom(), 100);
  ASSERT_TRUE(v.HScrollBarShown());
  ASSERT_TRUE(v.VScrollBarShown());
  EXPECT_EQ(v.ClientWidth(), 877 - 17);
  EXPECT_EQ(v.ClientHeight(), 767 - 17);
  int mx, my;
  v.GetMaxViewXY(mx, my);
  // Both sides exceed their viewport by more than 10: one more pixel counts.
  EXPECT_EQ(mx, 2001 - v.ViewportWidth());
  EXPECT_EQ(my, 1501 - v.ViewportHeight());
  EXPECT_DOUBLE_EQ(v.HScrollScale(), double(v.ViewportWidth() + mx) / 65535);
  EXPECT_DOUBLE_EQ(v.VScrollScale(), double(v.ViewportHeight() + my) / 65535);
  const platform::TScrollInfo h = v.ScrollInfo(platform::SB_HORZ);
  EXPECT_EQ(h.Min, 0);
  EXPECT_EQ(h.Max, 65535);
  EXPECT_EQ(h.Page, int(v.ViewportWidth() / v.HScrollScale()));
  // Scrolling by the bar: a thumb position maps back through the scale.
  v.ScrollMessage(platform::SB_HORZ, platform::SB_THUMBPOSITION, 30000);
  EXPECT_EQ(v.ViewX(), int(std::nearbyint(30000 * v.HScrollScale())));
  v.ScrollMessage(platform::SB_VERT, platform::SB_LINEDOWN, 0);
  EXPECT_EQ(v.ViewY(), 1);
  v.ScrollMessage(platform::SB_VERT, platform::SB_PAGEDOWN, 0);
  EXPECT_EQ(v.ViewY(), 1 + v.ViewportHeight());
  v.ScrollMessage(platform::SB_VERT, platform::SB_BOTTOM, 0);
  EXPECT_EQ(v.ViewY(), my);
  v.ScrollMessage(platform::SB_HORZ, platform::SB_TOP, 0);
  EXPECT_EQ(v.ViewX(), 0);
}

TEST(TVantorViewGeometry, SmallImagesAreCentredOrStretched) {
  auto f = DemoView();
  TVantorView& v = *f.View;
  v.SetAutoShrink(true);
  LoadScene(v, 300, 200);
  EXPECT_EQ(v.Zoom(), 100);
  EXPECT_EQ(v.DrawOffsetX(), (877 - 300) / 2);
  EXPECT_EQ(v.DrawOffsetY(), (767 - 200) / 2);
  v.SetAutoStretch(true);
  v.Update();
  // 300/875 > 200/765: width-limited again.
  EXPECT_DOUBLE_EQ(v.Zoom(), (879.0 - 2) / 3);
  EXPECT_EQ(v.ZoomedWidth(), 877);
  v.SetCenter(false);
  EXPECT_EQ(v.DrawOffsetY(), 0);
}

TEST(TVantorViewGeometry, AHandZoomSuspendsTheFitUntilAutoShrinkIsWrittenAgain) {
  auto f = DemoView();
  TVantorView& v = *f.View;
  v.SetAutoShrink(true);
  LoadScene(v, 2000, 1500);
  const double fit = v.Zoom();
  std::vector<int> changes;
  v.OnViewChange = [&](TVXView*, int kind) { changes.push_back(kind); };
  v.SetZoom(200);
  EXPECT_EQ(v.Zoom(), 200);
  EXPECT_TRUE(v.AutoFitSuspended());
  EXPECT_TRUE(v.AutoShrink());
  EXPECT_EQ(changes.back(), 1);
  v.SetBounds(0, 0, 700, 600);
  ProcessEvents();
  EXPECT_EQ(v.Zoom(), 200);
  v.SetBounds(0, 0, 879, 769);
  ProcessEvents();
  v.SetAutoShrink(true);
  EXPECT_FALSE(v.AutoFitSuspended());
  v.Update();
  EXPECT_DOUBLE_EQ(v.Zoom(), fit);

  v.SetDisplayOptions(v.DisplayOptions() | vxdoDisableAutoFitWhenZoom);
  v.SetZoom(150);
  EXPECT_FALSE(v.AutoShrink());
  EXPECT_FALSE(v.AutoFitSuspended());
  EXPECT_EQ(v.Zoom(), 150);
}

TEST(TVantorViewGeometry, SetViewXYClampsAndASecondCallChangesNothing) {
  auto f = DemoView();
  TVantorView& v = *f.View;
  LoadScene(v, 2000, 1500);
  int mx, my;
  v.GetMaxViewXY(mx, my);
  int changes = 0;
  v.OnViewChange = [&](TVXView*, int kind) { changes += kind == 0; };
  v.SetViewXY(100000, -50);
  EXPECT_EQ(v.ViewX(), mx);
  EXPECT_EQ(v.ViewY(), 0);
  EXPECT_EQ(changes, 1);
  v.SetViewXY(100000, -50);
  v.SetViewXY(mx, 0);
  EXPECT_EQ(changes, 1);
  v.SetViewY(40);
  EXPECT_EQ(v.ViewX(), mx);
  EXPECT_EQ(v.ViewY(), 40);
  EXPECT_EQ(v.ScrollPos(platform::SB_VERT), int(40 / v.VScrollScale()));
  // The changing event may move the position before it is applied.
  v.OnViewChanging = [](TVXView*, int kind, double& value) {
    if (kind == 1) value = 7;
  };
  v.SetViewY(300);
  EXPECT_EQ(v.ViewY(), 7);
}

TEST(TVantorViewGeometry, DegenerateImagesAndZoomsAreHarmless) {
  auto f = DemoView();
  TVantorView& v = *f.View;
  v.SetAutoShrink(true);
  // One pixel wide: no automatic fit.
  LoadScene(v, 1, 5000);
  EXPECT_EQ(v.Zoom(), 100);
  v.SetAutoShrink(false);
  for (double bad : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    v.SetZoom(bad);
    EXPECT_EQ(v.Zoom(), 100) << bad;
  }
  v.SetZoom(1e12);
  EXPECT_EQ(v.Zoom(), TVantorView::kMaxZoom);
  v.SetZoom(1e-9);
  EXPECT_EQ(v.Zoom(), TVantorView::kMinZoom);
  LoadScene(v, 1, 1);
  v.SetZoom(333);
  // A window without a client area.
  v.SetBounds(0, 0, 0, 0);
  ProcessEvents();
  v.SetAutoShrink(true);
  LoadScene(v, 640, 480);
  EXPECT_EQ(v.ViewportWidth(), 0);
  v.UpdateWindow();
}

TEST(TVantorViewGeometry, ConversionsRoundTripAboveAndBelow100) {
  auto f = DemoView();
  TVantorView& v = *f.View;
  LoadScene(v, 2000, 1500);
  for (double zoom : {250.0, 100.0, 43.85, 37.0}) {
    v.SetZoom(zoom);
    v.SetViewXY(123, 77);
    v.UpdateWindow();
    ASSERT_GT(v.VisibleCols(), 0);
    if (zoom >= 100) {
      // Every visible image column comes back from its screen column.
      for (int x = v.FirstCol(); x < v.FirstCol() + v.VisibleCols() - 1; ++x)
        ASSERT_EQ(v.XScr2Bmp(v.XBmp2Scr(x)), x) << "zoom " << zoom << " column " << x;
      for (int y = v.FirstRow(); y < v.FirstRow() + v.VisibleRows() - 1; ++y)
        ASSERT_EQ(v.YScr2Bmp(v.YBmp2Scr(y)), y) << "zoom " << zoom << " row " << y;
    } else {
      // Several image columns share a screen column: the first of each
      // screen column's columns comes back.
      for (int s = v.DrawOffsetX(); s < v.DrawOffsetX() + v.VisibleScreenWidth(); ++s) {
        const int x = v.XScr2Bmp(s);
        ASSERT_EQ(v.XBmp2Scr(x), s) << "zoom " << zoom << " screen " << s;
        ASSERT_EQ(v.XScr2Bmp(v.XBmp2Scr(x)), x);
      }
    }
  }
}

// Far beyond the mapping tables the conversions compute, with screen
// coordinates of tens of millions at the largest zoom: the same column
// comes back, at both ends of a very wide image.
TEST(TVantorViewGeometry, ConversionsHoldAtTheLargestZoomOfAVeryWideImage) {
  auto f = DemoView();
  TVantorView& v = *f.View;
  LoadScene(v, 300000, 50);
  v.SetZoom(TVantorView::kMaxZoom);
  for (const int view : {0, 29990000}) {
    v.SetViewXY(view, 0);
    v.UpdateWindow();
    SCOPED_TRACE(v.ViewX());
    const int first = v.XBmp2Scr(v.FirstCol());
    EXPECT_LE(first, v.DrawOffsetX());
    EXPECT_GT(first, v.DrawOffsetX() - 100);
    for (const int x : {0, 1, 150000, 299998}) {
      const int screen = v.XBmp2Scr(x);
      EXPECT_EQ(screen, first + (x - v.FirstCol()) * 100) << "column " << x;
      EXPECT_EQ(v.XScr2Bmp(screen), x) << "column " << x;
      EXPECT_EQ(v.XScr2Bmp(screen + 99), x) << "column " << x;
    }
  }
}

// Out of the smallest whole zoom the wheel's one-percent step would reach
// nothing: the zoom stays; every other step is taken.
TEST(TVantorViewGeometry, TheWheelNeverZoomsOutToNothing) {
  struct TCase {
    double From;
    double Expected;
  };
  const std::vector<TCase> cases = {{3, 2}, {2, 1}, {1, 1}, {0.5, 0.5}};
  for (const TCase& c : cases) {
    auto f = DemoView();
    TVantorView& v = *f.View;
    LoadScene(v, 2000, 1500);
    v.SetZoom(c.From);
    v.MouseWheel(120, 0, 100, 100);
    EXPECT_EQ(v.Zoom(), c.Expected) << "from " << c.From;
    EXPECT_GT(v.ZoomedWidth(), 0);
  }
}

TEST(TVantorViewGeometry, TheWheelZoomsByAPercentageAroundTheCentre) {
  auto f = DemoView();
  TVantorView& v = *f.View;
  LoadScene(v, 2000, 1500);
  v.MouseWheel(-120, 0, 100, 100);
  EXPECT_EQ(v.Zoom(), 100 + std::max(int(std::nearbyint(100 * 8 / 100.0)), 1));
  v.MouseWheel(120, 0, 100, 100);
  EXPECT_EQ(v.Zoom(), 108 - std::nearbyint(108 * 8 / 100.0));
  // Ctrl chooses the alternative parameters: none by default.
  const double before = v.Zoom();
  v.MouseWheel(120, platform::ssCtrl, 100, 100);
  EXPECT_EQ(v.Zoom(), before - std::nearbyint(before * 8 / 100.0));
  v.MouseWheelParams().Action = vxmwNone;
  v.MouseWheel(120, 0, 100, 100);
  EXPECT_EQ(v.Zoom(), before - std::nearbyint(before * 8 / 100.0));
}

}   // namespace
