// The paged image store: the byte layout in its file, lending by count,
// saving changes (also at a new size), the memory limit, free blocks, the
// growth step and the reset after the last deletion.
#include "vxvirtuallist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>
#include <vector>

#include "memory_blocks.h"
#include "mview_support.h"

namespace {

struct FormatCase {
  TVXPixelFormat Format;
  int Bits;
  bool Alpha;
};

// Fills every row byte (padding excluded) from a formula of row and column.
void FillRows(TVXBitmap& bitmap, int seed) {
  const int64_t bytes = TVXVirtualImageList::RowBytes(bitmap.Width(), bitmap.BitCount());
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* row = bitmap.Scanline(y);
    for (int64_t i = 0; i < std::min<int64_t>(bytes, bitmap.RowLen()); ++i)
      row[i] = uint8_t((y * 17 + i * 3 + seed) & 255);
  }
}

bool SameRows(TVXBitmap& a, TVXBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
    return false;
  // Only whole bytes of pixels count; the last byte of a 1-bit row may hold padding bits.
  const int64_t bytes = (int64_t(a.Width()) * a.BitCount()) / 8;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.Scanline(y), b.Scanline(y), size_t(bytes)) != 0) return false;
  return true;
}

}   // namespace

TEST(VirtualImageList, StoresEveryFormatWithPaletteAndAlpha) {
  ScopedTempFolder temp;
  const FormatCase cases[] = {
      {vx24RGB, 24, false}, {vx24RGB, 24, true},  {vx8p, 8, false},     {vx8g, 8, true},
      {vx1g, 1, false},     {vx32RGB, 32, false}, {vxRGB48, 48, false},
  };
  TVXVirtualImageList list("ILIST", true);
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Format));
    TVXBitmap source(37, 11, c.Format);
    FillRows(source, int(c.Format));
    if (c.Format == vx8p) {
      std::vector<TRGB> palette(256);
      for (int i = 0; i < 256; ++i)
        palette[size_t(i)] = TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)};
      source.SetPalette(palette);
    }
    if (c.Alpha) {
      TVXBitmap* a = source.AlphaChannel();
      for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 37; ++x) a->Scanline(y)[x] = uint8_t(x * 6 + y);
      a->SetFull(false);
    }
    TVXImageRef image = list.AddImageWritten(source);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Size, TVXVirtualImageList::ImageSize(37, 11, c.Bits, c.Format, c.Alpha));
    EXPECT_EQ(list.Width(image), 37);
    EXPECT_EQ(list.Height(image), 11);
    EXPECT_EQ(list.PixelFormat(image), c.Format);

    // The layout: rows bottom row first at the aligned length.
    const uint8_t* bits = list.ImageBits(image);
    ASSERT_NE(bits, nullptr);
    const int64_t rowBytes = ((37 * int64_t(c.Bits) + 31) / 32) * 4;
    EXPECT_EQ(std::memcmp(bits, source.Scanline(10), size_t(37 * c.Bits / 8)), 0);
    EXPECT_EQ(std::memcmp(bits + rowBytes * 10, source.Scanline(0), size_t(37 * c.Bits / 8)), 0);
    if (c.Alpha) {
      const uint8_t* alpha = list.AlphaBits(image);
      ASSERT_NE(alpha, nullptr);
      EXPECT_EQ(alpha[-1], 0);   // the fully-opaque flag
      EXPECT_EQ(alpha[0], uint8_t(0 * 6 + 10));
      EXPECT_EQ(alpha[((37 + 3) / 4) * 4 + 5], uint8_t(5 * 6 + 9));
    }

    TVXBitmap* copy = list.Borrow(image);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(SameRows(*copy, source));
    EXPECT_EQ(copy->HasAlphaChannel(), c.Alpha);
    if (c.Alpha) {
      EXPECT_EQ(copy->Alpha(36, 10), uint8_t(36 * 6 + 10));
      EXPECT_FALSE(copy->AlphaChannel()->Full());
    }
    if (c.Format == vx8p) {
      EXPECT_EQ(copy->Palette()[200], (TRGB{200, 55, uint8_t(600)}));
    }
    list.Return(copy, false);
  }
}

