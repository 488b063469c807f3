// Whole-image operations of TVXBitmap: Assign, AssignImage and snapshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "bitmaps_support.h"
#include "process_files.h"
#include "gdi_bitmap.h"
#include "memory_blocks.h"
#include "vxexception.h"
#include "vxsettings.h"
#include "vxworkbitmaps.h"
#include "vxxBitmaps.h"

namespace {

class WholeTest : public ::testing::Test {
 protected:
  ScopedBitmapSettings settings_;
};

TEST_F(WholeTest, AssignCopiesPixelsPaletteAlphaAndParameters) {
  // Every pair of source and target storage, file to file included.
  for (int64_t sourceThreshold : {int64_t(1) << 30, int64_t(0)}) {
    for (int64_t targetThreshold : {int64_t(1) << 30, int64_t(0)}) {
      VXGlobalSettings()->SetMemoryThreshold(sourceThreshold);
      TVXBitmap source(6, 4, vx8p);
      WritePattern(source);
      source.SetPaletteEntry(3, TRGB{3, 4, 5});
      source.SetPaletteUsed(99);
      source.SetAlpha(2, 3, 44);
      source.SetContrast(12);
      source.SetDisplayRangeMax(9.5);
      source.ColorProfile().LoadFromBuffer("ICC", 3);
      source.SetFull(true);
      VXGlobalSettings()->SetMemoryThreshold(targetThreshold);
      TVXBitmap target(1, 1, vx24RGB);
      target.Assign(&source);
      EXPECT_EQ(target.Width(), 6);
      EXPECT_EQ(target.PixelFormat(), vx8p);
      EXPECT_TRUE(HasPattern(target));
      EXPECT_TRUE(HasPattern(source));
      EXPECT_EQ(target.Palette()[3], (TRGB{3, 4, 5}));
      EXPECT_EQ(target.PaletteUsed(), 99);
      EXPECT_EQ(target.Alpha(2, 3), 44);
      EXPECT_EQ(target.Contrast(), 12);
      EXPECT_EQ(target.DisplayRangeMax(), 9.5);
      EXPECT_EQ(target.ColorProfile().Raw().size(), 3u);
      EXPECT_TRUE(target.Full());
      EXPECT_EQ(source.Access(), vxaRead | vxaWrite);
      EXPECT_EQ(target.Access(), vxaRead | vxaWrite);
    }
  }
}

TEST_F(WholeTest, AssignRemovesAlphaWhenTheSourceHasNone) {
  TVXBitmap source(3, 3, vx24RGB);
  TVXBitmap target(3, 3, vx24RGB);
  target.SetAlpha(0, 0, 1);
  target.Assign(&source);
  EXPECT_EQ(target.AlphaChannelOrNull(), nullptr);
}

TEST_F(WholeTest, AssignKeepsRowOrderAndSizeOfTheSource) {
  TVXBitmap source(5, 5, vx8g);
  WritePattern(source);
  source.SetRowOrderReversed(true);
  TVXBitmap target;
  target.Assign(&source);
  EXPECT_TRUE(target.RowOrderReversed());
  EXPECT_TRUE(HasPattern(target));
}

// A snapshot of `width` x `height` on file storage with the pattern,
// reversed rows and a row written through Scanline but not yet given back
// to the file when asked.
std::unique_ptr<TVXBitmap> MakeFileSource(int width, int height, bool reversed, bool pendingRow) {
  VXGlobalSettings()->SetMemoryThreshold(0);
  auto source = std::make_unique<TVXBitmap>(width, height, vx24RGB);
  WritePattern(*source);
  if (reversed) source->SetRowOrderReversed(true);
  const int changed = height / 2;
  if (pendingRow) source->Scanline(changed)[5] = uint8_t(PatternByte(changed, 5) ^ 0xFF);
  VXGlobalSettings()->SetMemoryThreshold(int64_t(1) << 30);
  return source;
}

TEST_F(WholeTest, AssignFromAFileReadsEveryRowOnceInItsPlace) {
  // A snapshot on file storage restored into memory or a GDI bitmap: rows
  // are read straight into their places, or through a buffer a megabyte at a
  // time where the row lengths differ, so sizes spanning several reads (and
  // a last, partial one), reversed rows in the file, and a row written
  // through Scanline but not yet given back to the file must all land where
  // they belong.
  struct Case {
    int width, height;
    bool reversed;
    bool pendingRow;
    TVXLocation target;
  } cases[] = {{7, 3, false, false, vxMemory},      {1000, 800, false, false, vxMemory},
               {1000, 800, true, false, vxMemory},  {2000, 1, false, false, vxMemory},
               {700, 600, false, true, vxMemory},   {700, 600, true, true, vxMemory},
               {7, 3, false, false, vxTBitmap},     {1000, 800, true, false, vxTBitmap},
               {1001, 700, false, true, vxTBitmap}, {1001, 700, true, false, vxMemory}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.width << " x " << c.height << (c.reversed ? " reversed" : "")
                 << (c.pendingRow ? " with a pending row" : "")
                 << (c.target == vxTBitmap ? " into a GDI bitmap" : ""));
    const auto file = MakeFileSource(c.width, c.height, c.reversed, c.pendingRow);
    TVXBitmap& source = *file;
    ASSERT_EQ(source.Location(), vxFile);
    const int changed = c.height / 2;
    TVXBitmap target(3, 3, vx24RGB);
    target.SetLocation(c.target);
    target.Assign(&source);
    ASSERT_EQ(target.Location(), c.target);
    ASSERT_EQ(target.Height(), c.height);
    EXPECT_EQ(target.RowOrderReversed(), c.reversed);
    const int64_t rowBytes = int64_t(c.width) * 3;
    for (int y = 0; y < c.height; ++y) {
      const uint8_t* row = target.Scanline(y);
      for (int64_t i = 0; i < rowBytes; ++i) {
        const uint8_t expected = c.pendingRow && y == changed && i == 5
                                     ? uint8_t(PatternByte(y, i) ^ 0xFF)
                                     : PatternByte(y, i);
        ASSERT_EQ(row[i], expected) << "row " << y << ", byte " << i;
      }
    }
  }
}

