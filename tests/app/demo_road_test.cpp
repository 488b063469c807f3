// The demo end to end on the real main window, offscreen: start-up loads the
// scene and the five templates, and a click on a thumbnail (sent through the
// window system's dispatch) boxes exactly that template's listed instances
// with the label layers' settings; the repainted view shows the red boxes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "application.h"
#include "image_decode.h"
#include "image_encode.h"
#include "instance_manifest.h"
#include "message_box.h"
#include "test_application.h"
#include "uMatch.h"
#include "umain.h"
#include "vantorio.h"
#include "vantorproc.h"
#include "vantorview.h"
#include "view_control.h"
#include "vxmview.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"
#include "vxxTextLayer.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kTemplates = {"mbike.png", "bike.png", "taxi.png", "boy.png",
                                             "plane.png"};

platform::Application& App() { return TestApplication(); }

std::string DemoFolder() { return std::string(DEMO_IMAGES_DIR) + "/"; }

// Counts the information boxes shown while it lives.
class BoxCounter {
 public:
  BoxCounter() {
    previous_ = platform::SetMessageBoxHook(
        [this](const platform::MessageBoxRequest& r) { texts.push_back(r.text); });
  }
  ~BoxCounter() { platform::SetMessageBoxHook(previous_); }
  std::vector<std::string> texts;

 private:
  platform::MessageBoxHook previous_;
};

// The application object exists before any window.
struct ApplicationFirst {
  ApplicationFirst() { App(); }
};

// A started main window reading its images from a folder.
class StartedWindow : private ApplicationFirst {
 public:
  explicit StartedWindow(const std::string& folder) {
    form.SetImagesFolder(folder);
    form.Show();
    form.OnCreate(&form);
    App().ProcessMessages();
  }
  TMainForm form;
};

// A pixel of a grabbed client area as 0xRRGGBB.
uint32_t PixelAt(const platform::GdiBitmap& b, int x, int y) {
  const uint8_t* p = b.Row(y) + x * 3;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The label's border blended at 66 % over the scene: red high, green and
// blue at most 88/256 of what they were.
bool Reddish(uint32_t rgb) {
  const int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
  return r >= 150 && g <= 100 && b <= 100 && r - std::max(g, b) >= 90;
}

// True when some pixel within two of (x, y) along a row is reddish.
bool RedNear(const platform::GdiBitmap& b, int x, int y) {
  for (int d = -2; d <= 2; ++d)
    if (x + d >= 0 && x + d < b.Width() && y >= 0 && y < b.Height() &&
        Reddish(PixelAt(b, x + d, y)))
      return true;
  return false;
}

class DemoRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    manifest_ = demo_images::ReadManifest(DEMO_IMAGES_DIR "/instances.txt");
  }

  static const std::vector<demo_images::Match>& Instances(const std::string& file) {
    for (const auto& t : manifest_)
      if (t.file == file) return t.rects;
    static const std::vector<demo_images::Match> none;
    return none;
  }

  // A press on the centre of thumbnail k where the layout puts it.
  static void ClickThumbnail(TMainForm& form, int k) {
    form.VantorMView1()->SendMouseClick(platform::mbLeft, 15 + 60, 4 + 124 * k + 60);
    App().ProcessMessages();
  }

  // The label layers of the view, checked against the listed instances of a
  // template: one layer per instance at the match corner, one pixel narrower
  // and lower, with the label settings.
  static void ExpectLabelsOf(TMainForm& form, const std::string& file) {
    TVantorView& view = *form.VantorView1();
    const auto& boxes = Instances(file);
    ASSERT_EQ(view.LayersCount(), int(boxes.size()) + 1) << file;
    std::vector<bool> found(boxes.size(), false);
    for (int i = 1; i < view.LayersCount(); ++i) {
      auto* layer = dynamic_cast<TVXTextLayer*>(view.Layers(i));
      ASSERT_NE(layer, nullptr);
      EXPECT_EQ(layer->BorderColor(), clRed);
      EXPECT_EQ(layer->BorderWidth(), 2);
      EXPECT_DOUBLE_EQ(layer->Opacity(), 0.66);
      EXPECT_EQ(layer->Font().Height, 21);
      EXPECT_EQ(layer->Font().Color, clRed);
      EXPECT_EQ(layer->Font().Style, platform::fsBold);
      EXPECT_FALSE(layer->WordWrap());
      EXPECT_EQ(layer->TextAlignment(), 2);
      EXPECT_EQ(layer->TextOverflow(), 1);
      EXPECT_TRUE(
          std::regex_match(layer->Text(), std::regex("#" + std::to_string(i) + " (9[6-9]|100)%")))
          << layer->Text();
      for (size_t b = 0; b < boxes.size(); ++b)
        if (layer->PosX() == boxes[b].x && layer->PosY() == boxes[b].y &&
            layer->Width() == boxes[b].width - 1 && layer->Height() == boxes[b].height - 1)
          found[b] = true;
    }
    for (size_t b = 0; b < boxes.size(); ++b)
      EXPECT_TRUE(found[b]) << file << " instance at " << boxes[b].x << "," << boxes[b].y
                            << " has no label";
  }

  // The repainted view shows red at the left and right edges of every label
  // box, halfway down.
  static void ExpectRedBoxesShown(TMainForm& form) {
    TVantorView& view = *form.VantorView1();
    platform::GdiBitmap shown;
    ASSERT_TRUE(view.GrabClient(shown));
    for (int i = 1; i < view.LayersCount(); ++i) {
      TVXLayer* layer = view.Layers(i);
      const int y = view.YBmp2Scr(layer->PosY() + layer->Height() / 2);
      EXPECT_TRUE(RedNear(shown, view.XBmp2Scr(layer->PosX()), y)) << "left edge of layer " << i;
      EXPECT_TRUE(RedNear(shown, view.XBmp2Scr(layer->PosX() + layer->Width()) - 1, y))
          << "right edge of layer " << i;
    }
  }

  static std::vector<demo_images::TemplateInstances> manifest_;
};

