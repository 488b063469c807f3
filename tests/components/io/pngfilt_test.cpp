// Tests of the PNG reader: every colour type and bit depth with and without
// the native pixel format, transparency, interlacing, background, resolution,
// text and metadata chunks, parameters-only reads, truncated and hostile
// data, progress and engine choice. Fixtures are encoded at test time with
// libpng; chunks libpng would not write are spliced in by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <png.h>
#include <sys/resource.h>
#include <zlib.h>
#include <exiv2/exiv2.hpp>

#include "ioparams.h"
#include "jpegfilt_internal.h"
#include "pngfilt.h"
#include "progress.h"
#include "readers.h"
#include "test_images.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

namespace {

using test_images::Bytes;
using test_images::PngText;

// Checks the PNG reader by encoding fixtures whose every sample comes from the deterministic
// SampleAt function, reading them back through PngReadImage on an in-memory stream, and
// recomputing each expected pixel or parameter from that same function. Byte-level helpers build
// chunks by hand (big-endian length, type, data, CRC-32 over type and data), so tests can splice
// in chunks libpng will not write or damage files at known offsets. Read wraps each call in a
// progress record and reports the abort flag afterwards, which the tests treat as the sign that a
// load failed. Tests that change global settings (colour management, decoded-size limit, engine)
// restore them afterwards or run in a child process.
struct PngFixture : test_images::PngOptions {
  bool noisy = false;   // samples that do not compress
};

// The sample the fixture stores at (x, y) in channel c, within the depth.
uint32_t SampleAt(const PngFixture& fixture, int x, int y, int c) {
  // Palette indices cycle through the palette as (x + 2y) mod its size, so with 12 entries pixel
  // (3, 2) gets index 7; every index produced is a valid entry.
  if (fixture.colorType == PNG_COLOR_TYPE_PALETTE)
    return static_cast<uint32_t>((x + 2 * y) % static_cast<int>(fixture.palette.size()));
  // Samples are reduced modulo 2^depth so they always fit the stored bit depth, e.g. 0..15 at
  // depth 4 and 0..65535 at depth 16.
  const uint32_t range = 1u << fixture.depth;
  // Multiply-and-xorshift mixing makes neighbouring samples unrelated, so deflate cannot shrink
  // them, yet the value stays a pure function of (x, y, c) and expectations can recompute it.
  if (fixture.noisy) {
    uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u ^
                 static_cast<uint32_t>(c) * 97u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return h % range;
  }
  // The extra x * 4099 term at depth 16 makes the high byte, the one ExpectedPixel keeps for 8-bit
  // output, change across a row: at x = 1, y = 0, c = 0 the sample is 37 + 4099 = 4136, whose high
  // byte is 16.
  return static_cast<uint32_t>(x * 37 + y * 101 + c * 59 + (fixture.depth == 16 ? x * 4099 : 0)) %
         range;
}

// The encoder gets the same sample function the expectations use, so encoded data and expected
// pixels cannot drift apart. The lambda holds fixture by reference, which is valid because
// EncodePng finishes within this call.
Bytes EncodePNG(const PngFixture& fixture) {
  test_images::PngOptions options = fixture;
  options.sample = [&fixture](int x, int y, int c) { return SampleAt(fixture, x, y, c); };
  return test_images::EncodePng(options);
}

// Builds one complete chunk: 4-byte big-endian length, 4-byte type, the data and a 4-byte CRC, so
// an empty IEND comes out as 12 bytes. Type must point to at least four characters.
Bytes Chunk(const char* type, const Bytes& data) {
  Bytes chunk(8 + data.size() + 4);
  const uint32_t length = static_cast<uint32_t>(data.size());
  chunk[0] = uint8_t(length >> 24);
  chunk[1] = uint8_t(length >> 16);
  chunk[2] = uint8_t(length >> 8);
  chunk[3] = uint8_t(length);
  std::memcpy(&chunk[4], type, 4);
  std::copy(data.begin(), data.end(), chunk.begin() + 8);
  // The CRC covers type and data but not the length field; crc32(0, nullptr, 0) yields zlib's
  // initial CRC value.
  const uLong crc = crc32(crc32(0, nullptr, 0), &chunk[4], static_cast<uInt>(4 + data.size()));
  const size_t at = 8 + data.size();
  chunk[at] = uint8_t(crc >> 24);
  chunk[at + 1] = uint8_t(crc >> 16);
  chunk[at + 2] = uint8_t(crc >> 8);
  chunk[at + 3] = uint8_t(crc);
  return chunk;
}

// Inserts a chunk right after IHDR (signature 8 bytes, IHDR 25 bytes).
Bytes WithChunk(Bytes file, const Bytes& chunk) {
  // Offset 33 assumes the file begins with the signature followed by IHDR, as every encoded
  // fixture does. The spliced chunk therefore comes before PLTE and IDAT, where the reader meets
  // it during header parsing.
  file.insert(file.begin() + 33, chunk.begin(), chunk.end());
  return file;
}

// Produces a zlib-format stream (header, deflate data, Adler-32 trailer) at the default level. The
// buffer is sized by compressBound and then shrunk to the length compress reports.
Bytes Deflate(const Bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  compress(out.data(), &size, data.data(), static_cast<uLong>(data.size()));
  out.resize(size);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Copies every byte of the string with no terminator, so strings built with an explicit length
// keep their embedded NULs.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The standard 8-byte PNG file signature that starts every hand-built file.
const Bytes signature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The 13 IHDR data bytes are big-endian width and height, then depth and colour type, then
// compression, filter and interlace, all zero. Hand-built images are therefore never interlaced.
Bytes IHDR(uint32_t width, uint32_t height, int depth, int colorType) {
  return Chunk("IHDR",
               {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
                uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height),
                uint8_t(depth), uint8_t(colorType), 0, 0, 0});
}

// aborted is the abort flag after the call, counter the reader's final progress counter, and
// percents every value passed to the callback, in order.
struct ReadResult {
  bool aborted = false;
  int counter = 0;
  std::vector<int> percents;
};

// The bytes are copied into a memory stream, so callers can reuse their buffer. If cancelAt
// returns true for a reported percent, the callback raises the same flag the reader polls, so
// aborted is true after either a cancel or a failed load.
ReadResult Read(const Bytes& bytes, TVXBitmap& bitmap, TIOParams& params, bool paramsOnly = false,
                std::function<bool(int)> cancelAt = nullptr) {
  TVXMemoryStream stream{Bytes(bytes)};
  std::atomic<bool> aborting{false};
  ReadResult result;
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.Callback = [&](void*, int percent) {
    result.percents.push_back(percent);
    if (cancelAt && cancelAt(percent)) aborting.store(true);
  };
  PngReadImage(stream, bitmap, params, paramsOnly, progress);
  result.aborted = aborting.load();
  result.counter = progress.Counter;
  return result;
}

// Entry i has red i*7+3, green 255-i*5 and blue i*11 mod 256, e.g. i = 2 gives {17, 245, 22}.
// Because the channels differ, a red/blue swap in the reader shows up as a mismatch.
std::vector<png_color> GrayPalette(int count) {
  std::vector<png_color> palette;
  for (int i = 0; i < count; ++i)
    palette.push_back(png_color{uint8_t(i * 7 + 3), uint8_t(255 - i * 5), uint8_t(i * 11 % 256)});
  return palette;
}

// What a pixel should read as: blue, green, red and alpha.
struct Expected {
  // Fields follow the byte order of a 24-bit pixel in the bitmap, blue first, which is how
  // ExpectPixels compares p[0..2].
  uint8_t b, g, r, a;
};

// Maps a fixture pixel to 8-bit BGRA the way the reader is expected to when it converts to 24
// bits.
Expected ExpectedPixel(const PngFixture& fixture, int x, int y) {
  auto to8 = [&fixture](uint32_t v) -> uint8_t {
    // Sixteen-bit samples keep only their high byte, so 4136 becomes 16.
    if (fixture.depth == 16) return static_cast<uint8_t>(v >> 8);
    if (fixture.depth == 8) return static_cast<uint8_t>(v);
    // Lower depths are stretched to the full 0..255 range: depth 4, value 5 gives 5 * 255 / 15 =
    // 85, and depth 2, value 3 gives 255.
    return static_cast<uint8_t>(v * 255 / ((1u << fixture.depth) - 1));
  };
  switch (fixture.colorType) {
    case PNG_COLOR_TYPE_PALETTE: {
      const uint32_t index = SampleAt(fixture, x, y, 0);
      const png_color& c = fixture.palette[index];
      // Palette entries past the end of the tRNS table stay opaque.
      const uint8_t a = index < fixture.paletteAlpha.size() ? fixture.paletteAlpha[index] : 255;
      return {c.blue, c.green, c.red, a};
    }
    case PNG_COLOR_TYPE_GRAY: {
      const uint32_t v = SampleAt(fixture, x, y, 0);
      // The transparent grey is compared with the stored sample before scaling, so only exact
      // matches at the file's own depth become clear.
      const uint8_t a = fixture.transparent && fixture.transparent->gray == v ? 0 : 255;
      return {to8(v), to8(v), to8(v), a};
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
      const uint8_t v = to8(SampleAt(fixture, x, y, 0));
      return {v, v, v, to8(SampleAt(fixture, x, y, 1))};
    }
    case PNG_COLOR_TYPE_RGB: {
      const uint32_t r = SampleAt(fixture, x, y, 0), g = SampleAt(fixture, x, y, 1),
                     b = SampleAt(fixture, x, y, 2);
      // For RGB, a pixel becomes clear only when all three samples equal the tRNS colour.
      const bool clear = fixture.transparent && fixture.transparent->red == r &&
                         fixture.transparent->green == g && fixture.transparent->blue == b;
      return {to8(b), to8(g), to8(r), uint8_t(clear ? 0 : 255)};
    }
    // Reached for RGBA: channels 0 to 3 hold red, green, blue and alpha.
    default:
      return {to8(SampleAt(fixture, x, y, 2)), to8(SampleAt(fixture, x, y, 1)),
              to8(SampleAt(fixture, x, y, 0)), to8(SampleAt(fixture, x, y, 3))};
  }
}

// Every pixel of a 24-bit result, and of its alpha channel when one is expected.
void ExpectPixels(TVXBitmap& bitmap, const PngFixture& fixture, bool alpha,
                  const std::string& name) {
  // Both asserts stop the helper early, because a wrong format or a missing alpha channel would
  // make the pixel loop read the wrong layout.
  ASSERT_EQ(bitmap.PixelFormat(), vx24RGB) << name;
  ASSERT_EQ(bitmap.AlphaChannelOrNull() != nullptr, alpha) << name;
  // Mismatches are counted instead of asserted so that a bad image produces one failure line, not
  // one per pixel.
  int mismatches = 0;
  for (int y = 0; y < fixture.height; ++y)
    for (int x = 0; x < fixture.width; ++x) {
      const Expected e = ExpectedPixel(fixture, x, y);
      // PixelPtr takes the row first, unlike Pixels8 and Pixels24, which take x first.
      const uint8_t* p = bitmap.PixelPtr(y, x);
      if (p[0] != e.b || p[1] != e.g || p[2] != e.r) ++mismatches;
      if (alpha && bitmap.AlphaChannelOrNull()->Pixels8(x, y) != e.a) ++mismatches;
    }
  EXPECT_EQ(mismatches, 0) << name;
}

// ---------------------------------------------------------------------------
// Colour types and depths

struct FormatCase {
  const char* name;
  int colorType;
  int depth;
  // native is passed to SetNativePixelFormat. format and alpha are the expected bitmap layout, and
  // samples and bitsPerSample the values the parameters should report.
  bool native;
  TVXPixelFormat format;
  bool alpha;
  int samples;
  int bitsPerSample;
};

class PngFormats : public ::testing::TestWithParam<FormatCase> {};

// Each format case runs twice, plain and Adam7-interlaced, and the name records which.
TEST_P(PngFormats, DecodeEveryPixel) {
  const FormatCase& c = GetParam();
  for (const bool interlace : {false, true}) {
    PngFixture fixture;
    fixture.colorType = c.colorType;
    fixture.depth = c.depth;
    fixture.interlace = interlace;
    if (c.colorType == PNG_COLOR_TYPE_PALETTE)
      fixture.palette = GrayPalette(std::min(1 << c.depth, 12));
    const std::string name = std::string(c.name) + (interlace ? " interlaced" : "");
    TVXBitmap bitmap;
    TIOParams params;
    params.SetNativePixelFormat(c.native);
    const ReadResult result = Read(EncodePNG(fixture), bitmap, params);
    ASSERT_FALSE(result.aborted) << name;
    EXPECT_EQ(bitmap.Width(), fixture.width) << name;
    EXPECT_EQ(bitmap.Height(), fixture.height) << name;
    EXPECT_EQ(bitmap.PixelFormat(), c.format) << name;
    EXPECT_EQ(params.SamplesPerPixel(), c.samples) << name;
    EXPECT_EQ(params.BitsPerSample(), c.bitsPerSample) << name;
    EXPECT_EQ(params.PNG_Interlaced, interlace) << name;
    // The counter advances once per row per pass, so an interlaced image, with seven passes,
    // counts 7 * height, e.g. 49 for height 7.
    EXPECT_EQ(result.counter, fixture.height * (interlace ? 7 : 1)) << name;
    switch (c.format) {
      case vx24RGB: ExpectPixels(bitmap, fixture, c.alpha, name); break;
      // One-bit grey comes out as a 1-bit bitmap with or without the native flag; a set bit means
      // a stored sample of 1.
      case vx1g:
        for (int y = 0; y < fixture.height; ++y)
          for (int x = 0; x < fixture.width; ++x)
            ASSERT_EQ(bitmap.Pixels1(x, y), SampleAt(fixture, x, y, 0) == 1)
                << name << " " << x << "," << y;
        break;
      case vx8g:
      // Native 8-bit grey and native palette both store the raw sample or index unchanged.
      case vx8p:
        for (int y = 0; y < fixture.height; ++y)
          for (int x = 0; x < fixture.width; ++x)
            ASSERT_EQ(bitmap.Pixels8(x, y), SampleAt(fixture, x, y, 0))
                << name << " " << x << "," << y;
        break;
      // Native 16-bit grey keeps the full sample in two bytes, with no reduction to eight bits.
      case vx16g:
        for (int y = 0; y < fixture.height; ++y)
          for (int x = 0; x < fixture.width; ++x) {
            uint16_t word = 0;
            std::memcpy(&word, bitmap.PixelPtr(y, x), 2);   // little-endian samples
            ASSERT_EQ(word, SampleAt(fixture, x, y, 0)) << name << " " << x << "," << y;
          }
        break;
      default: FAIL() << name;
    }
    // A native palette bitmap carries the file's palette, compared entry by entry in blue, green,
    // red order.
    if (c.format == vx8p) {
      for (size_t i = 0; i < fixture.palette.size(); ++i) {
        TRGB entry;
        bitmap.GetPaletteEntry(static_cast<int>(i), entry);
        EXPECT_EQ(entry,
                  (TRGB{fixture.palette[i].blue, fixture.palette[i].green, fixture.palette[i].red}))
            << name;
      }
    }
    // Every palette case, native or not, reports the palette size as its colour map count.
    if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
      EXPECT_EQ(params.ColorMapCount(), static_cast<int>(fixture.palette.size()));
    }
  }
}

