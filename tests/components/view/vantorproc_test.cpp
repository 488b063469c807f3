// Undo snapshots of the view's image: restoring without removing, the limit,
// moving to the redo store, the layer a snapshot goes back to, and what is
// not saved.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "vantorproc.h"
#include "process_files.h"
#include "vantorview.h"
#include "vxexception.h"
#include "vxsettings.h"
#include "view_support.h"
#include "vxxBitmaps.h"

namespace {

bool SamePixels(TVXBitmap& a, TVXBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y) {
    std::vector<uint8_t> row(a.Scanline(y), a.Scanline(y) + a.Width() * 3);
    if (!std::equal(row.begin(), row.end(), b.Scanline(y))) return false;
  }
  return true;
}

// Marks the image: every third row's first byte becomes a new value.
void Scribble(TVXBitmap& b) {
  static uint8_t next = 0;
  next = uint8_t(next + 37);
  for (int y = 0; y < b.Height(); y += 3) b.Scanline(y)[0] = next;
}

TEST(TVantorProc, RestoringTwiceWithoutRemovingGivesTheSameScene) {
  auto f = DemoView(400, 300);
  TVantorView& v = *f.View;
  LoadScene(v, 1000, 700);
  TVXBitmap scene(v.VXBitmap());
  int saves = 0;
  v.Proc().OnSaveUndo = [&](TVantorProc*, TVXUndoSource source) { saves += source == vxuImage; };
  ASSERT_TRUE(v.Proc().SaveUndo(vxuImage, false));
  EXPECT_EQ(saves, 1);
  for (int run = 0; run < 2; ++run) {
    Scribble(*v.VXBitmap());
    v.LayersAdd(vxlkText, TRect{5, 5, 50, 20});
    v.LayersClear(false);
    v.Proc().Undo(false);
    EXPECT_TRUE(SamePixels(*v.VXBitmap(), scene)) << "run " << run;
    EXPECT_EQ(v.Proc().UndoCount(), 1);
    EXPECT_EQ(v.Proc().RedoCount(), 0);
  }
}

// A copy for the vision library leaves the scene's rows top-down; restoring
// the kept snapshot over it still gives the scene back exactly, into the
// same memory block and with the rows left as they were, run after run.
TEST(TVantorProc, RestoringOverTurnedRowsKeepsTheBlockAndTheRowOrder) {
  for (const bool turned : {true, false}) {
    SCOPED_TRACE(turned ? "rows turned after the snapshot" : "rows as in the snapshot");
    auto f = DemoView(400, 300);
    TVantorView& v = *f.View;
    LoadScene(v, 1000, 700);
    TVXBitmap scene(v.VXBitmap());
    ASSERT_TRUE(v.Proc().SaveUndo(vxuImage, false));
    TVXBitmap& working = *v.VXBitmap();
    const bool order = turned ? !working.RowOrderReversed() : working.RowOrderReversed();
    working.SetRowOrderReversed(order);
    const uint8_t* block = nullptr;
    for (int run = 0; run < 3; ++run) {
      Scribble(working);
      v.Proc().Undo(false);
      EXPECT_TRUE(SamePixels(working, scene)) << "run " << run;
      EXPECT_EQ(working.RowOrderReversed(), order);
      const uint8_t* first = working.Scanline(order ? 0 : working.Height() - 1);
      if (run > 0) {
        EXPECT_EQ(first, block) << "run " << run;
      }
      block = first;
      EXPECT_EQ(v.Proc().UndoCount(), 1);
    }
  }
}

