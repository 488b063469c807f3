// Storage of TVXBitmap: the allocation rule, file rows, block fallback, GDI
// storage, size, location, alignment and row order changes, hand-over,
// virtual bitmaps and change notification.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <lcms2.h>

#include "bitmaps_support.h"
#include "gdi_bitmap.h"
#include "memory_blocks.h"
#include "process_files.h"
#include "system_info.h"
#include "vxexception.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

namespace {

// Each test gets its own settings_ member, and TearDown puts the block limit back to 0 after every
// test, because several tests lower it through platform::SetBlockLimit.
class StorageTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::SetBlockLimit(0); }
  ScopedBitmapSettings settings_;
};

// Reads count bytes at offset straight from the file on disk, showing what the bitmap has actually
// written there. Bytes the read does not reach stay 0 from the vector's construction.
std::vector<uint8_t> ReadFileBytes(const std::string& name, int64_t offset, int64_t count) {
  std::ifstream in(name, std::ios::binary);
  in.seekg(offset);
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  in.read(reinterpret_cast<char*>(bytes.data()), count);
  return bytes;
}

TEST_F(StorageTest, ThresholdFromSettingsOrPhysicalMemory) {
  VXGlobalSettings()->SetMemoryThreshold(12345);
  EXPECT_EQ(TVXBitmap().FileStorageThreshold(), 12345);
  // -1 asks for a threshold from physical memory: the memory size divided by 1.1, or 33554432 when
  // the platform reports 0.
  VXGlobalSettings()->SetMemoryThreshold(-1);
  const uint64_t physical = platform::PhysicalMemoryBytes();
  const int64_t expected = physical ? int64_t(double(physical) / 1.1) : 33554432;
  EXPECT_EQ(TVXBitmap().FileStorageThreshold(), expected);
}

TEST_F(StorageTest, ImageOfExactlyTheThresholdStaysInMemory) {
  VXGlobalSettings()->SetMemoryThreshold(400);   // 100 x 4 vx8g = 400 bytes
  TVXBitmap bitmap(100, 4, vx8g);
  EXPECT_EQ(bitmap.Location(), vxMemory);
  EXPECT_TRUE(bitmap.RowsInOneBlock());
  // The single block of a memory image starts on a 64-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(bitmap.MemoryBlock()) % 64, 0u);
  EXPECT_TRUE(settings_.TempFiles().empty());
}

TEST_F(StorageTest, OneByteMoreGoesToATemporaryFileDeletedWhenFreed) {
  VXGlobalSettings()->SetMemoryThreshold(399);
  {
    TVXBitmap bitmap(100, 4, vx8g);
    EXPECT_EQ(bitmap.Location(), vxFile);
    const auto files = settings_.TempFiles();
    ASSERT_EQ(files.size(), 1u);
    // The file is named IMG- plus eight uppercase hex digits and .tmp, inside the temporary
    // directory.
    EXPECT_TRUE(std::regex_match(files[0], std::regex("IMG-[0-9A-F]{8}\\.tmp"))) << files[0];
    EXPECT_EQ(bitmap.FileStore().FileName(), settings_.TempDir() + files[0]);
    EXPECT_TRUE(settings_.NamedFiles().empty());   // no name for a crash to leave behind
    // The file is exactly 400 bytes, the 100 × 4 one-byte pixels with nothing added.
    EXPECT_EQ(std::filesystem::file_size(OpenFilePath(bitmap.FileStore().FileName())), 400u);
    // FreeImage(true) removes the file at once, and the next Allocate creates a new one.
    bitmap.FreeImage(true);
    EXPECT_TRUE(settings_.TempFiles().empty());
    ASSERT_TRUE(bitmap.Allocate(100, 4, vx8g));
    EXPECT_EQ(settings_.TempFiles().size(), 1u);
  }
  // Leaving the scope destroys the bitmap, which deletes its file.
  EXPECT_TRUE(settings_.TempFiles().empty());
}

TEST_F(StorageTest, FileRowIsWrittenBackWhenTheNextRowIsRequested) {
  VXGlobalSettings()->SetMemoryThreshold(0);
  TVXBitmap bitmap(10, 8, vx24RGB);
  ASSERT_EQ(bitmap.Location(), vxFile);
  // File storage hands out one row buffer; what is written into it reaches the file only when
  // another row is requested.
  const int64_t rowLen = bitmap.RowLen();
  uint8_t* row3 = bitmap.Scanline(3);
  std::memset(row3, 0xAB, size_t(rowLen));
  const std::string name = OpenFilePath(bitmap.FileStore().FileName());
  // Not yet in the file: the row buffer is still handed out.
  EXPECT_EQ(ReadFileBytes(name, 3 * rowLen, 1)[0], 0);
  // Asking for row 4 writes row 3 back, at offset 3 × rowLen.
  bitmap.Scanline(4);
  EXPECT_EQ(ReadFileBytes(name, 3 * rowLen, rowLen), std::vector<uint8_t>(size_t(rowLen), 0xAB));
  // Row 3 fetched again is read back from the file and holds the written bytes.
  EXPECT_EQ(bitmap.Scanline(3)[rowLen - 1], 0xAB);
}

TEST_F(StorageTest, FileRowsReadOnlyAccessDoesNotWriteBack) {
  VXGlobalSettings()->SetMemoryThreshold(0);
  TVXBitmap bitmap(4, 4, vx8g);
  WritePattern(bitmap);
  // Under read-only access the row buffer can still be written, but the change is dropped when row
  // 2 is fetched, so row 1 keeps its pattern.
  bitmap.SetAccess(vxaRead);
  bitmap.Scanline(1)[0] = 0xEE;
  bitmap.Scanline(2);
  bitmap.SetAccess(vxaRead | vxaWrite);
  EXPECT_EQ(bitmap.Scanline(1)[0], PatternByte(1, 0));
}

TEST_F(StorageTest, HeldRowsStayValidUntilFreed) {
  VXGlobalSettings()->SetMemoryThreshold(0);
  TVXBitmap bitmap(8, 6, vx8g);
  WritePattern(bitmap);
  // GetRow hands out rows that stay valid alongside the Scanline buffer until FreeRow. The swap of
  // their first bytes is kept, so each row ends up with the other's byte.
  uint8_t* a = bitmap.GetRow(1);
  uint8_t* b = bitmap.GetRow(4);
  bitmap.Scanline(5);   // does not disturb held rows
  std::swap(a[0], b[0]);
  bitmap.FreeRow(a);
  bitmap.FreeRow(b);
  uint8_t stranger = 0;
  bitmap.FreeRow(&stranger);   // not handed out: ignored
  EXPECT_EQ(bitmap.Scanline(1)[0], PatternByte(4, 0));
  EXPECT_EQ(bitmap.Scanline(4)[0], PatternByte(1, 0));
}