TEST_F(WholeTest, AssignIntoAFileWritesEveryRowInItsPlace) {
  // An undo snapshot of the scene: rows of memory or a GDI bitmap go to the
  // file in one gathered write, so heights beyond one call's spans,
  // reversed rows and blocks of rows spread over several allocations must
  // all land where the file keeps them, and the file must hold them as soon
  // as Assign returns.
  struct Case {
    int width, height;
    bool reversed;
    TVXLocation source;
    bool spreadBlocks;
  } cases[] = {{7, 3, false, vxMemory, false},     {30, 2500, false, vxMemory, false},
               {30, 2500, true, vxMemory, false},  {1001, 700, false, vxTBitmap, false},
               {1000, 800, true, vxTBitmap, false}, {500, 900, false, vxMemory, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height
                                    << (c.reversed ? " reversed" : "")
                                    << (c.source == vxTBitmap ? " from a GDI bitmap" : "")
                                    << (c.spreadBlocks ? " in several blocks" : ""));
    VXGlobalSettings()->SetMemoryThreshold(int64_t(1) << 30);
    if (c.spreadBlocks) platform::SetBlockLimit(500 * 3 * 900 / 2);   // not in one block
    TVXBitmap source(c.width, c.height, vx24RGB);
    platform::SetBlockLimit(0);
    source.SetLocation(c.source);
    if (c.reversed) source.SetRowOrderReversed(true);
    WritePattern(source);
    ASSERT_EQ(source.BlockCount() > 1, c.spreadBlocks);
    VXGlobalSettings()->SetMemoryThreshold(0);
    TVXBitmap target(3, 3, vx24RGB);
    ASSERT_EQ(target.Location(), vxFile);
    target.Assign(&source);
    ASSERT_EQ(target.Location(), vxFile);
    EXPECT_TRUE(target.FileStore().Intact());
    const int64_t rowLen = target.RowLen();
    std::ifstream file(OpenFilePath(target.FileStore().FileName()), std::ios::binary);
    std::vector<uint8_t> bytes(size_t(rowLen * c.height));
    ASSERT_TRUE(file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())));
    for (int place = 0; place < c.height; ++place) {
      const int y = c.reversed ? c.height - 1 - place : place;
      for (int64_t i = 0; i < int64_t(c.width) * 3; ++i)
        ASSERT_EQ(bytes[size_t(place * rowLen + i)], PatternByte(y, i))
            << "row " << y << ", byte " << i;
    }
    EXPECT_TRUE(HasPattern(target, int64_t(c.width) * 3));
  }
  VXGlobalSettings()->SetMemoryThreshold(int64_t(1) << 30);
}