// An image larger than the writing buffer reaches the file in pieces: the
// same bytes as an image held in memory and written back.
TEST(VirtualImageList, LargeImagesWrittenThroughInPieces) {
  ScopedTempFolder temp;
  TVXVirtualImageList list("ILIST", true);
  TVXBitmap source;
  MakePatternBitmap(source, 701, 600, 4, true);   // rows of 2104 bytes, alpha rows of 704
  TVXImageRef written = list.AddImageWritten(source);
  TVXImageRef kept = list.AddImageKept(source);
  ASSERT_NE(written, nullptr);
  ASSERT_NE(kept, nullptr);
  ASSERT_GT(written->Size, uint64_t(1) << 20);
  std::vector<uint8_t> fromKept(list.ImageBits(kept), list.ImageBits(kept) + kept->Size);
  const uint8_t* fromWritten = list.ImageBits(written);
  ASSERT_NE(fromWritten, nullptr);
  EXPECT_EQ(std::memcmp(fromWritten, fromKept.data(), fromKept.size()), 0);
  TVXBitmap* copy = list.Borrow(written);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(SameRows(*copy, source));
  EXPECT_EQ(copy->Alpha(700, 599), source.Alpha(700, 599));
  list.Return(copy, false);
}

TEST(VirtualImageList, BorrowedBitmapLivesUntilReturnedAsOftenAsBorrowed) {
  ScopedTempFolder temp;
  TVXVirtualImageList list("ILIST", true);
  TVXBitmap source;
  MakePatternBitmap(source, 20, 10, 1);
  TVXImageRef image = list.AddImageWritten(source);
  TVXBitmap* first = list.Borrow(image);
  TVXBitmap* second = list.Borrow(image);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(list.BorrowCount(image), 2);
  EXPECT_TRUE(image->Borrowed);
  list.Return(first, false);
  EXPECT_EQ(list.BorrowedBitmap(image), first);
  EXPECT_TRUE(HasPatternPixels(*first, 1));   // still usable
  list.Return(first, false);
  EXPECT_EQ(list.BorrowedBitmap(image), nullptr);
  EXPECT_FALSE(image->Borrowed);
  list.Return(first, false);   // unknown now: ignored
}

TEST(VirtualImageList, SavedChangesAreSeenByTheNextBorrow) {
  ScopedTempFolder temp;
  TVXVirtualImageList list("ILIST", true);
  list.SetLimit(1);
  TVXBitmap a, b, c;
  MakePatternBitmap(a, 16, 16, 1);
  MakePatternBitmap(b, 16, 16, 2);
  MakePatternBitmap(c, 16, 16, 3);
  TVXImageRef ia = list.AddImageWritten(a);
  TVXImageRef ib = list.AddImageWritten(b);
  TVXImageRef ic = list.AddImageWritten(c);
  TVXBitmap* lent = list.Borrow(ib);
  lent->SetPixels24(3, 4, TRGB{1, 2, 3});
  list.Return(lent, true);
  // Push the image out of memory so the next borrow reads the file.
  list.Return(list.Borrow(ia), false);
  list.Return(list.Borrow(ic), false);
  EXPECT_EQ(ib->Memory, nullptr);
  TVXBitmap* again = list.Borrow(ib);
  EXPECT_EQ(again->Pixels24(3, 4), (TRGB{1, 2, 3}));
  EXPECT_EQ(again->Pixels24(4, 4), PatternPixel(2, 4, 4));
  list.Return(again, false);

  // Without save changes the drawing is lost.
  lent = list.Borrow(ib);
  lent->SetPixels24(0, 0, TRGB{9, 9, 9});
  list.Return(lent, false);
  lent = list.Borrow(ib);
  EXPECT_EQ(lent->Pixels24(0, 0), PatternPixel(2, 0, 0));
  list.Return(lent, false);
}