TEST_F(StorageTest, PatternSurvivesOnEveryLocation) {
  // 1 << 30 keeps the 13 × 9 image in memory and 0 sends it to a file; the GDI location is tried
  // after the loop.
  for (int64_t threshold : {int64_t(1) << 30, int64_t(0)}) {
    VXGlobalSettings()->SetMemoryThreshold(threshold);
    TVXBitmap bitmap(13, 9, vx24RGB);
    WritePattern(bitmap);
    EXPECT_TRUE(HasPattern(bitmap)) << "location " << int(bitmap.Location());
  }
  TVXBitmap gdi;
  gdi.SetLocation(vxTBitmap);
  ASSERT_TRUE(gdi.Allocate(13, 9, vx24RGB));
  EXPECT_EQ(gdi.Location(), vxTBitmap);
  WritePattern(gdi);
  EXPECT_TRUE(HasPattern(gdi));
  // GDI storage hands out the GDI bitmap's own rows: the two pointers are equal.
  EXPECT_EQ(gdi.GdiBitmap()->Row(2), gdi.Scanline(2));
}

TEST_F(StorageTest, BlockFallbackSpreadsRowsOverFourBlocks) {
  VXGlobalSettings()->SetMemoryThreshold(int64_t(1) << 40);
  platform::SetBlockLimit(20000);   // 1000 x 40 = 40000 bytes do not fit one block
  TVXBitmap bitmap(1000, 40, vx8g);
  ASSERT_EQ(bitmap.Width(), 1000);
  EXPECT_EQ(bitmap.Location(), vxMemory);
  // The 40000 bytes are split into four blocks under the 20000-byte limit, and MemoryBlock is null
  // once there is more than one block.
  EXPECT_EQ(bitmap.BlockCount(), 4);
  EXPECT_FALSE(bitmap.RowsInOneBlock());
  EXPECT_EQ(bitmap.MemoryBlock(), nullptr);
  WritePattern(bitmap);
  // Rows 0 and 1 share a block and lie one 1000-byte row apart.
  EXPECT_TRUE(HasPattern(bitmap));
  // Rows run top-down across the blocks.
  EXPECT_EQ(bitmap.Scanline(1), bitmap.Scanline(0) + 1000);
}

TEST_F(StorageTest, WithoutBlockFallbackTheFileIsTried) {
  VXGlobalSettings()->SetMemoryThreshold(int64_t(1) << 40);
  // With block fallback off, an image too big for one block goes to a file even though the
  // threshold would keep it in memory.
  VXGlobalSettings()->SetBlockFallbackAllowed(false);
  platform::SetBlockLimit(20000);
  TVXBitmap bitmap(1000, 40, vx8g);
  EXPECT_EQ(bitmap.Location(), vxFile);
  WritePattern(bitmap);
  EXPECT_TRUE(HasPattern(bitmap));

  VXGlobalSettings()->SetFileFallbackAllowed(false);
  TVXBitmap refused;
  // With both fallbacks off, Allocate fails and leaves an empty bitmap that can still take a
  // smaller allocation.
  EXPECT_FALSE(refused.Allocate(1000, 40, vx8g));
  EXPECT_EQ(refused.Width(), 0);
  EXPECT_EQ(refused.Height(), 0);
  EXPECT_TRUE(refused.IsEmpty());
  EXPECT_TRUE(refused.Allocate(10, 10, vx8g));   // still usable
}

TEST_F(StorageTest, BadSizesFailWithoutWrapping) {
  struct Case {
    int width, height;
    TVXPixelFormat format;
  } cases[] = {
      {0, 10, vx24RGB},
      {10, 0, vx24RGB},
      {-5, 10, vx8g},
      {10, -5, vx8g},
      {10, 10, vxNull},
      {INT32_MAX, INT32_MAX, vxRGB48},
      {10, 10, TVXPixelFormat(42)},
  };
  // With the file fallback off and the threshold out of reach, each case is tried in memory only.
  // INT32_MAX × INT32_MAX pixels of 6 bytes is about 2.8 × 10^19 bytes, more than the 1.8 × 10^19
  // a 64-bit unsigned size can hold.
  VXGlobalSettings()->SetFileFallbackAllowed(false);
  VXGlobalSettings()->SetMemoryThreshold(int64_t(1) << 40);
  for (const Case& c : cases) {
    TVXBitmap bitmap;
    // Every case must fail with width and height left at 0.
    EXPECT_FALSE(bitmap.Allocate(c.width, c.height, c.format)) << c.width << " x " << c.height;
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
  }
}

TEST_F(StorageTest, SameAllocationKeepsPixels) {
  TVXBitmap bitmap(7, 5, vx8g);
  WritePattern(bitmap);
  bitmap.SetModified(false);
  // Allocate with the same size and format keeps the pixels and leaves Modified cleared.
  EXPECT_TRUE(bitmap.Allocate(7, 5, vx8g));
  EXPECT_TRUE(HasPattern(bitmap));
  EXPECT_FALSE(bitmap.Modified());
}

TEST_F(StorageTest, GdiStorageFormats) {
  struct Case {
    TVXPixelFormat requested;
    bool ok;
    TVXPixelFormat result;
  } cases[] = {
      {vx1g, true, vx1g},        {vx8p, true, vx8p},       {vx8g, true, vx8g},
      {vx16g, true, vx8g},       {vx24RGB, true, vx24RGB}, {vx32RGB, true, vx32RGB},
      {vx32f, false, vxNull},    {vxCMYK, false, vxNull},  {vxRGB48, false, vxNull},
      {vxCIELab, false, vxNull},
  };
  // GDI storage takes vx16g as vx8g and refuses the four other deep or colour-managed formats,
  // which leaves the bitmap empty.
  for (const Case& c : cases) {
    TVXBitmap bitmap;
    bitmap.SetLocation(vxTBitmap);
    EXPECT_EQ(bitmap.Allocate(5, 3, c.requested), c.ok) << int(c.requested);
    if (c.ok) {
      EXPECT_EQ(bitmap.PixelFormat(), c.result);
      // A GDI-stored bitmap reports the GDI bitmap's own row length.
      EXPECT_EQ(bitmap.RowLen(), bitmap.GdiBitmap()->RowLength());
    } else {
      EXPECT_EQ(bitmap.Width(), 0);
    }
  }
}

TEST_F(StorageTest, GdiBitmapChangedFromOutsideIsReadBack) {
  TVXBitmap bitmap;
  bitmap.SetLocation(vxTBitmap);
  ASSERT_TRUE(bitmap.Allocate(4, 4, vx24RGB));
  // Resizing the GDI bitmap directly shows up in the bitmap's size and rows.
  bitmap.GdiBitmap()->SetSize(9, 6);
  EXPECT_EQ(bitmap.Width(), 9);
  EXPECT_EQ(bitmap.Height(), 6);
  EXPECT_EQ(bitmap.Scanline(5), bitmap.GdiBitmap()->Row(5));
  bitmap.GdiBitmap()->SetBitsPerPixel(32);
  EXPECT_EQ(bitmap.PixelFormat(), vx32RGB);
  // 9 pixels × 4 bytes at 32 bits per pixel give a 36-byte row.
  EXPECT_EQ(bitmap.RowLen(), 36);
}

