// The base view in a real window: client size rules, locks, listeners, the
// wheel, scroll bars, the blit of a bitmap, the timer and posted messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gdi_dc.h"
#include "view_support.h"
#include "vxview.h"

namespace {

using platform::GdiBitmap;

// A view that records what the base calls and paints a fixed bitmap.
class TestView : public TVXView {
 public:
  // The comma operator constructs TestApplication() first and throws its result away, so the base
  // is built from parent alone, once the application exists.
  explicit TestView(platform::Control* parent) : TVXView((TestApplication(), parent)) {}
  void InitializeOnce() override {}
  void MouseWheelStep(int direction, int x, int y) override { wheel.push_back({direction, x, y}); }
  void PaintDesignTimePlaceholder() override {}
  double Zoom() const override { return 100; }
  void SetZoom(double) override {}
  int ViewX() const override { return 0; }
  void SetViewX(int) override {}
  int ViewY() const override { return 0; }
  void SetViewY(int) override {}
  void Update() override { ++updates; }
  void Paint(const platform::GdiRect& clip) override {
    // Draws nothing until a test sets picture. An empty area means the exposed clip is blitted.
    if (picture) Blit(*picture, area.Empty() ? clip : area);
  }
  void Resize() override { ++resizes; }
  void TimerTick() override { ++ticks; }
  void MessageReceived(uint32_t message, intptr_t wparam, intptr_t) override {
    messages.push_back({int(message), int(wparam)});
  }
  // Lets a test switch the base's off-screen client size rule without a window.
  bool PaintWhenOffScreen() const override { return offScreen; }