TEST(VirtualImageList, ResizedReturnMovesTheImageAndFreesItsOldSpace) {
  ScopedTempFolder temp;
  TVXVirtualImageList list("ILIST", true);
  TVXBitmap a, b;
  MakePatternBitmap(a, 30, 20, 1);
  MakePatternBitmap(b, 30, 20, 2);
  TVXImageRef ia = list.AddImageWritten(a);
  TVXImageRef ib = list.AddImageWritten(b);
  const uint64_t oldPosition = ia->Position;
  const uint64_t oldSize = ia->Size;

  TVXBitmap* lent = list.Borrow(ia);
  MakePatternBitmap(*lent, 50, 25, 7, true);
  list.Return(lent, true);
  EXPECT_EQ(list.Width(ia), 50);
  EXPECT_EQ(list.Height(ia), 25);
  EXPECT_TRUE(list.HasAlpha(ia));
  EXPECT_GE(ia->Position, ib->Position + ib->Size);
  ASSERT_EQ(list.FreeBlocks().size(), 1u);
  EXPECT_EQ(list.FreeBlocks()[0], std::make_pair(oldPosition, oldSize));

  TVXBitmap* back = list.Borrow(ia);
  EXPECT_TRUE(HasPatternPixels(*back, 7));
  EXPECT_EQ(back->Alpha(4, 3), uint8_t(4 * 5 + 3 * 3));
  list.Return(back, false);

  // The next image of the old size takes the freed space.
  TVXBitmap c;
  MakePatternBitmap(c, 30, 20, 3);
  TVXImageRef ic = list.AddImageWritten(c);
  EXPECT_EQ(ic->Position, oldPosition);
  EXPECT_TRUE(list.FreeBlocks().empty());
  TVXBitmap* lentC = list.Borrow(ic);
  EXPECT_TRUE(HasPatternPixels(*lentC, 3));
  list.Return(lentC, false);
  TVXBitmap* lentB = list.Borrow(ib);
  EXPECT_TRUE(HasPatternPixels(*lentB, 2));
  list.Return(lentB, false);
}

// A save that cannot store the returned bitmap keeps the image's own pixels
// and space: the next image added must not land where the entry still points.
TEST(VirtualImageList, UnstorableSaveKeepsTheImageAndItsSpace) {
  struct Case {
    const char* Name;
    std::function<void(TVXBitmap&)> Change;
    uint64_t BlockLimit;   // while returning; 0: none
  };
  const Case cases[] = {
      {"emptied", [](TVXBitmap& b) { b.FreeImage(true); }, 0},
      // 4000 bytes hold the old 30 x 20 window but not one for 60 x 40.
      {"no memory for the new size", [](TVXBitmap& b) { MakePatternBitmap(b, 60, 40, 7); }, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScopedTempFolder temp;
    TVXVirtualImageList list("ILIST", true);
    TVXBitmap a;
    MakePatternBitmap(a, 30, 20, 1);
    TVXImageRef ia = list.AddImageWritten(a);

    TVXBitmap* lent = list.Borrow(ia);
    c.Change(*lent);
    platform::SetBlockLimit(c.BlockLimit);
    list.Return(lent, true);
    platform::SetBlockLimit(0);
    EXPECT_EQ(list.BorrowCount(ia), 0);

    TVXBitmap other;
    MakePatternBitmap(other, 30, 20, 3);
    TVXImageRef io = list.AddImageWritten(other);
    EXPECT_GE(io->Position, ia->Position + ia->Size);
    TVXBitmap* back = list.Borrow(ia);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Width(), 30);
    EXPECT_TRUE(HasPatternPixels(*back, 1));
    list.Return(back, false);
    TVXBitmap* lentOther = list.Borrow(io);
    EXPECT_TRUE(HasPatternPixels(*lentOther, 3));
    list.Return(lentOther, false);
  }
}

