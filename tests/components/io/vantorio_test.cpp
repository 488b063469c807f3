// The loading pipeline of TVantorIO: choosing the reader by extension and by
// content, the per-format frame, progress and abort, notifications to an
// attached view, plug-in readers and loader threads with posted messages.
// JPEG and PNG fixtures are encoded at test time with libjpeg and libpng.
#include "vantorio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bsvxutils.h"
#include "formats.h"
#include "posted_messages.h"
#include "reader_limits.h"
#include "readers.h"
#include "test_images.h"
#include "vxexception.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

namespace {

using test_images::Bytes;

// A w x h RGB JPEG whose pixel (x, y) is (x*8, y*8, 128), with a JFIF density.
Bytes MakeJpeg(int w, int h, int unit = 1, int xDensity = 72, int yDensity = 72) {
  // Channel values are cast to uint8_t and so wrap: x = 32 gives red 0 again. The default density
  // of 72 x 72 is what LoadsAJpegByItsExtension reads back as DpiX.
  return test_images::EncodeJpeg({.width = w,
                                  .height = h,
                                  .quality = 95,
                                  .densityUnit = unit,
                                  .xDensity = xDensity,
                                  .yDensity = yDensity,
                                  .pixel = [](int x, int y, uint8_t* p) {
                                    p[0] = static_cast<uint8_t>(x * 8);
                                    p[1] = static_cast<uint8_t>(y * 8);
                                    p[2] = 128;
                                  }});
}

// Defaults give a 16 x 8 RGB image with no pHYs and no bKGD chunk. Tests override single fields
// with designated initialisers, such as {.w = 8, .h = 64}.
struct PngFixture {
  int w = 16;
  int h = 8;
  bool alpha = false;
  uint32_t ppmX = 0;   // pHYs pixels per metre; 0: no chunk
  uint32_t ppmY = 0;
  bool background = false;   // bKGD red (200, 100, 50)
};

// Pixel (x, y) is (x*10, y*10, 77), alpha x*16.
Bytes MakePng(const PngFixture& fixture) {
  test_images::PngOptions options{
      .width = fixture.w,
      .height = fixture.h,
      .colorType = fixture.alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB};
  // The pHYs chunk is written only when ppmX is nonzero, so a nonzero ppmY alone writes no
  // resolution.
  if (fixture.ppmX) options.resolution = test_images::PngResolution{fixture.ppmX, fixture.ppmY};
  // The png_color_16 fields are index, red, green, blue and gray, so this is red 200, green 100,
  // blue 50.
  if (fixture.background) options.background = png_color_16{0, 200, 100, 50, 0};
  // Channel c of pixel (x, y). Channel 3 is the alpha, x*16, so pixel x = 2 has alpha 32, as
  // AlphaChannelOfThePreviousImageIsDropped checks.
  options.sample = [](int x, int y, int c) -> uint32_t {
    const uint32_t samples[4] = {uint8_t(x * 10), uint8_t(y * 10), 77, uint8_t(x * 16)};
    return samples[c];
  };
  return test_images::EncodePng(options);
}

// Records what the pipeline tells the view, in order.
class FakeView : public IVXAttachedView {
 public:
  // The only bitmap the view holds. Tests set current to nullptr to model a layer with no bitmap.
  TVXBitmap layer0;
  TVXBitmap* current = &layer0;
  // When true, AsyncLoading reports it, and the tests expect LoadFromFile to run on a loader
  // thread and report through posted messages.
  bool async = false;
  bool multi = false;
  int layers = 1;
  bool modified = true;
  // Each notification appended as text, so tests can compare whole sequences exactly.
  std::vector<std::string> calls;
  // Filled only when io is set: the component's WorkState at the moment IOStartWork runs.
  std::vector<uint8_t> workStateAtStart;
  TVantorIO* io = nullptr;

  TVXBitmap* IOBitmap() override { return current; }
  int LayersCount() const override { return layers; }
  // Only two indexes exist: 0 while current is layer0, and 1 otherwise, including when current is
  // null.
  int LayersCurrent() const override { return current == &layer0 ? 0 : 1; }
  // Records the call but never changes current, so a null current stays null after
  // "SetLayersCurrent 0".
  void SetLayersCurrent(int index) override {
    calls.push_back("SetLayersCurrent " + std::to_string(index));
  }
  bool IsMultiView() const override { return multi; }
  bool AsyncLoading() const override { return async; }
  void IOStartWork(void*, int kind) override {
    calls.push_back("Start " + std::to_string(kind));
    if (io) workStateAtStart.push_back(io->WorkState());
  }
  void IOFinishWork(void*, int kind) override { calls.push_back("Finish " + std::to_string(kind)); }
  void SetUpdateReason(int reason) override { calls.push_back("Reason " + std::to_string(reason)); }
  void Update() override { calls.push_back("Update"); }
  void ImageChange(int source) override { calls.push_back("Change " + std::to_string(source)); }
  void SetModified(bool value) override { modified = value; }
};

// Gives each test its own scratch directory under the system temp path and a Write helper, and
// drains posted messages at teardown.
class PipelineTest : public testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps concurrent runs and separate tests from sharing files.
    dir_ = std::filesystem::temp_directory_path() /
           ("vx_pipeline_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::filesystem::remove_all(dir_, ec);
    // Delivers messages left by this test's loader threads now, so they cannot reach the next
    // test.
    platform::DeliverPostedMessages();
  }
  // Writes the bytes verbatim and returns the full path; write errors are not checked.
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::filesystem::path dir_;
};

}   // namespace

