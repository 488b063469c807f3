// The user's own images on the real main window, offscreen, with events sent
// through the window system's dispatch: a scene opened by button or drop
// replaces the demo's and becomes the snapshot the searches restore; a file
// that is no image, a folder or a huge image is refused in the panel with
// the scene kept; templates are added by button or drop and deleted with the
// Delete key; a folder being added shows its progress in the panel while
// the column repaints; a large scene is kept for undo under a notice; a
// rectangle dragged on the scene becomes a template that is found at its own
// place with score 100.
#include "uSceneActions.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app_test_support.h"
#include "application.h"
#include "file_dialog.h"
#include "gdi_bitmap.h"
#include "message_box.h"
#include "reader_limits.h"
#include "test_application.h"
#include "uAnnotate.h"
#include "uMatch.h"
#include "umain.h"
#include "vantorio.h"
#include "vantorproc.h"
#include "vantorview.h"
#include "vxmio.h"
#include "vxmview.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"
#include "vxxTextLayer.h"

namespace {

namespace fs = std::filesystem;

platform::Application& App() { return TestApplication(); }

std::string DemoFolder() { return std::string(DEMO_IMAGES_DIR) + "/"; }

struct ApplicationFirst {
  ApplicationFirst() { App(); }
};

// A started main window on the demo images; message boxes are collected, and
// the file dialogs answer with `dialogAnswer`.
class StartedWindow : private ApplicationFirst {
 public:
  StartedWindow() {
    previousBox_ = platform::SetMessageBoxHook(
        [this](const platform::MessageBoxRequest& r) { boxes.push_back(r.text); });
    previousDialog_ = platform::SetOpenFileHook([this](const platform::OpenFileRequest& r) {
      requests.push_back(r);
      return dialogAnswer;
    });
    form.SetImagesFolder(DemoFolder());
    form.Show();
    form.OnCreate(&form);
    App().ProcessMessages();
  }
  ~StartedWindow() {
    platform::SetOpenFileHook(previousDialog_);
    platform::SetMessageBoxHook(previousBox_);
  }
  TMainForm form;
  std::vector<std::string> dialogAnswer;
  std::vector<platform::OpenFileRequest> requests;
  std::vector<std::string> boxes;

 private:
  platform::MessageBoxHook previousBox_;
  platform::OpenFileHook previousDialog_;
};

// A 24-bit bitmap whose every pixel differs from its neighbours, so that any
// place in it is found at that place only.
void FillPattern(TVXBitmap& b, int width, int height, int seed) {
  ASSERT_TRUE(b.Allocate(width, height, vx24RGB));
  uint32_t state = 2463534242u + uint32_t(seed);
  for (int y = 0; y < height; ++y) {
    auto* row = static_cast<uint8_t*>(b.Scanline(y));
    for (int i = 0; i < width * 3; ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      row[i] = uint8_t(state);
    }
  }
}

bool SamePixels(TVXBitmap& a, TVXBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
    return false;
  const size_t bytes = size_t(a.Width()) * 3;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.Scanline(y), b.Scanline(y), bytes) != 0) return false;
  return true;
}

// The pixels of a rectangle of a bitmap as a bitmap of their own.
void CropOf(TVXBitmap& source, int left, int top, int width, int height, TVXBitmap& crop) {
  ASSERT_TRUE(crop.Allocate(width, height, vx24RGB));
  for (int y = 0; y < height; ++y)
    std::memcpy(crop.Scanline(y), static_cast<uint8_t*>(source.Scanline(top + y)) + 3 * left,
                size_t(width) * 3);
}