TEST_F(WholeTest, AssignFromAFileCutShortFailsAndLeavesTheTargetAsItWas) {
  // The temporary file lost its end behind the store's back (an undo
  // snapshot): the restore raises "Read Error" and the image it would have
  // overwritten keeps its size, format and every pixel.
  struct Case {
    const char* name;
    bool reversed;
    TVXLocation target;
    int64_t keptBytes;   // of the file
  } cases[] = {{"inside a row", false, vxMemory, 3000 * 10 + 17},
               {"at a row's end, reversed", true, vxMemory, 3000 * 25},
               {"nothing left", false, vxMemory, 0},
               {"one byte short", false, vxMemory, 3000 * 40 - 1},
               {"into a GDI bitmap", true, vxTBitmap, 3000 * 3 + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = MakeFileSource(1000, 40, c.reversed, false);
    TVXBitmap& source = *file;
    ASSERT_EQ(source.Location(), vxFile);
    ASSERT_EQ(source.RowLen(), 3000);
    source.FileStore().ReleaseAllBuffers();   // a row written back later would lengthen it again
    std::filesystem::resize_file(OpenFilePath(source.FileStore().FileName()),
                                 uint64_t(c.keptBytes));
    TVXBitmap target(700, 30, vx32RGB);
    target.SetLocation(c.target);
    WritePattern(target);
    try {
      target.Assign(&source);
      ADD_FAILURE() << "no exception";
    } catch (const EVXException& e) {
      EXPECT_STREQ(e.what(), "Read Error");
    }
    ASSERT_EQ(target.Width(), 700);
    ASSERT_EQ(target.Height(), 30);
    EXPECT_EQ(target.PixelFormat(), vx32RGB);
    EXPECT_EQ(target.Location(), c.target);
    EXPECT_TRUE(HasPattern(target));
  }
}

TEST_F(WholeTest, AssignOverAnImageOfTheSameFormKeepsItsBlockAndNothingElse) {
  // An undo restores the scene over itself again and again: the target's
  // block is reused, but what it held besides its pixels must not survive.
  struct Case {
    const char* name;
    bool sourceOnFile;
    bool sourceAlpha;
    bool targetAlpha;
  } cases[] = {{"memory to memory", false, false, false},
               {"file to memory", true, false, false},
               {"the target's alpha goes", false, false, true},
               {"the source's alpha comes", true, true, false},
               {"alpha replaced", false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VXGlobalSettings()->SetMemoryThreshold(c.sourceOnFile ? 0 : int64_t(1) << 30);
    TVXBitmap source(300, 200, vx24RGB);
    WritePattern(source);
    if (c.sourceAlpha) source.SetAlpha(4, 5, 66);
    VXGlobalSettings()->SetMemoryThreshold(int64_t(1) << 30);
    TVXBitmap target(300, 200, vx24RGB);
    ASSERT_EQ(target.Location(), vxMemory);
    target.Fill(0);
    if (c.targetAlpha) target.SetAlpha(1, 1, 9);
    target.ColorProfile().LoadFromBuffer("ICC", 3);
    target.SetFull(true);
    const uint8_t* block = target.MemoryBlock();
    int changes = 0;
    target.OnChanged = [&](TVXBitmap*) { ++changes; };
    target.Assign(&source);
    EXPECT_EQ(target.MemoryBlock(), block);
    EXPECT_TRUE(HasPattern(target));
    EXPECT_EQ(target.AlphaChannelOrNull() != nullptr, c.sourceAlpha);
    if (c.sourceAlpha) {
      EXPECT_EQ(target.Alpha(4, 5), 66);
      EXPECT_EQ(target.Alpha(1, 1), 255);
    }
    EXPECT_TRUE(target.ColorProfile().Raw().empty());
    EXPECT_EQ(target.Full(), source.Full());
    EXPECT_GE(changes, 1);
  }
}

TEST_F(WholeTest, AssignOntoGdiStorage) {
  TVXBitmap source(4, 3, vx24RGB);
  WritePattern(source);
  TVXBitmap target;
  target.SetLocation(vxTBitmap);
  target.Assign(&source);
  EXPECT_EQ(target.Location(), vxTBitmap);
  EXPECT_TRUE(HasPattern(target, 12));
  TVXBitmap empty;
  target.Assign(&empty);   // an empty source leaves a GDI image unchanged
  EXPECT_EQ(target.Width(), 4);
  TVXBitmap cmyk(2, 2, vxCMYK);
  WritePattern(cmyk);
  target.Assign(&cmyk);   // a format a GDI bitmap cannot hold goes to memory
  EXPECT_EQ(target.PixelFormat(), vxCMYK);
  EXPECT_NE(target.Location(), vxTBitmap);
  EXPECT_TRUE(HasPattern(target));
}

TEST_F(WholeTest, AssignOfOtherObjects) {
  TVXBitmap target(2, 2, vx8g);
  target.Assign(static_cast<TVXBaseBitmap*>(nullptr));   // nothing
  EXPECT_EQ(target.Width(), 2);
  TVXDibbitmap dib;
  ASSERT_TRUE(dib.Allocate(3, 2, vx24RGB));
  dib.Scanline(1)[4] = 66;
  target.Assign(&dib);
  EXPECT_EQ(target.PixelFormat(), vx24RGB);
  EXPECT_EQ(target.Scanline(1)[4], 66);
}

TEST_F(WholeTest, AssignImageKeepsAlphaAndClearsFull) {
  TVXBitmap source(3, 2, vx8g);
  source.Fill(255);
  source.SetAlpha(0, 0, 1);
  TVXBitmap target(3, 2, vx8g);
  target.SetAlpha(1, 1, 77);
  target.AssignImage(&source);
  EXPECT_EQ(target.Pixels8(2, 1), 255);
  EXPECT_FALSE(target.Full());
  EXPECT_EQ(target.Alpha(1, 1), 77);
  EXPECT_EQ(target.Alpha(0, 0), 255);
  TVXDibbitmap dib;
  EXPECT_THROW(target.AssignImage(&dib), EVXException);
  TVXBitmap empty;
  target.AssignImage(&empty);
  EXPECT_EQ(target.Width(), 3);
}

TEST_F(WholeTest, SnapshotsRestoreTheStorage) {
  TVXBitmap b(4, 4, vx8g);
  WritePattern(b);
  b.SetAlpha(1, 1, 3);
  b.PushSnapshot();
  EXPECT_EQ(b.SnapshotCount(), 1);
  EXPECT_TRUE(HasPattern(b));
  EXPECT_EQ(b.Alpha(1, 1), 3);
  b.Allocate(9, 9, vx24RGB);
  b.PopSnapshot();
  EXPECT_EQ(b.SnapshotCount(), 0);
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(b.PixelFormat(), vx8g);
  EXPECT_TRUE(HasPattern(b));
  EXPECT_EQ(b.Alpha(1, 1), 3);
  b.PopSnapshot();   // empty stack: nothing
  EXPECT_EQ(b.Width(), 4);
}

TEST_F(WholeTest, CopyConstructors) {
  TVXBitmap source(5, 4, vx8p);
  WritePattern(source);
  source.SetPaletteEntry(PatternByte(2, 3), TRGB{4, 5, 6});
  TVXBitmap copy(&source);
  EXPECT_TRUE(HasPattern(copy));
  EXPECT_FALSE(copy.Modified());

  // Inclusive corners: columns 1..3 of rows 2..3.
  TVXBitmap part(&source, TRect{1, 2, 3, 3});
  EXPECT_EQ(part.Width(), 3);
  EXPECT_EQ(part.Height(), 2);
  EXPECT_EQ(part.PixelFormat(), vx8p);
  EXPECT_EQ(part.Pixels8(2, 0), PatternByte(2, 3));
  EXPECT_EQ(part.Pixel(2, 0), (TRGB{4, 5, 6}));
  EXPECT_FALSE(part.Modified());
}

TEST_F(WholeTest, FromGdiBitmaps) {
  platform::GdiBitmap gdi;
  ASSERT_TRUE(gdi.Reset(4, 4, 24));
  gdi.Row(2)[3 * 3 + 1] = 99;   // green of pixel (3, 2)
  TVXBitmap part(gdi, TRect{2, 1, 3, 2});
  EXPECT_EQ(part.Width(), 2);
  EXPECT_EQ(part.PixelFormat(), vx24RGB);
  EXPECT_EQ(part.Pixels24(1, 1).g, 99);

  platform::GdiBitmap withAlpha;
  ASSERT_TRUE(withAlpha.Reset(2, 1, 32));
  withAlpha.Row(0)[4 + 2] = 200;   // red of pixel 1
  withAlpha.Row(0)[4 + 3] = 60;    // its alpha
  withAlpha.Row(0)[3] = 255;
  TVXBitmap imported;
  imported.Assign(withAlpha);   // not the native format: alpha moves to the channel
  EXPECT_EQ(imported.PixelFormat(), vx24RGB);
  EXPECT_EQ(imported.Pixels24(1, 0).r, 200);
  EXPECT_EQ(imported.Alpha(1, 0), 60);
  EXPECT_EQ(imported.Alpha(0, 0), 255);
}

}   // namespace