TEST_F(PipelineTest, LoadsAJpegByItsExtension) {
  const std::string path = Write("test.jpeg", MakeJpeg(40, 30));
  TVantorIO io;
  int progressEvents = 0;
  int last = -1;
  io.OnProgress = [&](TVantorIO* sender, int percent) {
    EXPECT_EQ(sender, &io);
    ++progressEvents;
    last = percent;
  };
  int finished = 0;
  io.OnFinishWork = [&](TVantorIO*) { ++finished; };
  // The second argument is the check-unknown flag: when set, a file whose extension reader does
  // not fit is resolved by content.
  ASSERT_TRUE(io.LoadFromFile(path, true));
  EXPECT_EQ(io.Params().FileType(), 3);
  EXPECT_EQ(io.Params().FileName(), path);
  EXPECT_EQ(io.Bitmap()->Width(), 40);
  EXPECT_EQ(io.Bitmap()->Height(), 30);
  EXPECT_EQ(io.Params().DpiX(), 72);
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(io.WorkState(), 0);
  // A load reports several progress steps, the last one 100, and fires OnFinishWork exactly once.
  EXPECT_GT(progressEvents, 1);
  EXPECT_EQ(last, 100);
  EXPECT_EQ(finished, 1);
}

TEST_F(PipelineTest, PngWithoutResolutionGetsTheDefault) {
  const std::string path = Write("t.png", MakePng({}));
  TVantorIO io;
  // Set to 50 beforehand, so the test shows that a PNG without pHYs overwrites it with 300 instead
  // of keeping it.
  io.Params().SetDpi(50, 50);
  ASSERT_TRUE(io.LoadFromFile(path));
  EXPECT_EQ(io.Params().FileType(), 8);
  EXPECT_EQ(io.Params().DpiX(), 300);
  EXPECT_EQ(io.Params().DpiY(), 300);
  EXPECT_EQ(io.Bitmap()->Width(), 16);
}

// A file whose extension lies, with and without check unknown.
TEST_F(PipelineTest, ExtensionThatLiesIsResolvedByContentOnlyWhenAsked) {
  struct Case {
    const char* name;
    bool isPng;
    bool checkUnknown;
    bool want;
    int32_t wantType;   // FileType after the load
  };
  // Without checkUnknown, the extension's reader runs and fails (type 3 for .jpg). An unlisted
  // extension such as .xyz picks no format at all, so FileType stays 0.
  const Case cases[] = {
      {"png_named.jpg", true, true, true, 8},
      {"png_named2.jpg", true, false, false, 3},   // the JPEG reader failed; the frame still ran
      {"jpeg_named.png", false, true, true, 3},
      {"jpeg_unlisted.xyz", false, true, true, 3},
      {"jpeg_unlisted2.xyz", false, false, false, 0},
  };
  for (const Case& c : cases) {
    const std::string path = Write(c.name, c.isPng ? MakePng({}) : MakeJpeg(8, 8));
    TVantorIO io;
    FakeView view;
    io.SetAttachedVantor(&view);
    EXPECT_EQ(io.LoadFromFile(path, c.checkUnknown), c.want) << c.name;
    EXPECT_EQ(io.Params().FileType(), c.wantType) << c.name;
    if (!c.want) {
      EXPECT_TRUE(io.Aborting());
      EXPECT_FALSE(view.calls.empty());
      // A frame that ran a reader ends with "Finish 1". When no format was chosen, only "Finish 8"
      // is sent.
      EXPECT_EQ(view.calls.back(), c.wantType ? "Finish 1" : "Finish 8") << c.name;
    }
  }
}