std::vector<demo_images::TemplateInstances> DemoRoad::manifest_;

TEST_F(DemoRoad, StartUpShowsTheFiveTemplatesInOrderAndTheSceneFitted) {
  StartedWindow w(DemoFolder());
  TVantorMView& thumbs = *w.form.VantorMView1();
  ASSERT_EQ(thumbs.ImageCount(), 5);
  for (int k = 0; k < 5; ++k)
    EXPECT_EQ(fs::path(thumbs.ImageFileName(k)).filename(), kTemplates[k]);
  EXPECT_TRUE(thumbs.SoftShadow().Enabled());
  EXPECT_EQ(w.form.VantorView1()->Proc().UndoCount(), 1);

  // The scene shrunk to fit with the fast linear filter, drawn pixel for pixel
  // as the resampler gives it independently.
  TVantorView& view = *w.form.VantorView1();
  TVantorIO io;
  ASSERT_TRUE(io.LoadFromFile(DemoFolder() + "test.jpeg"));
  TVXBitmap* scene = io.Bitmap();
  const int shownW = view.XBmp2Scr(scene->Width()) - view.XBmp2Scr(0);
  const int shownH = view.YBmp2Scr(scene->Height()) - view.YBmp2Scr(0);
  EXPECT_EQ(shownW,
            std::min(view.ClientWidth(), int(std::nearbyint(scene->Width() * view.Zoom() / 100))));
  TVXBitmap expected;
  expected.Allocate(shownW, shownH, vx24RGB);
  ResampleBitmap(scene, &expected, rfFastLinear);
  platform::GdiBitmap shown;
  ASSERT_TRUE(view.GrabClient(shown));
  const int left = view.XBmp2Scr(0), top = view.YBmp2Scr(0);
  int differing = 0;
  for (int y = 0; y < shownH; ++y)
    for (int x = 0; x < shownW; ++x) {
      const uint8_t* e = static_cast<const uint8_t*>(expected.Scanline(y)) + 3 * x;
      const uint32_t rgb = uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
      if (PixelAt(shown, left + x, top + y) != rgb) ++differing;
    }
  EXPECT_EQ(differing, 0);
}

TEST_F(DemoRoad, ClickingEachThumbnailLabelsExactlyItsInstances) {
  StartedWindow w(DemoFolder());
  BoxCounter boxes;
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(kTemplates[k]);
    ClickThumbnail(w.form, k);
    EXPECT_EQ(w.form.VantorMView1()->SelectedIndex(), k);
    ExpectLabelsOf(w.form, kTemplates[k]);
    ExpectRedBoxesShown(w.form);
  }
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(DemoRoad, TheSameTemplateTwiceShowsItsLabelsOnce) {
  StartedWindow w(DemoFolder());
  ClickThumbnail(w.form, 2);
  ClickThumbnail(w.form, 2);
  ExpectLabelsOf(w.form, "taxi.png");
  EXPECT_EQ(w.form.VantorView1()->Proc().UndoCount(), 1);
}