TEST(VirtualImageList, FreeBlocksMergeOnlyInReleaseOrder) {
  ScopedTempFolder temp;
  TVXVirtualImageList list("ILIST", true);
  TVXBitmap bitmap;
  MakePatternBitmap(bitmap, 8, 8, 1);   // 8 rows of 24 bytes
  const uint64_t size = TVXVirtualImageList::ImageSize(8, 8, 24, vx24RGB, false);
  TVXImageRef images[4];
  for (auto& image : images) image = list.AddImageWritten(bitmap);
  // Released as 1, 2, 0: 1 and 2 touch and are neighbours in the list.
  list.Delete(images[1]);
  list.Delete(images[2]);
  list.Delete(images[0]);
  TVXBitmap wide;
  MakePatternBitmap(wide, 16, 8, 2);   // twice the size
  TVXImageRef joined = list.AddImageWritten(wide);
  EXPECT_EQ(joined->Position, size);   // the merged block of 1 and 2
  // Block 0 was released last, after 2, and 2 does not end where 0 begins.
  ASSERT_EQ(list.FreeBlocks().size(), 1u);
  EXPECT_EQ(list.FreeBlocks()[0], std::make_pair(uint64_t(0), size));
}

TEST(VirtualImageList, HoldsAtMostTheLimitPlusOneImagesInMemory) {
  ScopedTempFolder temp;
  TVXVirtualImageList list("ILIST", true);
  list.SetLimit(100);
  TVXBitmap bitmap;
  MakePatternBitmap(bitmap, 12, 9, 4);
  std::vector<TVXImageRef> images;
  int most = 0;
  for (int i = 0; i < 150; ++i) {
    images.push_back(list.AddImageKept(bitmap));
    most = std::max(most, list.InMemoryCount());
  }
  for (int round = 0; round < 2; ++round) {
    for (TVXImageRef image : images) {
      TVXBitmap* lent = list.Borrow(image);
      ASSERT_NE(lent, nullptr);
      most = std::max(most, list.InMemoryCount());
      list.Return(lent, round == 0);
      ASSERT_NE(list.ImageBits(image), nullptr);
      most = std::max(most, list.InMemoryCount());
    }
  }
  EXPECT_EQ(most, 101);
  // Images pushed out early were written back and read again intact.
  TVXBitmap* first = list.Borrow(images.front());
  EXPECT_TRUE(HasPatternPixels(*first, 4));
  list.Return(first, false);
}

// Besides the count, the bytes held in memory are bounded: a few large
// images do not stay in memory as many small ones may.
TEST(VirtualImageList, ByteLimitBoundsTheWindowsHeldInMemory) {
  ScopedTempFolder temp;
  TVXVirtualImageList list("ILIST", true);
  EXPECT_EQ(list.ByteLimit(), TVXVirtualImageList::kDefaultByteLimit);
  const int64_t small = int64_t(TVXVirtualImageList::ImageSize(30, 20, 24, vx24RGB, false));
  list.SetByteLimit(3 * small);
  std::vector<TVXImageRef> images;
  for (int i = 0; i < 5; ++i) {
    TVXBitmap b;
    MakePatternBitmap(b, 30, 20, i);
    images.push_back(list.AddImageKept(b));
    EXPECT_LE(list.InMemoryBytes(), 3 * small);
  }
  EXPECT_EQ(list.InMemoryCount(), 3);
  // A window larger than the limit comes in alone, and goes once its
  // pixels are lent out and given back.
  TVXBitmap large;
  MakePatternBitmap(large, 100, 100, 9);
  TVXImageRef big = list.AddImageKept(large);
  EXPECT_EQ(list.InMemoryCount(), 1);
  TVXBitmap* lent = list.Borrow(big);
  ASSERT_NE(lent, nullptr);
  EXPECT_TRUE(HasPatternPixels(*lent, 9));
  list.Return(lent, false);
  EXPECT_LE(list.InMemoryBytes(), 3 * small);
  // Every image still reads back whole from the file.
  for (int i = 0; i < 5; ++i) {
    TVXBitmap* b = list.Borrow(images[size_t(i)]);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(HasPatternPixels(*b, i)) << i;
    list.Return(b, false);
    EXPECT_LE(list.InMemoryBytes(), 3 * small);
  }
}