TEST_F(PipelineTest, NotificationsReachTheAttachedViewInOrder) {
  const std::string path = Write("n.jpg", MakeJpeg(16, 16));
  TVantorIO io;
  FakeView view;
  view.io = &io;
  io.SetAttachedVantor(&view);
  // Attaching a view makes the component load into the view's current layer without owning it.
  EXPECT_EQ(io.Bitmap(), &view.layer0);
  EXPECT_FALSE(io.OwnsBitmap());
  // Preset so the test shows that a load clears both the bitmap's and the view's modified flags.
  view.layer0.SetModified(true);
  ASSERT_TRUE(io.LoadFromFile(path, true));
  // Expected order: start, update reason, update, image change, then finish.
  const std::vector<std::string> want = {"Start 0", "Reason 6", "Update", "Change 0", "Finish 1"};
  EXPECT_EQ(view.calls, want);
  // IOStartWork for kind 0 sees WorkState 1, so the state is set before the view is told.
  EXPECT_EQ(view.workStateAtStart, std::vector<uint8_t>{1});
  EXPECT_EQ(view.layer0.Width(), 16);
  EXPECT_FALSE(view.layer0.Modified());
  EXPECT_FALSE(view.modified);
}

TEST_F(PipelineTest, ImageIndexSuffixNamesThePage) {
  const std::string path = Write("pages.png", MakePng({}));
  TVantorIO io;
  // The "::2" suffix is stripped from FileName and the index is stored in both ImageIndex and
  // TIFF_ImageIndex.
  ASSERT_TRUE(io.LoadFromFile(path + "::2"));
  EXPECT_EQ(io.Params().ImageIndex(), 2);
  EXPECT_EQ(io.Params().TIFF_ImageIndex, 2);
  EXPECT_EQ(io.Params().FileName(), path);
  std::string part;
  int32_t index = -1;
  // Rejected: a non-numeric index, an empty index, and a value beyond the int32_t range.
  EXPECT_FALSE(SplitImageIndex("a::b", part, index));
  EXPECT_FALSE(SplitImageIndex("a::", part, index));
  EXPECT_FALSE(SplitImageIndex("a::99999999999", part, index));
  // The split happens at the last "::", so an earlier "::" stays in the file part.
  EXPECT_TRUE(SplitImageIndex("c::d.tif::12", part, index));
  EXPECT_EQ(part, "c::d.tif");
  EXPECT_EQ(index, 12);
}

TEST_F(PipelineTest, ProgressHandlerThatRaisesDoesNotStopTheLoad) {
  // 64 rows, so the reader reports more than one progress step.
  const std::string path = Write("p.png", MakePng({.w = 8, .h = 64}));
  TVantorIO io;
  int calls = 0;
  io.OnProgress = [&](TVantorIO*, int) {
    ++calls;
    throw std::runtime_error("handler failed");
  };
  // Exceptions thrown by OnProgress are swallowed, and the load still succeeds.
  EXPECT_TRUE(io.LoadFromFile(path));
  EXPECT_GT(calls, 1);
}

TEST_F(PipelineTest, ProgressHandlerThatAbortsStopsTheLoad) {
  const std::string path = Write("a.jpg", MakeJpeg(8, 64));
  TVantorIO io;
  int calls = 0;
  io.OnProgress = [&](TVantorIO* sender, int percent) {
    ++calls;
    // Aborts only on a middle step, so the starting 0 and the closing 100 do not trigger it.
    if (percent > 0 && percent < 100) sender->SetAborting(true);
  };
  EXPECT_FALSE(io.LoadFromFile(path));
  EXPECT_TRUE(io.Aborting());
  // The frame completed all the same.
  EXPECT_EQ(io.Params().FileType(), 3);
  EXPECT_EQ(io.WorkState(), 0);
}

TEST_F(PipelineTest, CorruptFilesFailCleanly) {
  const Bytes jpeg = MakeJpeg(32, 32);
  const Bytes png = MakePng({});
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Truncated at half, a 20-byte header only, half a PNG, the 8-byte PNG signature alone, an empty
  // file, and repeated noise bytes.
  const Case cases[] = {
      {"half.jpg", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)},
      {"head.jpg", Bytes(jpeg.begin(), jpeg.begin() + 20)},
      {"half.png", Bytes(png.begin(), png.begin() + png.size() / 2)},
      {"sig.png", Bytes(png.begin(), png.begin() + 8)},
      {"empty.jpg", Bytes{}},
      {"noise.png", Bytes(500, 0x5A)},
  };
  for (const Case& c : cases) {
    const std::string path = Write(c.name, c.bytes);
    TVantorIO io;
    FakeView view;
    io.SetAttachedVantor(&view);
    EXPECT_FALSE(io.LoadFromFile(path, true)) << c.name;
    EXPECT_TRUE(io.Aborting()) << c.name;
    EXPECT_EQ(io.WorkState(), 0) << c.name;
    ASSERT_FALSE(view.calls.empty()) << c.name;
    // rfind with position 0 is a prefix test: the last call must be some "Finish".
    EXPECT_EQ(view.calls.back().rfind("Finish", 0), 0u) << c.name;
  }
}

