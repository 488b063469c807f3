// The loader threads of the thumbnail view: the request list's order and
// window, results stored on the GUI thread, entries deleted or cleared while
// their loads run, the view going away with loads in flight, look-ahead and
// the unloading of far entries.
#include "vxmview_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "controls.h"
#include "gdi_bitmap.h"
#include "mview_support.h"
#include "posted_messages.h"
#include "vxmview.h"

namespace {

// --- the request list ----------------------------------------------------------------------

TEST(TVXLoadRequests, QueuesAtPositionsAndKeepsLookAheadLast) {
  TVXLoadRequests r;
  r.SetWindow(2, 8, 3);   // visible 2..8, look-ahead 9..11
  r.Queue(3, -1, false);
  r.Queue(5, 0, false);
  r.Queue(10, 0, true);   // look-ahead goes to the end whatever the position
  r.Queue(4, 1, false);
  r.Queue(6, 99, false);   // past the end: at the end
  EXPECT_EQ(r.Indexes(), (std::vector<int>{5, 4, 3, 10, 6}));
  EXPECT_TRUE(r.IsLookAheadRequest(10));
  EXPECT_FALSE(r.IsLookAheadRequest(4));
  // A request already there moves instead of doubling.
  r.Queue(3, 0, false);
  EXPECT_EQ(r.Indexes(), (std::vector<int>{3, 5, 4, 10, 6}));
  // A visible entry's request is a normal one, even when asked as look-ahead.
  r.Queue(7, -1, true);
  EXPECT_FALSE(r.IsLookAheadRequest(7));
}

TEST(TVXLoadRequests, LookAheadRequestMovedIntoTheVisiblePartBecomesNormal) {
  TVXLoadRequests r;
  r.SetWindow(0, 4, 3);
  r.Queue(6, -1, true);
  EXPECT_TRUE(r.IsLookAheadRequest(6));
  r.SetWindow(3, 7, 3);   // scrolled: 6 is visible now
  r.Queue(6, 0, false);
  EXPECT_FALSE(r.IsLookAheadRequest(6));
  EXPECT_EQ(r.Indexes(), (std::vector<int>{6}));
}

TEST(TVXLoadRequests, RequestsOutsideTheWindowAreDropped) {
  TVXLoadRequests r;
  r.SetWindow(0, 4, 2);
  for (int i : {0, 2, 4}) r.Queue(i, -1, false);
  for (int i : {5, 6}) r.Queue(i, -1, true);
  r.SetWindow(4, 8, 0);
  r.DropUnwanted();
  EXPECT_EQ(r.Indexes(), (std::vector<int>{4, 5, 6}));
  // Queueing drops first, too.
  r.SetWindow(20, 25, 0);
  r.Queue(21, -1, false);
  EXPECT_EQ(r.Indexes(), (std::vector<int>{21}));
  // No visible entry: nothing is wanted.
  r.SetWindow(0, -1, 5);
  EXPECT_FALSE(r.Wanted(0));
  r.DropUnwanted();
  EXPECT_TRUE(r.Empty());
}

TEST(TVXLoadRequests, TakeNextPrefersNormalRequestsOnlyWhenAsked) {
  struct Case {
    bool preferNormal;
    std::vector<int> order;
  };
  for (const Case& c : {Case{false, {6, 2, 3}}, Case{true, {2, 3, 6}}}) {
    SCOPED_TRACE(c.preferNormal);
    TVXLoadRequests r;
    r.SetWindow(0, 4, 3);
    r.Queue(6, -1, true);   // an earlier paint's look-ahead request comes first
    r.Queue(2, -1, false);
    r.Queue(3, -1, false);
    std::vector<int> taken;
    int index = -1;
    while (r.TakeNext(c.preferNormal, index)) taken.push_back(index);
    EXPECT_EQ(taken, c.order);
  }
}

TEST(TVXLoadRequests, InsertedAndDeletedEntriesMoveTheRequests) {
  TVXLoadRequests r;
  r.SetWindow(0, 50, 5);
  for (int i : {1, 5, 9}) r.Queue(i, -1, false);
  r.Queue(52, -1, true);
  r.EntryInserted(5);
  EXPECT_EQ(r.Indexes(), (std::vector<int>{1, 6, 10, 53}));
  EXPECT_TRUE(r.IsLookAheadRequest(53));
  r.EntryDeleted(6);   // the request of a deleted entry goes with it
  EXPECT_EQ(r.Indexes(), (std::vector<int>{1, 9, 52}));
  r.EntryDeleted(0);
  EXPECT_EQ(r.Indexes(), (std::vector<int>{0, 8, 51}));
}

// Scrolling through a long list queueing every visible entry and the
// look-ahead never leaves more requests than the window holds.
TEST(TVXLoadRequests, LookAheadStaysBoundedWhileScrolling) {
  const int visible = 7;
  const int lookAhead = 5;
  TVXLoadRequests r;
  for (int first = 0; first < 1000; first += 3) {
    const int last = first + visible - 1;
    r.SetWindow(first, last, lookAhead);
    for (int i = first; i <= last; ++i) r.Queue(i, i - first, false);
    for (int j = last + 1; j <= last + lookAhead; ++j) r.Queue(j, -1, true);
    ASSERT_LE(r.Count(), visible + lookAhead);
    for (int i : r.Indexes()) ASSERT_TRUE(r.Wanted(i)) << i;
  }
}

// --- the view with loader threads ----------------------------------------------------------

using platform::GdiBitmap;

constexpr int kWidth = 900;   // big enough that a load takes a while
constexpr int kHeight = 600;

struct Column {
  ScopedTempFolder temp;
  std::unique_ptr<platform::Form> form = ShownForm(600, 700);
  std::unique_ptr<TVantorMView> view;
  std::vector<std::string> files;