TEST_F(StorageTest, SetWidthAndHeightKeepTheOverlap) {
  for (int64_t threshold : {int64_t(1) << 30, int64_t(0)}) {
    VXGlobalSettings()->SetMemoryThreshold(threshold);
    TVXBitmap bitmap(10, 6, vx8g);
    WritePattern(bitmap);
    // The alpha pixel at (2, 1) lies inside the overlap that both shrinks keep.
    bitmap.AlphaChannel()->SetPixels8(2, 1, 77);
    bitmap.SetWidth(4);
    EXPECT_EQ(bitmap.Width(), 4);
    EXPECT_TRUE(HasPattern(bitmap, 4));
    bitmap.SetHeight(3);
    EXPECT_EQ(bitmap.Height(), 3);
    EXPECT_TRUE(HasPattern(bitmap, 4));
    ASSERT_NE(bitmap.AlphaChannelOrNull(), nullptr);
    EXPECT_EQ(bitmap.AlphaChannelOrNull()->Width(), 4);
    EXPECT_EQ(bitmap.AlphaChannelOrNull()->Height(), 3);
    EXPECT_EQ(bitmap.Alpha(2, 1), 77);
    // Growing the height back to 8 keeps the rows that survived, so row 2 still holds its pattern.
    bitmap.SetHeight(8);
    EXPECT_EQ(bitmap.Pixels8(3, 2), PatternByte(2, 3));
  }
}

TEST_F(StorageTest, SetWidthOnGdiStorageKeepsContent) {
  TVXBitmap bitmap;
  bitmap.SetLocation(vxTBitmap);
  ASSERT_TRUE(bitmap.Allocate(6, 4, vx8g));
  WritePattern(bitmap);
  bitmap.SetWidth(3);
  EXPECT_EQ(bitmap.Width(), 3);
  EXPECT_EQ(bitmap.PixelFormat(), vx8g);
  EXPECT_TRUE(HasPattern(bitmap, 3));
}

TEST_F(StorageTest, SetLocationMovesPixelsAndAlpha) {
  TVXBitmap bitmap(6, 5, vx24RGB);
  ASSERT_EQ(bitmap.Location(), vxMemory);
  WritePattern(bitmap);
  bitmap.SetAlpha(1, 1, 10);
  bitmap.SetLocation(vxTBitmap);
  EXPECT_EQ(bitmap.Location(), vxTBitmap);
  // 18 = 6 pixels × 3 bytes, the pixel bytes of each row.
  EXPECT_TRUE(HasPattern(bitmap, 18));
  EXPECT_EQ(bitmap.Alpha(1, 1), 10);
  bitmap.SetLocation(vxMemory);
  EXPECT_EQ(bitmap.Location(), vxMemory);
  EXPECT_TRUE(HasPattern(bitmap, 18));
  // The rule sends a small image back to memory: the request for a file
  // leaves the image where it is.
  uint8_t* block = bitmap.MemoryBlock();
  bitmap.SetLocation(vxFile);
  EXPECT_EQ(bitmap.Location(), vxMemory);
  // The block pointer does not change, so the pixels were not moved at all.
  EXPECT_EQ(bitmap.MemoryBlock(), block);
  EXPECT_TRUE(HasPattern(bitmap, 18));
}

TEST_F(StorageTest, SetLocationToGdiRefusesFormatsItCannotHold) {
  TVXBitmap bitmap(4, 4, vxRGB48);
  WritePattern(bitmap);
  // A vxRGB48 image cannot go to GDI storage, so the request leaves location, format and pixels as
  // they were.
  bitmap.SetLocation(vxTBitmap);
  EXPECT_EQ(bitmap.Location(), vxMemory);
  EXPECT_EQ(bitmap.PixelFormat(), vxRGB48);
  EXPECT_TRUE(HasPattern(bitmap));
}

// Every way onto GDI storage takes a 16-bit gray image as 8-bit gray of the
// words' high bytes, never as the words' bytes.
TEST_F(StorageTest, SixteenBitGrayReachesGdiStorageAsItsHighBytes) {
  // Each word has the high byte (x + 1) × 0x10 + y and the low byte 0xFF; for example, x = 2, y =
  // 1 gives 0x31FF, which must show as 0x31. Reading the low bytes instead would give 0xFF
  // everywhere.
  const auto wordAt = [](int x, int y) { return uint16_t(((x + 1) * 0x1000 + y * 0x0100) | 0xFF); };
  // Each call builds a fresh 5 × 3 vx16g bitmap, writing the words with memcpy.
  const auto source = [&wordAt] {
    auto b = std::make_unique<TVXBitmap>(5, 3, vx16g);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        const uint16_t w = wordAt(x, y);
        std::memcpy(b->Scanline(y) + 2 * x, &w, 2);
      }
    return b;
  };
  const struct {
    const char* way;
    std::function<void(TVXBitmap&)> move;
  } ways[] = {
      {"SetLocation", [](TVXBitmap& b) { b.SetLocation(vxTBitmap); }},
      {"Canvas", [](TVXBitmap& b) { ASSERT_NE(b.Canvas(), nullptr); }},
      {"LoadRawFromStream",
       [&source](TVXBitmap& b) {
         TVXMemoryStream stream;
         source()->SaveRawToStream(stream);
         stream.SetPosition(0);
         // The raw record is read into an emptied bitmap already set to GDI storage.
         b.FreeImage(true);
         b.SetLocation(vxTBitmap);
         ASSERT_TRUE(b.LoadRawFromStream(stream));
       }},
  };
  for (const auto& w : ways) {
    std::unique_ptr<TVXBitmap> bitmap = source();
    // Each way starts from its own fresh source bitmap.
    w.move(*bitmap);
    EXPECT_EQ(bitmap->Location(), vxTBitmap) << w.way;
    ASSERT_EQ(bitmap->PixelFormat(), vx8g) << w.way;
    ASSERT_EQ(bitmap->Width(), 5) << w.way;
    ASSERT_EQ(bitmap->Height(), 3) << w.way;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(bitmap->Scanline(y)[x], wordAt(x, y) >> 8) << w.way << " at " << x << "," << y;
  }
}

// Formats a GDI bitmap cannot hold stay in memory whichever way they come:
// moved there, or read from a raw record into a GDI-stored bitmap.
TEST_F(StorageTest, FormatsGdiCannotHoldStayInMemory) {
  for (TVXPixelFormat format : {vx32f, vxCMYK, vxRGB48, vxCIELab}) {
    TVXBitmap original(6, 4, format);
    WritePattern(original);
    TVXMemoryStream stream;
    original.SaveRawToStream(stream);
    stream.SetPosition(0);
    TVXBitmap gdi(2, 2, vx24RGB);
    gdi.SetLocation(vxTBitmap);
    ASSERT_EQ(gdi.Location(), vxTBitmap);
    // A raw load into a GDI-stored bitmap succeeds, but the pixels end up in memory with their
    // format unchanged.
    ASSERT_TRUE(gdi.LoadRawFromStream(stream)) << format;
    EXPECT_EQ(gdi.Location(), vxMemory) << format;
    EXPECT_EQ(gdi.PixelFormat(), format);
    EXPECT_TRUE(HasPattern(gdi)) << format;

    TVXBitmap assigned(2, 2, vx24RGB);
    assigned.SetLocation(vxTBitmap);
    assigned.Assign(&original);
    // Assign must end in the same location as the raw load.
    EXPECT_EQ(assigned.Location(), gdi.Location()) << format;
  }
}

