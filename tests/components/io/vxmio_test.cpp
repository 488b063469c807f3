// The multi-image loader against a recording view: insertion index, type by
// extension and by content, failed files leaving no entry, finish work once
// per load, and a loader without any store.
#include "vxmio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formats.h"
#include "ioparams.h"
#include "test_images.h"
#include "vantorio.h"
#include "vxexception.h"
#include "vxxBitmaps.h"

namespace fs = std::filesystem;

namespace {

using test_images::ReadFile;
using test_images::WriteFile;

// A w x h RGB PNG whose pixel (x, y) is gray x + y.
void WritePng(const std::string& name, int w, int h) {
  // The sample ignores its channel argument, so every channel gets the same value and the pixel is
  // gray; uint8_t wraps the sum, so pixel (200, 100) is 300 - 256 = 44.
  WriteFile(name, test_images::EncodePng({.width = w, .height = h, .sample = [](int x, int y, int) {
                                            return uint32_t(uint8_t(x + y));
                                          }}));
}

// A w x h RGB JPEG of one flat colour.
void WriteJpeg(const std::string& name, int w, int h) {
  WriteFile(name,
            test_images::EncodeJpeg({.width = w, .height = h, .pixel = [](int, int, uint8_t* p) {
                                       // All three samples are 90 for every pixel, so the image
                                       // has one flat colour.
                                       p[0] = p[1] = p[2] = 90;
                                     }}));
}

// A store and view that record what the loader asks of them; the view
// selects every inserted entry, as a thumbnail view does by default.
class RecordingView : public IVXAttachedMView, public IVXMultiImageStore {
 public:
  // An entry's Image stays null until a load succeeds, while Params is created with the entry, so
  // ImageParams never returns null for an existing entry.
  struct Entry {
    std::string FileName;
    std::unique_ptr<TVXBitmap> Image;
    std::unique_ptr<TIOParams> Params = std::make_unique<TIOParams>();
  };
  std::vector<Entry> Entries;
  // -1 means nothing is selected; the loader's insertion index is read from here.
  int Selected = -1;
  int SelectionChanged = 0;
  int Deleted = 0;
  std::vector<std::string> Log;
  // Starts true so that a test can see the loader reset it to false after loading.
  bool Changed = true;
  std::string StoreFileName;
  uint8_t Busy = 0;
  // One IO object, reused for every entry the loader asks this view to load.
  TVantorIO IO;

  // IVXAttachedMView
  IVXMultiImageStore& MIOStore() override { return *this; }
  int SelectedIndex() const override { return Selected; }
  // Inserts at the clamped index and then selects the same slot. For example, index 7 with 2
  // entries inserts at 2, leaving 3 entries, and Selected becomes min(7, 2) = 2.
  void MIOInsertEntry(int index) override {
    InsertImage(index);
    Selected = std::min(index, int(Entries.size()) - 1);
    ++SelectionChanged;
    Log.push_back("insert " + std::to_string(index));
  }
  // After deleting the last entry, Selected is pulled back into range, and becomes -1 when no
  // entries remain.
  void MIODeleteEntry(int index) override {
    DeleteImage(index);
    ++Deleted;
    if (Selected >= int(Entries.size())) Selected = int(Entries.size()) - 1;
    Log.push_back("delete " + std::to_string(index));
  }
  bool MIOLoadEntry(int index, const std::string& fileName, int32_t fileType, int frame,
                    TVantorMIO& loader) override {
    // Every attempt is logged before the index check, so tests can count tries that fail as well
    // as ones that succeed.
    Log.push_back("load " + std::to_string(index) + " type " + std::to_string(fileType));
    if (index >= int(Entries.size())) return false;
    // The file is decoded into this local bitmap, and SetImage then builds the entry's own bitmap
    // from it.
    TVXBitmap bitmap;
    IO.SetBitmap(&bitmap);
    // The loader's DPI setting and the requested frame are passed on for each load.
    IO.SetAutoAdjustDPI(loader.AutoAdjustDPI());
    IO.Params().SetImageIndex(frame);
    bool ok = false;
    try {
      ok = IO.LoadFromFileFormat(fileName, fileType);
    } catch (const std::exception& e) {
      // Every decode exception is swallowed and counts as a failed load, except the plug-in
      // library error, which is passed on to the loader.
      if (IsPlugInLibraryError(e)) throw;
    }
    // The IO object is detached before the function returns on either path, because the local
    // bitmap is destroyed at that point.
    IO.SetBitmap(nullptr);
    if (!ok) return false;
    // An existing name, set earlier through SetImageFileName, is kept; only an empty name takes
    // the loaded file's name.
    if (Entries[size_t(index)].FileName.empty()) Entries[size_t(index)].FileName = fileName;
    SetImage(index, &bitmap, &IO.Params());
    return true;
  }
  void SetBusyKind(uint8_t kind) override { Busy = kind; }