TEST(VirtualImageList, GrowthStepAndResetAfterTheLastDeletion) {
  ScopedTempFolder temp;
  {
    TVXVirtualImageList list("ILIST", true);
    TVXBitmap small;
    MakePatternBitmap(small, 100, 100, 1);   // 30000 bytes
    const int64_t s = int64_t(TVXVirtualImageList::ImageSize(100, 100, 24, vx24RGB, false));
    std::vector<TVXImageRef> images;
    for (int i = 0; i < 10; ++i) images.push_back(list.AddImageWritten(small));
    EXPECT_EQ(list.GrowthStep(), TVXVirtualImageList::kInitialGrowthStep);
    EXPECT_EQ(list.BufferSize(), 2 * TVXVirtualImageList::kInitialGrowthStep);
    EXPECT_EQ(list.UsedSize(), 10 * s);
    // Growing the file kept what was written before.
    TVXBitmap* early = list.Borrow(images[0]);
    EXPECT_TRUE(HasPatternPixels(*early, 1));
    list.Return(early, false);
    // The one temporary file carries the list's name.
    const auto files = temp.Files("ILIST-");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], std::regex("ILIST-[0-9A-F]{8}\\.tmp")));
    EXPECT_EQ(temp.SizeOfOnly("ILIST-"), list.BufferSize());

    for (TVXImageRef image : images) list.Delete(image);
    EXPECT_EQ(list.ImageCount(), 0);
    EXPECT_EQ(list.BufferSize(), TVXVirtualImageList::kInitialGrowthStep);
    EXPECT_EQ(temp.SizeOfOnly("ILIST-"), 262144);
    EXPECT_EQ(list.UsedSize(), 0);
    EXPECT_TRUE(list.FreeBlocks().empty());

    // An image larger than the step makes the step its size plus the previous allocation.
    TVXBitmap large;
    MakePatternBitmap(large, 400, 300, 2);
    const int64_t l = int64_t(TVXVirtualImageList::ImageSize(400, 300, 24, vx24RGB, false));
    list.AddImageWritten(small);
    TVXImageRef big = list.AddImageWritten(large);
    EXPECT_EQ(list.GrowthStep(), l + s);
    EXPECT_EQ(list.BufferSize(), 262144 + l + s);
    TVXBitmap* lent = list.Borrow(big);
    EXPECT_TRUE(HasPatternPixels(*lent, 2));
    list.Return(lent, false);
  }
  EXPECT_TRUE(temp.Files("ILIST-").empty());   // freed with its owner
}

TEST(VirtualImageList, WithoutTemporaryFileThePixelsStayInMemory) {
  ScopedTempFolder temp;
  TVXVirtualImageList list("ICACHE", false);
  TVXBitmap bitmap;
  MakePatternBitmap(bitmap, 10, 10, 5);
  TVXImageRef image = list.AddImageKept(bitmap);
  EXPECT_TRUE(temp.Files("ICACHE").empty());
  TVXBitmap* lent = list.Borrow(image);
  EXPECT_TRUE(HasPatternPixels(*lent, 5));
  list.Return(lent, false);
}

TEST(VirtualImageList, RefusesEmptyBitmapsAndForeignImages) {
  ScopedTempFolder temp;
  TVXVirtualImageList list("ILIST", true);
  TVXBitmap empty;
  EXPECT_EQ(list.AddImageWritten(empty), nullptr);
  TVXImageDescriptor stranger;
  EXPECT_EQ(list.Borrow(&stranger), nullptr);
  EXPECT_EQ(list.Width(&stranger), 0);
  EXPECT_EQ(list.ImageBits(&stranger), nullptr);
  list.Delete(&stranger);
  list.Return(&stranger, true);
}

TEST(VirtualImageList, KeysComeFromOneHash) {
  ScopedTempFolder temp;
  EXPECT_EQ(VXHashKey(""), 0u);
  EXPECT_EQ(VXHashKey("a.png"), VXHashKey(std::string("a.png")));
  EXPECT_NE(VXHashKey("a.png"), VXHashKey("b.png"));
  EXPECT_NE(VXHashKey("0/"), VXHashKey("1/"));
  TVXVirtualImageList list("ICACHE", true);
  TVXBitmap bitmap;
  MakePatternBitmap(bitmap, 4, 4, 1);
  TVXImageRef image = list.AddImageKept(bitmap);
  EXPECT_EQ(list.Key(image), 0u);
  list.SetKey(image, "c:/x.png");
  EXPECT_EQ(list.Key(image), VXHashKey("c:/x.png"));
}