TEST(TVantorProc, TheLimitReplacesAndRemovingUndoFillsRedo) {
  auto f = DemoView(300, 200);
  TVantorView& v = *f.View;
  LoadScene(v, 64, 48);
  TVXBitmap first(v.VXBitmap());
  ASSERT_TRUE(v.Proc().SaveUndo());
  Scribble(*v.VXBitmap());
  TVXBitmap second(v.VXBitmap());
  ASSERT_TRUE(v.Proc().SaveUndo("second"));
  EXPECT_EQ(v.Proc().UndoCount(), 1) << "limit 1: the new entry replaces the old";
  EXPECT_EQ(v.Proc().UndoCaptions(0), "second");
  Scribble(*v.VXBitmap());
  TVXBitmap third(v.VXBitmap());
  v.Proc().Undo(true);
  EXPECT_EQ(v.Proc().UndoCount(), 0);
  EXPECT_EQ(v.Proc().RedoCount(), 1);
  EXPECT_TRUE(SamePixels(*v.VXBitmap(), second));
  v.Proc().Redo(true);
  EXPECT_TRUE(SamePixels(*v.VXBitmap(), third));
  EXPECT_EQ(v.Proc().UndoCount(), 1);
  EXPECT_EQ(v.Proc().RedoCount(), 0);
  EXPECT_FALSE(SamePixels(*v.VXBitmap(), first));
}

TEST(TVantorProc, ASnapshotGoesBackToItsLayerOrToLayerZero) {
  auto f = DemoView(300, 200);
  TVantorView& v = *f.View;
  LoadScene(v, 64, 48);
  v.LayersAdd(vxlkImage, TRect{0, 0, 20, 10});
  v.LayersAdd(vxlkImage, TRect{0, 0, 30, 12});
  ASSERT_EQ(v.LayersCurrent(), 2);
  FillScene(*v.VXBitmap(), 30, 12);
  TVXBitmap layerTwo(v.VXBitmap());
  ASSERT_TRUE(v.Proc().SaveUndo());
  EXPECT_EQ(v.Proc().UndoInfo(0)->LayerIndex, 2);
  v.LayersClear(false);
  v.Proc().Undo(false);
  EXPECT_TRUE(SamePixels(*v.Layers(0)->Bitmap(), layerTwo));
}

TEST(TVantorProc, NothingIsSavedOrRestoredWithoutSomethingToSave) {
  auto f = DemoView(300, 200);
  TVantorView& v = *f.View;
  int saves = 0;
  v.Proc().OnSaveUndo = [&](TVantorProc*, TVXUndoSource) { ++saves; };
  EXPECT_FALSE(v.Proc().SaveUndo()) << "a 1 x 1 image is not saved";
  v.Proc().Undo(true);
  v.Proc().Redo(false);
  EXPECT_EQ(v.Proc().UndoCount(), 0);
  LoadScene(v, 40, 30);
  v.Proc().SetUndoLimit(0);
  EXPECT_FALSE(v.Proc().SaveUndo());
  v.Proc().SetUndoLimit(1);
  EXPECT_FALSE(v.Proc().SaveUndo(vxuLayer));
  EXPECT_EQ(saves, 0);
  ASSERT_TRUE(v.Proc().SaveUndo());
  v.Proc().UndoAt(3, false);
  v.Proc().UndoAt(-1, false);
  EXPECT_EQ(v.Proc().UndoCount(), 1);
  // A handler may restore by itself.
  bool seen = false;
  v.Proc().OnUndoRedo = [&](TVantorProc*, bool isUndo, TVXUndoSource, TVXBitmap* snapshot, int,
                            bool& handled) {
    seen = isUndo && snapshot != nullptr;
    handled = true;
  };
  Scribble(*v.VXBitmap());
  TVXBitmap scribbled(v.VXBitmap());
  v.Proc().Undo(false);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(SamePixels(*v.VXBitmap(), scribbled));
}