  explicit Column(int entries, int pool = 4) {
    view = std::make_unique<TVantorMView>(form.get());
    view->SetBounds(0, 0, 157, 500);   // four 120-pixel rows visible
    view->SetGridWidth(1);
    view->SetThumbWidth(120);
    view->SetThumbHeight(120);
    view->SetThumbnailsBorderWidth(0);
    view->SetThreadPoolSize(pool);
    ProcessEvents();
    for (int i = 0; i < entries; ++i) {
      // Only a handful of distinct files: writing them is the slow part.
      if (i < 6)
        files.push_back(
            WritePng(temp.Path() + "t" + std::to_string(i) + ".png", kWidth, kHeight, i));
      view->InsertImage(i);
      view->SetImageFileName(i, files[size_t(i % 6)]);
    }
  }

  // One paint without delivering posted messages: queued loads stay queued
  // or in flight, finished ones wait for the GUI thread.
  void PaintOnce() {
    GdiBitmap screen;
    view->Invalidate();
    ASSERT_TRUE(view->GrabClient(screen));
  }

  bool Loaded(int i) { return view->MultiBitmap().HasImage(i); }

  // Repaints and lets messages through until the loader is idle.
  void RunUntilIdle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      view->Invalidate();
      ProcessEvents(5);
    } while ((view->LoaderBusy() || platform::PendingPostedMessages() > 0) &&
             std::chrono::steady_clock::now() < until);
    ASSERT_FALSE(view->LoaderBusy());
  }
};

// Waits until the loader threads have posted `count` results.
void WaitForPosted(size_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (platform::PendingPostedMessages() < count && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GE(platform::PendingPostedMessages(), count);
}

bool HasSeed(TVantorMView& view, int index, int seed) {
  TVXBitmap* b = view.GetTVXBitmap(index);
  const bool ok = b && b->Width() == kWidth && HasPatternPixels(*b, seed);
  view.ReleaseBitmap(index, false);
  return ok;
}

TEST(TVantorMViewLoader, PicturesArriveOnTheGuiThreadWhileTheVisibleEntriesShowTheLoadingIcon) {
  Column c(12);
  std::vector<int> loadedOnGui;
  int loadedElsewhere = 0;
  c.view->OnImageLoaded = [&](TVXCustomMView*, int index) {
    if (platform::IsGuiThread())
      loadedOnGui.push_back(index);
    else
      ++loadedElsewhere;
  };
  int allDisplayed = 0;
  c.view->OnAllDisplayed = [&](TVXCustomMView*) { ++allDisplayed; };
  GdiBitmap screen;
  c.view->Invalidate();
  ASSERT_TRUE(c.view->GrabClient(screen));
  // The paint only queued them: nothing is stored before the GUI thread
  // takes the results.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(c.Loaded(i)) << i;
  EXPECT_TRUE(c.view->LoaderBusy());
  EXPECT_EQ(allDisplayed, 0);   // not while loads wait
  // Meanwhile each visible thumbnail shows the loading icon in its box.
  const TRect f = c.view->ThumbnailRect(1);
  const uint8_t* bg = screen.Row(2) + 2 * 3;
  int drawn = 0;
  for (int y = f.Top; y < f.Bottom; ++y)
    for (int x = f.Left; x < f.Right; ++x) {
      const uint8_t* p = screen.Row(y) + x * 3;
      drawn += (p[0] != bg[0] || p[1] != bg[1] || p[2] != bg[2]) ? 1 : 0;
    }
  EXPECT_GT(drawn, 300);

  c.RunUntilIdle();
  c.PaintOnce();
  EXPECT_EQ(allDisplayed, 1);   // once, when the last picture was painted
  EXPECT_EQ(loadedElsewhere, 0);
  std::sort(loadedOnGui.begin(), loadedOnGui.end());
  EXPECT_EQ(loadedOnGui, (std::vector<int>{0, 1, 2, 3}));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(HasSeed(*c.view, i, i % 6)) << i;
  // Entries that were never visible were not loaded.
  EXPECT_FALSE(c.Loaded(8));
}

TEST(TVantorMViewLoader, SelectedEntryAndAViewWithoutThreadsLoadDuringThePaint) {
  struct Case {
    int pool;
    int selected;
    std::vector<bool> loadedAfterPaint;   // entries 0..3
  };
  for (const Case& k :
       {Case{0, -1, {true, true, true, true}}, Case{4, 2, {false, false, true, false}}}) {
    SCOPED_TRACE(k.pool);
    Column c(6, k.pool);
    if (k.selected >= 0) {
      c.view->SetSelectedIndex(k.selected);
      // Setting the selection does not load; the paint does.
      EXPECT_FALSE(c.Loaded(k.selected));
    }
    c.PaintOnce();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.Loaded(i), k.loadedAfterPaint[size_t(i)]) << i;
    c.RunUntilIdle();
  }
}