TEST_F(PipelineTest, FailuresBeforeAnyRead) {
  TVantorIO io;
  FakeView view;
  io.SetAttachedVantor(&view);
  // Empty name and unknown format: FinishWork(8), no exception.
  EXPECT_FALSE(io.LoadFromFile(""));
  EXPECT_EQ(view.calls, std::vector<std::string>{"Finish 8"});
  view.calls.clear();
  EXPECT_FALSE(io.LoadFromFileFormat("", 3));
  EXPECT_EQ(view.calls, std::vector<std::string>{"Finish 8"});
  // Web addresses and formats without a reader in this build.
  EXPECT_FALSE(io.LoadFromFile("https://example.com/a.jpg"));
  const std::string gif =
      Write("a.gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0});
  EXPECT_FALSE(io.LoadFromFile(gif, true));
  EXPECT_FALSE(io.LoadFromFile(Write("v.mp4", Bytes(10, 0))));
  // A missing file: the file-open error reaches the caller.
  EXPECT_THROW(io.LoadFromFile((dir_ / "missing.jpg").string()), EVXException);
  // Without a target bitmap nothing happens at all.
  TVantorIO bare;
  // With no target bitmap, LoadFromFileFormat returns false before StartWork, so OnFinishWork
  // never fires.
  bare.SetBitmap(nullptr);
  int finished = 0;
  bare.OnFinishWork = [&](TVantorIO*) { ++finished; };
  EXPECT_FALSE(bare.LoadFromFileFormat(gif, 3));
  EXPECT_EQ(finished, 0);
}

TEST_F(PipelineTest, StartAndFinishWork) {
  TVantorIO io;
  FakeView view;
  view.io = &io;
  io.SetAttachedVantor(&view);
  struct Case {
    int kind;
    uint8_t state;
  };
  // Kinds map to states 0→1, 2→2, 4→4 and 6→3. Each call overwrites the previous state.
  for (const Case c : {Case{0, 1}, Case{2, 2}, Case{4, 4}, Case{6, 3}}) {
    io.StartWork(c.kind);
    EXPECT_EQ(io.WorkState(), c.state);
  }
  try {
    // Kind 1 is not accepted by StartWork and raises this exact message.
    io.StartWork(1);
    FAIL();
  } catch (const EVXException& e) {
    EXPECT_STREQ(e.what(), "Unexpected Error (#11021)");
  }
  std::vector<int> progress;
  io.OnProgress = [&](TVantorIO*, int p) { progress.push_back(p); };
  int finished = 0;
  io.OnFinishWork = [&](TVantorIO*) { ++finished; };
  view.calls.clear();
  // FinishWork resets the state to 0, passes the kind to the view, reports progress 100 once and
  // fires OnFinishWork once.
  io.FinishWork(8);
  EXPECT_EQ(io.WorkState(), 0);
  EXPECT_EQ(view.calls, std::vector<std::string>{"Finish 8"});
  EXPECT_EQ(progress, std::vector<int>{100});
  EXPECT_EQ(finished, 1);
}

TEST_F(PipelineTest, AttachingViews) {
  TVantorIO io;
  TVXBitmap* own = io.Bitmap();
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(io.OwnsBitmap());
  FakeView multi;
  multi.multi = true;
  // A multi-view view is not attached: AttachedVantor stays null and the own bitmap stays in use.
  io.SetAttachedVantor(&multi);
  EXPECT_EQ(io.AttachedVantor(), nullptr);
  EXPECT_EQ(io.Bitmap(), own);
  FakeView empty;
  empty.current = nullptr;
  try {
    // A view whose current layer has no bitmap is refused when it is attached.
    io.SetAttachedVantor(&empty);
    FAIL();
  } catch (const EVXException& e) {
    EXPECT_STREQ(e.what(), "VXBitmap invalid!");
  }
  FakeView view;
  io.SetAttachedVantor(&view);
  EXPECT_EQ(io.Bitmap(), &view.layer0);
  // A current layer without a bitmap: layer 0 is selected, then the load refuses.
  view.current = nullptr;
  const std::string path = Write("x.png", MakePng({}));
  try {
    // At load time a missing layer bitmap makes the component select layer 0 first. The fake view
    // does not switch layers, so the load throws.
    io.LoadFromFile(path);
    FAIL();
  } catch (const EVXException& e) {
    EXPECT_STREQ(e.what(), "Active layer does not contain a bitmap");
  }
  EXPECT_EQ(view.calls.front(), "SetLayersCurrent 0");
  // Detaching gives the component an owned bitmap again, distinct from the view's layer.
  io.SetAttachedVantor(nullptr);
  EXPECT_TRUE(io.OwnsBitmap());
  EXPECT_NE(io.Bitmap(), &view.layer0);
}

TEST_F(PipelineTest, PngBackgroundTravelsBothWays) {
  TVantorIO io;
  // Red sits in the low byte of the colour value, blue in the third.
  io.SetBackground(0x00112233);   // red 0x33, green 0x22, blue 0x11
  ASSERT_TRUE(io.LoadFromFile(Write("plain.png", MakePng({}))));
  EXPECT_EQ(io.Params().PNG_Background, (TRGB{0x11, 0x22, 0x33}));
  EXPECT_EQ(io.Background(), 0x00112233u);
  // A bKGD chunk replaces the colour; the component takes what the reader found.
  ASSERT_TRUE(io.LoadFromFile(Write("bkgd.png", MakePng({.background = true}))));
  // After a PNG with bKGD, Background() is rebuilt from what the reader put in PNG_Background.
  EXPECT_NE(io.Params().PNG_Background, (TRGB{0x11, 0x22, 0x33}));
  EXPECT_EQ(io.Background(), TRGBToTColor(io.Params().PNG_Background));
}

TEST_F(PipelineTest, AlphaChannelOfThePreviousImageIsDropped) {
  TVantorIO io;
  ASSERT_TRUE(io.LoadFromFile(Write("alpha.png", MakePng({.alpha = true}))));
  ASSERT_NE(io.Bitmap()->AlphaChannelOrNull(), nullptr);
  // Alpha at x = 2 is 2*16 = 32. The next opaque load must remove the channel rather than keep it.
  EXPECT_EQ(io.Bitmap()->Alpha(2, 0), 32);
  ASSERT_TRUE(io.LoadFromFile(Write("opaque.png", MakePng({}))));
  EXPECT_EQ(io.Bitmap()->AlphaChannelOrNull(), nullptr);
}

TEST_F(PipelineTest, AutoAdjustDpiResamplesUnequalResolutions) {
  // 20 x 10 at 72 x 144 dpi: the height follows the horizontal resolution.
  const std::string path =
      Write("dpi.png", MakePng({.w = 20, .h = 10, .ppmX = 2835, .ppmY = 5670}));
  TVantorIO plain;
  ASSERT_TRUE(plain.LoadFromFile(path));
  EXPECT_EQ(plain.Params().DpiX(), 72);
  EXPECT_EQ(plain.Params().DpiY(), 144);
  EXPECT_EQ(plain.Bitmap()->Height(), 10);
  TVantorIO io;
  io.SetAutoAdjustDPI(true);
  ASSERT_TRUE(io.LoadFromFile(path));
  EXPECT_EQ(io.Params().DpiX(), 72);
  EXPECT_EQ(io.Params().DpiY(), 72);
  // With AutoAdjustDPI the height is scaled by 72/144: 10 × 72 / 144 = 5. DpiY becomes 72 and the
  // width stays 20.
  EXPECT_EQ(io.Params().Height(), 5);
  EXPECT_EQ(io.Bitmap()->Width(), 20);
  EXPECT_EQ(io.Bitmap()->Height(), 5);
  // A hostile ratio is not followed into a huge image.
  const std::string wild =
      Write("wild.png", MakePng({.w = 20, .h = 10, .ppmX = 4000000, .ppmY = 80}));
  ASSERT_TRUE(io.LoadFromFile(wild));
  EXPECT_EQ(io.Bitmap()->Height(), 10);
}

TEST_F(PipelineTest, StreamLoadsWithAndWithoutHeaders) {
  const Bytes jpeg = MakeJpeg(12, 10);
  TVantorIO io;
  // A stream has no file name, so the format comes from content alone and FileName stays empty.
  TVXMemoryStream plain{Bytes(jpeg)};
  ASSERT_TRUE(io.LoadFromStream(plain));
  EXPECT_EQ(io.Params().FileType(), 3);
  EXPECT_EQ(io.Params().FileName(), "");
  // This component's stream header: "JFIF", zero, padding, data length.
  Bytes framed = {'J', 'F', 'I', 'F', 0, 0, 0, 0};
  const auto n = static_cast<uint32_t>(jpeg.size());
  // The length is written least significant byte first.
  for (int i = 0; i < 4; ++i) framed.push_back(static_cast<uint8_t>(n >> (8 * i)));
  framed.insert(framed.end(), jpeg.begin(), jpeg.end());
  // The trailing bytes show that the header length bounds the read: the position ends at 12 +
  // size, before "TAIL".
  framed.insert(framed.end(), {'T', 'A', 'I', 'L'});
  TVXMemoryStream stream{Bytes(framed)};
  EXPECT_EQ(FindStreamFormat(stream), 3);
  io.SetStreamHeaders(true);
  ASSERT_TRUE(io.LoadFromStream(stream, 3));
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(12 + jpeg.size()));
  EXPECT_EQ(io.Bitmap()->Width(), 12);
  TVXMemoryStream png{MakePng({})};
  ASSERT_TRUE(io.LoadFromStream(png));
  EXPECT_EQ(io.Params().FileType(), 8);
  TVXMemoryStream unknown{Bytes(64, 0x11)};
  // Content matching no format makes LoadFromStream return false.
  EXPECT_FALSE(io.LoadFromStream(unknown));
}

