// The thumbnail store: entries and their parameters, change notification
// with structural change records, setting images (full or as thumbnails),
// lending and saving, errors for bad indexes, the memory bound, and a free
// multi-image loader filling a store of its own.
#include "vxmview_store.h"

#include <gtest/gtest.h>

#include <cmath>

#include "formats.h"
#include "mview_support.h"
#include "vxexception.h"
#include "vxmio.h"
#include "vxsettings.h"
#include "vxthumbfit.h"

namespace {

// Collects, in arrival order, every index handed to OnChange and every record handed to
// OnChangedEx, so a test can compare whole sequences. The handlers capture this, so the Recorder
// must outlive any store event it is attached to.
struct Recorder {
  std::vector<int> Changes;
  std::vector<TVXListChange> Structural;
  void Attach(TVXMultiBitmap& store) {
    store.OnChange = [this](TVXCustomMultiBitmap*, int index) { Changes.push_back(index); };
    store.OnChangedEx = [this](TVXCustomMultiBitmap*, const TVXListChange& c) {
      Structural.push_back(c);
    };
  }
};

}   // namespace

// New entries take the store's default background, identifier -1, zoom 100, file size -1 and no
// image. Each insert fires OnChange with -1 and one vxlcInsert record.
TEST(MultiBitmap, EntriesAndParametersStayParallel) {
  ScopedTempFolder temp;
  TVXMultiBitmap store;
  Recorder rec;
  rec.Attach(store);
  store.SetDefaultBackground(0x123456);
  store.InsertImage(0);
  // With one entry present, inserting at 5 lands at index 1. The next insert at 1 is also recorded
  // as index 1, which is why records 1 and 2 both carry {1}.
  store.InsertImage(5);   // past the end: appended
  store.InsertImage(1);   // between
  ASSERT_EQ(store.ImageCount(), 3);
  EXPECT_EQ(store.MultiParams().Count(), 3);
  EXPECT_EQ(store.Entry(1)->Background, TColor(0x123456));
  EXPECT_EQ(store.Entry(1)->Identifier, -1);
  EXPECT_EQ(store.Entry(1)->Zoom, 100);
  EXPECT_EQ(store.Entry(1)->FileSize, -1);
  EXPECT_EQ(store.Entry(1)->Image, nullptr);
  EXPECT_EQ(rec.Changes, (std::vector<int>{-1, -1, -1}));
  ASSERT_EQ(rec.Structural.size(), 3u);
  EXPECT_EQ(rec.Structural[1].Kind, vxlcInsert);
  EXPECT_EQ(rec.Structural[1].Indexes, std::vector<int>{1});
  EXPECT_EQ(rec.Structural[2].Indexes, std::vector<int>{1});
  EXPECT_TRUE(store.Changed());

  // The parameter file name and the entry file name are set separately. Deleting index 1 then
  // moves both to index 1, showing that the entry and parameter lists shift together.
  store.ImageParams(2)->SetFileName("third");
  store.SetImageFileName(2, "c:/third.png::4");
  EXPECT_TRUE(store.Entry(2)->FrameReference());
  store.DeleteImage(1);
  EXPECT_EQ(store.ImageParams(1)->FileName(), "third");
  EXPECT_EQ(store.ImageFileName(1), "c:/third.png::4");
  EXPECT_EQ(rec.Structural.back().Kind, vxlcDelete);
  // A plain change hands no structural record again.
  const size_t before = rec.Structural.size();
  store.SetImageBackground(0, clRed);
  EXPECT_EQ(rec.Structural.size(), before);
  EXPECT_EQ(rec.Changes.back(), 0);

  // Bad indexes answer none or nothing.
  EXPECT_EQ(store.Entry(7), nullptr);
  EXPECT_EQ(store.ImageParams(-1), nullptr);
  EXPECT_EQ(store.ImageFileName(9), "");
  EXPECT_EQ(store.ImageWidth(9), 0);
  // Deleting at a bad index does nothing, so the count stays at 2.
  store.DeleteImage(9);
  EXPECT_EQ(store.ImageCount(), 2);
}