  // IVXMultiImageStore
  int ImageCount() const override { return int(Entries.size()); }
  void InsertImage(int index) override {
    // Out-of-range indices insert at the nearest end: -1 inserts at the front, and anything past
    // the end appends.
    index = std::clamp(index, 0, int(Entries.size()));
    Entries.insert(Entries.begin() + index, Entry{});
  }
  // The index must name an existing entry.
  void DeleteImage(int index) override { Entries.erase(Entries.begin() + index); }
  void SetImage(int index, TVXBitmap* bitmap, TIOParams* params) override {
    Entries[size_t(index)].Image = std::make_unique<TVXBitmap>(bitmap);
    if (params) Entries[size_t(index)].Params->Assign(*params);
  }
  TVXBitmap* GetTVXBitmap(int index, bool) override { return Entries[size_t(index)].Image.get(); }
  // Nothing to release, because each entry owns its bitmap.
  void ReleaseBitmap(int, bool) override {}
  TIOParams* ImageParams(int index) override { return Entries[size_t(index)].Params.get(); }
  std::string ImageFileName(int index) const override { return Entries[size_t(index)].FileName; }
  void SetImageFileName(int index, const std::string& name) override {
    Entries[size_t(index)].FileName = name;
  }
  TColor ImageBackground(int) const override { return clWhite; }
  void SetChanged(bool value) override { Changed = value; }
  void SetFileName(const std::string& name) override { StoreFileName = name; }
};

class MultiImageLoader : public ::testing::Test {
 protected:
  // Each test gets its own temporary directory, named with a random number, and records loader
  // callbacks in events_. busyAtFinish_ keeps the busy kind seen while finishing.
  void SetUp() override {
    std::random_device random;
    dir_ = (fs::temp_directory_path() / ("vxmio-test-" + std::to_string(random()))).string() + "/";
    fs::create_directories(dir_);
    loader_.SetAttachedMView(&view_);
    loader_.OnProgress = [this](TVantorMIO*, int p) {
      events_.push_back("progress " + std::to_string(p));
    };
    loader_.OnFinishWork = [this](TVantorMIO* m) {
      events_.push_back("finish");
      busyAtFinish_ = m->BusyKind();
    };
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps cleanup from throwing if the directory cannot be removed.
    fs::remove_all(dir_, ec);
  }
  std::string Png(const std::string& name, int w, int h) {
    WritePng(dir_ + name, w, h);
    return dir_ + name;
  }
  // Counts only the finish events; progress events are ignored.
  int Finishes() const { return int(std::count(events_.begin(), events_.end(), "finish")); }

  std::string dir_;
  RecordingView view_;
  TVantorMIO loader_;
  std::vector<std::string> events_;
  uint8_t busyAtFinish_ = 0;
};

}   // namespace