std::string WritePattern(const TempTree& tree, const std::string& name, int width, int height,
                         int seed) {
  TVXBitmap b;
  FillPattern(b, width, height, seed);
  const std::string path = tree.Root() + name;
  std::string reason;
  EXPECT_TRUE(WritePngFile(b, path, reason)) << reason;
  return path;
}

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A small PNG file whose header declares 20000 x 20000 pixels, beyond the
// decoded-size limit the test sets; its IHDR checksum is made right again so
// only the size is wrong.
std::string WriteHugeHeaderPng(const TempTree& tree) {
  const std::string path = WritePattern(tree, "huge.png", 16, 16, 9);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  in.close();
  // Signature (8), IHDR length (4), "IHDR" at 12, width at 16, height at 20,
  // the chunk's CRC over type and data at 29.
  EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "IHDR");
  for (int offset : {16, 20}) {
    const uint32_t side = 20000;
    for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(side >> (24 - 8 * i));
  }
  const uint32_t crc = Crc32(bytes.data() + 12, 17);
  for (int i = 0; i < 4; ++i) bytes[29 + i] = uint8_t(crc >> (24 - 8 * i));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

// The reason a loader of its own gives for a file.
std::string ReaderReason(const std::string& file) {
  TVantorIO io;
  EXPECT_FALSE(io.LoadFromFile(file, true));
  return io.LastError();
}

// Every scenario needs the vision plug-in beside the test.
class SceneActions : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef VANTOR_TEST_HAS_PLUGIN
    GTEST_SKIP() << "built without the vision plug-in";
#endif
  }
};

TEST_F(SceneActions, TheSceneButtonOpensTheChosenFileAsTheSceneTheSearchesRestore) {
  TempTree tree;
  const std::string file = WritePattern(tree, "board.png", 300, 200, 1);
  StartedWindow w;
  TVantorView& view = *w.form.VantorView1();
  // Labels of the demo scene are shown when the new scene comes.
  w.form.ClickThumbnail(2);
  App().ProcessMessages();
  ASSERT_GT(view.LayersCount(), 1);

  w.dialogAnswer = {file};
  w.form.SceneButton()->SendClick();
  App().ProcessMessages();
  ASSERT_EQ(w.requests.size(), 1u);
  EXPECT_FALSE(w.requests[0].multiple);
  EXPECT_NE(w.requests[0].filter.find("*.png"), std::string::npos) << w.requests[0].filter;
  EXPECT_NE(w.requests[0].filter.find("*.jpeg"), std::string::npos) << w.requests[0].filter;

  TVXBitmap expected;
  FillPattern(expected, 300, 200, 1);
  EXPECT_TRUE(SamePixels(*view.VXBitmap(), expected));
  EXPECT_EQ(view.LayersCount(), 1);
  EXPECT_EQ(w.form.MatchStatus()->Caption(), "");
  EXPECT_EQ(view.Proc().UndoCount(), 1);

  // A search restores the snapshot: the new scene, not the demo's.
  w.form.ClickThumbnail(0);
  App().ProcessMessages();
  EXPECT_TRUE(SamePixels(*view.VXBitmap(), expected));
  EXPECT_EQ(view.LayersCount(), 1) << "a street template is nowhere on a noise board";
  EXPECT_TRUE(w.boxes.empty());

  // A cancelled dialog changes nothing.
  w.dialogAnswer.clear();
  w.form.SceneButton()->SendClick();
  EXPECT_TRUE(SamePixels(*view.VXBitmap(), expected));
}

TEST_F(SceneActions, AFileDroppedOnTheViewBecomesTheScene) {
  TempTree tree;
  const std::string file = WritePattern(tree, "dropped scene.png", 240, 180, 2);
  StartedWindow w;
  TVantorView& view = *w.form.VantorView1();
  EXPECT_TRUE(view.SendFileDrop({file}, 100, 100));
  App().ProcessMessages();
  TVXBitmap expected;
  FillPattern(expected, 240, 180, 2);
  EXPECT_TRUE(SamePixels(*view.VXBitmap(), expected));
  EXPECT_EQ(view.Proc().UndoCount(), 1);
}