TEST(MultiBitmap, LendingAndSavingThroughTheStore) {
  ScopedTempFolder temp;
  TVXMultiBitmap store;
  Recorder rec;
  rec.Attach(store);
  std::vector<TVXImageInfo*> dropped;
  // Records each entry whose display image the store drops, so the test can count drops on
  // release.
  store.OnDropDisplayImage = [&](TVXImageInfo& e) { dropped.push_back(&e); };
  store.InsertImage(0);
  store.InsertImage(1);
  TVXBitmap source;
  MakePatternBitmap(source, 40, 30, 6, true);
  TIOParams params;
  params.SetFileType(ioPNG);
  // TRGB fields run blue, green, red, as red is TRGB{0,0,255} elsewhere. Red 0x10 therefore ends
  // in the low byte of 0x302010.
  params.PNG_Background = TRGB{0x30, 0x20, 0x10};
  // The parameters claim 400 x 300 while the bitmap is 40 x 30. SourceWidth and SourceHeight
  // follow the parameters, and the stored image keeps the bitmap's 40 pixels.
  params.SetWidth(400);
  params.SetHeight(300);
  store.SetImage(1, &source, &params);
  EXPECT_EQ(store.Entry(1)->Background, TColor(0x302010));   // red in the low byte
  EXPECT_EQ(store.Entry(1)->SourceWidth, 400);
  EXPECT_EQ(store.Entry(1)->SourceHeight, 300);
  EXPECT_EQ(store.ImageList().InMemoryCount(), 0);   // full images are written through

  // Borrowing answers null for a negative index, an index past the end, and an entry with no image
  // yet. A second borrow of the same entry returns the same pointer.
  EXPECT_EQ(store.GetTVXBitmap(-1, false), nullptr);
  EXPECT_EQ(store.GetTVXBitmap(2, false), nullptr);
  EXPECT_EQ(store.GetTVXBitmap(0, false), nullptr);   // no image yet
  TVXBitmap* t = store.GetTVXBitmap(1, false);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(store.GetTVXBitmap(1, false), t);
  EXPECT_TRUE(HasPatternPixels(*t, 6));
  EXPECT_TRUE(t->HasAlphaChannel());   // a template with transparency keeps it
  // The transparent pattern's expected alpha at (x, y) is x × 5 + y × 3: at (7, 2) that is 35 + 6
  // = 41.
  EXPECT_EQ(t->Alpha(7, 2), uint8_t(7 * 5 + 2 * 3));

  // Drawing saved on the second return is what the next borrow sees.
  t->SetPixels24(1, 1, TRGB{1, 2, 3});
  store.Entry(1)->DisplayImage = reinterpret_cast<TVXImageRef>(&dropped);   // a stand-in
  rec.Changes.clear();
  // The entry was borrowed twice. The first saving return fires OnChange once for index 1 and
  // drops the display image once.
  store.ReleaseBitmap(1, true);
  EXPECT_EQ(rec.Changes, std::vector<int>{1});
  EXPECT_EQ(dropped.size(), 1u);
  // Only after the second return does the list hold no borrowed bitmap for the entry's image.
  store.ReleaseBitmap(1, true);
  EXPECT_EQ(store.ImageList().BorrowedBitmap(store.Entry(1)->Image), nullptr);
  TVXBitmap* again = store.GetTVXBitmap(1, false);
  EXPECT_EQ(again->Pixels24(1, 1), (TRGB{1, 2, 3}));

  // While lent out the sizes come from the bitmap.
  again->Allocate(64, 16, vx24RGB);
  // While lent, the 64 × 16 reallocation is what the store reports. Returning it without saving
  // brings the stored width of 40 back, so the change is discarded.
  EXPECT_EQ(store.ImageWidth(1), 64);
  store.ReleaseBitmap(1, false);
  EXPECT_EQ(store.ImageWidth(1), 40);

  // The store's own borrow copies the entry's parameters into the bitmap.
  TVXBitmap* own = store.GetBitmap(1);
  // GetBitmap attaches the entry's parameters, so the width reads 400, the source size, not the
  // 40-pixel bitmap.
  ASSERT_NE(own->Params(), nullptr);
  EXPECT_EQ(own->Params()->Width(), 400);
  store.ReleaseBitmap(1, false);
}