TEST_F(MultiImageLoader, FiveLoadsAppendInCallOrderAndSelectTheLast) {
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(loader_.LoadFromFile(Png("t" + std::to_string(i) + ".png", 10 + i, 5), false));
    EXPECT_FALSE(loader_.Aborting());
  }
  ASSERT_EQ(view_.Entries.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(view_.Entries[size_t(i)].Image->Width(), 10 + i);
    EXPECT_EQ(view_.Entries[size_t(i)].FileName, dir_ + "t" + std::to_string(i) + ".png");
  }
  EXPECT_EQ(view_.Selected, 4);
  // Log[0] is the insert for the first load, so its load is Log[1].
  EXPECT_EQ(view_.Log[1], "load 0 type 8");   // PNG by its extension
  // Finish work once per load, in its order, with the loader busy until then.
  EXPECT_EQ(events_, (std::vector<std::string>{"progress 100", "finish", "progress 100", "finish",
                                               "progress 100", "finish", "progress 100", "finish",
                                               "progress 100", "finish"}));
  // The loader is busy with kind 1 while finishing, and is back to 0 for both the loader and the
  // view afterwards.
  EXPECT_EQ(busyAtFinish_, 1);
  EXPECT_EQ(loader_.BusyKind(), 0);
  EXPECT_EQ(view_.Busy, 0);
  EXPECT_FALSE(view_.Changed);
  // After the fifth load the store's name is the fifth file's path.
  EXPECT_EQ(view_.StoreFileName, dir_ + "t4.png");
}

TEST_F(MultiImageLoader, InsertsAfterTheSelectedEntry) {
  for (int i = 0; i < 3; ++i)
    loader_.LoadFromFile(Png("t" + std::to_string(i) + ".png", 10 + i, 5), false);
  view_.Selected = 1;
  // With entry 1 selected, the loader's insertion index is Selected + 1 = 2.
  EXPECT_EQ(loader_.InsertionIndex(), 2);
  ASSERT_TRUE(loader_.LoadFromFile(Png("new.png", 33, 3), false));
  ASSERT_EQ(view_.Entries.size(), 4u);
  EXPECT_EQ(view_.Entries[2].Image->Width(), 33);
  // The entry that was at index 2 (width 12) moves to 3.
  EXPECT_EQ(view_.Entries[3].Image->Width(), 12);
  EXPECT_EQ(view_.Selected, 2);
  view_.Selected = -1;
  // With no selection the insertion index is the entry count, here 4.
  EXPECT_EQ(loader_.InsertionIndex(), 4);
}

// Every kind of bad file answers false, leaves no entry, still finishes once,
// and does not stop the next file.
TEST_F(MultiImageLoader, BadFilesLeaveNoEntry) {
  const std::string good = Png("good.png", 16, 16);
  const std::vector<uint8_t> bytes = ReadFile(good);
  WriteFile(dir_ + "empty.png", {});
  // Keeps only the first 40 bytes of a valid PNG.
  WriteFile(dir_ + "truncated.png", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40));
  WriteFile(dir_ + "text.png", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
  WriteFile(dir_ + "noext", std::vector<uint8_t>{'x'});
  const std::string cases[] = {"missing.png", "empty.png", "truncated.png", "text.png"};
  for (const auto& name : cases) {
    SCOPED_TRACE(name);
    events_.clear();
    // The second argument turns on content checking, which the lying-extension test relies on.
    EXPECT_FALSE(loader_.LoadFromFile(dir_ + name, true));
    EXPECT_TRUE(loader_.Aborting());
    EXPECT_TRUE(view_.Entries.empty());
    // At least one finish rather than exactly one, since content checking may run more than one
    // typed load.
    EXPECT_GE(Finishes(), 1);
    EXPECT_EQ(loader_.BusyKind(), 0);
  }
  // Without a usable extension and content nothing is even tried.
  const size_t loads = view_.Log.size();
  EXPECT_FALSE(loader_.LoadFromFile(dir_ + "noext", true));
  // An unchanged log means the view was never asked to insert or load.
  EXPECT_EQ(view_.Log.size(), loads);
  // A failed load leaves the loader able to load the next file.
  EXPECT_TRUE(loader_.LoadFromFile(good, false));
  EXPECT_EQ(view_.Entries.size(), 1u);
}