TEST_F(DemoRoad, ArrowKeysMoveTheSelectionAndRunTheSearchAgain) {
  StartedWindow w(DemoFolder());
  ClickThumbnail(w.form, 1);
  w.form.VantorMView1()->SendKey(platform::VK_DOWN);
  App().ProcessMessages();
  EXPECT_EQ(w.form.VantorMView1()->SelectedIndex(), 2);
  ExpectLabelsOf(w.form, "taxi.png");
  w.form.VantorMView1()->SendKey(platform::VK_UP);
  w.form.VantorMView1()->SendKey(platform::VK_UP);
  App().ProcessMessages();
  ExpectLabelsOf(w.form, "mbike.png");
}

TEST_F(DemoRoad, ManySelectionsKeepOneSnapshotAndTheSameLabels) {
  StartedWindow w(DemoFolder());
  TVXBitmap* scene = w.form.VantorView1()->VXBitmap();
  TVXBitmap original;
  original.Assign(scene);
  for (int run = 0; run < 200; ++run) ClickThumbnail(w.form, run % 5);
  // The last run was the plane's; the scene under the labels is untouched.
  ExpectLabelsOf(w.form, "plane.png");
  EXPECT_EQ(w.form.VantorView1()->Proc().UndoCount(), 1);
  ASSERT_EQ(scene->Width(), original.Width());
  for (int y = 0; y < scene->Height(); y += 37)
    EXPECT_EQ(std::memcmp(scene->Scanline(y), original.Scanline(y), size_t(scene->Width()) * 3), 0)
        << "row " << y;
}

TEST_F(DemoRoad, ARefusalOfTheVisionLibraryIsShownAndTheTemplateIsGivenBack) {
  StartedWindow w(DemoFolder());
  TVantorMView& thumbs = *w.form.VantorMView1();
  // A float template holding a pixel that is not a number: the vision
  // library refuses it with a failure status.
  TVXBitmap refused;
  refused.Allocate(20, 20, vx32f);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) reinterpret_cast<float*>(refused.Scanline(y))[x] = float(x + y);
  reinterpret_cast<float*>(refused.Scanline(7))[7] = std::nanf("");
  thumbs.SetImage(1, &refused);
  BoxCounter boxes;
  ClickThumbnail(w.form, 1);
  // The library's refusal is shown beside the controls, not in a box.
  EXPECT_TRUE(boxes.texts.empty()) << ::testing::PrintToString(boxes.texts);
  EXPECT_FALSE(w.form.MatchStatus()->Caption().empty());
  EXPECT_EQ(w.form.VantorView1()->LayersCount(), 1);
  TVXMultiBitmap& store = thumbs.MultiBitmap();
  EXPECT_EQ(store.ImageList().BorrowCount(store.Entry(1)->Image), 0);
  // The program goes on: the next template is found as usual.
  ClickThumbnail(w.form, 2);
  ExpectLabelsOf(w.form, "taxi.png");
  EXPECT_EQ(store.ImageList().BorrowCount(store.Entry(2)->Image), 0);
}