TEST_F(StorageTest, RowAlignReallocatesMemoryImages) {
  TVXBitmap bitmap(3, 4, vx8g);
  WritePattern(bitmap);
  // RowLen 3 under alignment 8 and 8 under 64 fit an alignment counted in bits: 3 × 8 = 24 bits
  // round up to 64 bits, which is 8 bytes.
  bitmap.SetRowAlign(8);
  EXPECT_EQ(bitmap.RowAlign(), 8);
  EXPECT_EQ(bitmap.RowLen(), 3);
  EXPECT_TRUE(HasPattern(bitmap, 3));
  bitmap.SetRowAlign(64);
  EXPECT_EQ(bitmap.RowLen(), 8);
  EXPECT_TRUE(HasPattern(bitmap, 3));

  VXGlobalSettings()->SetMemoryThreshold(0);
  TVXBitmap onFile(3, 4, vx8g);
  onFile.SetRowAlign(8);
  // On file storage a requested alignment of 8 becomes 32.
  EXPECT_EQ(onFile.RowAlign(), 32);
}

TEST_F(StorageTest, ReversedRowOrderKeepsTheLogicalImage) {
  for (int64_t threshold : {int64_t(1) << 30, int64_t(0)}) {
    VXGlobalSettings()->SetMemoryThreshold(threshold);
    TVXBitmap bitmap(5, 7, vx8g);
    WritePattern(bitmap);
    bitmap.AlphaChannel()->SetPixels8(0, 0, 9);
    // Reversing the row order keeps the pixels in their logical place and applies to the alpha
    // channel as well.
    bitmap.SetRowOrderReversed(true);
    EXPECT_TRUE(HasPattern(bitmap));
    EXPECT_TRUE(bitmap.AlphaChannelOrNull()->RowOrderReversed());
    EXPECT_EQ(bitmap.Alpha(0, 0), 9);
    if (bitmap.Location() == vxMemory) {
      EXPECT_EQ(bitmap.Scanline(1),
                bitmap.Scanline(0) + bitmap.RowLen());   // row 0 first in memory
    }
    bitmap.SetRowOrderReversed(false);
    EXPECT_TRUE(HasPattern(bitmap));
  }
}

TEST_F(StorageTest, MoveStorageHandsOverEverything) {
  TVXBitmap source(4, 3, vx8p);
  WritePattern(source);
  source.SetPaletteEntry(5, TRGB{1, 2, 3});
  source.SetAlpha(0, 0, 5);
  TVXBitmap target(2, 2, vx24RGB);
  // The whole storage moves: pixels, format, palette and alpha.
  source.MoveStorageTo(&target);
  EXPECT_EQ(target.Width(), 4);
  EXPECT_EQ(target.PixelFormat(), vx8p);
  EXPECT_TRUE(HasPattern(target));
  TRGB entry{};
  target.GetPaletteEntry(5, entry);
  EXPECT_EQ(entry, (TRGB{1, 2, 3}));
  EXPECT_EQ(target.Alpha(0, 0), 5);
  // The source is left with no pixels, format vxNull, no palette and no alpha, and can allocate
  // again.
  EXPECT_TRUE(source.IsEmpty());
  EXPECT_EQ(source.PixelFormat(), vxNull);
  EXPECT_EQ(source.PaletteLength(), 0);
  EXPECT_EQ(source.AlphaChannelOrNull(), nullptr);
  EXPECT_TRUE(source.Allocate(1, 1, vx8g));
}

TEST_F(StorageTest, VirtualBitmapAsksForEveryPixel) {
  TVXBitmap bitmap;
  std::vector<std::pair<int, int>> asked;
  // The handler receives the pixel's x, a destination for it and the row, and writes one byte per
  // call.
  bitmap.SetOnRowRequest([&](TVXBitmap* sender, int x, uint8_t* dest, int row) {
    EXPECT_EQ(sender, &bitmap);
    asked.emplace_back(x, row);
    dest[0] = uint8_t(x + 10 * row);
  });
  ASSERT_TRUE(bitmap.Allocate(4, 3, vx8g));
  EXPECT_TRUE(bitmap.IsVirtual());
  EXPECT_FALSE(bitmap.RowsInOneBlock());
  const uint8_t* row = bitmap.Scanline(2);
  // row[3] = 3 + 10 × 2 = 23.
  EXPECT_EQ(row[3], 23);
  // Four calls for one 4-pixel row: one per pixel. Allocate itself made none.
  EXPECT_EQ(asked.size(), 4u);
  EXPECT_EQ(bitmap.PixelPtr(1, 2, 2)[1], 13);
}

TEST_F(StorageTest, ChangesAreNotified) {
  TVXBitmap bitmap(3, 3, vx8g);
  EXPECT_FALSE(bitmap.Modified());
  int calls = 0;
  bitmap.OnChanged = [&](TVXBitmap* sender) {
    EXPECT_EQ(sender, &bitmap);
    ++calls;
  };
  const std::function<void()> operations[] = {
      [&] { bitmap.SetWidth(5); },
      [&] { bitmap.SetLocation(vxTBitmap); },
      [&] { bitmap.SetRowOrderReversed(true); },
      [&] { bitmap.Fill(3); },
      [&] { bitmap.SetAlpha(0, 0, 3); },
      [&] { bitmap.RemoveAlphaChannel(); },
  };
  // Each operation must call the handler at least once more.
  for (const auto& operation : operations) {
    const int before = calls;
    operation();
    EXPECT_GT(calls, before);
  }
  EXPECT_TRUE(bitmap.Modified());
  EXPECT_TRUE(bitmap.Changed());
}

// A bitmap displays with the standard sRGB profile: an RGB display profile
// whose primaries are those of sRGB (IEC 61966-2-1, adapted to the D50
// connection space), whatever happens to its storage or its own profile.
TEST_F(StorageTest, DisplayProfileIsTheStandardSRGB) {
  TVXBitmap bitmap(4, 4, vx24RGB);
  const std::vector<uint8_t>& bytes = bitmap.DisplayProfile().Raw();
  // An ICC profile has a 128-byte header followed by a 4-byte tag count, so at least 132 bytes.
  ASSERT_GE(bytes.size(), 132u);
  // Bytes 36-39 hold the ICC signature "acsp".
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "acsp");
  // Bytes 0-3 hold the profile size, big-endian, which must equal the buffer length.
  const uint32_t declared =
      uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  EXPECT_EQ(declared, bytes.size());

  cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
  EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigDisplayClass);
  cmsHPROFILE xyz = cmsCreateXYZProfile();
  // Little CMS converts 8-bit RGB to XYZ doubles with the relative colorimetric intent, so the
  // primaries can be compared with known values.
  cmsHTRANSFORM toXYZ = cmsCreateTransform(profile, TYPE_RGB_8, xyz, TYPE_XYZ_DBL,
                                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  ASSERT_NE(toXYZ, nullptr);
  struct Colour {
    uint8_t rgb[3];
    double x, y, z;
  };
  // The sRGB red, green and blue primaries and white in D50 XYZ, each checked to within 0.003.
  const Colour colours[] = {
      {{255, 0, 0}, 0.4361, 0.2225, 0.0139},
      {{0, 255, 0}, 0.3851, 0.7169, 0.0971},
      {{0, 0, 255}, 0.1431, 0.0606, 0.7141},
      {{255, 255, 255}, 0.9642, 1.0000, 0.8249},
  };
  for (const Colour& c : colours) {
    cmsCIEXYZ out{};
    cmsDoTransform(toXYZ, c.rgb, &out, 1);
    EXPECT_NEAR(out.X, c.x, 0.003) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
    EXPECT_NEAR(out.Y, c.y, 0.003) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
    EXPECT_NEAR(out.Z, c.z, 0.003) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
  }
  cmsDeleteTransform(toXYZ);
  cmsCloseProfile(xyz);
  cmsCloseProfile(profile);

  // A copy, because bytes refers into the bitmap's own display profile and could not show a change
  // to it.
  const std::vector<uint8_t> kept = bytes;
  // The bitmap's own 10-byte profile, the freeing, the new allocation and the move must all leave
  // the display profile as it was.
  bitmap.ColorProfile().LoadFromBuffer(kept.data(), 10);
  bitmap.FreeImage(true);
  bitmap.Allocate(2, 2, vx8g);
  TVXBitmap moved;
  bitmap.MoveStorageTo(&moved);
  EXPECT_EQ(bitmap.DisplayProfile().Raw(), kept);
  EXPECT_EQ(moved.DisplayProfile().Raw(), kept);
  // FreeImage(true) also cleared the bitmap's own profile.
  EXPECT_TRUE(bitmap.ColorProfile().IsEmpty());
}