TEST_F(SceneActions, ARefusedDropIsExplainedInThePanelAndTheSceneStays) {
  TempTree tree;
  const std::string text = tree.File("notes.png", "this is a shopping list, not a picture\n");
  const std::string folder = tree.Folder("pictures");
  const std::string huge = WriteHugeHeaderPng(tree);
  // A limit well below the huge file's 1.2 GB, whatever the machine's memory.
  TVXGlobalSettings& settings = *VXGlobalSettings();
  const int64_t limitBefore = settings.MaxDecodedImageBytes();
  settings.SetMaxDecodedImageBytes(int64_t(256) << 20);
  const std::string missing = tree.Root() + "gone.png";
  // Cut off halfway through its pixels: the reader fails after it started
  // filling the view's bitmap.
  const std::string cut = WritePattern(tree, "cut.png", 300, 200, 5);
  fs::resize_file(cut, fs::file_size(cut) / 2);
  const struct {
    std::string file;
    std::string expected;   // the whole report
  } cases[] = {
      {text, text + ": " + ReaderReason(text)},
      {folder, folder + ": a folder, not an image"},
      {missing, missing + ": no such file"},
      {cut, cut + ": " + ReaderReason(cut)},
      {huge, huge + ": " + VXImageTooLargeText(VXDecodedImageLimit())},
  };
  StartedWindow w;
  TVantorView& view = *w.form.VantorView1();
  w.form.ClickThumbnail(4);
  App().ProcessMessages();
  const int labels = view.LayersCount();
  ASSERT_GT(labels, 1);
  TVXBitmap before;
  before.Assign(view.VXBitmap());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_TRUE(view.SendFileDrop({c.file}, 50, 50));
    App().ProcessMessages();
    EXPECT_EQ(w.form.MatchStatus()->Caption(), c.expected);
    EXPECT_TRUE(SamePixels(*view.VXBitmap(), before));
    EXPECT_EQ(view.LayersCount(), labels);
    EXPECT_EQ(view.Proc().UndoCount(), 1);
  }
  // Two files at once leave no doubt about which one is meant only when
  // there is one.
  const std::string good = WritePattern(tree, "good.png", 64, 48, 6);
  EXPECT_TRUE(view.SendFileDrop({good, good}, 50, 50));
  EXPECT_EQ(w.form.MatchStatus()->Caption(), "Drop one image file to open it as the scene");
  EXPECT_TRUE(SamePixels(*view.VXBitmap(), before));
  EXPECT_TRUE(w.boxes.empty()) << w.boxes.front();
  // The demo goes on with its scene.
  w.form.ClickThumbnail(4);
  App().ProcessMessages();
  EXPECT_EQ(view.LayersCount(), labels);
  settings.SetMaxDecodedImageBytes(limitBefore);
}