TEST_F(DemoRoad, TheMinimumScoreSearchesTheSelectedTemplateAgainAndTheCountFollows) {
  StartedWindow w(DemoFolder());
  BoxCounter boxes;
  TMainForm& form = w.form;
  platform::SpinEdit& minimum = *form.MinScoreEdit();
  EXPECT_DOUBLE_EQ(minimum.Value(), 96);
  EXPECT_DOUBLE_EQ(minimum.MinValue(), 0);
  EXPECT_DOUBLE_EQ(minimum.MaxValue(), 100);
  EXPECT_DOUBLE_EQ(minimum.Increment(), 0.5);
  // The label keeps its place and text; the field and the report follow it.
  EXPECT_EQ(form.Label2()->Caption(), "Select a template to find:");
  EXPECT_EQ(form.Label2()->Left(), 8);
  EXPECT_GT(minimum.Left(), form.Label2()->Left() + form.Label2()->Width());
  EXPECT_GT(form.MatchStatus()->Left(), minimum.Left() + minimum.Width());

  // No template chosen yet: a new minimum searches nothing.
  minimum.SetValue(90);
  App().ProcessMessages();
  EXPECT_EQ(form.VantorView1()->LayersCount(), 1);
  EXPECT_EQ(form.MatchStatus()->Caption(), "");
  minimum.SetValue(96);

  ClickThumbnail(form, 4);
  ExpectLabelsOf(form, "plane.png");
  const std::string listed = std::to_string(Instances("plane.png").size());
  EXPECT_TRUE(
      std::regex_match(form.MatchStatus()->Caption(), std::regex(listed + " matches in [0-9]+ ms")))
      << form.MatchStatus()->Caption();

  // At a low minimum the matcher itself finds more places; the window shows
  // each of them and reports their number.
  TVantorIO sceneIO, planeIO;
  ASSERT_TRUE(sceneIO.LoadFromFile(DemoFolder() + "test.jpeg"));
  ASSERT_TRUE(planeIO.LoadFromFile(DemoFolder() + "plane.png"));
  const TMatchOutcome low = FindTemplateMatches(*sceneIO.Bitmap(), *planeIO.Bitmap(), nullptr, 50);
  ASSERT_GT(low.Matches.size(), Instances("plane.png").size());
  minimum.SetValue(50);
  App().ProcessMessages();
  TVantorView& view = *form.VantorView1();
  ASSERT_EQ(view.LayersCount(), int(low.Matches.size()) + 1);
  for (size_t i = 0; i < low.Matches.size(); ++i) {
    TVXLayer* layer = view.Layers(int(i) + 1);
    EXPECT_EQ(layer->PosX(), low.Matches[i].X);
    EXPECT_EQ(layer->PosY(), low.Matches[i].Y);
    EXPECT_EQ(static_cast<TVXTextLayer*>(layer)->Text(),
              MatchLabel(int(i) + 1, low.Matches[i].Score));
  }
  EXPECT_EQ(
      form.MatchStatus()->Caption().rfind(std::to_string(low.Matches.size()) + " matches in ", 0),
      0u)
      << form.MatchStatus()->Caption();

  // No score passes 100 on this scene: the arrows up to the top clear the labels.
  minimum.SetValue(99.5);
  minimum.StepBy(1);
  App().ProcessMessages();
  EXPECT_DOUBLE_EQ(minimum.Value(), 100);
  EXPECT_EQ(view.LayersCount(), 1);
  EXPECT_TRUE(
      std::regex_match(form.MatchStatus()->Caption(), std::regex("0 matches in [0-9]+ ms")));

  minimum.SetValue(96);
  App().ProcessMessages();
  ExpectLabelsOf(form, "plane.png");
  EXPECT_TRUE(boxes.texts.empty());
}

TEST(MatchStatusText, CountAndTimeRoundedToWholeMilliseconds) {
  const struct {
    size_t count;
    double milliseconds;
    const char* text;
  } cases[] = {{0, 0.2, "0 matches in 0 ms"},
               {1, 12.0, "1 match in 12 ms"},
               {3, 41.5, "3 matches in 42 ms"},
               {12, 1234.4, "12 matches in 1234 ms"}};
  for (const auto& c : cases) EXPECT_EQ(MatchStatusText(c.count, c.milliseconds), c.text);
}

// A folder holding some of the demo's files, others broken or left out.
class PartialFolder {
 public:
  PartialFolder() : root_(fs::temp_directory_path() / ("demo-road-" + std::to_string(::getpid()))) {
    fs::create_directories(root_);
  }
  ~PartialFolder() { fs::remove_all(root_); }
  void Copy(const std::string& name) { fs::copy_file(DemoFolder() + name, root_ / name); }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(root_ / name, std::ios::binary) << bytes;
  }
  void Truncated(const std::string& name, size_t bytes) {
    std::ifstream in(DemoFolder() + name, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Write(name, content.substr(0, bytes));
  }
  std::string Path() const { return root_.string() + "/"; }

 private:
  fs::path root_;
};

