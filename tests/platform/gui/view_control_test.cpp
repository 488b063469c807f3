// The view control's input as the window system delivers it: a drag reaches
// the handlers and the events as press, moves with the button held and
// release; a key reaches the event before the control, which the event can
// keep it from; files dropped reach the event only while the control takes
// files; the rubber band is drawn over the painted client and leaves it
// unchanged when hidden; the blit brings every pixel of a span across, also
// when the control is rendered into a picture and only a part is asked for.
#include "view_control.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gdi_bitmap.h"
#include "test_application.h"

namespace {

constexpr uint8_t kGray = 0x80;

// A control that paints its client in one gray and records what its own
// handlers received.
class GrayControl : public platform::ViewControl {
 public:
  explicit GrayControl(platform::Control* parent) : ViewControl(parent) {
    SetBorderStyle(platform::bsNone);
  }
  void Paint(const platform::GdiRect& clip) override {
    platform::GdiBitmap fill;
    if (!fill.Reset(WindowClientWidth(), WindowClientHeight(), 24)) return;
    for (int y = 0; y < fill.Height(); ++y)
      std::memset(fill.Row(y), kGray, size_t(fill.Width()) * 3);
    Blit(fill, clip);
  }
  void MouseDown(platform::TMouseButton, platform::TShiftState, int, int) override {
    log.push_back("handler down");
  }
  void MouseUp(platform::TMouseButton, platform::TShiftState, int, int) override {
    log.push_back("handler up");
  }
  void KeyDown(uint16_t& key, platform::TShiftState) override { keys.push_back(key); }
  std::vector<std::string> log;
  std::vector<uint16_t> keys;
};

struct Window {
  Window() : form(ShownForm(200, 150)), control(form.get()) {
    control.SetBounds(0, 0, 200, 150);
    ProcessEvents();
  }
  std::unique_ptr<platform::Form> form;
  GrayControl control;
};

TEST(ViewControlInput, ADragIsPressMovesWithTheButtonHeldAndRelease) {
  const struct {
    platform::TMouseButton button;
    platform::TShiftState shift;
    platform::TShiftState held;
  } cases[] = {
      {platform::mbRight, 0, platform::ssRight},
      {platform::mbLeft, platform::ssShift, platform::ssLeft | platform::ssShift},
  };
  for (const auto& c : cases) {
    Window w;
    struct Event {
      char kind;
      int x, y;
      platform::TShiftState shift;
    };
    std::vector<Event> events;
    w.control.OnMouseDown = [&](platform::ViewControl* sender, platform::TMouseButton b,
                                platform::TShiftState s, int x, int y) {
      EXPECT_EQ(sender, &w.control);
      EXPECT_EQ(b, c.button);
      events.push_back({'d', x, y, s});
    };
    w.control.OnMouseMove = [&](platform::ViewControl*, platform::TShiftState s, int x, int y) {
      events.push_back({'m', x, y, s});
    };
    w.control.OnMouseUp = [&](platform::ViewControl*, platform::TMouseButton b,
                              platform::TShiftState s, int x, int y) {
      EXPECT_EQ(b, c.button);
      events.push_back({'u', x, y, s});
    };
    w.control.SendMouseDrag(c.button, 20, 30, 120, 90, c.shift);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, 'd');
    EXPECT_EQ(events.front().x, 20);
    EXPECT_EQ(events.front().y, 30);
    EXPECT_EQ(events.back().kind, 'u');
    EXPECT_EQ(events.back().x, 120);
    EXPECT_EQ(events.back().y, 90);
    for (size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].kind, 'm');
      EXPECT_EQ(events[i].shift, c.held) << "move " << i;
    }
    EXPECT_EQ(events[events.size() - 2].x, 120);
    EXPECT_EQ(events[events.size() - 2].y, 90);
    // The control's own handlers ran too, and before the events.
    EXPECT_EQ(w.control.log, std::vector<std::string>({"handler down", "handler up"}));
  }
}