// Operations that rebuild the storage through a temporary bitmap hand the
// pixels over and back; the handlers and the modified flag belong to the
// bitmap and must not travel with them, not even when the rebuild fails.
TEST_F(StorageTest, RebuildingStorageKeepsTheBitmapsOwnState) {
  VXGlobalSettings()->SetMemoryThreshold(int64_t(1) << 40);
  struct Case {
    const char* name;
    std::function<void(TVXBitmap&)> operation;
    bool succeeds;
  };
  const Case cases[] = {
      {"width", [](TVXBitmap& b) { b.SetWidth(7); }, true},
      {"height", [](TVXBitmap& b) { b.SetHeight(2); }, true},
      {"location", [](TVXBitmap& b) { b.SetLocation(vxTBitmap); }, true},
      {"row alignment", [](TVXBitmap& b) { b.SetRowAlign(64); }, true},
      {"pixel format", [](TVXBitmap& b) { b.SetPixelFormat(vx24RGB); }, true},
      {"crop", [](TVXBitmap& b) { b.Crop(1, 1, 3, 2); }, true},
      {"resample", [](TVXBitmap& b) { b.Resample(2, 2, false, false, rfNone); }, true},
      {"snapshot",
       [](TVXBitmap& b) {
         b.PushSnapshot();
         b.PopSnapshot();
       },
       true},
      {"failed pixel format",
       [](TVXBitmap& b) {
         // With both fallbacks off and a 64-byte block limit, converting to 24-bit must throw.
         VXGlobalSettings()->SetBlockFallbackAllowed(false);
         VXGlobalSettings()->SetFileFallbackAllowed(false);
         platform::SetBlockLimit(64);   // the 24-bit rows do not fit
         EXPECT_THROW(b.SetPixelFormat(vx24RGB), EVXException);
         platform::SetBlockLimit(0);
       },
       false},
  };
  for (const Case& c : cases) {
    TVXBitmap bitmap;
    // Memory storage is requested first, so every case starts from the same 5 × 4 vx8g memory
    // image.
    bitmap.SetLocation(vxMemory);
    ASSERT_TRUE(bitmap.Allocate(5, 4, vx8g)) << c.name;
    WritePattern(bitmap);
    TVXBitmap* changedSender = nullptr;
    int progressCalls = 0;
    bitmap.OnChanged = [&](TVXBitmap* sender) { changedSender = sender; };
    bitmap.OnProgress = [&](void*, int) { ++progressCalls; };
    bitmap.SetModified(false);
    c.operation(bitmap);
    // A handler that travelled with the pixels would report a temporary
    // bitmap as the sender, or nothing at all.
    if (c.succeeds || changedSender) {
      EXPECT_EQ(changedSender, &bitmap) << c.name;
    }
    if (c.succeeds) {
      EXPECT_TRUE(bitmap.Modified()) << c.name;
    }
    ASSERT_TRUE(bitmap.OnChanged && bitmap.OnProgress) << c.name;
    bitmap.OnProgress(&bitmap, 50);
    // A count of exactly 1 also shows that no operation reported progress through this handler.
    EXPECT_EQ(progressCalls, 1) << c.name;
    if (!c.succeeds) {
      // A failed rebuild leaves the format and the pixels as they were.
      EXPECT_EQ(bitmap.PixelFormat(), vx8g) << c.name;
      EXPECT_TRUE(HasPattern(bitmap)) << c.name;
    }
  }
}

TEST_F(StorageTest, CanvasSwitchesToGdiStorage) {
  TVXBitmap bitmap(4, 4, vx24RGB);
  WritePattern(bitmap);
  // Canvas moves the image into GDI storage with its pixels, and gives a canvas even for an empty
  // bitmap.
  platform::GdiBitmap* canvas = bitmap.Canvas();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(bitmap.Location(), vxTBitmap);
  EXPECT_EQ(canvas->Width(), 4);
  EXPECT_TRUE(HasPattern(bitmap, 12));
  TVXBitmap empty;
  ASSERT_NE(empty.Canvas(), nullptr);
  EXPECT_EQ(empty.Location(), vxTBitmap);
}

TEST_F(StorageTest, PaletteAccess) {
  TVXBitmap bitmap(2, 2, vx8p);
  EXPECT_EQ(bitmap.PaletteLength(), 256);
  bitmap.SetPaletteEntry(300, TRGB{9, 9, 9});   // outside: nothing
  TRGB untouched{1, 2, 3};
  // Index -1 lies outside the palette and leaves the out-parameter untouched.
  bitmap.GetPaletteEntry(-1, untouched);
  EXPECT_EQ(untouched, (TRGB{1, 2, 3}));
  bitmap.SetPaletteEntry(7, TRGB{4, 5, 6});
  bitmap.SetPaletteUsed(16);
  TVXBitmap target;
  // CopyPaletteTo copies the entries and the used count.
  bitmap.CopyPaletteTo(&target);
  EXPECT_EQ(target.PaletteLength(), 256);
  EXPECT_EQ(target.PaletteUsed(), 16);
  EXPECT_EQ(target.Palette()[7], (TRGB{4, 5, 6}));
  TVXBitmap noPalette(2, 2, vx8g);
  // Copying from a bitmap without a palette clears the target's palette and sets its used count to
  // 256.
  noPalette.CopyPaletteTo(&target);
  EXPECT_EQ(target.PaletteLength(), 0);
  EXPECT_EQ(target.PaletteUsed(), 256);
}