TEST_F(MultiImageLoader, MissingFileStillFinishesOnce) {
  EXPECT_FALSE(loader_.LoadFromFile(dir_ + "missing.png", false));
  EXPECT_EQ(Finishes(), 1);
  // The entry is inserted before the load and deleted when the load fails.
  EXPECT_EQ(view_.Deleted, 1);
  EXPECT_TRUE(view_.Entries.empty());
}

TEST_F(MultiImageLoader, LyingExtensionLoadsOnlyWhenContentIsChecked) {
  WriteJpeg(dir_ + "photo.png", 24, 8);
  // Without content checking, the extension alone picks PNG and the JPEG data fails to load.
  EXPECT_FALSE(loader_.LoadFromFile(dir_ + "photo.png", false));
  EXPECT_TRUE(view_.Entries.empty());
  EXPECT_EQ(Finishes(), 1);
  events_.clear();
  EXPECT_TRUE(loader_.LoadFromFile(dir_ + "photo.png", true));
  ASSERT_EQ(view_.Entries.size(), 1u);
  EXPECT_EQ(view_.Entries[0].Image->Width(), 24);
  EXPECT_EQ(view_.Log.back(), "load 0 type 3");   // the second try as JPEG
  EXPECT_EQ(Finishes(), 2);                       // one per load in a given type
}

TEST_F(MultiImageLoader, EmptyNameAnswersFalseAtOnce) {
  EXPECT_FALSE(loader_.LoadFromFile("", true));
  EXPECT_TRUE(loader_.Aborting());
  // No progress, finish or view call at all; the typed load below behaves differently.
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(view_.Log.empty());
  // In a given type an undetectable file finishes work and answers false.
  EXPECT_FALSE(loader_.LoadFromFileFormat("", 0));
  EXPECT_EQ(Finishes(), 1);
}

TEST_F(MultiImageLoader, TypesWithTheirOwnFrameLoadersAnswerFalse) {
  const std::string png = Png("x.png", 4, 4);
  // A PNG file loaded as TIFF answers false and leaves no entry.
  EXPECT_FALSE(loader_.LoadFromFileFormat(png, ioTIFF));
  EXPECT_TRUE(view_.Entries.empty());
  EXPECT_EQ(Finishes(), 1);
}

TEST(MultiImageLoaderAlone, WithoutViewOrStoreLoadsAnswerFalse) {
  // Assigning through the returned reference leaves the factory null for every loader created
  // later in this process.
  VXMultiStoreFactory() = nullptr;
  TVantorMIO loader;
  // With no factory and no attached view, the loader has no store.
  EXPECT_EQ(loader.Store(), nullptr);
  int finished = 0;
  loader.OnFinishWork = [&](TVantorMIO*) { ++finished; };
  EXPECT_FALSE(loader.LoadFromFileFormat("/nonexistent/a.png", ioPNG));
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(loader.ImageCount(), 0);
  // The loader answers zero and null instead of failing when there is no store.
  EXPECT_EQ(loader.GetEntryBitmap(0, false), nullptr);
}

TEST(MultiImageLoaderAlone, OnlyTheMissingLibraryErrorIsPassedOn) {
  EXPECT_TRUE(
      IsPlugInLibraryError(EVXException("A required library file (kestrel.dll) has not been "
                                        "initialized or is outdated (Version expected: 8.1.5.0)")));
  EXPECT_FALSE(IsPlugInLibraryError(EVXException("Unable to open x.png")));
  // The same text in a std::runtime_error does not count; only an EVXException carrying it does.
  EXPECT_FALSE(IsPlugInLibraryError(std::runtime_error("A required library file")));
}