TEST(ViewControlInput, TheKeyEventRunsFirstAndCanKeepTheKeyFromTheControl) {
  const struct {
    bool consume;
    std::vector<uint16_t> reachingControl;
  } cases[] = {{false, {platform::VK_DELETE}}, {true, {}}};
  for (const auto& c : cases) {
    Window w;
    std::vector<uint16_t> seen;
    w.control.OnKeyDown = [&](platform::ViewControl*, uint16_t& key, platform::TShiftState) {
      seen.push_back(key);
      EXPECT_TRUE(w.control.keys.empty()) << "the control's handler ran first";
      if (c.consume) key = 0;
    };
    w.control.SendKey(platform::VK_DELETE);
    EXPECT_EQ(seen, std::vector<uint16_t>({platform::VK_DELETE}));
    EXPECT_EQ(w.control.keys, c.reachingControl);
  }
}

TEST(ViewControlInput, DroppedFilesReachTheEventOnlyWhileTheControlTakesFiles) {
  const std::vector<std::string> files = {"/tmp/scene one.png", "/tmp/b.jpeg"};
  const struct {
    bool accept;
    std::vector<std::string> dropped;
    bool taken;
  } cases[] = {
      {true, files, true},
      {false, files, false},
      {true, {}, false},   // a drag without files is nothing to drop
  };
  for (const auto& c : cases) {
    Window w;
    w.control.SetAcceptFiles(c.accept);
    std::vector<std::vector<std::string>> drops;
    w.control.OnDropFiles = [&](platform::ViewControl* sender, const std::vector<std::string>& f,
                                int x, int y) {
      EXPECT_EQ(sender, &w.control);
      EXPECT_EQ(x, 40);
      EXPECT_EQ(y, 50);
      drops.push_back(f);
    };
    EXPECT_EQ(w.control.SendFileDrop(c.dropped, 40, 50), c.taken);
    if (c.taken) {
      ASSERT_EQ(drops.size(), 1u);
      EXPECT_EQ(drops[0], c.dropped);
    } else {
      EXPECT_TRUE(drops.empty());
    }
  }
}

uint32_t PixelAt(const platform::GdiBitmap& b, int x, int y) {
  const uint8_t* p = b.Row(y) + 3 * x;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

constexpr uint32_t kGrayRgb = kGray * 0x010101u;

TEST(ViewControlRubberBand, TheFrameIsDrawnOverThePaintedClientAndGoesWhenHidden) {
  Window w;
  // Corners given the other way round: the band is the same.
  w.control.ShowRubberBand(150, 90, 30, 20);
  EXPECT_TRUE(w.control.RubberBandShown());
  EXPECT_EQ(w.control.RubberBand(), (platform::GdiRect{30, 20, 151, 91}));
  platform::GdiBitmap shown;
  ASSERT_TRUE(w.control.GrabClient(shown));
  auto frameColour = [](uint32_t rgb) { return rgb == 0 || rgb == 0xFFFFFF; };
  for (int x = 30; x <= 150; ++x) {
    EXPECT_TRUE(frameColour(PixelAt(shown, x, 20))) << "top at " << x;
    EXPECT_TRUE(frameColour(PixelAt(shown, x, 90))) << "bottom at " << x;
  }
  for (int y = 20; y <= 90; ++y) {
    EXPECT_TRUE(frameColour(PixelAt(shown, 30, y))) << "left at " << y;
    EXPECT_TRUE(frameColour(PixelAt(shown, 150, y))) << "right at " << y;
  }
  EXPECT_EQ(PixelAt(shown, 90, 55), kGrayRgb) << "inside";
  EXPECT_EQ(PixelAt(shown, 29, 55), kGrayRgb) << "outside";

  w.control.HideRubberBand();
  EXPECT_FALSE(w.control.RubberBandShown());
  ASSERT_TRUE(w.control.GrabClient(shown));
  int changed = 0;
  for (int y = 0; y < shown.Height(); ++y)
    for (int x = 0; x < shown.Width(); ++x) changed += PixelAt(shown, x, y) != kGrayRgb;
  EXPECT_EQ(changed, 0);
}

// A control that paints a pattern where every byte differs from its
// neighbours, but only inside one span of its client.
class PatternControl : public platform::ViewControl {
 public:
  explicit PatternControl(platform::Control* parent) : ViewControl(parent) {
    SetBorderStyle(platform::bsNone);
  }
  static uint8_t Byte(int x, int y, int channel) { return uint8_t(x * 3 + channel + y * 29 + 1); }
  void Paint(const platform::GdiRect&) override {
    platform::GdiBitmap picture;
    if (!picture.Reset(WindowClientWidth(), WindowClientHeight(), 24)) return;
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x)
        for (int c = 0; c < 3; ++c) picture.Row(y)[3 * x + c] = Byte(x, y, c);
    Blit(picture, span);
  }
  platform::GdiRect span;
};

