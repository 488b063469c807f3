// The raw bitmap record: exact layout, round trips of every format with and
// without alpha, older records and hostile input.
#include <gtest/gtest.h>

#include <cstring>

#include "bitmaps_support.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

namespace {

// Each test gets a fresh ScopedBitmapSettings; several tests change the global memory threshold
// through VXGlobalSettings() while they run.
class RawStreamTest : public ::testing::Test {
 protected:
  ScopedBitmapSettings settings_;
};

// Reads a value of type T at a byte offset in host byte order. memcpy is used because fields such
// as the palette count at p + 10 sit at unaligned offsets.
template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Writes a value at a byte offset in host byte order, the counterpart of At, so tests can spoil
// single header fields.
template <typename T>
void Put(std::vector<uint8_t>& bytes, size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// Saves the bitmap to a memory stream and returns the bytes. Every caller also checks that the
// returned count equals both the stream's size and RawSize(), so RawSize must predict the record
// exactly.
std::vector<uint8_t> Saved(TVXBitmap& bitmap) {
  TVXMemoryStream stream;
  const int64_t written = bitmap.SaveRawToStream(stream);
  EXPECT_EQ(written, stream.Size());
  EXPECT_EQ(written, bitmap.RawSize());
  return stream.Data();
}

TEST_F(RawStreamTest, LayoutOfASmallPaletteImage) {
  TVXBitmap b(3, 2, vx8p);
  WritePattern(b);
  b.SetPaletteEntry(1, TRGB{7, 8, 9});
  b.SetPaletteUsed(12);
  b.SetFull(true);
  b.SetDisplayRangeMin(1.5);
  b.SetDisplayRangeMax(2.5);
  b.SetChannelOffset(2, -4);
  b.SetBlackAndWhite(1);
  b.SetContrast(33);
  const std::vector<uint8_t> raw = Saved(b);
  // Expected size of 848 bytes: a 20-byte header (12-byte tag, version, palette length), 256
  // three-byte palette entries, 51 bytes of fields, 2 rows padded from 3 to 4 bytes, and one alpha
  // flag byte.
  ASSERT_EQ(raw.size(), size_t(20 + 3 * 256 + 51 + 2 * 4 + 1));
  EXPECT_EQ(std::string(raw.begin(), raw.begin() + 12), "TVXBITMAPRAW");
  EXPECT_EQ(At<int32_t>(raw, 12), 13610);
  EXPECT_EQ(At<int32_t>(raw, 16), 256);
  EXPECT_EQ(raw[20 + 3], 7);   // entry 1: blue, green, red
  EXPECT_EQ(raw[20 + 5], 9);
  // Fields after the palette: width, height, format byte, full byte, palette used, two doubles for
  // the display range, three int32 channel offsets at p + 30, the black-and-white byte at p + 42,
  // contrast at p + 43 and row alignment at p + 47.
  const size_t p = 20 + 3 * 256;
  EXPECT_EQ(At<int32_t>(raw, p), 3);
  EXPECT_EQ(At<int32_t>(raw, p + 4), 2);
  EXPECT_EQ(raw[p + 8], vx8p);
  EXPECT_EQ(raw[p + 9], 1);
  EXPECT_EQ(At<int32_t>(raw, p + 10), 12);
  EXPECT_EQ(At<double>(raw, p + 14), 1.5);
  EXPECT_EQ(At<double>(raw, p + 22), 2.5);
  EXPECT_EQ(At<int32_t>(raw, p + 30 + 8), -4);
  EXPECT_EQ(raw[p + 42], 1);
  EXPECT_EQ(At<int32_t>(raw, p + 43), 33);
  // Row alignment is stored as 32, which gives the 4-byte rows of a 3-pixel 8-bit image.
  EXPECT_EQ(At<int32_t>(raw, p + 47), 32);
  EXPECT_EQ(raw[p + 51], PatternByte(0, 0));           // logical row 0 first
  // p + 51 + 4 starts row 1, so byte 3 there is the padding byte after that row's third pixel.
  EXPECT_EQ(raw[p + 51 + 4 + 3], PatternByte(1, 3));   // bytes after the last pixel included
  EXPECT_EQ(raw.back(), 0);                            // no alpha channel
}

TEST_F(RawStreamTest, RoundTripOfEveryFormatWithAndWithoutAlpha) {
  // The first threshold keeps images in memory. With 0, images go to the file location, as the row
  // alignment test below shows, so both storage paths are round-tripped.
  for (int64_t threshold : {int64_t(1) << 30, int64_t(0)}) {
    VXGlobalSettings()->SetMemoryThreshold(threshold);
    for (int f = vx1g; f < vxPixelFormatCount; ++f) {
      for (bool withAlpha : {false, true}) {
        TVXBitmap b(9, 5, TVXPixelFormat(f));
        WritePattern(b);
        if (f == vx8p) b.SetPaletteEntry(200, TRGB{1, 2, 3});
        if (withAlpha) {
          b.SetAlpha(4, 2, 33);
          b.SetAlpha(8, 4, 0);
        }
        TVXMemoryStream stream;
        b.SaveRawToStream(stream, true);
        stream.SetPosition(0);
        // The target starts with another size and format and is marked modified, so the load must
        // replace everything and clear the modified flag.
        TVXBitmap loaded(2, 2, vx24RGB);
        loaded.SetModified(true);
        ASSERT_TRUE(loaded.LoadRawFromStream(stream)) << f;
        EXPECT_EQ(stream.Position(), stream.Size());
        EXPECT_EQ(loaded.Width(), 9);
        EXPECT_EQ(loaded.Height(), 5);
        EXPECT_EQ(loaded.PixelFormat(), TVXPixelFormat(f));
        EXPECT_TRUE(HasPattern(loaded)) << "format " << f;
        EXPECT_EQ(loaded.Palette(), b.Palette());
        EXPECT_FALSE(loaded.Modified());
        EXPECT_EQ(loaded.HasAlphaChannel(), withAlpha) << f;
        if (withAlpha) {
          EXPECT_EQ(loaded.Alpha(4, 2), 33);
          EXPECT_EQ(loaded.Alpha(8, 4), 0);
          // Pixels never given an alpha value read back as 255, and the loaded alpha channel is
          // not marked full.
          EXPECT_EQ(loaded.Alpha(0, 0), 255);
          EXPECT_FALSE(loaded.AlphaChannelOrNull()->Full());
        }
      }
    }
  }
}

// An alpha channel of another size or alignment than the image is written
// at the image's size, so its own record reads back: the overlap as it was,
// the rest opaque.
TEST_F(RawStreamTest, AlphaChannelOfAnotherSizeReadsBack) {
  const struct {
    const char* name;
    int alphaWidth;
    int alphaHeight;
    int alphaAlign;
  } cases[] = {
      {"same size", 9, 5, 32},
      {"wider and taller", 40, 12, 32},
      {"narrower and shorter", 3, 2, 32},
      {"wider, shorter", 13, 1, 32},
      {"other alignment", 9, 5, 64},
  };
  for (const auto& c : cases) {
    TVXBitmap b(9, 5, vx24RGB);
    WritePattern(b);
    TVXBitmap* alpha = b.AlphaChannel();
    ASSERT_NE(alpha, nullptr);
    alpha->SetRowAlign(c.alphaAlign);
    ASSERT_TRUE(alpha->Allocate(c.alphaWidth, c.alphaHeight, vx8g)) << c.name;
    // Values stay in 0..249, so an overlapping pixel can never be mistaken for the opaque 255
    // outside the overlap; for example (1, 2) gives 7 + 62 = 69.
    const auto alphaAt = [](int x, int y) { return uint8_t((x * 7 + y * 31) % 250); };
    for (int y = 0; y < c.alphaHeight; ++y)
      for (int x = 0; x < c.alphaWidth; ++x) alpha->Scanline(y)[x] = alphaAt(x, y);
    TVXMemoryStream stream;
    const int64_t written = b.SaveRawToStream(stream, true);
    EXPECT_EQ(written, b.RawSize()) << c.name;
    stream.SetPosition(0);
    TVXBitmap loaded;
    ASSERT_TRUE(loaded.LoadRawFromStream(stream)) << c.name;
    EXPECT_EQ(stream.Position(), stream.Size()) << c.name;
    EXPECT_TRUE(HasPattern(loaded)) << c.name;
    ASSERT_TRUE(loaded.HasAlphaChannel()) << c.name;
    EXPECT_EQ(loaded.AlphaChannelOrNull()->Width(), 9) << c.name;
    EXPECT_EQ(loaded.AlphaChannelOrNull()->Height(), 5) << c.name;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 9; ++x) {
        const bool inside = x < c.alphaWidth && y < c.alphaHeight;
        EXPECT_EQ(loaded.Alpha(x, y), inside ? alphaAt(x, y) : 255)
            << c.name << " at " << x << "," << y;
      }
  }
}

TEST_F(RawStreamTest, EmptyBitmapRoundTrip) {
  TVXBitmap empty;
  TVXMemoryStream stream;
  // An empty bitmap still writes a record, and loading it empties a 3x3 target.
  empty.SaveRawToStream(stream);
  stream.SetPosition(0);
  TVXBitmap loaded(3, 3, vx8g);
  EXPECT_TRUE(loaded.LoadRawFromStream(stream));
  EXPECT_TRUE(loaded.IsEmpty());
}

TEST_F(RawStreamTest, OlderRecordsCarrySixteenBytesOfChannelOffsets) {
  TVXBitmap b(2, 2, vx8g);
  WritePattern(b);
  b.SetChannelOffset(0, 5);
  b.SetChannelOffset(1, 6);
  b.SetChannelOffset(2, 7);
  b.SetContrast(-3);
  std::vector<uint8_t> raw = Saved(b);
  // Channel offsets start 30 bytes into the fields. The image is vx8g, and fields start at 20
  // here, as in the hostile-record test, where no palette is written.
  const size_t offsets = 20 + 30;
  // Version 13609 records hold four offset slots. Inserting four filler bytes after the three real
  // offsets must be skipped by the loader, leaving the offsets and the following contrast intact.
  Put<int32_t>(raw, 12, 13609);
  raw.insert(raw.begin() + offsets + 12, {0xEE, 0xEE, 0xEE, 0xEE});
  TVXBitmap loaded;
  ASSERT_TRUE(loaded.LoadRawFromBuffer(raw.data(), int64_t(raw.size())));
  EXPECT_EQ(loaded.ChannelOffset(0), 5);
  EXPECT_EQ(loaded.ChannelOffset(2), 7);
  EXPECT_EQ(loaded.Contrast(), -3);
  EXPECT_TRUE(HasPattern(loaded));
}

TEST_F(RawStreamTest, RowsStoredWithAnotherAlignmentAreReadAtTheirLength) {
  TVXBitmap b(3, 4, vx8g);
  // An 8-bit alignment stores rows of exactly 3 bytes.
  b.SetRowAlign(8);   // rows of 3 bytes
  WritePattern(b);
  TVXMemoryStream stream;
  b.SaveRawToStream(stream);
  VXGlobalSettings()->SetMemoryThreshold(0);   // a file image keeps 32-bit rows
  TVXBitmap loaded;
  stream.SetPosition(0);
  ASSERT_TRUE(loaded.LoadRawFromStream(stream));
  EXPECT_EQ(loaded.Location(), vxFile);
  // The file image uses 4-byte rows, so each 3-byte stored row is read at its own length and the
  // padding byte stays zero.
  EXPECT_EQ(loaded.RowLen(), 4);
  EXPECT_TRUE(HasPattern(loaded, 3));
  EXPECT_EQ(loaded.Scanline(3)[3], 0);
}

TEST_F(RawStreamTest, SaveToMemoryBlock) {
  TVXBitmap b(4, 2, vx24RGB);
  WritePattern(b);
  std::vector<uint8_t> block(size_t(b.RawSize()));
  EXPECT_EQ(b.SaveRawToBuffer(block.data(), int64_t(block.size())), int64_t(block.size()));
  EXPECT_EQ(block, Saved(b));
  // A buffer one byte too small is refused with -1.
  EXPECT_EQ(b.SaveRawToBuffer(block.data(), int64_t(block.size()) - 1), -1);
}

TEST_F(RawStreamTest, HostileRecordsAreRefusedAndLeaveAUsableBitmap) {
  TVXBitmap source(5, 3, vx24RGB);
  WritePattern(source);
  source.SetAlpha(1, 1, 10);
  const std::vector<uint8_t> good = Saved(source);
  // A 5-pixel vx24RGB row is 15 bytes padded to 16, so the 3 rows fill p + 51 .. p + 98 and the
  // alpha flag byte sits at p + 51 + 48.
  const size_t p = 20;   // no palette: width at 20
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
    // When true, the load gets past the image data before failing, and the target is left empty
    // with no alpha channel rather than unchanged.
    bool changesBitmap;
  } cases[] = {
      {"other tag", [](auto& r) { r[0] = 'X'; }, false},
      {"negative version", [](auto& r) { Put<int32_t>(r, 12, -1); }, false},
      {"palette length too large", [](auto& r) { Put<int32_t>(r, 16, 100000); }, false},
      {"negative palette length", [](auto& r) { Put<int32_t>(r, 16, -3); }, false},
      {"unknown pixel format", [p](auto& r) { r[p + 8] = 11; }, false},
      {"null format with a size", [p](auto& r) { r[p + 8] = 0; }, false},
      {"negative width", [p](auto& r) { Put<int32_t>(r, p, -5); }, false},
      {"huge height", [p](auto& r) { Put<int32_t>(r, p + 4, INT32_MAX); }, false},
      {"huge width", [p](auto& r) { Put<int32_t>(r, p, INT32_MAX); }, false},
      {"zero row alignment", [p](auto& r) { Put<int32_t>(r, p + 47, 0); }, false},
      {"odd row alignment", [p](auto& r) { Put<int32_t>(r, p + 47, 12); }, false},
      {"truncated header", [](auto& r) { r.resize(40); }, false},
      {"truncated rows", [p](auto& r) { r.resize(p + 51 + 20); }, false},
      {"alpha flag out of range", [p](auto& r) { r[p + 51 + 3 * 16] = 7; }, true},
      {"truncated alpha", [](auto& r) { r.resize(r.size() - 5); }, true},
      {"missing alpha full byte", [](auto& r) { r.resize(r.size() - 1); }, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> raw = good;
    c.spoil(raw);
    TVXBitmap target(2, 2, vx8g);
    target.Fill(9);
    TVXMemoryStream stream(raw);
    EXPECT_FALSE(target.LoadRawFromStream(stream)) << c.name;
    // Every refused load leaves the stream where it started.
    EXPECT_EQ(stream.Position(), 0) << c.name;
    if (c.changesBitmap) {
      EXPECT_TRUE(target.IsEmpty()) << c.name;
      EXPECT_EQ(target.AlphaChannelOrNull(), nullptr) << c.name;
    } else {
      EXPECT_EQ(target.Width(), 2) << c.name;
      EXPECT_EQ(target.Pixels8(1, 1), 9) << c.name;
    }
    // After any refusal the target can still be reallocated.
    EXPECT_TRUE(target.Allocate(3, 3, vx24RGB)) << c.name;
  }
}

TEST_F(RawStreamTest, GarbageNeverCrashes) {
  TVXBitmap source(6, 4, vx8p);
  WritePattern(source);
  source.SetAlpha(0, 0, 1);
  const std::vector<uint8_t> good = Saved(source);
  uint32_t seed = 12345;
  // Each round overwrites four bytes past the 12-byte tag using a linear congruential generator.
  // It then truncates the record to a length from 12 up to its full size: (seed >> 8) % (size -
  // 11) yields 0..size - 12.
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> raw = good;
    for (int k = 0; k < 4; ++k) {
      seed = seed * 1103515245 + 12345;
      const size_t at = 12 + (seed >> 8) % (raw.size() - 12);
      raw[at] = uint8_t(seed >> 24);
    }
    seed = seed * 1103515245 + 12345;
    raw.resize(12 + (seed >> 8) % (raw.size() - 11));
    TVXBitmap target;
    TVXMemoryStream stream(raw);
    // Loads may succeed when a changed byte is harmless, but a refused load must leave the fresh
    // target empty.
    if (!target.LoadRawFromStream(stream)) {
      EXPECT_TRUE(target.IsEmpty());
    }
  }
}

}   // namespace