// CopyToBitmap raises EVXException both for an index past the end and for an entry with no image.
// The message for a bad index carries the index.
TEST(MultiBitmap, CopyOutRaisesForBadIndexOrMissingImage) {
  ScopedTempFolder temp;
  TVXMultiBitmap store;
  store.InsertImage(0);
  TVXBitmap target;
  try {
    store.CopyToBitmap(5, target);
    FAIL();
  } catch (const EVXException& e) {
    EXPECT_STREQ(e.what(), "Index out of bounds (5)");
  }
  try {
    store.CopyToBitmap(0, target);
    FAIL();
  } catch (const EVXException& e) {
    EXPECT_STREQ(e.what(), "Bitmap is unavailable");
  }
  TVXBitmap source;
  MakePatternBitmap(source, 9, 9, 2);
  // Without parameters, SourceWidth comes from the bitmap itself: 9.
  store.SetImage(0, &source, nullptr);
  store.CopyToBitmap(0, target);
  EXPECT_TRUE(HasPatternPixels(target, 2));
  EXPECT_EQ(store.Entry(0)->SourceWidth, 9);
}

// With a 120 box and shadow size 21, the fitted width in these cases is 99. For 640 × 480 the
// height is 480 × 99 / 640 = 74.25, rounded to 74. A 60 × 40 image stays as it is unless
// stretching is on, and then becomes 99 × 66.
TEST(MultiBitmap, ThumbnailStoreKeepsFittedCopies) {
  ScopedTempFolder temp;
  TVXMultiBitmap store;
  TVXThumbnailing how;
  how.StoreType = vxtThumb;
  how.BoxWidth = 120;
  how.BoxHeight = 120;
  how.ShadowSize = 21;
  store.SetThumbnailing(how);
  struct Case {
    int W, H;
    bool Stretch;
    int Width, Height;   // what is stored
  } cases[] = {
      {640, 480, false, 99, int(std::nearbyint(480 * 99.0 / 640))},
      {60, 40, false, 60, 40},   // small: stored unchanged
      {60, 40, true, 99, 66},    // stretched up
      {99, 10, true, 99, 10},    // fit equals its own size
  };
  // Each case inserts at 0 and deletes again, so every case starts from an empty store with the
  // updated thumbnailing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.W);
    how.StretchSmallImages = c.Stretch;
    store.SetThumbnailing(how);
    store.InsertImage(0);
    TVXBitmap source;
    MakePatternBitmap(source, c.W, c.H, 1);
    store.SetImage(0, &source, nullptr);
    EXPECT_EQ(store.ImageWidth(0), c.Width);
    EXPECT_EQ(store.ImageHeight(0), c.Height);
    EXPECT_EQ(store.Entry(0)->SourceWidth, c.W);
    store.DeleteImage(0);
  }
}