TEST_F(StorageTest, GdiPalettePushedOnChange) {
  TVXBitmap bitmap;
  bitmap.SetLocation(vxTBitmap);
  ASSERT_TRUE(bitmap.Allocate(2, 2, vx8p));
  bitmap.SetPaletteEntry(3, TRGB{10, 20, 30});
  // The entry reaches the GDI colour table at once, with 0 in the fourth component.
  EXPECT_EQ(bitmap.GdiBitmap()->ColorTable()[3], (platform::GdiColor{10, 20, 30, 0}));
}

// --- hand-over of the whole storage ------------------------------------------

// Everything a bitmap's pixels are made of, read through the public API.
// Rows are copied out one at a time, as file storage hands out one row
// buffer at a time.
struct StorageState {
  int width = 0, height = 0, bitCount = 0, channels = 0;
  int64_t rowLen = 0;
  TVXPixelFormat format = vxNull;
  TVXLocation location = vxFile;
  bool reversed = false, full = false, fourthByte = false;
  bool externalMemory = false, externalGraphic = false;
  std::vector<TRGB> palette;
  int paletteUsed = 0;
  // Copies of every row, taken through Scanline one row at a time.
  std::vector<std::vector<uint8_t>> rows;
  bool hasAlpha = false;
  int alphaWidth = 0, alphaHeight = 0;
  std::vector<std::vector<uint8_t>> alphaRows;
  std::vector<uint8_t> profile;
  // The GDI bitmap and memory block are kept as pointers, so a hand-over can be checked for moving
  // the same surfaces.
  platform::GdiBitmap* gdi = nullptr;
  uint8_t* block = nullptr;
  int blockCount = 0;
};

std::vector<std::vector<uint8_t>> RowsOf(TVXBitmap& bitmap) {
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.Scanline(y);
    // A null row gives an empty vector, so there is still one entry for each row.
    rows.emplace_back(row, row + (row ? bitmap.RowLen() : 0));
  }
  return rows;
}

StorageState StateOf(TVXBitmap& bitmap) {
  StorageState s;
  s.width = bitmap.Width();
  s.height = bitmap.Height();
  s.bitCount = bitmap.BitCount();
  s.channels = bitmap.ChannelCount();
  s.rowLen = bitmap.RowLen();
  s.format = bitmap.PixelFormat();
  s.location = bitmap.Location();
  s.reversed = bitmap.RowOrderReversed();
  s.full = bitmap.Full();
  s.fourthByte = bitmap.AlphaInFourthByte();
  s.externalMemory = bitmap.ExternalMemory();
  s.externalGraphic = bitmap.ExternalGraphic();
  s.palette = bitmap.Palette();
  s.paletteUsed = bitmap.PaletteUsed();
  s.rows = RowsOf(bitmap);
  // The alpha state is recorded only when the bitmap already has an alpha channel.
  if (TVXBitmap* alpha = bitmap.AlphaChannelOrNull()) {
    s.hasAlpha = true;
    s.alphaWidth = alpha->Width();
    s.alphaHeight = alpha->Height();
    s.alphaRows = RowsOf(*alpha);
  }
  s.profile = bitmap.ColorProfile().Raw();
  s.gdi = bitmap.GdiBitmap();
  s.block = bitmap.MemoryBlock();
  s.blockCount = bitmap.BlockCount();
  return s;
}

void ExpectSameStorage(const StorageState& got, const StorageState& want,
                       const std::string& label) {
  EXPECT_EQ(got.width, want.width) << label;
  EXPECT_EQ(got.height, want.height) << label;
  EXPECT_EQ(got.bitCount, want.bitCount) << label;
  EXPECT_EQ(got.channels, want.channels) << label;
  EXPECT_EQ(got.rowLen, want.rowLen) << label;
  EXPECT_EQ(got.format, want.format) << label;
  EXPECT_EQ(got.location, want.location) << label;
  EXPECT_EQ(got.reversed, want.reversed) << label;
  EXPECT_EQ(got.full, want.full) << label;
  EXPECT_EQ(got.fourthByte, want.fourthByte) << label;
  EXPECT_EQ(got.externalMemory, want.externalMemory) << label;
  EXPECT_EQ(got.externalGraphic, want.externalGraphic) << label;
  EXPECT_TRUE(got.palette == want.palette) << label;
  EXPECT_EQ(got.paletteUsed, want.paletteUsed) << label;
  EXPECT_TRUE(got.rows == want.rows) << label;
  EXPECT_EQ(got.hasAlpha, want.hasAlpha) << label;
  EXPECT_EQ(got.alphaWidth, want.alphaWidth) << label;
  EXPECT_EQ(got.alphaHeight, want.alphaHeight) << label;
  EXPECT_TRUE(got.alphaRows == want.alphaRows) << label;
  EXPECT_EQ(got.profile, want.profile) << label;
  // The same surfaces change hands: nothing is copied.
  EXPECT_EQ(got.gdi, want.gdi) << label;
  EXPECT_EQ(got.block, want.block) << label;
  EXPECT_EQ(got.blockCount, want.blockCount) << label;
}

// What a bitmap without pixels answers, whatever it held before.
void ExpectNoPixels(TVXBitmap& bitmap, const std::string& label) {
  EXPECT_TRUE(bitmap.IsEmpty()) << label;
  EXPECT_EQ(bitmap.Width(), 0) << label;
  EXPECT_EQ(bitmap.Height(), 0) << label;
  EXPECT_EQ(bitmap.RowLen(), 0) << label;
  EXPECT_EQ(bitmap.BitCount(), 0) << label;
  EXPECT_EQ(bitmap.ChannelCount(), 0) << label;
  EXPECT_EQ(bitmap.PaletteLength(), 0) << label;
  EXPECT_EQ(bitmap.AlphaChannelOrNull(), nullptr) << label;
  EXPECT_EQ(bitmap.GdiBitmap(), nullptr) << label;
  EXPECT_EQ(bitmap.MemoryBlock(), nullptr) << label;
  EXPECT_EQ(bitmap.BlockCount(), 0) << label;
  EXPECT_FALSE(bitmap.Full()) << label;
  EXPECT_FALSE(bitmap.ExternalMemory()) << label;
  EXPECT_FALSE(bitmap.ExternalGraphic()) << label;
  EXPECT_TRUE(bitmap.ColorProfile().IsEmpty()) << label;
}

// The ten formats that the hand-over tests cycle through.
constexpr TVXPixelFormat kEveryFormat[] = {vx1g,  vx8p,   vx8g,    vx16g,    vx24RGB,
                                           vx32f, vxCMYK, vxRGB48, vxCIELab, vx32RGB};

// The formats that GdiStorageFormats shows GDI storage accepting, including vx16g, which it takes
// as vx8g.
bool GdiHolds(TVXPixelFormat format) {
  return format == vx1g || format == vx8p || format == vx8g || format == vx16g ||
         format == vx24RGB || format == vx32RGB;
}

bool AnyFormat(TVXPixelFormat) { return true; }
bool WrappableGdiFormat(TVXPixelFormat format) {
  // The formats for which the wrapped GDI kind is tried.
  return format == vx1g || format == vx24RGB || format == vx32RGB;
}