TEST(ViewControlBlit, EveryPixelOfTheSpanArrivesWhateverItsWidthAndStart) {
  // Spans of every width around the four-pixel steps, starting at the
  // client's left edge, inside it, and ending at its right edge where the
  // rows end (24-bit rows padded, or not, to four bytes).
  const struct {
    int clientWidth;
    int left, right;
  } cases[] = {{1, 0, 1},   {2, 0, 2},   {3, 0, 3},  {4, 0, 4},   {5, 0, 5},
               {6, 0, 6},   {7, 0, 7},   {8, 0, 8},  {9, 0, 9},   {17, 0, 17},
               {40, 3, 40}, {40, 1, 12}, {40, 5, 6}, {41, 2, 41}, {43, 7, 43}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "client " << c.clientWidth << ", span " << c.left << ".." << c.right);
    auto form = ShownForm(80, 40);
    PatternControl control(form.get());
    control.SetBounds(0, 0, c.clientWidth, 6);
    control.span = {c.left, 0, c.right, 6};
    ProcessEvents();
    platform::GdiBitmap shown;
    ASSERT_TRUE(control.GrabClient(shown));
    ASSERT_EQ(shown.Width(), c.clientWidth);
    for (int y = 0; y < 6; ++y)
      for (int x = c.left; x < c.right; ++x)
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_EQ(shown.Row(y)[3 * x + ch], PatternControl::Byte(x, y, ch))
              << "x " << x << ", y " << y << ", channel " << ch;
  }
}

// Rendered whole into a picture, the span's pixels land at the render's
// offset; whole or in part, the picture is what the painter's own drawing
// makes of it (a
// picture of 24-bit pixels, which the painter draws into itself), for the
// whole control and for a part of it.
TEST(ViewControlBlit, RenderedIntoAPictureTheSpanArrivesAsThePainterDrawsIt) {
  constexpr QRgb kUntouched = 0xFF123456u;
  const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied,
                                    QImage::Format_ARGB32};
  const QRect regions[] = {QRect(0, 0, 40, 12), QRect(6, 3, 17, 5), QRect(1, 0, 2, 12)};
  auto form = ShownForm(80, 40);
  PatternControl control(form.get());
  control.SetBounds(0, 0, 40, 12);
  control.span = {4, 1, 37, 12};
  ProcessEvents();
  QWidget* frame = control.Widget();
  QWidget* client = frame->childAt(QPoint(1, 1));
  ASSERT_NE(client, nullptr);
  const QPoint at = client->mapTo(frame, QPoint(0, 0));
  const QPoint offset(3, 2);
  auto render = [&](QImage::Format format, const QRect& region) {
    QImage picture(50, 20, format);
    picture.fill(QColor::fromRgba(kUntouched));
    frame->render(&picture, offset, QRegion(region.translated(at)));
    return picture;
  };
  for (const QRect& region : regions) {
    const QImage painted = render(QImage::Format_RGB888, region);
    for (QImage::Format format : formats) {
      SCOPED_TRACE(testing::Message()
                   << "format " << int(format) << ", region " << region.x() << "," << region.y()
                   << " " << region.width() << "x" << region.height());
      const QImage picture = render(format, region);
      for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
          const QPoint p = QPoint(x, y) - offset - at;   // in the client
          const bool inSpan = p.x() >= control.span.left && p.x() < control.span.right &&
                              p.y() >= control.span.top && p.y() < control.span.bottom;
          if (inSpan && region == regions[0]) {
            ASSERT_EQ(picture.pixel(x, y), qRgb(PatternControl::Byte(p.x(), p.y(), 2),
                                                PatternControl::Byte(p.x(), p.y(), 1),
                                                PatternControl::Byte(p.x(), p.y(), 0)))
                << "x " << x << ", y " << y;
          }
          ASSERT_EQ(picture.pixel(x, y), painted.pixel(x, y)) << "x " << x << ", y " << y;
        }
    }
  }
}

}   // namespace