TEST_F(PipelineTest, LoadFromFileAutoFallsBackToTheExtension) {
  TVantorIO io;
  EXPECT_TRUE(io.LoadFromFileAuto(Write("auto.dat", MakePng({}))));
  EXPECT_EQ(io.Params().FileType(), 8);
  // Nothing recognisable: the extension decides, and its reader fails.
  EXPECT_FALSE(io.LoadFromFileAuto(Write("noise.png", Bytes(64, 0x11))));
  EXPECT_EQ(io.Params().FileType(), 8);
}

namespace {
// Counts calls to PlugInRead across loads. The test resets it before loading.
int plugInReads = 0;
void PlugInRead(TVXStream& stream, TVXBitmap& bitmap, TIOParams& params, bool paramsOnly,
                TProgressRec& progress) {
  ++plugInReads;
  char magic[4] = {};
  // A plug-in reports failure by aborting its progress record. Here that happens on paramsOnly, a
  // short read, or the wrong four-byte magic.
  if (paramsOnly || stream.Read(magic, 4) != 4 || std::string(magic, 4) != "TPL!") {
    progress.SetAborting();
    return;
  }
  bitmap.Allocate(3, 2, vx24RGB);
  params.SetWidth(3);
  params.SetHeight(2);
}
}   // namespace