// The ways a bitmap can hold its pixels: `make` gives `bitmap` (freshly
// constructed) that storage at the given size and a format it `holds`, and
// answers whether the storage is the one asked for.
struct StorageKind {
  const char* name;
  bool (*holds)(TVXPixelFormat format);
  // Given a freshly constructed bitmap, applies the storage at the given size and format, and
  // answers whether the requested storage resulted.
  std::function<bool(TVXBitmap& bitmap, int width, int height, TVXPixelFormat format)> make;
};

// Wrapped pixels outlive every bitmap of the test that may point into them.
struct WrappedPixels {
  // Each buffer is its own vector, so growing the outer vector moves no pixel data that a bitmap
  // points into.
  std::vector<std::vector<uint8_t>> memory;
  // unique_ptr keeps each GdiBitmap at a fixed address while the vector grows.
  std::vector<std::unique_ptr<platform::GdiBitmap>> graphics;
};

// The returned lambdas capture wrapped by reference, so it must outlive both the kinds and the
// bitmaps they make.
std::vector<StorageKind> StorageKinds(WrappedPixels& wrapped) {
  return {
      {"memory", AnyFormat,
       [](TVXBitmap& b, int w, int h, TVXPixelFormat f) {
         b.SetLocation(vxMemory);
         // The plain memory kind also requires a single block.
         return b.Allocate(w, h, f) && b.Location() == vxMemory && b.MemoryBlock() != nullptr;
       }},
      {"memory, reversed rows", AnyFormat,
       [](TVXBitmap& b, int w, int h, TVXPixelFormat f) {
         b.SetLocation(vxMemory);
         b.SetRowOrderReversed(true);
         return b.Allocate(w, h, f) && b.RowOrderReversed();
       }},
      {"fallback blocks", AnyFormat,
       [](TVXBitmap& b, int w, int h, TVXPixelFormat f) {
         const int64_t rowLen = VXRowLen(w, VXBitsPerPixel(f), b.RowAlign());
         // A limit of half the image's bytes forces more than one block. It is reset to 0 before
         // returning, so later allocations in the test are not limited.
         platform::SetBlockLimit(uint64_t(rowLen * h / 2));   // one block cannot hold it
         b.SetLocation(vxMemory);
         const bool ok = b.Allocate(w, h, f);
         platform::SetBlockLimit(0);
         return ok && b.BlockCount() > 1;
       }},
      {"temporary file", AnyFormat,
       [](TVXBitmap& b, int w, int h, TVXPixelFormat f) {
         // A threshold of 0 for this bitmap alone sends it to a file.
         b.SetFileStorageThreshold(0);
         return b.Allocate(w, h, f) && b.Location() == vxFile;
       }},
      {"GDI bitmap", GdiHolds,
       [](TVXBitmap& b, int w, int h, TVXPixelFormat f) {
         b.SetLocation(vxTBitmap);
         return b.Allocate(w, h, f) && b.Location() == vxTBitmap;
       }},
      {"memory, alpha in the fourth byte", [](TVXPixelFormat f) { return f == vx32RGB; },
       [](TVXBitmap& b, int w, int h, TVXPixelFormat f) {
         b.SetLocation(vxMemory);
         if (!b.Allocate(w, h, f)) return false;
         // The fourth-byte alpha is switched on after allocation and must then be reported.
         b.SetAlphaInFourthByte(true);
         return b.AlphaInFourthByte();
       }},
      {"wrapped memory", AnyFormat,
       [&wrapped](TVXBitmap& b, int w, int h, TVXPixelFormat f) {
         // The rows are aligned to 32, and the buffer holds rowLen × height bytes.
         const int64_t rowLen = VXRowLen(w, VXBitsPerPixel(f), 32);
         wrapped.memory.emplace_back(size_t(rowLen * h));
         b.WrapMemory(wrapped.memory.back().data(), w, rowLen, false, f, h, true);
         return b.ExternalMemory();
       }},
      {"wrapped GDI bitmap", WrappableGdiFormat,
       [&wrapped](TVXBitmap& b, int w, int h, TVXPixelFormat f) {
         auto graphic = std::make_unique<platform::GdiBitmap>();
         // A GDI bitmap that cannot be reset to this size makes the kind fail.
         if (!graphic->Reset(w, h, VXBitsPerPixel(f))) return false;
         b.WrapGraphic(graphic.get(), true);
         // The graphic is kept in wrapped after wrapping, so it outlives the bitmap.
         wrapped.graphics.push_back(std::move(graphic));
         return b.ExternalGraphic() && b.PixelFormat() == f;
       }},
  };
}

// Gives a bitmap made by a storage kind content in every part that travels:
// pixels, palette, alpha channel, colour profile. `seed` tells bitmaps apart.
void Fill(TVXBitmap& bitmap, int seed) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* row = bitmap.Scanline(y);
    // Every byte of each row, padding included, gets a pattern byte shifted by seed, so two
    // bitmaps never hold the same rows.
    for (int64_t i = 0; i < bitmap.RowLen(); ++i) row[i] = PatternByte(y + seed, i);
  }
  const TVXPixelFormat format = bitmap.PixelFormat();
  if (format == vx8p || format == vx1g) {
    // vx1g gets two entries and vx8p 256.
    std::vector<TRGB> palette(format == vx1g ? 2 : 256);
    for (size_t i = 0; i < palette.size(); ++i)
      palette[i] = TRGB{uint8_t(i + seed), uint8_t(2 * i), uint8_t(255 - i)};
    bitmap.SetPalette(palette);
    // The used count is set one below the length, so it must travel on its own.
    bitmap.SetPaletteUsed(int(palette.size()) - 1);
  }
  const uint8_t profile[] = {uint8_t(seed), 1, 2, 3, 4, 5};
  // A 6-byte profile whose first byte is the seed.
  bitmap.ColorProfile().LoadFromBuffer(profile, sizeof profile);
  // Odd seeds set Full and even seeds clear it. The source (seed 1) and the target (seed 2)
  // therefore differ, and a Full that did not travel shows up.
  bitmap.SetFull(seed % 2 == 1);
  if (bitmap.AlphaInFourthByte()) return;   // the pixels carry the alpha
  TVXBitmap* alpha = bitmap.AlphaChannel();
  // The ASSERT returns from Fill only, not from the calling test.
  ASSERT_NE(alpha, nullptr);
  for (int y = 0; y < alpha->Height(); ++y)
    for (int x = 0; x < alpha->Width(); ++x)
      alpha->SetPixels8(x, y, uint8_t(x * 13 + y * 5 + seed));
}