TEST_F(DemoRoad, WithoutTheSceneTheThumbnailsStillLoadAndSelectingShowsNothing) {
  PartialFolder folder;
  for (const std::string& t : kTemplates) folder.Copy(t);
  StartedWindow w(folder.Path());
  BoxCounter boxes;
  EXPECT_EQ(w.form.VantorMView1()->ImageCount(), 5);
  // The panel names the missing scene from the start, and again after a
  // selection that had nothing to search.
  const std::string missing = folder.Path() + "test.jpeg: no such file";
  EXPECT_EQ(w.form.MatchStatus()->Caption(), missing);
  ClickThumbnail(w.form, 2);
  EXPECT_EQ(w.form.VantorView1()->LayersCount(), 1);
  EXPECT_EQ(w.form.MatchStatus()->Caption(), missing);
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(DemoRoad, MissingAndBrokenTemplatesLeaveFewerThumbnailsThatStillWork) {
  PartialFolder folder;
  folder.Copy("test.jpeg");
  folder.Copy("mbike.png");
  folder.Truncated("bike.png", 100);   // truncated inside the image data
  folder.Write("boy.png", "not an image at all");
  folder.Copy("plane.png");   // taxi.png is missing
  StartedWindow w(folder.Path());
  BoxCounter boxes;
  TVantorMView& thumbs = *w.form.VantorMView1();
  ASSERT_EQ(thumbs.ImageCount(), 2);
  EXPECT_EQ(fs::path(thumbs.ImageFileName(0)).filename(), "mbike.png");
  EXPECT_EQ(fs::path(thumbs.ImageFileName(1)).filename(), "plane.png");
  // The first file that did not load, with the reader's reason, and the count
  // of the others.
  const std::string report = w.form.MatchStatus()->Caption();
  EXPECT_EQ(report.rfind(folder.Path() + "bike.png: ", 0), 0u) << report;
  EXPECT_GT(report.size(), (folder.Path() + "bike.png: ").size()) << report;
  EXPECT_NE(report.find("(and 2 more files not loaded)"), std::string::npos) << report;
  ClickThumbnail(w.form, 1);
  ExpectLabelsOf(w.form, "plane.png");
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(DemoRoad, AFlatTemplateSaysBesideTheControlsWhyItFindsNothing) {
  PartialFolder folder;
  folder.Copy("test.jpeg");
  // One colour of the scene's sky, in the scene or not: it cannot be scored.
  demo_images::MatchImage flat;
  flat.width = flat.height = 16;
  flat.rgb.assign(16 * 16 * 3, 200);
  demo_images::WritePng(folder.Path() + "mbike.png", flat);
  folder.Copy("bike.png");
  StartedWindow w(folder.Path());
  ClickThumbnail(w.form, 0);
  EXPECT_EQ(w.form.VantorView1()->LayersCount(), 1);
  EXPECT_NE(w.form.MatchStatus()->Caption().find("the template has no contrast"), std::string::npos)
      << w.form.MatchStatus()->Caption();
  ClickThumbnail(w.form, 1);
  ExpectLabelsOf(w.form, "bike.png");
  EXPECT_EQ(w.form.MatchStatus()->Caption().find("contrast"), std::string::npos);
}

TEST_F(DemoRoad, TheHoverFillFollowsThePointerAndGoesWhenItLeavesTheColumn) {
  StartedWindow w(DemoFolder());
  TVantorMView& thumbs = *w.form.VantorMView1();
  // The hover colour as the grab shows it (a colour value is blue, green, red).
  const TColor hover = thumbs.ThumbnailsBackgroundHover();
  const uint32_t hoverRgb = (hover & 255) << 16 | (hover & 0xFF00) | ((hover >> 16) & 255);
  auto hoverPixels = [&](int index) {
    thumbs.UpdateWindow();
    platform::GdiBitmap grab;
    EXPECT_TRUE(thumbs.GrabShownClient(grab));
    const TRect r = thumbs.ThumbnailRect(index);
    int count = 0;
    for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, grab.Height()); ++y)
      for (int x = std::max(r.Left, 0); x < std::min(r.Right, grab.Width()); ++x)
        count += PixelAt(grab, x, y) == hoverRgb;
    return count;
  };
  ASSERT_EQ(hoverPixels(2), 0);
  // The fill starts once the pointer has moved more than 10 pixels.
  const TRect r = thumbs.ThumbnailRect(2);
  const int cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
  thumbs.SendMouseMove(cx - 20, cy - 20);
  thumbs.SendMouseMove(cx, cy);
  App().ProcessMessages();
  ASSERT_GT(hoverPixels(2), 0);
  // Out of the column onto the scene.
  thumbs.SendMouseLeave();
  App().ProcessMessages();
  EXPECT_EQ(hoverPixels(2), 0);
}

TEST_F(DemoRoad, ATemplateLargerThanTheSceneGivesNoLabelAndSaysSoBesideTheControls) {
  PartialFolder folder;
  // A 40 x 40 corner of the scene as the scene: every template is larger.
  const demo_images::MatchImage scene = demo_images::DecodeJpeg(DemoFolder() + "test.jpeg");
  demo_images::MatchImage corner;
  corner.width = corner.height = 40;
  for (int y = 0; y < 40; ++y)
    corner.rgb.insert(corner.rgb.end(), scene.rgb.begin() + size_t(y) * scene.width * 3,
                      scene.rgb.begin() + size_t(y) * scene.width * 3 + 40 * 3);
  demo_images::WriteBaselineJpeg(folder.Path() + "test.jpeg", corner, 90);
  folder.Copy("taxi.png");
  StartedWindow w(folder.Path());
  BoxCounter boxes;
  ASSERT_EQ(w.form.VantorView1()->VXBitmap()->Width(), 40);
  ClickThumbnail(w.form, 0);
  EXPECT_EQ(w.form.VantorView1()->LayersCount(), 1);
  EXPECT_EQ(w.form.MatchStatus()->Caption(), "template larger than the scene: no match");
  EXPECT_TRUE(boxes.texts.empty());
}

}   // namespace
