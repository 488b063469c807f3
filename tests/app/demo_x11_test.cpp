// The demo on a real X server: the built program runs on Xvfb, each template
// thumbnail is clicked with xdotool as a user would, and the screen is grabbed
// to find the red labelled boxes over exactly the listed instances.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "instance_manifest.h"
#include "x11_session.h"

namespace {

using namespace std::chrono_literals;

// The templates in the order the main window loads them.
const std::vector<std::string> kTemplates = {"mbike.png", "bike.png", "taxi.png", "boy.png",
                                             "plane.png"};

// Layout of the main window: the caption panel's height, the thumbnail
// column's width, and the thumbnail grid (left, first top, pitch, size).
constexpr int kPanelHeight = 41;
constexpr int kColumnWidth = 157;
constexpr int kThumbLeft = 15;
constexpr int kThumbTop = 4;
constexpr int kThumbPitch = 124;
constexpr int kThumbSize = 120;
// The scene's size and the view's one-pixel border.
constexpr int kSceneWidth = 1000;
constexpr int kSceneHeight = 700;
constexpr int kViewBorder = 1;

// A label's border is red blended at 66 % over the scene: red stays high,
// green and blue drop to at most 88/256 of what they were.
bool Reddish(uint32_t rgb) {
  const int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
  return r >= 150 && g <= 100 && b <= 100 && r - std::max(g, b) >= 90;
}

// Where the scene lies in the view: the fit of the image into the view's
// client area, as the view computes it for a shrunk, centred image.
struct SceneMapping {
  double zoom = 100;
  int originX = 0;   // screen position of image column 0
  int originY = 0;

  int X(double imageX) const { return originX + static_cast<int>(std::trunc(imageX * zoom / 100)); }
  int Y(double imageY) const { return originY + static_cast<int>(std::trunc(imageY * zoom / 100)); }
};

SceneMapping MapScene(const WindowGeometry& window) {
  const int viewWidth = window.width - kColumnWidth, viewHeight = window.height - kPanelHeight;
  const double zw = (viewWidth - 2.0 * kViewBorder) / (kSceneWidth / 100.0);
  const double zh = (viewHeight - 2.0 * kViewBorder) / (kSceneHeight / 100.0);
  SceneMapping m;
  m.zoom = std::min(100.0, std::min(zw, zh));
  const int clientW = viewWidth - 2 * kViewBorder, clientH = viewHeight - 2 * kViewBorder;
  const int shownW =
      std::min(clientW, static_cast<int>(std::nearbyint(kSceneWidth * m.zoom / 100)));
  const int shownH =
      std::min(clientH, static_cast<int>(std::nearbyint(kSceneHeight * m.zoom / 100)));
  m.originX = window.x + kColumnWidth + kViewBorder + (clientW - shownW) / 2;
  m.originY = window.y + kPanelHeight + kViewBorder + (clientH - shownH) / 2;
  return m;
}

// Samples of a box's left, right and bottom edges (the top carries the
// label): true where a reddish pixel lies within a few pixels of the edge.
std::vector<bool> EdgeSamples(const ScreenGrab& grab, const SceneMapping& m,
                              const demo_images::Match& box) {
  // The label layer covers the match less its last column and row.
  const double right = box.x + box.width - 1, bottom = box.y + box.height - 1;
  std::vector<bool> samples;
  auto near = [&](int cx, int cy, bool vertical) {
    for (int d = -3; d <= 3; ++d) {
      const int x = vertical ? cx + d : cx, y = vertical ? cy : cy + d;
      if (grab.Contains(x, y) && Reddish(grab.At(x, y))) return true;
    }
    return false;
  };
  for (double f : {0.35, 0.6, 0.85}) {
    const int y = m.Y(box.y + f * (bottom - box.y));
    samples.push_back(near(m.X(box.x), y, true));
    samples.push_back(near(m.X(right), y, true));
    samples.push_back(near(m.X(box.x + f * (right - box.x)), m.Y(bottom), false));
  }
  return samples;
}

bool AllSet(const std::vector<bool>& v) {
  return std::all_of(v.begin(), v.end(), [](bool b) { return b; });
}

class DemoOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(session_.Error(), "");
    // No user settings: the plug-in is found beside the program.
    const std::string config = ::testing::TempDir() + "demo-x11-config";
    ASSERT_TRUE(session_.Start(DEMO_PROGRAM, {}, {{"XDG_CONFIG_HOME", config}}));
    window_ = session_.FindWindow("Pattern Matching Demo", 60);
    ASSERT_FALSE(window_.empty()) << "the main window did not appear on " << session_.Display();
    geometry_ = session_.Geometry(window_);
    ASSERT_GT(geometry_.width, kColumnWidth);
    ASSERT_GT(geometry_.height, kPanelHeight);
    manifest_ = demo_images::ReadManifest(DEMO_IMAGES_DIR "/instances.txt");
  }

  ScreenGrab GrabWindow() {
    return session_.Grab(geometry_.x, geometry_.y, geometry_.width, geometry_.height);
  }

  const std::vector<demo_images::Match>& Instances(const std::string& file) const {
    for (const auto& t : manifest_)
      if (t.file == file) return t.rects;
    static const std::vector<demo_images::Match> none;
    return none;
  }

  // Waits until every listed instance of the template is boxed in red and no
  // instance of another template is.
  bool WaitForLabelsOf(const std::string& file, std::string* report) {
    const SceneMapping m = MapScene(geometry_);
    const auto end = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      const ScreenGrab grab = GrabWindow();
      bool ok = true;
      std::string why;
      for (const auto& t : manifest_)
        for (const auto& box : t.rects) {
          const bool boxed = AllSet(EdgeSamples(grab, m, box));
          if (boxed != (t.file == file)) {
            ok = false;
            why += t.file + " at " + std::to_string(box.x) + "," + std::to_string(box.y) +
                   (boxed ? " is boxed; " : " is not boxed; ");
          }
        }
      if (ok) return true;
      if (std::chrono::steady_clock::now() > end || !session_.ProgramRunning()) {
        *report = why;
        return false;
      }
      std::this_thread::sleep_for(100ms);
    }
  }

  void ClickThumbnail(int index) {
    session_.Click(window_, kThumbLeft + kThumbSize / 2,
                   kPanelHeight + kThumbTop + kThumbPitch * index + kThumbSize / 2);
  }

  X11Session session_;
  std::string window_;
  WindowGeometry geometry_;
  std::vector<demo_images::TemplateInstances> manifest_;
};