TEST_F(PipelineTest, PlugInReadersLoadTheirFiles) {
  TVXFileFormatInfo record;
  record.FileType = 9100;
  record.Name = "Test Plug-in";
  record.Extensions = "TPL";
  record.ReadFunction = PlugInRead;
  record.DetectFunction = VXInternalDetect;
  // Registers the record in the global format list. It is removed at the end of the test so other
  // tests never see type 9100.
  VXFileFormats().Add(record);
  TVantorIO io;
  plugInReads = 0;
  EXPECT_TRUE(io.LoadFromFile(Write("good.tpl", Bytes{'T', 'P', 'L', '!'})));
  EXPECT_EQ(io.Params().FileType(), 9100);
  EXPECT_EQ(io.Bitmap()->Width(), 3);
  EXPECT_FALSE(io.LoadFromFile(Write("bad.tpl", Bytes{'n', 'o'})));
  // Both loads reached the reader once each, the failing one included, so the extension alone
  // picked the plug-in.
  EXPECT_EQ(plugInReads, 2);
  VXFileFormats().Remove(9100);
}

TEST_F(PipelineTest, BitmapReadGoesThroughTheComponent) {
  // After the hooks are installed, TVXBitmap::Read loads the file and leaves a params object owned
  // by that bitmap.
  InstallVXBitmapIOHooks();
  const std::string path = Write("bitmap.png", MakePng({.w = 5, .h = 4}));
  TVXBitmap bitmap;
  ASSERT_TRUE(bitmap.Read(path));
  EXPECT_EQ(bitmap.Width(), 5);
  TIOParams* params = bitmap.Params();
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params->OwnerBitmap(), &bitmap);
}