TEST_F(SceneActions, TemplatesAreAddedByButtonAndDropAndAFailingFileIsNamed) {
  TempTree tree;
  const std::string a = WritePattern(tree, "a.png", 20, 20, 3);
  const std::string b = WritePattern(tree, "b.png", 24, 16, 4);
  const std::string folder = tree.Folder("parts");
  fs::copy_file(a, folder + "a.png");
  fs::copy_file(b, folder + "b.png");
  tree.File("parts/readme.txt", "not an image");
  const std::string broken = tree.File("broken.png", "\x89PNG\r\n\x1a\n and then nothing");

  StartedWindow w;
  TVantorMView& thumbs = *w.form.VantorMView1();
  ASSERT_EQ(thumbs.ImageCount(), 5);

  w.dialogAnswer = {a, b};
  w.form.AddTemplatesButton()->SendClick();
  App().ProcessMessages();
  ASSERT_EQ(w.requests.size(), 1u);
  EXPECT_TRUE(w.requests[0].multiple);
  ASSERT_EQ(thumbs.ImageCount(), 7);
  EXPECT_EQ(thumbs.ImageFileName(5), a);
  EXPECT_EQ(thumbs.ImageFileName(6), b);
  EXPECT_EQ(w.form.MatchStatus()->Caption(), "");

  // A folder gives its image files; the failing file is named, the rest added.
  EXPECT_TRUE(thumbs.SendFileDrop({folder, broken}, 60, 60));
  App().ProcessMessages();
  ASSERT_EQ(thumbs.ImageCount(), 9);
  EXPECT_EQ(fs::path(thumbs.ImageFileName(7)).filename(), "a.png");
  EXPECT_EQ(fs::path(thumbs.ImageFileName(8)).filename(), "b.png");
  EXPECT_EQ(w.form.MatchStatus()->Caption(), broken + ": " + ReaderReason(broken));

  // An added template is searched like the demo's own.
  EXPECT_TRUE(w.form.ClickThumbnail(6));
  App().ProcessMessages();
  EXPECT_EQ(w.form.VantorView1()->LayersCount(), 1) << "noise is nowhere in the street";
  EXPECT_EQ(w.form.MatchStatus()->Caption().rfind("0 matches in ", 0), 0u)
      << w.form.MatchStatus()->Caption();
  EXPECT_TRUE(w.boxes.empty());
}

// Whether two grabs of a column show the same thumbnails: the left 100
// pixels of every row, clear of a scroll bar that may come and go.
bool SameThumbnails(const platform::GdiBitmap& a, const platform::GdiBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.Width() < 100) return false;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.Row(y), b.Row(y), 100 * 3) != 0) return false;
  return true;
}

TEST_F(SceneActions, AFolderBeingAddedShowsItsProgressAndTheColumnRepaintsMeanwhile) {
  TempTree tree;
  const std::string folder = tree.Folder("many");
  for (int i = 0; i < 4; ++i)
    WritePattern(tree, "many/t" + std::to_string(i) + ".png", 20 + 4 * i, 20, 10 + i);
  const std::string late = WritePattern(tree, "late.png", 16, 16, 20);

  StartedWindow w;
  TVantorMView& thumbs = *w.form.VantorMView1();
  ASSERT_EQ(thumbs.ImageCount(), 5);
  // A column already longer than the window: its scroll bar stays as it is,
  // so whatever the column shows during the add was painted then.
  ASSERT_EQ(w.form.SceneActions().AddTemplates({late, late, late, late, late}), 5);
  App().ProcessMessages();
  // Each file's load ends with the loader's progress event: the panel names
  // that file's place, and the column shows what came in before it.
  std::vector<std::string> captions;
  platform::GdiBitmap first, last;
  int secondAdd = -1;
  thumbs.MIO().OnProgress = [&](TVantorMIO*, int) {
    captions.push_back(w.form.MatchStatus()->Caption());
    // Files that take as long as large ones: each is followed by a repaint.
    std::this_thread::sleep_for(ProgressPaintInterval);
    if (captions.size() == 1) {
      EXPECT_TRUE(thumbs.GrabShownClient(first));
      secondAdd = w.form.SceneActions().AddTemplates({late});
    }
    if (captions.size() == 4) {
      EXPECT_TRUE(thumbs.GrabShownClient(last));
    }
  };
  EXPECT_TRUE(thumbs.SendFileDrop({folder}, 60, 60));
  App().ProcessMessages();
  thumbs.MIO().OnProgress = nullptr;

  EXPECT_EQ(captions,
            (std::vector<std::string>{"Adding templates: 1 of 4", "Adding templates: 2 of 4",
                                      "Adding templates: 3 of 4", "Adding templates: 4 of 4"}));
  EXPECT_EQ(secondAdd, 0) << "an add asked during another adds nothing";
  EXPECT_EQ(thumbs.ImageCount(), 14);
  EXPECT_EQ(w.form.MatchStatus()->Caption(), "");
  ASSERT_GT(last.Width(), 0);
  EXPECT_FALSE(SameThumbnails(first, last)) << "the column was not painted while files came in";

  // Once it is done, adding works again.
  EXPECT_EQ(w.form.SceneActions().AddTemplates({late}), 1);
}