TEST_F(StorageTest, MoveStorageToHandsOverEveryLocationAndFormat) {
  VXGlobalSettings()->SetMemoryThreshold(int64_t(1) << 40);
  WrappedPixels wrapped;
  for (const StorageKind& kind : StorageKinds(wrapped)) {
    for (TVXPixelFormat format : kEveryFormat) {
      const std::string label = std::string(kind.name) + ", format " + std::to_string(format);
      // Skipped before any bitmap is made when the kind cannot hold the format.
      if (!kind.holds(format)) continue;
      auto source = std::make_unique<TVXBitmap>();
      ASSERT_TRUE(kind.make(*source, 37, 16, format)) << label;
      Fill(*source, 1);
      const StorageState before = StateOf(*source);
      ASSERT_EQ(before.width, 37) << label;
      // Each source carries its alpha either as a channel or in the fourth byte.
      ASSERT_TRUE(before.hasAlpha || before.fourthByte) << label;

      TVXBitmap target(3, 2, vx24RGB);   // storage of its own, to be freed
      // The target gets content of its own, seeded differently, which the move must replace.
      Fill(target, 2);
      source->MoveStorageTo(&target);
      ExpectSameStorage(StateOf(target), before, label);
      ExpectNoPixels(*source, label + ", source");
      EXPECT_EQ(source->PixelFormat(), vxNull) << label;
      // The emptied source also drops the reversed row order.
      EXPECT_FALSE(source->RowOrderReversed()) << label;

      // The emptied source takes new storage without touching the target's.
      ASSERT_TRUE(source->Allocate(5, 4, format)) << label;
      Fill(*source, 3);
      // Destroying the refilled source must leave the target's storage untouched.
      source.reset();
      ExpectSameStorage(StateOf(target), before, label + ", after the source is gone");
    }
  }
  // Every temporary file was freed with the bitmap that held it last.
  EXPECT_TRUE(settings_.TempFiles().empty());
}

// Two bitmaps exchange their storage through a third, as an operation that
// keeps the old pixels while building new ones does.
TEST_F(StorageTest, StoragesSwapThroughAThirdBitmap) {
  VXGlobalSettings()->SetMemoryThreshold(int64_t(1) << 40);
  WrappedPixels wrapped;
  const std::vector<StorageKind> kinds = StorageKinds(wrapped);
  for (size_t k = 0; k < kinds.size(); ++k) {
    // Each kind is paired with the next one in the list, wrapping round at the end.
    const StorageKind& other = kinds[(k + 1) % kinds.size()];
    for (TVXPixelFormat format : kEveryFormat) {
      const std::string label =
          std::string(kinds[k].name) + " with " + other.name + ", format " + std::to_string(format);
      if (!kinds[k].holds(format)) continue;
      TVXBitmap a, b;
      ASSERT_TRUE(kinds[k].make(a, 21, 9, format)) << label;
      // The second bitmap is always vx24RGB and of another size, so every field of the two states
      // differs.
      ASSERT_TRUE(other.make(b, 6, 11, vx24RGB)) << label;
      Fill(a, 4);
      Fill(b, 5);
      const StorageState stateA = StateOf(a), stateB = StateOf(b);
      TVXBitmap parking;
      // a goes to parking, b goes to a, and parking goes to b.
      a.MoveStorageTo(&parking);
      b.MoveStorageTo(&a);
      parking.MoveStorageTo(&b);
      ExpectSameStorage(StateOf(a), stateB, label + ", first");
      ExpectSameStorage(StateOf(b), stateA, label + ", second");
      ExpectNoPixels(parking, label + ", parking");
    }
  }
}

TEST_F(StorageTest, FreeImageResetsEveryLocationAndFormat) {
  VXGlobalSettings()->SetMemoryThreshold(int64_t(1) << 40);
  WrappedPixels wrapped;
  for (const StorageKind& kind : StorageKinds(wrapped)) {
    for (TVXPixelFormat format : kEveryFormat) {
      for (bool alsoAlpha : {true, false}) {
        const std::string label = std::string(kind.name) + ", format " + std::to_string(format) +
                                  (alsoAlpha ? ", with alpha" : ", keeping alpha");
        if (!kind.holds(format)) continue;
        TVXBitmap bitmap;
        ASSERT_TRUE(kind.make(bitmap, 19, 7, format)) << label;
        Fill(bitmap, 6);
        // Full is set so that FreeImage can be seen clearing it.
        bitmap.SetFull(true);
        const StorageState before = StateOf(bitmap);
        // alsoAlpha decides whether the alpha channel is freed along with the pixels.
        bitmap.FreeImage(alsoAlpha);
        if (alsoAlpha) {
          ExpectNoPixels(bitmap, label);
          EXPECT_TRUE(settings_.TempFiles().empty()) << label;
        } else {
          TVXBitmap* alpha = bitmap.AlphaChannelOrNull();
          // Without alsoAlpha, the alpha channel stays exactly when it was there before, with its
          // rows unchanged.
          ASSERT_EQ(alpha != nullptr, before.hasAlpha) << label;
          if (alpha) {
            EXPECT_TRUE(RowsOf(*alpha) == before.alphaRows) << label;
          }
          EXPECT_EQ(bitmap.Width(), 0) << label;
          EXPECT_EQ(bitmap.PaletteLength(), 0) << label;
          EXPECT_EQ(bitmap.GdiBitmap(), nullptr) << label;
          EXPECT_EQ(bitmap.MemoryBlock(), nullptr) << label;
        }
        // The format value stays for the next allocation.
        EXPECT_EQ(bitmap.PixelFormat(), before.format) << label;
        ASSERT_TRUE(bitmap.Allocate(4, 3, before.format)) << label;
        EXPECT_EQ(bitmap.Width(), 4) << label;
      }
    }
  }
}

}   // namespace

// The change stamp names the content: whatever changes the picture through
// the bitmap takes a new stamp, reading leaves it, and a stamp once left is
// never handed out again.
TEST_F(StorageTest, ChangeStampFollowsEveryChangeAndOnlyChanges) {
  struct TCase {
    const char* Name;
    std::function<void(TVXBitmap&)> Act;
    bool Changes;
  };
  const std::vector<TCase> cases = {
      {"rows and pixels read",
       [](TVXBitmap& b) {
         b.Scanline(3);
         b.Pixels24(2, 2);
         b.Width();
       },
       false},
      {"a pixel set", [](TVXBitmap& b) { b.SetPixels24(1, 1, TRGB{9, 9, 9}); }, true},
      {"rows written and told", [](TVXBitmap& b) { b.NotifyChanged(); }, true},
      {"reallocated", [](TVXBitmap& b) { b.Allocate(7, 5, vx24RGB); }, true},
      {"flipped", [](TVXBitmap& b) { b.Flip(vxfdVertical); }, true},
      {"another pixel format", [](TVXBitmap& b) { b.SetPixelFormat(vx8g); }, true},
      {"assigned", [](TVXBitmap& b) {
         TVXBitmap other(8, 6, vx24RGB);
         b.Assign(&other);
       },
       true},
      {"contrast", [](TVXBitmap& b) { b.SetContrast(30); }, true},
      {"display range", [](TVXBitmap& b) { b.SetDisplayRangeMax(100); }, true},
  };
  // Holds every bitmap's starting stamp and every stamp a change produced, so a stamp repeated
  // across bitmaps is also caught.
  std::vector<uint64_t> seen;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVXBitmap b(8, 6, vx24RGB);
    const uint64_t before = b.ChangeStamp();
    seen.push_back(before);
    c.Act(b);
    const uint64_t after = b.ChangeStamp();
    // A change must give a new stamp, and a read must keep the old one.
    EXPECT_EQ(after != before, c.Changes);
    if (c.Changes) {
      EXPECT_EQ(std::count(seen.begin(), seen.end(), after), 0) << "a stamp handed out twice";
      seen.push_back(after);
    }
    // Read again without a change in between: the same stamp.
    EXPECT_EQ(b.ChangeStamp(), after);
  }
}