// The left half of the source is fully transparent and the right half opaque, which lets the test
// check both the grey fill and the alpha it keeps.
TEST(MultiBitmap, ThumbnailsGreyFullyTransparentPixelsAndKeepAlpha) {
  ScopedTempFolder temp;
  TVXThumbnailing how;
  how.StoreType = vxtThumb;
  how.BoxWidth = 50;
  how.BoxHeight = 50;
  how.ResampleFilter = rfNone;   // plain stretch: every target pixel is one source pixel
  TVXBitmap source;
  MakePatternBitmap(source, 100, 100, 3, true);
  TVXBitmap* alpha = source.AlphaChannel();
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) alpha->Scanline(y)[x] = x < 50 ? 0 : 255;
  auto thumb = MakeStoreThumbnail(source, how);
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb->Width(), 50);
  EXPECT_EQ(thumb->PixelFormat(), vx24RGB);
  // Target x 3 falls in the transparent left half: the pixel turns grey 128 with alpha 0. Target x
  // 45 reads from the opaque right half, so its alpha is 255.
  EXPECT_EQ(thumb->Pixels24(3, 3), (TRGB{128, 128, 128}));
  EXPECT_EQ(thumb->Alpha(3, 3), 0);
  EXPECT_EQ(thumb->Alpha(45, 3), 255);

  // A 1-bit source is averaged into a 24-bit thumbnail.
  TVXBitmap bilevel(100, 100, vx1g);
  // A checkerboard puts two set pixels in every 2 × 2 area, so averaging gives 128 in each
  // channel.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) bilevel.SetPixels1(x, y, (x + y) % 2 == 0);
  auto gray = MakeStoreThumbnail(bilevel, how);
  ASSERT_NE(gray, nullptr);
  EXPECT_EQ(gray->PixelFormat(), vx24RGB);
  EXPECT_EQ(gray->Pixels24(10, 10), (TRGB{128, 128, 128}));   // half of each 2 x 2 area set
}

// Cache size 100 lets at most 101 thumbnails sit in memory at once. The test tracks the peak
// across 10000 inserts and the later borrows.
TEST(MultiBitmap, ManyEntriesHoldAtMostTheCacheSizePlusOneInMemory) {
  ScopedTempFolder temp;
  TVXMultiBitmap store;
  store.SetImageCacheSize(100);
  TVXThumbnailing how;
  how.StoreType = vxtThumb;   // thumbnails are added kept in memory
  how.BoxWidth = 16;
  how.BoxHeight = 16;
  store.SetThumbnailing(how);
  TVXBitmap source;
  MakePatternBitmap(source, 8, 6, 1);
  int most = 0;
  for (int i = 0; i < 10000; ++i) {
    store.InsertImage(i);
    store.SetImage(i, &source, nullptr);
    // Every 37th entry is borrowed and returned, saving on even indexes only. This checks that
    // pixels survive being pushed out of memory.
    most = std::max(most, store.ImageList().InMemoryCount());
  }
  for (int i = 0; i < 10000; i += 37) {
    TVXBitmap* b = store.GetTVXBitmap(i, false);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(HasPatternPixels(*b, 1));
    store.ReleaseBitmap(i, i % 2 == 0);
    most = std::max(most, store.ImageList().InMemoryCount());
  }
  // The peak must reach exactly 101, not merely stay below it.
  EXPECT_EQ(most, 101);
  while (store.ImageCount() > 0) store.DeleteImage(store.ImageCount() - 1);
  EXPECT_EQ(temp.SizeOfOnly("ILIST-"), 262144);
}

TEST(MultiBitmap, ChangingTheTemporaryFileFlagEmptiesTheStore) {
  ScopedTempFolder temp;
  TVXMultiBitmap store;
  store.InsertImage(0);
  TVXBitmap source;
  MakePatternBitmap(source, 9, 9, 2);
  store.SetImage(0, &source, nullptr);
  // Turning the temporary file off empties the store. Later images then leave no ILIST file in the
  // temporary folder.
  store.SetUseTemporaryFile(false);
  EXPECT_EQ(store.ImageCount(), 0);
  store.InsertImage(0);
  store.SetImage(0, &source, nullptr);
  EXPECT_TRUE(temp.Files("ILIST").empty());
  TVXBitmap* b = store.GetTVXBitmap(0, true);
  EXPECT_TRUE(HasPatternPixels(*b, 2));
  store.ReleaseBitmap(0, false);
}