// A folder of its own for the snapshots' temporary files.
class ScopedSnapshotFolder {
 public:
  ScopedSnapshotFolder()
      : saved_(VXGlobalSettings()->TempPath()),
        dir_((std::filesystem::temp_directory_path() /
              ("vxproc-test-" + std::to_string(std::random_device{}())))
                 .string() +
             "/") {
    std::filesystem::create_directories(dir_);
    VXGlobalSettings()->SetTempPath(dir_);
  }
  ~ScopedSnapshotFolder() {
    VXGlobalSettings()->SetTempPath(saved_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& Path() const { return dir_; }

 private:
  std::string saved_;
  std::string dir_;
};

TEST(TVantorProc, ASnapshotThatCannotBeReadLeavesTheSceneAsItWas) {
  // The snapshot's file lost its end: the restore raises "Read Error" and
  // the scene keeps what it showed, instead of rows of zeros.
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "removing the entry" : "keeping the entry");
    ScopedSnapshotFolder folder;
    auto f = DemoView(400, 300);
    TVantorView& v = *f.View;
    LoadScene(v, 400, 300);
    ASSERT_TRUE(v.Proc().SaveUndo(vxuImage, false));
    const auto files = OpenFileNames(folder.Path());
    ASSERT_EQ(files.size(), 1u);
    std::filesystem::resize_file(OpenFilePath(folder.Path() + files[0]), 400 * 3 * 200);
    Scribble(*v.VXBitmap());
    TVXBitmap before(v.VXBitmap());
    try {
      v.Proc().Undo(remove);
      ADD_FAILURE() << "no exception";
    } catch (const EVXException& e) {
      EXPECT_STREQ(e.what(), "Read Error");
    }
    EXPECT_TRUE(SamePixels(*v.VXBitmap(), before));
    EXPECT_EQ(v.Proc().UndoCount(), remove ? 0 : 1);
  }
}

// Runs `body` in a child process with a file system of `bytes` mounted on
// `folder`, made in a user namespace of its own: the child's exit code, or
// -1 when the system lets no unprivileged process mount one.
int WithSmallFileSystem(const std::string& folder, const char* bytes, int (*body)()) {
  const pid_t child = fork();
  if (child == 0) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(200);
    auto write = [](const char* file, const std::string& text) {
      std::ofstream out(file);
      out << text;
      return bool(out.flush());
    };
    if (!write("/proc/self/setgroups", "deny") ||
        !write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      _exit(200);
    const std::string options = std::string("size=") + bytes;
    if (mount("none", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) _exit(200);
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -2;
  return WEXITSTATUS(status) == 200 ? -1 : WEXITSTATUS(status);
}

TEST(TVantorProc, ASnapshotOnAFullDiskIsWholeOrNone) {
  // A 512 KB temporary folder that already holds 300 KB has no room for the
  // snapshot of a 400 x 300 scene (360 KB). The snapshot then lives in
  // memory, and every restore gives the scene back whole; a snapshot whose
  // file could not take it would be refused instead.
  ScopedSnapshotFolder folder;
  const int result = WithSmallFileSystem(folder.Path(), "512k", [] {
    {
      std::ofstream filler(VXGlobalSettings()->TempPath() + "filler", std::ios::binary);
      filler << std::string(300 * 1024, 'x');
      if (!filler.flush()) return 10;
    }
    TVantorProc proc;
    proc.SetAttachedVantor(nullptr);
    TVXBitmap& scene = *proc.WorkingBitmap();
    scene.Allocate(400, 300, vx24RGB);
    for (int y = 0; y < 300; ++y)
      for (int i = 0; i < 1200; ++i) scene.Scanline(y)[i] = uint8_t(y * 7 + i);
    const TVXBitmap original(&scene);
    if (!proc.SaveUndo(vxuImage, false)) return 0;   // none: nothing to restore wrongly
    for (int run = 0; run < 2; ++run) {
      scene.Fill(0);
      proc.Undo(false);
      for (int y = 0; y < 300; ++y)
        if (std::memcmp(scene.Scanline(y), const_cast<TVXBitmap&>(original).Scanline(y), 1200))
          return 1;
    }
    return 0;
  });
  if (result == -1) GTEST_SKIP() << "no unprivileged user namespaces here";
  EXPECT_EQ(result, 0) << "1: the restored scene differs";
}

}   // namespace