TEST_F(DemoOnX11, ClickingEachThumbnailBoxesExactlyItsInstances) {
  // Before any click no instance carries a box.
  std::string report;
  ASSERT_TRUE(WaitForLabelsOf("", &report)) << report;

  for (size_t k = 0; k < kTemplates.size(); ++k) {
    ASSERT_FALSE(Instances(kTemplates[k]).empty()) << kTemplates[k];
    ClickThumbnail(static_cast<int>(k));
    EXPECT_TRUE(WaitForLabelsOf(kTemplates[k], &report))
        << "after clicking " << kTemplates[k] << ": " << report;
  }
  // The arrow keys move the selection from the last template back up.
  session_.Key(window_, "Up");
  EXPECT_TRUE(WaitForLabelsOf(kTemplates[kTemplates.size() - 2], &report))
      << "after Up: " << report;
  EXPECT_TRUE(session_.ProgramRunning());
}

TEST_F(DemoOnX11, TheTitleIsTheCaptionAlone) {
  EXPECT_EQ(session_.Title(window_), "Pattern Matching Demo - www.brevlo.com");
}

TEST_F(DemoOnX11, TheHoverFillGoesWhenThePointerLeavesTheColumn) {
  // The thumbnails' hover colour, 0xRRGGBB.
  constexpr uint32_t kHover = 0xE5F3FF;
  auto hoverPixels = [&] {
    const ScreenGrab grab =
        session_.Grab(geometry_.x, geometry_.y + kPanelHeight, kColumnWidth, 3 * kThumbPitch);
    return std::count(grab.pixels.begin(), grab.pixels.end(), kHover);
  };
  auto waitFor = [&](bool shown) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while ((hoverPixels() > 0) != shown && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(100ms);
    return (hoverPixels() > 0) == shown;
  };
  ASSERT_TRUE(waitFor(false));
  // Over thumbnail 1, in two moves more than 10 pixels apart: the first one
  // seen only sets the reference. A busy program may read both from the
  // server as one motion, so the pair is repeated until the fill shows.
  const int cx = kThumbLeft + kThumbSize / 2, cy = kPanelHeight + kThumbTop + kThumbPitch + 60;
  bool hovered = false;
  for (const auto end = std::chrono::steady_clock::now() + 10s;
       !hovered && std::chrono::steady_clock::now() < end;) {
    session_.MoveTo(window_, cx - 20, cy - 20);
    std::this_thread::sleep_for(150ms);
    session_.MoveTo(window_, cx, cy);
    std::this_thread::sleep_for(150ms);
    hovered = hoverPixels() > 0;
  }
  ASSERT_TRUE(hovered || waitFor(true)) << "no hover fill over the thumbnail";
  // Straight onto the scene.
  session_.MoveTo(window_, kColumnWidth + 200, cy);
  EXPECT_TRUE(waitFor(false)) << "the hover fill stayed after the pointer left";
}

}   // namespace