// An entry whose result comes back after the entry went away: the result is
// dropped, and no other entry gets its picture.
TEST(TVantorMViewLoader, DeletedOrClearedEntriesDropTheirResults) {
  enum Change { DeleteFirst, DeleteMiddle, ClearAll };
  for (Change change : {DeleteFirst, DeleteMiddle, ClearAll}) {
    SCOPED_TRACE(change);
    Column c(8);
    c.PaintOnce();
    WaitForPosted(4);   // all four results wait for the GUI thread
    if (change == ClearAll) {
      c.view->Clear();
      c.RunUntilIdle();
      EXPECT_EQ(c.view->ImageCount(), 0);
      continue;
    }
    const int gone = change == DeleteFirst ? 0 : 2;
    c.view->DeleteImage(gone);
    c.RunUntilIdle();
    ASSERT_EQ(c.view->ImageCount(), 7);
    for (int i = 0; i < 4; ++i) {
      const int original = i < gone ? i : i + 1;
      EXPECT_TRUE(c.Loaded(i)) << i;
      EXPECT_TRUE(HasSeed(*c.view, i, original % 6)) << i;
    }
  }
}

// The view goes away while loads are queued, running, or finished and
// posted: nothing outlives it and its posted results are not delivered.
TEST(TVantorMViewLoader, DestroyingTheViewWithLoadsInFlight) {
  for (bool waitForResults : {false, true}) {
    SCOPED_TRACE(waitForResults);
    Column c(8);
    int loaded = 0;
    c.view->OnImageLoaded = [&](TVXCustomMView*, int) { ++loaded; };
    c.PaintOnce();
    if (waitForResults) WaitForPosted(4);
    c.view.reset();
    platform::DeliverPostedMessages();
    ProcessEvents(5);
    EXPECT_EQ(loaded, 0);
  }
}

// LookAhead n also loads the n entries after the last visible one, and
// nothing beyond them.
TEST(TVantorMViewLoader, LookAheadLoadsAFewEntriesPastTheVisibleOnes) {
  for (int lookAhead : {0, 3}) {
    SCOPED_TRACE(lookAhead);
    Column c(12);
    c.view->SetLookAhead(lookAhead);
    c.PaintOnce();
    for (int i : c.view->LoadRequests()) EXPECT_LE(i, 3 + lookAhead);
    c.RunUntilIdle();
    for (int i = 0; i < 12; ++i) EXPECT_EQ(c.Loaded(i), i <= 3 + lookAhead) << i;
  }
}