  int updates = 0, resizes = 0, ticks = 0;
  bool offScreen = false;
  // Each wheel entry is {direction, x, y} and each message entry is {message, wparam}, in arrival
  // order.
  std::vector<std::vector<int>> wheel, messages;
  GdiBitmap* picture = nullptr;
  // Lets a test blit only part of the bitmap, including an area that reaches past the bitmap's
  // edge.
  platform::GdiRect area;   // what Paint blits; the exposed rectangle when empty
};

TEST(TVXView, ClientSizeFollowsBorderAndParent) {
  auto form = ShownForm(1000, 900);
  struct Case {
    platform::TBorderStyle border;
    bool ctl3D;
    int width, height;
  } cases[] = {{platform::bsSingle, false, 877, 767},
               {platform::bsSingle, true, 875, 765},
               {platform::bsNone, false, 879, 769}};
  for (const Case& c : cases) {
    TestView view(form.get());
    view.SetBounds(0, 0, 879, 769);
    view.SetBorderStyle(c.border);
    view.SetCtl3D(c.ctl3D);
    EXPECT_EQ(view.ClientWidth(), c.width);
    EXPECT_EQ(view.ClientHeight(), c.height);
    view.SetOuterMargin(10);
    // An outer margin of 10 takes 10 from each side, so 20 from each dimension. At 1000 the
    // viewport width stops at 0 and does not go negative.
    EXPECT_EQ(view.ViewportWidth(), c.width - 20);
    EXPECT_EQ(view.ViewportHeight(), c.height - 20);
    view.SetOuterMargin(1000);
    EXPECT_EQ(view.ViewportWidth(), 0);
  }
  // Without a parent window the view takes 50, or its own size off screen.
  TestView alone(nullptr);
  alone.SetBounds(0, 0, 300, 200);
  EXPECT_EQ(alone.ClientWidth(), 50);
  EXPECT_EQ(alone.ClientHeight(), 50);
  alone.offScreen = true;
  EXPECT_EQ(alone.ClientWidth(), 300);
  EXPECT_EQ(alone.ClientHeight(), 200);
}

TEST(TVXView, ShownScrollBarsTakeTheirSystemSizeAndReportAResize) {
  auto form = ShownForm(400, 300);
  TestView view(form.get());
  view.SetBounds(0, 0, 200, 100);
  ProcessEvents();
  // Taken after the first layout, so only the resizes the scroll bars cause are counted.
  const int resizes = view.resizes;
  view.ShowScrollBar(platform::SB_HORZ, true);
  view.ShowScrollBar(platform::SB_VERT, true);
  ProcessEvents();
  // 200 wide minus 2 for the border and 17 for the vertical bar gives 181, and the same for the
  // height.
  EXPECT_EQ(view.ClientWidth(), 200 - 2 - 17);
  EXPECT_EQ(view.ClientHeight(), 100 - 2 - 17);
  EXPECT_GT(view.resizes, resizes);
  view.SetScrollInfo(platform::SB_HORZ, {0, 65535, 1000, 300});
  // The third value given is the one read back as Page.
  EXPECT_EQ(view.ScrollInfo(platform::SB_HORZ).Page, 1000);
  view.SetScrollPos(platform::SB_HORZ, 500);
  EXPECT_EQ(view.ScrollPos(platform::SB_HORZ), 500);
}

TEST(TVXView, LocksCountAndRunUpdateWhenReleased) {
  TestView view(nullptr);
  view.LockPaint();
  view.LockPaint();
  view.UnlockPaint();
  // The nested lock still holds, so no update yet. Update runs only when the count returns to
  // zero.
  EXPECT_EQ(view.updates, 0);
  view.UnlockPaint();
  EXPECT_EQ(view.updates, 1);
  view.UnlockPaintNoUpdate();
  // An extra release at zero leaves the count at 0 rather than below it.
  EXPECT_EQ(view.PaintLockCount(), 0);
  view.LockPaint();
  view.UnlockPaintNoUpdate();
  EXPECT_EQ(view.updates, 1);
  view.LockUpdate();
  view.UnlockUpdate();
  view.UnlockUpdate();
  EXPECT_EQ(view.UpdateLockCount(), 0);
  // One lock and two releases raise updates from 1 to 3, so even the unmatched UnlockUpdate runs
  // Update.
  EXPECT_EQ(view.updates, 3);
}

TEST(TVXView, ChangeListenersHearCodesAndTheDestruction) {
  std::vector<int> heard;
  auto listener = [](void* user, int code) {
    static_cast<std::vector<int>*>(user)->push_back(code);
  };
  {
    TestView view(nullptr);
    view.AddChangeListener(listener, &heard);
    view.CallChangeListeners(vxccImage);
    view.CallChangeListeners(vxccView);
  }
  // The block's end destroys the view, which adds the third code, 1, after the image's 2 and the
  // view's 8.
  EXPECT_EQ(heard, (std::vector<int>{2, 8, 1}));
  heard.clear();
  TestView view(nullptr);
  view.AddChangeListener(listener, &heard);
  // Removal matches both the function and the user pointer, so nothing is heard afterwards.
  view.RemoveChangeListener(listener, &heard);
  view.CallChangeListeners(vxccImage);
  EXPECT_TRUE(heard.empty());
}

TEST(TVXView, WheelDeltaBecomesADirection) {
  TestView view(nullptr);
  view.MouseWheel(120, platform::ssCtrl, 5, 7);
  view.MouseWheel(-240, 0, 1, 2);
  // The sign is turned around and the size dropped: +120 becomes -1 and -240 becomes +1. The
  // position passes through unchanged.
  EXPECT_EQ(view.wheel, (std::vector<std::vector<int>>{{-1, 5, 7}, {1, 1, 2}}));
  EXPECT_EQ(view.WheelShift(), 0);
}

TEST(TVXView, PaintBlitsTheBitmapToTheWindow) {
  auto form = ShownForm(300, 200);
  TestView view(form.get());
  view.SetBounds(0, 0, 102, 52);
  GdiBitmap picture;
  ASSERT_TRUE(picture.Reset(100, 50, 24));
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) {
      uint8_t* p = picture.Row(y) + x * 3;
      p[0] = uint8_t(x * 2), p[1] = uint8_t(y * 5), p[2] = uint8_t(x + y);
    }
  view.picture = &picture;
  GdiBitmap shown;
  ASSERT_TRUE(view.GrabClient(shown));
  // The grab is asserted to be 100 x 50, the client left inside the 102 x 52 bounds.
  ASSERT_EQ(shown.Width(), 100);
  ASSERT_EQ(shown.Height(), 50);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x)
      ASSERT_EQ(platform::ReadBitmapPixel(shown, x, y), platform::ReadBitmapPixel(picture, x, y))
          << x << "," << y;
  EXPECT_FALSE(view.Blit(picture, {0, 0, 10, 10})) << "outside Paint there is no window to draw on";
}