// The numbers are the PNG colour types: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA. The
// native flag changes the result only for gray8, gray16 and palette8; the other native cases still
// come out 24-bit. Palette cases report 8 bits per sample whatever their depth. Case names become
// test names, so they must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, PngFormats,
    ::testing::Values(FormatCase{"gray1", 0, 1, false, vx1g, false, 1, 1},
                      FormatCase{"gray1_native", 0, 1, true, vx1g, false, 1, 1},
                      FormatCase{"gray2", 0, 2, false, vx24RGB, false, 1, 2},
                      FormatCase{"gray4", 0, 4, true, vx24RGB, false, 1, 4},
                      FormatCase{"gray8", 0, 8, false, vx24RGB, false, 1, 8},
                      FormatCase{"gray8_native", 0, 8, true, vx8g, false, 1, 8},
                      FormatCase{"gray16", 0, 16, false, vx24RGB, false, 1, 16},
                      FormatCase{"gray16_native", 0, 16, true, vx16g, false, 1, 16},
                      FormatCase{"rgb8", 2, 8, false, vx24RGB, false, 3, 8},
                      FormatCase{"rgb16", 2, 16, true, vx24RGB, false, 3, 16},
                      FormatCase{"palette1", 3, 1, false, vx24RGB, false, 1, 8},
                      FormatCase{"palette2", 3, 2, false, vx24RGB, false, 1, 8},
                      FormatCase{"palette4", 3, 4, true, vx24RGB, false, 1, 8},
                      FormatCase{"palette8", 3, 8, false, vx24RGB, false, 1, 8},
                      FormatCase{"palette8_native", 3, 8, true, vx8p, false, 1, 8},
                      FormatCase{"grayalpha8", 4, 8, false, vx24RGB, true, 2, 8},
                      FormatCase{"grayalpha16", 4, 16, true, vx24RGB, true, 2, 16},
                      FormatCase{"rgba8", 6, 8, false, vx24RGB, true, 4, 8},
                      FormatCase{"rgba16", 6, 16, false, vx24RGB, true, 4, 16}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(PngReader, RgbRowsOfEveryWidthComeOutInBlueGreenRedOrder) {
  // Widths around the five-pixel groups in which rows may be reordered, with
  // samples that differ in every channel; interlaced and with a transparent
  // colour for the rows that libpng reorders itself.
  for (const int width : {1, 4, 5, 6, 10, 11, 16, 17, 99}) {
    for (const bool interlace : {false, true}) {
      for (const bool transparent : {false, true}) {
        PngFixture fixture;
        fixture.colorType = PNG_COLOR_TYPE_RGB;
        fixture.width = width;
        fixture.height = 3;
        fixture.noisy = true;
        fixture.interlace = interlace;
        // The transparent colour is taken from pixel (0, 0), so at least that pixel reads as
        // clear. ExpectPixels applies the same rule to every other pixel.
        if (transparent)
          fixture.transparent = png_color_16{0, uint16_t(SampleAt(fixture, 0, 0, 0)),
                                             uint16_t(SampleAt(fixture, 0, 0, 1)),
                                             uint16_t(SampleAt(fixture, 0, 0, 2)), 0};
        const std::string name = std::to_string(width) + (interlace ? " interlaced" : "") +
                                 (transparent ? " transparent" : "");
        TVXBitmap bitmap;
        TIOParams params;
        ASSERT_FALSE(Read(EncodePNG(fixture), bitmap, params).aborted) << name;
        ExpectPixels(bitmap, fixture, transparent, name);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Transparency

TEST(PngReader, TransparencyChunkBecomesAnAlphaChannel) {
  // Grey and RGB cases use a tRNS colour; palette cases use a per-entry alpha table.
  struct Case {
    const char* name;
    int colorType;
    int depth;
  };
  for (const Case c :
       {Case{"gray8", 0, 8}, Case{"gray4", 0, 4}, Case{"gray16", 0, 16}, Case{"rgb8", 2, 8},
        Case{"palette8", 3, 8}, Case{"palette4", 3, 4}, Case{"palette2", 3, 2}}) {
    PngFixture fixture;
    fixture.colorType = c.colorType;
    fixture.depth = c.depth;
    if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
      fixture.palette = GrayPalette(std::min(1 << c.depth, 12));
      fixture.paletteAlpha = {0, 128};   // entries past these stay opaque
    } else {
      // Both the grey and the RGB fields are filled from pixel (3, 2), so either colour type makes
      // that pixel clear. For gray4 its sample is (111 + 202) mod 16 = 9.
      png_color_16 t{};
      t.gray = static_cast<png_uint_16>(SampleAt(fixture, 3, 2, 0));
      t.red = static_cast<png_uint_16>(SampleAt(fixture, 3, 2, 0));
      t.green = static_cast<png_uint_16>(SampleAt(fixture, 3, 2, 1));
      t.blue = static_cast<png_uint_16>(SampleAt(fixture, 3, 2, 2));
      fixture.transparent = t;
    }
    TVXBitmap bitmap;
    TIOParams params;
    ASSERT_FALSE(Read(EncodePNG(fixture), bitmap, params).aborted) << c.name;
    ExpectPixels(bitmap, fixture, true, c.name);
    if (c.colorType != PNG_COLOR_TYPE_PALETTE) {
      // Palette cases are left out because pixel (3, 2) gets index (3 + 4) mod palette size, e.g.
      // 3 with four entries, which lies past the two-entry alpha table and stays opaque.
      EXPECT_EQ(bitmap.AlphaChannelOrNull()->Pixels8(3, 2), 0) << c.name;
    }
  }
}

// With no tRNS chunk and no alpha samples, the reader must not add an alpha channel.
TEST(PngReader, RgbWithoutTransparencyHasNoAlphaChannel) {
  PngFixture fixture;
  TVXBitmap bitmap;
  TIOParams params;
  ASSERT_FALSE(Read(EncodePNG(fixture), bitmap, params).aborted);
  EXPECT_FALSE(bitmap.HasAlphaChannel());
}

// With the native flag the bitmap stays 8-bit palette, and the alpha channel is built by looking
// up each pixel's index in the tRNS table.
TEST(PngReader, NativePaletteGetsAlphaByLookup) {
  PngFixture fixture;
  fixture.colorType = PNG_COLOR_TYPE_PALETTE;
  fixture.palette = GrayPalette(12);
  fixture.paletteAlpha = {10, 20, 30};
  TVXBitmap bitmap;
  TIOParams params;
  params.SetNativePixelFormat(true);
  ASSERT_FALSE(Read(EncodePNG(fixture), bitmap, params).aborted);
  ASSERT_EQ(bitmap.PixelFormat(), vx8p);
  TVXBitmap* alpha = bitmap.AlphaChannelOrNull();
  ASSERT_NE(alpha, nullptr);
  EXPECT_FALSE(alpha->Full());
  for (int y = 0; y < fixture.height; ++y)
    for (int x = 0; x < fixture.width; ++x) {
      const uint32_t index = SampleAt(fixture, x, y, 0);
      EXPECT_EQ(alpha->Pixels8(x, y), index < 3 ? fixture.paletteAlpha[index] : 255);
    }
}

TEST(PngReader, OneBitPaletteUsesItsTwoEntries) {
  PngFixture fixture;
  fixture.colorType = PNG_COLOR_TYPE_PALETTE;
  fixture.depth = 1;
  fixture.palette = {png_color{0, 0, 0}, png_color{255, 0, 0}};
  TVXBitmap bitmap;
  TIOParams params;
  ASSERT_FALSE(Read(EncodePNG(fixture), bitmap, params).aborted);
  for (int y = 0; y < fixture.height; ++y)
    for (int x = 0; x < fixture.width; ++x) {
      // Index 1 is pure red, which as TRGB (blue, green, red) is {0, 0, 255}.
      const TRGB expected = SampleAt(fixture, x, y, 0) == 1 ? TRGB{0, 0, 255} : TRGB{0, 0, 0};
      EXPECT_EQ(bitmap.Pixels24(x, y), expected);
    }
  // A palette of one entry: set bits have no colour of their own and read as black.
  Bytes file = EncodePNG(fixture);
  // A one-entry PLTE replaces the encoder's two-entry one, so index 1 points past the palette.
  const Bytes plte = Chunk("PLTE", {200, 0, 0});
  // Searches for the four type letters, leaving out the literal's terminator, then steps back four
  // bytes to the chunk's length field.
  auto at = std::search(file.begin(), file.end(), std::begin("PLTE"), std::begin("PLTE") + 4) - 4;
  // Removes the old chunk: 8 bytes of length and type, 6 bytes for two RGB entries and a 4-byte
  // CRC.
  file.erase(at, at + 8 + 6 + 4);
  file.insert(at, plte.begin(), plte.end());
  TVXBitmap single;
  TIOParams singleParams;
  ASSERT_FALSE(Read(file, single, singleParams).aborted);
  for (int x = 0; x < fixture.width; ++x)
    EXPECT_EQ(single.Pixels24(x, 0),
              (SampleAt(fixture, x, 0, 0) == 0 ? TRGB{0, 0, 200} : TRGB{0, 0, 0}))
        << x;
}

// The alpha channel of another bitmap is the read target here, and a four-channel image must make
// the load abort.
TEST(PngReader, FourChannelImageCannotGoIntoAnAlphaChannelBitmap) {
  PngFixture fixture;
  fixture.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  TVXBitmap host(4, 4, vx24RGB);
  TVXBitmap* alphaOfHost = host.AlphaChannel();
  ASSERT_NE(alphaOfHost, nullptr);
  TIOParams params;
  EXPECT_TRUE(Read(EncodePNG(fixture), *alphaOfHost, params).aborted);
}

// ---------------------------------------------------------------------------
// Background, resolution, texts and metadata

TEST(PngReader, BackgroundColourComesFromTheFileInEightBits) {
  struct Case {
    const char* name;
    int colorType;
    int depth;
    png_color_16 chunk;
    TRGB expected;
  };
  // png_color_16 holds index, red, green, blue and grey in that order. Expected values are TRGB
  // (blue, green, red): 16-bit components keep their high byte (0x1234 gives 0x12), and gray4
  // value 5 scales to 85. The palette case takes its colour from entry 2.
  const Case cases[] = {
      {"rgb8", 2, 8, png_color_16{0, 10, 20, 30, 0}, TRGB{30, 20, 10}},
      {"rgb16", 2, 16, png_color_16{0, 0x1234, 0x5678, 0x9ABC, 0}, TRGB{0x9A, 0x56, 0x12}},
      {"gray8", 0, 8, png_color_16{0, 0, 0, 0, 77}, TRGB{77, 77, 77}},
      {"gray4", 0, 4, png_color_16{0, 0, 0, 0, 5}, TRGB{85, 85, 85}},
      {"palette", 3, 8, png_color_16{2, 0, 0, 0, 0}, TRGB{}},
  };
  for (const Case& c : cases) {
    PngFixture fixture;
    fixture.colorType = c.colorType;
    fixture.depth = c.depth;
    if (c.colorType == PNG_COLOR_TYPE_PALETTE) fixture.palette = GrayPalette(12);
    fixture.background = c.chunk;
    TVXBitmap bitmap;
    TIOParams params;
    // A preset value that a bKGD chunk must overwrite and that must survive when the file has
    // none, as the last read checks.
    params.PNG_Background = TRGB{1, 2, 3};
    ASSERT_FALSE(Read(EncodePNG(fixture), bitmap, params).aborted) << c.name;
    const TRGB expected =
        c.colorType == PNG_COLOR_TYPE_PALETTE
            ? TRGB{fixture.palette[2].blue, fixture.palette[2].green, fixture.palette[2].red}
            : c.expected;
    EXPECT_EQ(params.PNG_Background, expected) << c.name;
  }
  PngFixture plain;
  TVXBitmap bitmap;
  TIOParams params;
  params.PNG_Background = TRGB{1, 2, 3};
  ASSERT_FALSE(Read(EncodePNG(plain), bitmap, params).aborted);
  EXPECT_EQ(params.PNG_Background, (TRGB{1, 2, 3}));
}

TEST(PngReader, ResolutionComesFromPhysInMetres) {
  struct Case {
    std::optional<test_images::PngResolution> phys;
    int dpi;
  };
  // pHYs values are pixels per metre: 2835 * 0.0254 = 72.0, 11811 gives 300 and 3780 gives 96. An
  // unknown unit, or no pHYs at all, leaves 300.
  for (const Case& c :
       {Case{{{2835, 2835, PNG_RESOLUTION_METER}}, 72},
        Case{{{11811, 11811, PNG_RESOLUTION_METER}}, 300},
        Case{{{3780, 3780, PNG_RESOLUTION_METER}}, 96},
        Case{{{2835, 2835, PNG_RESOLUTION_UNKNOWN}}, 300}, Case{std::nullopt, 300}}) {
    PngFixture fixture;
    fixture.resolution = c.phys;
    TVXBitmap bitmap;
    TIOParams params;
    ASSERT_FALSE(Read(EncodePNG(fixture), bitmap, params).aborted);
    EXPECT_EQ(params.DpiX(), c.dpi);
    EXPECT_EQ(params.DpiY(), c.dpi);
  }
}

TEST(PngReader, TextChunksFillKeysValuesAndTheTextList) {
  PngFixture fixture;
  // Covers tEXt, zTXt and iTXt, compressed and not, plus an empty value. The Latin-1 tEXt value
  // must come out as UTF-8 (0xE9 becomes C3 A9), and iTXt text must pass through unchanged.
  fixture.texts = {
      {PNG_TEXT_COMPRESSION_NONE, "Comment", "abc", ""},
      {PNG_TEXT_COMPRESSION_zTXt, "Title", std::string(300, 'z'), ""},
      {PNG_TEXT_COMPRESSION_NONE, "Author", "caf\xe9", ""},   // Latin-1
      {PNG_ITXT_COMPRESSION_zTXt, "Description", "\xc3\xa9t\xc3\xa9", "fr"},
      {PNG_ITXT_COMPRESSION_NONE, "Source", "plain itxt", ""},
      {PNG_TEXT_COMPRESSION_NONE, "Empty", "", ""},
  };
  TVXBitmap bitmap;
  TIOParams params;
  ASSERT_FALSE(Read(EncodePNG(fixture), bitmap, params).aborted);
  const std::vector<std::string> keys = {"Comment",     "Title",  "Author",
                                         "Description", "Source", "Empty"};
  const std::vector<std::string> values = {
      "abc", std::string(300, 'z'), "caf\xc3\xa9", "\xc3\xa9t\xc3\xa9", "plain itxt", ""};
  // Keys and values keep file order and include the empty entry.
  EXPECT_EQ(params.PNG_TextKeys, keys);
  EXPECT_EQ(params.PNG_TextValues, values);
  // The key=value list leaves out the entry whose value is empty, so it has five items against six
  // keys.
  const std::vector<std::string> list = {"Comment=abc", "Title=" + std::string(300, 'z'),
                                         "Author=caf\xc3\xa9", "Description=\xc3\xa9t\xc3\xa9",
                                         "Source=plain itxt"};
  EXPECT_EQ(params.PNG_Text, list);
}

// A big-endian TIFF-structured Exif block holding Make and Orientation 3, used both for eXIf and
// inside a raw profile.
Bytes ExifBlock() {
  Exiv2::ExifData data;
  data["Exif.Image.Make"] = std::string("Brevlo");
  data["Exif.Image.Orientation"] = uint16_t(3);
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::bigEndian, data);
  return Bytes(blob.begin(), blob.end());
}

// Writes two lowercase hex digits per byte (0xAB gives "ab") and a newline after every 36 bytes,
// i.e. every 72 characters.
std::string Hex(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
    if (i % 36 == 35) out.push_back('\n');
  }
  return out;
}

TEST(PngReader, MetadataChunksFillExifXmpAndProfile) {
  const Bytes tiff = ExifBlock();
  const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>png</x:xmpmeta>";
  struct Case {
    const char* name;
    std::function<void(PngFixture&)> fixture;
    std::function<Bytes(Bytes)> splice;
    bool exif;
    bool xmp;
  };
  // An identity splice: every case here is written entirely by the encoder.
  const auto none = [](Bytes file) { return file; };
  // The raw-profile Exif payload carries a six-byte "Exif" header with two NULs before the TIFF
  // data, unlike an eXIf chunk.
  const Bytes exifWithHeader = Concat({Text(std::string("Exif\0\0", 6)), tiff});
  const Case cases[] = {
      {"eXIf", [&](PngFixture& s) { s.exif = tiff; }, none, true, false},
      {"raw profile exif",
       [&](PngFixture& s) {
         // Raw-profile text is a newline, the kind, a newline, the decimal byte count of the
         // payload (not the hex length), a newline, then the hex lines.
         s.texts = {{PNG_TEXT_COMPRESSION_zTXt, "Raw profile type exif",
                     "\nexif\n" + std::to_string(exifWithHeader.size()) + "\n" +
                         Hex(exifWithHeader) + "\n",
                     ""}};
       },
       none, true, false},
      {"xmp itxt",
       [&](PngFixture& s) {
         s.texts = {{PNG_ITXT_COMPRESSION_NONE, "XML:com.adobe.xmp", xmp, ""}};
       },
       none, false, true},
      {"xmp compressed itxt",
       [&](PngFixture& s) {
         s.texts = {{PNG_ITXT_COMPRESSION_zTXt, "XML:com.adobe.xmp", xmp, ""}};
       },
       none, false, true},
      {"raw profile xmp",
       [&](PngFixture& s) {
         s.texts = {{PNG_TEXT_COMPRESSION_NONE, "Raw profile type xmp",
                     "\nxmp\n" + std::to_string(xmp.size()) + "\n" + Hex(Text(xmp)) + "\n", ""}};
       },
       none, false, true},
  };
  for (const Case& c : cases) {
    PngFixture fixture;
    c.fixture(fixture);
    TVXBitmap bitmap;
    TIOParams params;
    ASSERT_FALSE(Read(c.splice(EncodePNG(fixture)), bitmap, params).aborted) << c.name;
    EXPECT_EQ(params.EXIF_HasEXIFData, c.exif) << c.name;
    if (c.exif) {
      EXPECT_EQ(params.EXIF_Make, "Brevlo") << c.name;
      EXPECT_EQ(params.EXIF_Orientation, 3) << c.name;
    }
    EXPECT_EQ(params.XMP_Info, c.xmp ? xmp : std::string()) << c.name;
    EXPECT_TRUE(params.PNG_Text.empty()) << c.name;   // metadata texts are not plain texts
  }

  const std::vector<uint8_t>& profile = VXAdobeRGB1998Profile();
  // The iCCP data is the profile name, its NUL, a compression-method byte of 0 and the deflated
  // profile; the read must return the uncompressed bytes.
  const Bytes iccp = Concat({Text(std::string("Adobe RGB\0\0", 11)), Deflate(profile)});
  TVXBitmap bitmap;
  TIOParams params;
  ASSERT_FALSE(
      Read(WithChunk(EncodePNG(PngFixture{}), Chunk("iCCP", iccp)), bitmap, params).aborted);
  EXPECT_EQ(params.InputICCProfile.Raw(), profile);
}

// Colour chunks describe the samples but do not change them: the reader
// hands the samples on as stored, with colour management switched on too
// (converting with an embedded profile is the JPEG reader's alone), and
// keeps an iCCP profile in the parameters.
TEST(PngReader, ColourChunksLeaveTheSamplesAsStored) {
  const Bytes& wide = VXAdobeRGB1998Profile();
  struct Case {
    const char* name;
    std::function<void(PngFixture&)> set;
    bool keepsProfile;
  };
  const Case cases[] = {
      {"iCCP", [&wide](PngFixture& f) { f.iccProfile = wide; }, true},
      {"sRGB", [](PngFixture& f) { f.srgbIntent = PNG_sRGB_INTENT_PERCEPTUAL; }, false},
      {"gAMA", [](PngFixture& f) { f.gamma = 1.0; }, false},
  };
  // Saves the global colour-management flag and restores it in the destructor, so the setting is
  // put back even when an ASSERT leaves the test early.
  struct CmsSetting {
    const bool saved = VXGlobalSettings()->EnableCMS();
    ~CmsSetting() { VXGlobalSettings()->SetEnableCMS(saved); }
  } restore;
  for (const bool cms : {false, true}) {
    VXGlobalSettings()->SetEnableCMS(cms);
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + (cms ? " with colour management" : "");
      PngFixture fixture;
      c.set(fixture);
      TVXBitmap bitmap;
      TIOParams params;
      ASSERT_FALSE(Read(EncodePNG(fixture), bitmap, params).aborted) << name;
      ExpectPixels(bitmap, fixture, false, name);
      EXPECT_EQ(params.InputICCProfile.Raw(), c.keepsProfile ? wide : Bytes()) << name;
    }
  }
}

TEST(PngReader, DamagedMetadataChunksAreSkipped) {
  // A zTXt with keyword, NUL and method 0, followed by 40 bytes that are not a zlib stream.
  const Bytes badZtxt = Chunk("zTXt", Concat({Text(std::string("Note\0\0", 6)), Bytes(40, 0x77)}));
  // 70 MiB of zeros deflate to a small chunk that would inflate far past a reasonable profile
  // size.
  const Bytes bomb =
      Chunk("iCCP", Concat({Text(std::string("p\0\0", 3)), Deflate(Bytes(70u << 20, 0))}));
  // A big-endian TIFF header whose first IFD offset points far beyond the eight bytes present.
  const Bytes badExif = Chunk("eXIf", {'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xF0});
  // A raw profile keyed as Exif whose kind line reads "nope" and whose hex is shorter than the
  // length it declares.
  const Bytes rawNoKind =
      Chunk("tEXt", Text(std::string("Raw profile type exif\0\nnope\n4\n00\n", 34)));
  for (const Bytes& chunk : {badZtxt, bomb, badExif, rawNoKind}) {
    TVXBitmap bitmap;
    TIOParams params;
    ASSERT_FALSE(Read(WithChunk(EncodePNG(PngFixture{}), chunk), bitmap, params).aborted);
    // A height of 7 shows the default image still decoded after the bad chunk was skipped.
    EXPECT_EQ(bitmap.Height(), 7);
    EXPECT_TRUE(params.InputICCProfile.IsEmpty());
    EXPECT_FALSE(params.EXIF_HasEXIFData);
  }
}

// A parameters-only read must fill every header-derived value while leaving the bitmap empty: 2835
// pixels per metre gives 72 dpi, a 4-bit palette reports 8 bits per sample, and bKGD index 1
// resolves to palette entry 1.
TEST(PngReader, ParamsOnlyLeavesTheBitmapUntouched) {
  PngFixture fixture;
  fixture.colorType = PNG_COLOR_TYPE_PALETTE;
  fixture.depth = 4;
  fixture.interlace = true;
  fixture.palette = GrayPalette(9);
  fixture.resolution = test_images::PngResolution{2835, 2835, PNG_RESOLUTION_METER};
  fixture.background = png_color_16{1, 0, 0, 0, 0};
  fixture.texts = {{PNG_TEXT_COMPRESSION_NONE, "Comment", "abc", ""}};
  TVXBitmap bitmap;
  TIOParams params;
  const ReadResult result = Read(EncodePNG(fixture), bitmap, params, true);
  EXPECT_FALSE(result.aborted);
  EXPECT_TRUE(bitmap.IsEmpty());
  EXPECT_EQ(params.Width(), 13);
  EXPECT_EQ(params.Height(), 7);
  EXPECT_EQ(params.OriginalWidth(), 13);
  EXPECT_EQ(params.BitsPerSample(), 8);
  EXPECT_EQ(params.SamplesPerPixel(), 1);
  EXPECT_EQ(params.DpiX(), 72);
  EXPECT_EQ(params.ColorMapCount(), 9);
  EXPECT_EQ(params.ColorMap()[4],
            (TRGB{fixture.palette[4].blue, fixture.palette[4].green, fixture.palette[4].red}));
  EXPECT_EQ(params.PNG_Background,
            (TRGB{fixture.palette[1].blue, fixture.palette[1].green, fixture.palette[1].red}));
  EXPECT_TRUE(params.PNG_Interlaced);
  EXPECT_EQ(params.PNG_TextKeys, (std::vector<std::string>{"Comment"}));
}

// ---------------------------------------------------------------------------
// Truncated, corrupt and hostile data

TEST(PngReader, TruncatedFileKeepsTheRowsDecodedBefore) {
  // The noisy 200 x 200 RGBA samples do not compress, so half the file holds roughly half the
  // rows.
  for (const bool interlace : {false, true}) {
    PngFixture fixture;
    fixture.width = 200;
    fixture.height = 200;
    fixture.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    fixture.interlace = interlace;
    fixture.noisy = true;
    const Bytes full = EncodePNG(fixture);
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(full.size() / 2));
    TVXBitmap bitmap;
    TIOParams params;
    EXPECT_TRUE(Read(cut, bitmap, params).aborted) << interlace;
    // The bitmap keeps its full size even though the load aborted.
    ASSERT_EQ(bitmap.Height(), 200);
    // Only the non-interlaced read has its first row checked: there rows arrive in order, while an
    // interlaced first row is spread over several passes.
    if (!interlace) {
      // The first row came out whole.
      for (int x = 0; x < fixture.width; ++x) {
        const Expected e = ExpectedPixel(fixture, x, 0);
        ASSERT_EQ(bitmap.Pixels24(x, 0), (TRGB{e.b, e.g, e.r})) << x;
        ASSERT_EQ(bitmap.AlphaChannelOrNull()->Pixels8(x, 0), e.a) << x;
      }
    }
  }
}

TEST(PngReader, TrailingDataAfterTheImageStreamIsTolerated) {
  // A 4 x 4 gray image whose IDAT carries bytes after the end of its zlib stream.
  Bytes raw;
  for (int y = 0; y < 4; ++y) {
    raw.push_back(0);   // filter: none
    for (int x = 0; x < 4; ++x) raw.push_back(static_cast<uint8_t>(x * 60 + y));
  }
  // Two zlib streams back to back: the reader must stop at the end of the first and ignore the
  // 16-byte second one.
  const Bytes idat = Concat({Deflate(raw), Deflate(Bytes(16, 9))});
  const Bytes file = Concat({signature, IHDR(4, 4, 8, 0), Chunk("IDAT", idat), Chunk("IEND", {})});
  TVXBitmap bitmap;
  TIOParams params;
  params.SetNativePixelFormat(true);
  ASSERT_FALSE(Read(file, bitmap, params).aborted);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(bitmap.Pixels8(x, y), x * 60 + y);
}

TEST(PngReader, ImageDataIsGuardedByItsChunkChecksum) {
  // A 4 x 4 gray image in one IDAT. A damaged data byte under the original
  // chunk checksum fails; a zlib trailer changed together with the chunk
  // checksum (a writer's slip, not damage) still gives the pixels.
  Bytes raw;
  for (int y = 0; y < 4; ++y) {
    raw.push_back(0);   // filter: none
    for (int x = 0; x < 4; ++x) raw.push_back(static_cast<uint8_t>(x * 50 + y * 3));
  }
  const Bytes stream = Deflate(raw);
  const Bytes head = Concat({signature, IHDR(4, 4, 8, 0)});
  Bytes damaged = Concat({head, Chunk("IDAT", stream), Chunk("IEND", {})});
  // head.size() + 8 skips the IDAT length and type, and + 2 skips the two-byte zlib header, so the
  // flip lands in the deflate data while the chunk CRC still describes the original bytes.
  damaged[head.size() + 8 + 2] ^= 0x10;   // a byte of the deflate data
  Bytes trailer = stream;
  trailer.back() ^= 0x01;   // the last byte of the zlib checksum
  // Chunk recomputes the CRC over the altered trailer, so only the Adler-32 checksum is wrong, and
  // the read must still succeed.
  const Bytes rewritten = Concat({head, Chunk("IDAT", trailer), Chunk("IEND", {})});
  {
    TVXBitmap bitmap;
    TIOParams params;
    EXPECT_TRUE(Read(damaged, bitmap, params).aborted);
  }
  TVXBitmap bitmap;
  TIOParams params;
  params.SetNativePixelFormat(true);
  ASSERT_FALSE(Read(rewritten, bitmap, params).aborted);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(bitmap.Pixels8(x, y), x * 50 + y * 3);
}

TEST(PngReader, HostileFilesFailCleanly) {
  Bytes badCrc = EncodePNG(PngFixture{});
  // Offset 29 is 8 signature bytes plus IHDR's 4 length, 4 type and 13 data bytes: the first byte
  // of the IHDR CRC.
  badCrc[29] ^= 0xFF;   // IHDR checksum
  Bytes badFilter;
  {
    // Four rows of one filter byte and four samples; raw[5] is the filter byte of the second row.
    Bytes raw(4 * 5, 0);
    raw[5] = 9;   // filter type 9 does not exist
    badFilter =
        Concat({signature, IHDR(4, 4, 8, 0), Chunk("IDAT", Deflate(raw)), Chunk("IEND", {})});
  }
  // Each case must set the abort flag: no data, a bare signature, non-PNG bytes, a bad checksum,
  // out-of-range or inconsistent headers, a palette image without PLTE, no IDAT, an undefined
  // filter, and a chunk claiming 0x7FFFFFFF bytes with only three following.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"signature only", signature},
      {"not png", Bytes(500, 0x42)},
      {"ihdr checksum", badCrc},
      {"width beyond limits", Concat({signature, IHDR(0x7FFFFFFF, 1, 8, 2), Chunk("IEND", {})})},
      {"storage beyond bound", Concat({signature, IHDR(60000, 60000, 8, 6),
                                       Chunk("IDAT", Deflate(Bytes(64, 0))), Chunk("IEND", {})})},
      {"zero height", Concat({signature, IHDR(10, 0, 8, 2), Chunk("IEND", {})})},
      {"bad depth", Concat({signature, IHDR(10, 10, 3, 2), Chunk("IEND", {})})},
      {"palette missing", Concat({signature, IHDR(4, 4, 8, 3), Chunk("IDAT", Deflate(Bytes(20, 0))),
                                  Chunk("IEND", {})})},
      {"no image data", Concat({signature, IHDR(4, 4, 8, 0), Chunk("IEND", {})})},
      {"unknown filter", badFilter},
      {"huge chunk length",
       Concat({signature, IHDR(4, 4, 8, 0),
               Bytes{0x7F, 0xFF, 0xFF, 0xFF, 't', 'E', 'X', 't', 'a', 0, 'b'}})},
  };
  for (const auto& [name, bytes] : cases) {
    TVXBitmap bitmap;
    TIOParams params;
    EXPECT_TRUE(Read(bytes, bitmap, params).aborted) << name;
  }
}

// Raw rows of an RGB image whose samples do not compress, each with filter
// "none", stored by deflate without compression: one IDAT bigger than the
// chunk size the reader accepts for metadata.
struct BigRgb {
  // 4740 rows of 1 + 4740 * 3 bytes make 67,407,540 raw bytes, just over 64 MiB (67,108,864).
  static constexpr int width = 4740;
  static constexpr int height = 4740;
  static uint8_t Sample(int x, int y, int c) {
    uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u ^
                 static_cast<uint32_t>(c) * 97u;
    h ^= h >> 15;
    // Keeps the top byte of the mixed hash as the sample.
    return static_cast<uint8_t>(h * 2246822519u >> 24);
  }
  static Bytes File() {
    Bytes raw;
    raw.reserve(static_cast<size_t>(height) * (width * 3 + 1));
    for (int y = 0; y < height; ++y) {
      raw.push_back(0);
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) raw.push_back(Sample(x, y, c));
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes stored(size);
    // Level 0 writes stored deflate blocks, so the IDAT is slightly larger than the raw rows, over
    // 64 MiB in one chunk.
    compress2(stored.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 0);
    stored.resize(size);
    return Concat({signature, IHDR(width, height, 8, 2), Chunk("IDAT", stored), Chunk("IEND", {})});
  }
};

TEST(PngReader, OneImageDataChunkBeyondTheMetadataBoundLoads) {
  const Bytes file = BigRgb::File();
  // Confirms the single IDAT really exceeds 64 MiB; otherwise the test would prove nothing about
  // the bound.
  ASSERT_GT(file.size(), static_cast<size_t>(64) << 20);
  TVXBitmap bitmap;
  TIOParams params;
  ASSERT_FALSE(Read(file, bitmap, params).aborted);
  ASSERT_EQ(bitmap.Width(), BigRgb::width);
  ASSERT_EQ(bitmap.Height(), BigRgb::height);
  // Corners and one interior pixel are spot-checked instead of all 22 million. Byte 0 is blue, so
  // it is compared with channel 2.
  for (const auto& [x, y] :
       {std::pair{0, 0}, std::pair{4739, 0}, std::pair{1234, 2345}, std::pair{4739, 4739}}) {
    const uint8_t* p = bitmap.PixelPtr(y, x);
    EXPECT_EQ(p[0], BigRgb::Sample(x, y, 2)) << x << "," << y;
    EXPECT_EQ(p[1], BigRgb::Sample(x, y, 1)) << x << "," << y;
    EXPECT_EQ(p[2], BigRgb::Sample(x, y, 0)) << x << "," << y;
  }
}

// An ancillary chunk beyond the bound is skipped with a warning kept in the
// parameters; the image loads.
TEST(PngReader, OversizedAncillaryChunksAreSkippedWithAWarning) {
  PngFixture fixture;
  fixture.texts = {{PNG_TEXT_COMPRESSION_NONE, "Title", "kept", ""}};
  const Bytes small = EncodePNG(fixture);
  // 65 MiB of data starting with keyword "K" and its NUL, so the text-like chunk types are well
  // formed apart from their size.
  Bytes big(static_cast<size_t>(65) << 20, 'a');
  big[0] = 'K';
  big[1] = 0;
  // prVt has a lowercase first letter, which marks it as ancillary in PNG, so it too must be
  // skipped rather than fail the load.
  for (const char* type : {"tEXt", "zTXt", "iCCP", "prVt"}) {
    TVXBitmap bitmap;
    TIOParams params;
    const Bytes file = WithChunk(small, Chunk(type, big));
    ASSERT_FALSE(Read(file, bitmap, params).aborted) << type;
    ExpectPixels(bitmap, fixture, false, type);
    ASSERT_EQ(params.PNG_Warnings.size(), 1u) << type;
    // The warning must name the chunk type that was skipped.
    EXPECT_NE(params.PNG_Warnings[0].find(type), std::string::npos) << params.PNG_Warnings[0];
    // The small tEXt chunk sits after the oversized one, so reading must carry on past the skipped
    // chunk.
    EXPECT_EQ(params.PNG_TextValues, std::vector<std::string>{"kept"}) << type;
  }
}

// A sanitizer keeps shadow memory for every allocation it sees (an eighth of
// a huge block), so the peak says nothing about the reader there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool peakMeasurable = false;
#else
// With no sanitizer, the process's peak resident size reflects the reader's own allocations.
constexpr bool peakMeasurable = true;
#endif

// Peak resident memory of this process in bytes.
int64_t PeakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is counted in kilobytes on Linux, hence the factor of 1024.
  return int64_t(usage.ru_maxrss) * 1024;
}