TEST_F(PipelineTest, LoaderThreadsReportThroughPostedMessages) {
  const std::string path = Write("async.png", MakePng({.w = 32, .h = 200}));
  // Empties the queue first so the pending-message check counts only this test's messages.
  platform::DeliverPostedMessages();
  TVantorIO io;
  FakeView view;
  view.async = true;
  io.SetAttachedVantor(&view);
  std::vector<int> progress;
  std::vector<std::thread::id> progressThreads;
  io.OnProgress = [&](TVantorIO*, int p) {
    progress.push_back(p);
    progressThreads.push_back(std::this_thread::get_id());
  };
  int finished = 0;
  io.OnFinishWork = [&](TVantorIO*) { ++finished; };
  // A background load returns true as soon as the thread starts, not when it has read the file.
  EXPECT_TRUE(io.LoadFromFile(path)) << "a background load answers at once";
  // WaitThreads(false) waits for loader threads without aborting them.
  io.WaitThreads(false);
  EXPECT_EQ(io.ThreadCount(), 0);
  // Nothing reached the view or the events from the loader thread.
  EXPECT_TRUE(view.calls.empty());
  EXPECT_TRUE(progress.empty());
  EXPECT_GT(platform::PendingPostedMessages(), 0u);
  platform::DeliverPostedMessages();
  const std::vector<std::string> want = {"Start 0", "Reason 6", "Update", "Change 0", "Finish 1"};
  EXPECT_EQ(view.calls, want);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  // Every progress callback ran on the test thread, none on the loader thread.
  for (const auto& id : progressThreads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(view.layer0.Width(), 32);
  EXPECT_EQ(view.layer0.Height(), 200);
  EXPECT_EQ(io.Params().FileType(), 8);
  EXPECT_FALSE(io.Aborting());
}

TEST_F(PipelineTest, WaitThreadsWithAbortStopsBackgroundLoads) {
  const std::string path = Write("big.png", MakePng({.w = 64, .h = 4000}));
  TVantorIO io;
  FakeView view;
  view.async = true;
  io.SetAttachedVantor(&view);
  // Each new load replaces the running one before it touches the parameters.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(io.LoadFromFile(path + "::" + std::to_string(i)));
  // WaitThreads(true) aborts the running load before waiting.
  io.WaitThreads(true);
  EXPECT_EQ(io.ThreadCount(), 0);
  EXPECT_EQ(io.Params().ImageIndex(), 2);
  platform::DeliverPostedMessages();
  EXPECT_EQ(view.calls.back(), "Finish 1");
  // A missing file on a loader thread ends as an aborted load.
  EXPECT_TRUE(io.LoadFromFileFormat((dir_ / "gone.png").string(), 8));
  io.WaitThreads(false);
  EXPECT_TRUE(io.Aborting());
}

TEST_F(PipelineTest, DestroyingTheComponentWaitsForItsThreads) {
  const std::string path = Write("d.png", MakePng({.w = 64, .h = 2000}));
  // Declared outside the block so the view outlives the component whose messages are still queued.
  FakeView view;
  view.async = true;
  {
    TVantorIO io;
    io.SetAttachedVantor(&view);
    EXPECT_TRUE(io.LoadFromFile(path));
  }
  // Messages for the destroyed component are dropped.
  view.calls.clear();
  platform::DeliverPostedMessages();
  EXPECT_TRUE(view.calls.empty());
}

namespace {

// A 16 x 16 JPEG of two components of no known colour meaning.
Bytes MakeTwoComponentJpeg() {
  // Two components with JCS_UNKNOWN give the decoder no colour space it accepts.
  return test_images::EncodeJpeg({.width = 16,
                                  .height = 16,
                                  .input = JCS_UNKNOWN,
                                  .components = 2,
                                  .pixel = [](int, int, uint8_t* p) { p[0] = p[1] = 77; }});
}

// Works on a copy. at() throws std::out_of_range if the index is past the end.
Bytes WithByteAt(Bytes bytes, size_t at, uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}

// Returns the index of the first 0xFF byte followed by code, or size() when none exists, which
// then makes WithByteAt throw.
size_t FindMarker(const Bytes& bytes, uint8_t code) {
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == code) return i;
  return bytes.size();
}

}   // namespace