TEST_F(SceneActions, ALargeSceneIsKeptForUndoWithANoticeAndRestoresWhole) {
  struct Case {
    int64_t noticeFromBytes;
    const char* shownWhileWriting;
  };
  for (const Case& c :
       {Case{0, "Keeping the scene for undo..."}, Case{LongSnapshotBytes, "the last report"}}) {
    SCOPED_TRACE(c.noticeFromBytes);
    StartedWindow w;
    TVantorView& view = *w.form.VantorView1();
    TVXBitmap kept;
    kept.Assign(view.VXBitmap());
    w.form.MatchStatus()->SetCaption("the last report");
    std::string whileWriting;
    view.Proc().OnSaveUndo = [&](TVantorProc*, TVXUndoSource) {
      whileWriting = w.form.MatchStatus()->Caption();
    };
    EXPECT_TRUE(KeepSceneForUndo(w.form, c.noticeFromBytes));
    view.Proc().OnSaveUndo = nullptr;
    EXPECT_EQ(whileWriting, c.shownWhileWriting);
    EXPECT_EQ(w.form.MatchStatus()->Caption(), "the last report");

    // The snapshot written under the notice brings the whole scene back.
    FillPattern(*view.VXBitmap(), kept.Width(), kept.Height(), 5);
    ASSERT_TRUE(view.Proc().CanUndo());
    view.Proc().Undo(false);
    EXPECT_TRUE(SamePixels(*view.VXBitmap(), kept));
  }
}

TEST_F(SceneActions, TheDeleteKeyRemovesTheSelectedTemplateAndItsLabels) {
  StartedWindow w;
  TVantorMView& thumbs = *w.form.VantorMView1();
  TVantorView& view = *w.form.VantorView1();
  std::vector<std::string> names;
  for (int k = 0; k < thumbs.ImageCount(); ++k) names.push_back(thumbs.ImageFileName(k));

  w.form.ClickThumbnail(2);
  App().ProcessMessages();
  ASSERT_GT(view.LayersCount(), 1);
  thumbs.SendKey(platform::VK_DELETE);
  App().ProcessMessages();
  names.erase(names.begin() + 2);
  ASSERT_EQ(thumbs.ImageCount(), int(names.size()));
  for (int k = 0; k < thumbs.ImageCount(); ++k) EXPECT_EQ(thumbs.ImageFileName(k), names[k]);
  EXPECT_EQ(view.LayersCount(), 1);
  EXPECT_EQ(w.form.MatchStatus()->Caption(), "");
  // The entry that took its place is selected; the minimum score does not
  // search it until the user chooses it.
  EXPECT_EQ(thumbs.SelectedIndex(), 2);
  w.form.MinScoreEdit()->SetValue(50);
  App().ProcessMessages();
  EXPECT_EQ(view.LayersCount(), 1);

  // Deleting everything, and once more with nothing left, is harmless.
  for (int k = 0; k < 10; ++k) thumbs.SendKey(platform::VK_DELETE);
  App().ProcessMessages();
  EXPECT_EQ(thumbs.ImageCount(), 0);
  EXPECT_TRUE(w.boxes.empty());
}