// Frames of a file (names with "::") can be read again, so entries far from
// the visible ones give their pixels back; KeepDistance -1 keeps them.
TEST(TVantorMViewLoader, FarFrameEntriesAreUnloadedBeyondTheKeepDistance) {
  for (int keep : {15, -1}) {
    SCOPED_TRACE(keep);
    Column c(40, 0);
    for (int i = 0; i < 40; ++i) c.view->SetImageFileName(i, c.files[size_t(i % 6)] + "::0");
    c.view->SetKeepDistance(keep);
    c.PaintOnce();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(c.Loaded(i)) << i;
    c.view->SetViewY(124 * 30);   // entries 30..33 visible
    c.PaintOnce();
    for (int i = 30; i < 34; ++i) EXPECT_TRUE(c.Loaded(i)) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.Loaded(i), keep < 0) << i;
    // A lent-out image stays where it is.
    TVXBitmap* lent = c.view->GetTVXBitmap(31);
    ASSERT_NE(lent, nullptr);
    c.view->SetViewY(0);
    c.PaintOnce();
    EXPECT_TRUE(c.Loaded(31));
    EXPECT_TRUE(HasPatternPixels(*lent, 31 % 6));
    c.view->ReleaseBitmap(31, false);
  }
}

// --- thumbnails made by the loader threads --------------------------------------------------

// The stored thumbnail's size and pixels, read without lending the bitmap out.
struct StoredThumbnail {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  bool operator==(const StoredThumbnail&) const = default;
};

StoredThumbnail Stored(TVantorMView& view, int index) {
  StoredThumbnail s;
  TVXBitmap* b = view.GetTVXBitmap(index);
  if (!b) return s;
  s.width = b->Width();
  s.height = b->Height();
  for (int y = 0; y < s.height; ++y) {
    const uint8_t* row = b->Scanline(y);
    s.pixels.insert(s.pixels.end(), row, row + s.width * 3);
  }
  view.ReleaseBitmap(index, false);
  return s;
}

struct ThumbSettings {
  const char* name;
  int size;
  int clipping;
  bool stretchSmall;
};

void Apply(TVantorMView& view, const ThumbSettings& s) {
  view.SetStoreType(vxtThumb);
  view.SetThumbWidth(s.size);
  view.SetThumbHeight(s.size);
  view.SetThumbnailClipping(s.clipping);
  const TVXMThumbnailOptionsEx options = view.ThumbnailOptionsEx();
  view.SetThumbnailOptionsEx(s.stretchSmall ? (options | vxtxStretchSmallImages)
                                            : (options & ~vxtxStretchSmallImages));
}

// What the GUI thread stores for the same file and settings, loading during
// the paint.
StoredThumbnail Expected(const std::string& file, const ThumbSettings& s) {
  Column c(0, 0);
  Apply(*c.view, s);
  c.view->InsertImage(0);
  c.view->SetImageFileName(0, file);
  c.PaintOnce();
  return Stored(*c.view, 0);
}

// A thread's thumbnail is the one the GUI thread would have made: scaled
// once, also where clipping crops and small pictures are stretched (a second
// pass over the already made thumbnail would crop or scale it again).
TEST(TVantorMViewLoader, ThreadsStoreTheThumbnailTheGuiThreadWouldMake) {
  for (const ThumbSettings& s : {ThumbSettings{"plain", 120, 0, false},
                                 ThumbSettings{"clipped and stretched", 120, 30, true}}) {
    SCOPED_TRACE(s.name);
    Column c(3);
    Apply(*c.view, s);
    c.PaintOnce();
    EXPECT_FALSE(c.Loaded(1));   // queued, not loaded during the paint
    c.RunUntilIdle();
    for (int i = 0; i < 3; ++i) {
      const StoredThumbnail expected = Expected(c.files[size_t(i)], s);
      ASSERT_GT(expected.width, 0);
      ASSERT_LT(expected.width, kWidth);
      EXPECT_TRUE(Stored(*c.view, i) == expected) << i;
    }
  }
}

// The thumbnail size changes while the results wait for the GUI thread: the
// threads' thumbnails were made for the old box and are not used.
TEST(TVantorMViewLoader, ThumbnailsMadeForAnOldBoxAreNotStored) {
  const ThumbSettings before{"before", 120, 0, false};
  const ThumbSettings after{"after", 160, 0, false};
  Column c(2);
  Apply(*c.view, before);
  c.PaintOnce();
  WaitForPosted(2);
  Apply(*c.view, after);
  c.RunUntilIdle();
  for (int i = 0; i < 2; ++i) {
    const StoredThumbnail expected = Expected(c.files[size_t(i)], after);
    ASSERT_GT(expected.width, 0);
    EXPECT_TRUE(Stored(*c.view, i) == expected) << i;
  }
}

}   // namespace