// Every kind of failure leaves its reason for the caller; a success clears it.
TEST_F(PipelineTest, FailedLoadsSayWhy) {
  const Bytes jpeg = MakeJpeg(64, 64);
  const Bytes png = MakePng({});
  // Keeps 60% of the bytes, cutting the file inside the scan data.
  const Bytes halfJpeg(jpeg.begin(),
                       jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 6 / 10));
  // Appending the end-of-image marker changes the error from a premature end of file to a
  // premature end of the data segment.
  Bytes halfJpegWithEnd = halfJpeg;
  halfJpegWithEnd.insert(halfJpegWithEnd.end(), {0xFF, 0xD9});
  // 64 × 64 = 4096 pixels already exceeds 1000 bytes at one byte each.
  constexpr int64_t smallLimit = 1000;   // below what a 64 x 64 image needs
  struct Case {
    const char* name;
    Bytes bytes;
    std::string reason;
    int64_t limit;
  };
  // Byte 29 is the first byte of the IHDR CRC: 8 signature + 4 length + 4 type + 13 data bytes.
  // Cutting 20 bytes removes the 12-byte IEND chunk and the end of the image data. 16 × 8 = 128
  // pixels exceeds a limit of 16.
  const Case cases[] = {
      {"noise.jpg", Bytes(300, 0x11), "JPEG start of image not found", -1},
      {"cut.jpg", halfJpeg, "Premature end of JPEG file", -1},
      {"cutscan.jpg", halfJpegWithEnd, "Corrupt JPEG data: premature end of data segment", -1},
      {"lossless.jpg", WithByteAt(jpeg, FindMarker(jpeg, 0xC0) + 1, 0xC3),
       "Unsupported JPEG process: SOF type 0xc3", -1},
      {"twocomponents.jpg", MakeTwoComponentJpeg(), "Unsupported JPEG colour space", -1},
      {"large.jpg", jpeg, VXImageTooLargeText(smallLimit), smallLimit},
      {"crc.png", WithByteAt(png, 29, png[29] ^ 0xFF), "IHDR: CRC error", -1},
      {"cut.png", Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() - 20)),
       "Premature end of PNG file", -1},
      {"large.png", png, VXImageTooLargeText(16), 16},
      {"unknown.xyz", Bytes(64, 0x33), "Unknown file format", -1},
  };
  // Saved and restored around the loop. EXPECT does not leave the loop, so the restore always runs
  // and later tests see the earlier limit.
  const int64_t savedLimit = VXGlobalSettings()->MaxDecodedImageBytes();
  for (const Case& c : cases) {
    VXGlobalSettings()->SetMaxDecodedImageBytes(c.limit);
    TVantorIO io;
    EXPECT_FALSE(io.LoadFromFile(Write(c.name, c.bytes))) << c.name;
    EXPECT_EQ(io.LastError(), c.reason) << c.name;
    EXPECT_FALSE(io.LastLoadCancelled()) << c.name;
  }
  VXGlobalSettings()->SetMaxDecodedImageBytes(savedLimit);

  // A load stopped by its caller is told apart from a failure.
  TVantorIO io;
  io.OnProgress = [](TVantorIO* sender, int percent) {
    if (percent > 0 && percent < 100) sender->SetAborting(true);
  };
  EXPECT_FALSE(io.LoadFromFile(Write("whole.jpg", jpeg)));
  EXPECT_TRUE(io.LastLoadCancelled());
  EXPECT_EQ(io.LastError(), "Load cancelled");
  // With the handler cleared, a successful load resets LastError to empty and clears the cancelled
  // flag.
  io.OnProgress = nullptr;
  EXPECT_TRUE(io.LoadFromFile(Write("again.jpg", jpeg)));
  EXPECT_EQ(io.LastError(), "");
  EXPECT_FALSE(io.LastLoadCancelled());
}

namespace {

// Records, in order, what the swapped JPEG record's hooks and reader were called with.
std::vector<std::string> frameSteps;

// Notes the stream position when BeforeRead runs; 0 in both loads.
void StepBefore(TVXLoadFrame& frame) {
  frameSteps.push_back("before " + std::to_string(frame.Stream->Position()));
}
void StepAfter(TVXLoadFrame& frame) { frameSteps.push_back("after " + frame.Params->FileName()); }
// Ignores the stream and allocates 2 × 3, so the ten zero bytes count as a successful read.
void RecordingRead(TVXStream&, TVXBitmap& bitmap, TIOParams&, bool, TProgressRec&) {
  frameSteps.push_back("read");
  bitmap.Allocate(2, 3, vx24RGB);
}

}   // namespace

// The built-in readers sit in their registry records, and the frame runs
// whatever the record holds: swapping the JPEG record's functions changes
// what a JPEG load runs, with no other path beside it.
TEST_F(PipelineTest, TheFrameCallsTheReadersOfTheFormatRecord) {
  const TVXFileFormatRef jpeg = FileFormatInfo(ioJPEG);
  const TVXFileFormatRef png = FileFormatInfo(ioPNG);
  ASSERT_TRUE(jpeg && png);
  EXPECT_EQ(jpeg->ReadFunction, &VXReadJPEG);
  EXPECT_EQ(png->ReadFunction, &PngReadImage);
  EXPECT_NE(jpeg->BeforeRead, nullptr);
  EXPECT_NE(png->AfterRead, nullptr);

  // A copy of the JPEG record with only the three functions replaced; extensions and type stay the
  // same.
  auto swapped = std::make_shared<TVXFileFormatInfo>(*jpeg);
  swapped->ReadFunction = RecordingRead;
  swapped->BeforeRead = StepBefore;
  swapped->AfterRead = StepAfter;
  VXFileFormats().Replace(jpeg, swapped);
  frameSteps.clear();
  TVantorIO io;
  const std::string path = Write("any.jpg", Bytes(10, 0));
  const bool loaded = io.LoadFromFile(path);
  TVXMemoryStream stream{Bytes(10, 0)};
  const bool streamed = io.LoadFromStreamFormat(stream, ioJPEG);
  // The real record is put back before any check, so the global registry is restored whatever the
  // results are.
  VXFileFormats().Replace(swapped, jpeg);
  EXPECT_TRUE(loaded);
  EXPECT_TRUE(streamed);
  // File and stream loads run the same before/read/after sequence; for the stream, AfterRead sees
  // an empty file name.
  EXPECT_EQ(frameSteps, (std::vector<std::string>{"before 0", "read", "after " + path, "before 0",
                                                  "read", "after "}));
  EXPECT_EQ(io.Bitmap()->Height(), 3);
}