TEST_F(SceneActions, ARectangleDraggedOnTheSceneIsFoundAtItsOwnPlaceWithScore100) {
  const struct {
    platform::TMouseButton button;
    platform::TShiftState shift;
  } cases[] = {{platform::mbRight, 0}, {platform::mbLeft, platform::ssShift}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button == platform::mbRight ? "right button" : "shift and left button");
    StartedWindow w;
    TVantorView& view = *w.form.VantorView1();
    TVantorMView& thumbs = *w.form.VantorMView1();
    // The taxi's labels are on the scene while cutting.
    w.form.ClickThumbnail(2);
    App().ProcessMessages();

    // From the bottom right corner to the top left one, on the fitted scene.
    const int x0 = view.XBmp2Scr(700), y0 = view.YBmp2Scr(420);
    const int x1 = view.XBmp2Scr(560), y1 = view.YBmp2Scr(330);
    view.SendMouseDrag(c.button, x0, y0, x1, y1, c.shift);
    App().ProcessMessages();
    EXPECT_FALSE(view.RubberBandShown());

    const int left = view.XScr2Bmp(x1), top = view.YScr2Bmp(y1);
    const int width = view.XScr2Bmp(x0) - left + 1, height = view.YScr2Bmp(y0) - top + 1;
    ASSERT_EQ(thumbs.ImageCount(), 6);
    EXPECT_EQ(thumbs.SelectedIndex(), 5);
    TVantorIO sceneIO;
    ASSERT_TRUE(sceneIO.LoadFromFile(DemoFolder() + "test.jpeg"));
    TVXBitmap expected;
    CropOf(*sceneIO.Bitmap(), left, top, width, height, expected);
    TVXBitmap* cut = thumbs.GetTVXBitmap(5, true);
    ASSERT_NE(cut, nullptr);
    EXPECT_TRUE(SamePixels(*cut, expected)) << "the scene's pixels, without the labels over them";
    EXPECT_FALSE(cut->HasAlphaChannel(false));
    thumbs.ReleaseBitmap(5, false);

    // Searched at once: a label at its own place with score 100.
    bool itself = false;
    for (int i = 1; i < view.LayersCount(); ++i) {
      auto* label = static_cast<TVXTextLayer*>(view.Layers(i));
      if (label->PosX() == left && label->PosY() == top && label->Width() == width - 1 &&
          label->Height() == height - 1) {
        itself = true;
        EXPECT_EQ(label->Text(), "#" + std::to_string(i) + " 100%");
      }
    }
    EXPECT_TRUE(itself);
    // "n matches in " (or "1 match in "), whatever the time.
    const std::string report = MatchStatusText(size_t(view.LayersCount() - 1), 0);
    EXPECT_EQ(w.form.MatchStatus()->Caption().rfind(report.substr(0, report.rfind("0 ms")), 0), 0u)
        << w.form.MatchStatus()->Caption();
    EXPECT_TRUE(w.boxes.empty());
  }
}

TEST_F(SceneActions, ACutTooSmallOrWithoutASceneIsRefusedInThePanel) {
  StartedWindow w;
  TVantorView& view = *w.form.VantorView1();
  TVantorMView& thumbs = *w.form.VantorMView1();
  // A right click is no rectangle.
  const int x = view.XBmp2Scr(300), y = view.YBmp2Scr(300);
  view.SendMouseClick(platform::mbRight, x, y);
  App().ProcessMessages();
  EXPECT_EQ(thumbs.ImageCount(), 5);
  EXPECT_NE(w.form.MatchStatus()->Caption().find("at least " + std::to_string(MinCutSide)),
            std::string::npos)
      << w.form.MatchStatus()->Caption();
  // A plain left drag cuts nothing and says nothing.
  w.form.MatchStatus()->SetCaption("");
  view.SendMouseDrag(platform::mbLeft, x, y, x + 100, y + 100);
  App().ProcessMessages();
  EXPECT_EQ(thumbs.ImageCount(), 5);
  EXPECT_EQ(w.form.MatchStatus()->Caption(), "");

  w.form.SetSceneLoaded(false);
  EXPECT_FALSE(w.form.SceneActions().CutTemplate(TRect{0, 0, 50, 50}));
  EXPECT_EQ(thumbs.ImageCount(), 5);
  EXPECT_FALSE(w.form.MatchStatus()->Caption().empty());
}

}   // namespace