TEST(TVXView, BlitPutsEachRowOfTheAreaInItsPlace) {
  // Rows lie bottom-up in the bitmap and must come out top-down, at both
  // depths, for the whole client and for a part of it (also one reaching
  // past the bitmap, which is cut to it).
  struct Case {
    int bits;
    platform::GdiRect area;
  } cases[] = {{24, {0, 0, 100, 50}},  {24, {7, 3, 61, 40}},  {24, {90, 45, 140, 90}},
               {24, {99, 0, 100, 50}}, {32, {0, 0, 100, 50}}, {32, {13, 9, 14, 10}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.bits << " bits, area " << c.area.left << "," << c.area.top);
    auto form = ShownForm(300, 200);
    TestView view(form.get());
    view.SetBounds(0, 0, 102, 52);
    GdiBitmap picture;
    ASSERT_TRUE(picture.Reset(100, 50, c.bits));
    // 3 or 4 bytes a pixel in the picture, while the grab below is always read at 3 bytes a pixel.
    const int bytes = c.bits / 8;
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 100; ++x) {
        uint8_t* p = picture.Row(y) + x * bytes;
        p[0] = uint8_t(x * 2), p[1] = uint8_t(y * 5), p[2] = uint8_t(x + 3 * y);
      }
    view.picture = &picture;
    view.area = c.area;
    GdiBitmap shown;
    ASSERT_TRUE(view.GrabClient(shown));
    // The bounds are cut to the bitmap, so the area {90, 45, 140, 90} checks only columns 90 to 99
    // and rows 45 to 49.
    for (int y = c.area.top; y < std::min(c.area.bottom, 50); ++y)
      for (int x = c.area.left; x < std::min(c.area.right, 100); ++x) {
        const uint8_t* p = shown.Row(y) + x * 3;
        ASSERT_EQ(p[0], uint8_t(x * 2)) << x << "," << y;
        ASSERT_EQ(p[1], uint8_t(y * 5)) << x << "," << y;
        ASSERT_EQ(p[2], uint8_t(x + 3 * y)) << x << "," << y;
      }
  }
}

TEST(TVXView, TimerTicksAndPostedMessagesArrive) {
  auto form = ShownForm(100, 100);
  TestView view(form.get());
  view.SetTimer(10, true);
  EXPECT_TRUE(view.TimerEnabled());
  // 120 ms of events is well beyond the 10 ms interval, so at least one tick must arrive.
  ProcessEvents(120);
  EXPECT_GT(view.ticks, 0);
  view.SetTimer(10, false);
  const int ticks = view.ticks;
  ProcessEvents(50);
  // Once the timer is off, 50 more milliseconds bring no new tick.
  EXPECT_EQ(view.ticks, ticks);
  view.PostMessage(8025, 3);
  ProcessEvents(20);
  // A posted message arrives only through the event loop, exactly once, with its wparam.
  EXPECT_EQ(view.messages, (std::vector<std::vector<int>>{{8025, 3}}));
}

TEST(TVXView, ChessboardStyleKeepsColoursGivenAsNone) {
  TestView view(nullptr);
  view.SetChessboardStyle(8, platform::bsCross, clNone, clNone);
  // clNone given as the first colour leaves Background at clBtnFace, while clNone as the second
  // colour is kept as it is.
  EXPECT_EQ(view.Background(), clBtnFace);
  EXPECT_EQ(view.BackgroundColor2(), clNone);
  EXPECT_EQ(view.ChessboardSize(), 8);
  view.SetChessboardStyle(16, platform::bsSolid, clRed, clWhite);
  EXPECT_EQ(view.Background(), clRed);
  EXPECT_EQ(view.BackgroundColor2(), clWhite);
}

}   // namespace