// A loader without a view fills a store of its own; failures leave nothing.
TEST(MultiBitmap, FreeLoaderFillsItsOwnStore) {
  ScopedTempFolder temp;
  // The factory is installed before the loader is built; the loader's own store is then checked to
  // exist.
  InstallVXMultiStoreFactory();
  TVantorMIO loader;
  ASSERT_NE(loader.Store(), nullptr);
  int finished = 0;
  loader.OnFinishWork = [&](TVantorMIO*) { ++finished; };
  const std::string a = WritePng(temp.Path() + "a.png", 30, 20, 1, true);
  const std::string b = WritePng(temp.Path() + "b.png", 12, 34, 2);
  EXPECT_TRUE(loader.LoadFromFile(a, false));
  EXPECT_FALSE(loader.LoadFromFile(temp.Path() + "missing.png", false));
  EXPECT_TRUE(loader.LoadFromFile(b, false));
  // OnFinishWork fires for the failed load too, giving 3 calls. The missing file adds no entry, so
  // b ends at index 1.
  EXPECT_EQ(finished, 3);
  ASSERT_EQ(loader.ImageCount(), 2);
  TVXBitmap* first = loader.GetEntryBitmap(0, false);
  EXPECT_EQ(first->Width(), 30);
  EXPECT_TRUE(HasPatternPixels(*first, 1));
  EXPECT_TRUE(first->HasAlphaChannel());
  loader.ReleaseEntryBitmap(0, false);
  EXPECT_EQ(loader.Store()->ImageFileName(1), b);
  EXPECT_EQ(loader.EntryParams(1)->Height(), 34);
}

// Dates read as days since 1899-12-30, with the time as a fraction of a day. 2024-03-05 is day
// 45356 and 12:30 adds 12.5 / 24, giving 0.520833. A leap day is accepted, and a day before the
// base is negative. An empty text, month 13, a missing time or blanks are refused.
TEST(MultiBitmap, ExifDatesReadAsDateTimes) {
  struct Case {
    const char* Text;
    bool Read;
    double DateTime;
  } cases[] = {
      {"2024:03:05 12:30:00", true, 45356.520833333336},
      {"1899:12:30 00:00:00", true, 0},
      {"2000:02:29 06:00:00", true, 36585.25},
      {"1899:12:29 00:00:00", true, -1},
      {"", false, 0},
      {"2024:13:01 00:00:00", false, 0},
      {"2024:01:01", false, 0},
      {"    :  :     :  :  ", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // The value starts non-zero and is compared only when the read succeeds.
    double value = 12345;
    EXPECT_EQ(ExifDateTime(c.Text, value), c.Read);
    if (c.Read) {
      EXPECT_NEAR(value, c.DateTime, 1e-9);
    }
  }
}

// With UseEXIFDateTime on, an image stored with an EXIF date dates its entry.
TEST(MultiBitmap, ExifDateDatesTheEntryWhenAsked) {
  ScopedTempFolder temp;
  TVXBitmap source;
  MakePatternBitmap(source, 8, 8, 1);
  TIOParams params;
  params.EXIF_DateTime = "2024:03:05 12:30:00";
  // UseEXIFDateTime is a global setting, so it is saved here and restored after the loop. With the
  // setting off, CreateDate stays 0.
  const bool saved = VXGlobalSettings()->UseEXIFDateTime();
  for (bool use : {false, true}) {
    SCOPED_TRACE(use);
    VXGlobalSettings()->SetUseEXIFDateTime(use);
    TVXMultiBitmap store;
    store.InsertImage(0);
    store.SetImage(0, &source, &params);
    EXPECT_EQ(store.Entry(0)->CreateDate, use ? 45356.520833333336 : 0);
  }
  VXGlobalSettings()->SetUseEXIFDateTime(saved);
}