// A few bytes claiming a huge interlaced RGBA image: the load fails without
// touching storage for the claimed size (no filled alpha channel, no
// image-sized de-interlacing copy). Run in a child so the peak is its own.
TEST(PngReader, HugeClaimWithoutDataFailsWithoutFillingStorage) {
  // IHDR claims 0x7D00 = 32000 by 32000 pixels, 8-bit RGBA and interlace 1: about 4.1 GB, below
  // the 6 GiB limit set in the child, so the size limit alone does not refuse it.
  const Bytes file =
      Concat({signature, Chunk("IHDR", {0, 0, 0x7D, 0, 0, 0, 0x7D, 0, 8, 6, 0, 0, 1}),
              Chunk("IDAT", Deflate(Bytes(16, 0))), Chunk("IEND", {})});
  ASSERT_LT(file.size(), 100u);
  // EXPECT_EXIT runs the body in a child process, so the peak measured is the child's and the
  // changed size limit does not leak into other tests. The child succeeds only if the load aborts
  // and its peak rose by less than 256 MiB.
  EXPECT_EXIT(
      {
        VXGlobalSettings()->SetMaxDecodedImageBytes(int64_t(6) << 30);
        const int64_t before = PeakResidentBytes();
        TVXBitmap bitmap;
        TIOParams params;
        const bool aborted = Read(file, bitmap, params).aborted;
        const bool bounded = !peakMeasurable || PeakResidentBytes() - before < (int64_t(256) << 20);
        std::exit(aborted && bounded ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Every buffer of a load counts against one limit: for a 100 x 100 RGBA
// image the 24-bit rows, the alpha channel and the decoder's row of four
// bytes a pixel.
TEST(PngReader, DecodedSizeLimitCountsEveryBuffer) {
  PngFixture fixture;
  fixture.width = 100;
  fixture.height = 100;
  fixture.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  // The limit is the exact sum of the 24-bit rows, the 8-bit alpha rows and one 400-byte RGBA
  // decode row. A load at exactly this limit must succeed and one byte less must fail, which shows
  // every buffer is counted and that the limit itself is allowed.
  const int64_t needed = 100 * VXRowLen(100, 24, 32) + 100 * VXRowLen(100, 8, 32) + 100 * 4;
  const int64_t saved = VXGlobalSettings()->MaxDecodedImageBytes();
  for (const bool interlace : {false, true}) {
    fixture.interlace = interlace;
    const Bytes file = EncodePNG(fixture);
    for (const auto& [limit, loads] : {std::pair{needed, true}, std::pair{needed - 1, false}}) {
      VXGlobalSettings()->SetMaxDecodedImageBytes(limit);
      TVXBitmap bitmap;
      TIOParams params;
      EXPECT_EQ(!Read(file, bitmap, params).aborted, loads) << limit << " interlaced " << interlace;
      if (loads) ExpectPixels(bitmap, fixture, true, "within the limit");
    }
  }
  // Restores the global limit so later tests see the original value.
  VXGlobalSettings()->SetMaxDecodedImageBytes(saved);
}

// ---------------------------------------------------------------------------
// Progress and engines

TEST(PngReader, ProgressCountsPassesAndCanCancel) {
  PngFixture fixture;
  fixture.width = 40;
  fixture.height = 120;
  fixture.interlace = true;
  TVXBitmap bitmap;
  TIOParams params;
  const ReadResult result = Read(EncodePNG(fixture), bitmap, params);
  ASSERT_FALSE(result.aborted);
  // 120 rows times 7 interlace passes give 840.
  EXPECT_EQ(result.counter, 7 * 120);
  ASSERT_FALSE(result.percents.empty());
  EXPECT_EQ(result.percents.back(), 100);

  fixture.interlace = false;
  TVXBitmap cancelled;
  TIOParams cancelledParams;
  const ReadResult stopped =
      Read(EncodePNG(fixture), cancelled, cancelledParams, false, [](int p) { return p >= 30; });
  EXPECT_TRUE(stopped.aborted);
  EXPECT_LT(stopped.counter, 120);
  EXPECT_GE(stopped.counter, 36);
}

class PngEngineChoice : public ::testing::Test {
 protected:
  // Resets the engine after every test, including failed ones, so other tests see the automatic
  // choice.
  void TearDown() override { VXGlobalSettings()->SetPNGEngine(vxenAuto); }
};

TEST_F(PngEngineChoice, NoEngineReadsNothing) {
  const Bytes file = EncodePNG(PngFixture{});
  struct Case {
    TVXImagingEngine engine;
    bool aborted;
  };
  // Only vxenNone must abort and leave the bitmap empty; every other engine setting must load this
  // file.
  for (const Case c : {Case{vxenNone, true}, Case{vxenNative, false}, Case{vxenDLL, false},
                       Case{vxenWIC, false}}) {
    VXGlobalSettings()->SetPNGEngine(c.engine);
    TVXBitmap bitmap;
    TIOParams params;
    EXPECT_EQ(Read(file, bitmap, params).aborted, c.aborted) << int(c.engine);
    EXPECT_EQ(bitmap.IsEmpty(), c.aborted) << int(c.engine);
  }
}

TEST(PngReader, MetadataScanRestoresTheStreamPosition) {
  PngFixture fixture;
  fixture.texts = {{PNG_TEXT_COMPRESSION_NONE, "Comment", "abc", ""}};
  const Bytes png = EncodePNG(fixture);
  // Six prefix bytes put the PNG at offset 6, so the scan has to start at the current position and
  // seek back to it, not to zero.
  const Bytes file = Concat({Text("prefix"), png});
  TVXMemoryStream stream{Bytes(file)};
  stream.SetPosition(6);
  TIOParams params;
  PngScanMetadataChunks(stream, params);
  EXPECT_EQ(stream.Position(), 6);
  EXPECT_EQ(params.PNG_Text, (std::vector<std::string>{"Comment=abc"}));
}

}   // namespace
