// Tests of the JPEG reader: colour spaces, scaling, resolution, markers and
// metadata, EXIF orientation, start-of-image search, truncated and hostile
// data, progress and engine choice. Fixtures are encoded at test time with
// libjpeg; EXIF and IPTC blocks are built with Exiv2.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>
#include <sys/resource.h>
#include <exiv2/exiv2.hpp>

#include "ioparams.h"
#include "jpegfilt.h"
#include "jpegfilt_internal.h"
#include "progress.h"
#include "readers.h"
#include "test_images.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

namespace {

using test_images::Bytes;
using test_images::PixelFn;

// Stored at high quality, so that the colours the checks name survive.
struct JpegFixture : test_images::JpegOptions {
  // Other option fields keep their defaults. The reads below assert the default image is 64 x 48
  // with three samples per pixel, stored as YCbCr.
  JpegFixture() { quality = 95; }
};

// Thin wrapper, so every file in this suite is encoded through the quality-95 fixture type.
Bytes EncodeJPEG(const JpegFixture& fixture) { return test_images::EncodeJpeg(fixture); }

// Writes value into every pixel regardless of position. value.size() decides how many bytes go
// into each pixel, so it must hold exactly one sample per component of the fixture.
PixelFn Uniform(Bytes value) {
  return [value](int, int, uint8_t* p) { std::memcpy(p, value.data(), value.size()); };
}

// A smooth pattern that survives compression well enough to tell rows apart.
PixelFn Gradient() {
  // Red rises by 3 per column and green by 4 per row, both wrapping through the uint8_t cast (x =
  // 86 gives 258, stored as 2); blue stays 128. Read back in blue-green-red order, a pixel is
  // {128, 4y, 3x}, which the later checks use.
  return [](int x, int y, uint8_t* p) {
    p[0] = static_cast<uint8_t>(x * 3);
    p[1] = static_cast<uint8_t>(y * 4);
    p[2] = 128;
  };
}

// Four quadrants: top-left red, top-right green, bottom-left blue,
// bottom-right white.
PixelFn Quadrants(int width, int height) {
  return [width, height](int x, int y, uint8_t* p) {
    // Integer halving: with an odd size the extra column or row falls into the right or bottom
    // quadrant.
    const bool right = x >= width / 2;
    const bool bottom = y >= height / 2;
    // Indexed by bottom * 2 + right, so 0 is red, 1 green, 2 blue and 3 white, all given as RGB
    // input samples.
    static const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    std::memcpy(p, colours[(bottom ? 2 : 0) + (right ? 1 : 0)], 3);
  };
}

// Builds an APP1 payload: the callback adds tags, Exiv2 encodes them as a little-endian TIFF
// structure, and the EXIF identifier is put in front.
Bytes ExifMarker(const std::function<void(Exiv2::ExifData&)>& fill) {
  Exiv2::ExifData data;
  fill(data);
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, data);
  Bytes marker(6 + blob.size());
  // The literal holds "Exif", an explicit null and its own terminating null. Copying 6 bytes
  // therefore writes the identifier followed by two zero bytes.
  std::memcpy(marker.data(), "Exif\0", 6);
  std::copy(blob.begin(), blob.end(), marker.begin() + 6);
  return marker;
}

// Options for one call of Read. The defaults ask for a full, converted decode with no row limit
// and no progress callback.
struct ReadArgs {
  bool native = false;
  // Negative means no limit; the row-limit test passes 10 and 1000.
  int maxRows = -1;
  bool rawColor = false;
  bool headerOnly = false;
  bool invertCMYK = false;
  TVXProgressCallback callback{};
};

// What one read reports: the count ReadJPEGStream returned, whether the abort flag ended up set,
// and the failure text the reader wrote.
struct ReadResult {
  int rows = 0;
  bool aborted = false;
  std::string reason;   // why the load failed
};

// Decodes a private copy of bytes from memory, so one encoded file can be read any number of
// times. Failure is judged by the abort flag, not the row count, because a failed load can still
// return rows, as the corrupt-data and cut-file tests show.
ReadResult Read(const Bytes& bytes, TVXBitmap& bitmap, TIOParams& params,
                const ReadArgs& args = {}) {
  TVXMemoryStream stream{Bytes(bytes)};
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.Callback = args.callback;
  ReadResult result;
  // The reader writes its failure text straight into the result being returned. An empty string is
  // left when nothing was reported.
  progress.FailureReason = &result.reason;
  TVXJpegReadOptions options;
  options.nativePixelFormat = args.native;
  options.maxRows = args.maxRows;
  options.invertCMYK = args.invertCMYK;
  options.rawColor = args.rawColor;
  options.headerOnly = args.headerOnly;
  result.rows = ReadJPEGStream(stream, bitmap, options, progress, params);
  // Sampled after the call, so it reflects both the reader's own failure and a callback that set
  // the flag.
  result.aborted = aborting.load();
  return result;
}

// Channel values within the tolerance of lossy coding.
void ExpectNear(const uint8_t* actual, const Bytes& expected, int tolerance,
                const std::string& where) {
  // Checks expected.size() bytes starting at actual; the caller must make sure the pixel is at
  // least that wide.
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], tolerance) << where << " channel " << i;
}

// ---------------------------------------------------------------------------

struct ColourCase {
  const char* name;
  J_COLOR_SPACE input;
  int components;
  // How libjpeg stores the samples in the file. It differs from input where the encoder converts,
  // as from RGB to YCbCr or from CMYK to YCCK.
  J_COLOR_SPACE stored;
  Bytes value;   // encoded sample values
  // Passed as the nativePixelFormat option. In the cases below, gray stays 8-bit gray and CMYK
  // stays four-channel, while YCbCr still comes out as 24-bit BGR.
  bool native;
  TVXPixelFormat format;
  TIOJPEGColorSpace colorSpace;
  // Taken from the parameters, which describe the file rather than the bitmap: a gray file decoded
  // to BGR still reports 1 sample.
  int samples;
  Bytes expected;   // bytes of one decoded pixel
};

class JpegColourSpaces : public ::testing::TestWithParam<ColourCase> {};

// Each case decodes a uniform 64 x 48 image and checks all four corners. A fault at the right edge
// or in the last row therefore shows up as well.
TEST_P(JpegColourSpaces, DecodeIntoTheExpectedFormatAndBytes) {
  const ColourCase& c = GetParam();
  JpegFixture fixture;
  fixture.input = c.input;
  fixture.components = c.components;
  fixture.stored = c.stored;
  fixture.pixel = Uniform(c.value);
  TVXBitmap bitmap;
  TIOParams params;
  const ReadResult result = Read(EncodeJPEG(fixture), bitmap, params, {.native = c.native});
  ASSERT_FALSE(result.aborted);
  EXPECT_EQ(result.rows, 48);
  EXPECT_EQ(bitmap.PixelFormat(), c.format);
  EXPECT_EQ(bitmap.Width(), 64);
  EXPECT_EQ(bitmap.Height(), 48);
  EXPECT_EQ(params.JPEG_ColorSpace, c.colorSpace);
  EXPECT_EQ(params.SamplesPerPixel(), c.samples);
  EXPECT_EQ(params.BitsPerSample(), 8);
  EXPECT_EQ(params.Compression(), 1);
  for (int y : {0, 47})
    for (int x : {0, 63})
      ExpectNear(bitmap.PixelPtr(y, x), c.expected, 3,
                 std::string(c.name) + " at " + std::to_string(x) + "," + std::to_string(y));
}

// Instances are named after the name field, so a failure reports for example cmyk_rgb. RGB input
// (200, 100, 50) reads back as {50, 100, 200}, blue first. For CMYK or YCCK read into BGR, 100 *
// 250 / 255 = 98, 150 * 250 / 255 = 147 and 200 * 250 / 255 = 196.
INSTANTIATE_TEST_SUITE_P(
    AllSpaces, JpegColourSpaces,
    ::testing::Values(
        ColourCase{"gray_native",
                   JCS_GRAYSCALE,
                   1,
                   JCS_GRAYSCALE,
                   {120},
                   true,
                   vx8g,
                   ioJPEG_GRAYLEV,
                   1,
                   {120}},
        ColourCase{"gray_rgb",
                   JCS_GRAYSCALE,
                   1,
                   JCS_GRAYSCALE,
                   {120},
                   false,
                   vx24RGB,
                   ioJPEG_GRAYLEV,
                   1,
                   {120, 120, 120}},
        ColourCase{"rgb",
                   JCS_RGB,
                   3,
                   JCS_RGB,
                   {200, 100, 50},
                   false,
                   vx24RGB,
                   ioJPEG_RGB,
                   3,
                   {50, 100, 200}},
        ColourCase{"ycbcr",
                   JCS_RGB,
                   3,
                   JCS_YCbCr,
                   {200, 100, 50},
                   true,
                   vx24RGB,
                   ioJPEG_YCbCr,
                   3,
                   {50, 100, 200}},
        ColourCase{"cmyk_native",
                   JCS_CMYK,
                   4,
                   JCS_CMYK,
                   {200, 150, 100, 250},
                   true,
                   vxCMYK,
                   ioJPEG_CMYK,
                   4,
                   {200, 150, 100, 250}},
        // Bytes hold 255 minus the ink: blue = y*k/255, green = m*k/255, red = c*k/255.
        ColourCase{"cmyk_rgb",
                   JCS_CMYK,
                   4,
                   JCS_CMYK,
                   {200, 150, 100, 250},
                   false,
                   vx24RGB,
                   ioJPEG_CMYK,
                   4,
                   {98, 147, 196}},
        ColourCase{"ycck_native",
                   JCS_CMYK,
                   4,
                   JCS_YCCK,
                   {200, 150, 100, 250},
                   true,
                   vxCMYK,
                   ioJPEG_YCbCrK,
                   4,
                   {200, 150, 100, 250}},
        ColourCase{"ycck_rgb",
                   JCS_CMYK,
                   4,
                   JCS_YCCK,
                   {200, 150, 100, 250},
                   false,
                   vx24RGB,
                   ioJPEG_YCbCrK,
                   4,
                   {98, 147, 196}}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

// 1000 x 700 is not a multiple of 16 in either direction, so partly filled edge blocks are decoded
// too. RGB input {10, 80, 240} must read back as {240, 80, 10} at the centre.
TEST(JpegReader, BaselineYCbCrLoadsInBlueGreenRedOrder) {
  JpegFixture fixture;
  fixture.width = 1000;
  fixture.height = 700;
  fixture.pixel = Uniform({10, 80, 240});
  TVXBitmap bitmap;
  TIOParams params;
  const ReadResult result = Read(EncodeJPEG(fixture), bitmap, params);
  ASSERT_FALSE(result.aborted);
  EXPECT_EQ(result.rows, 700);
  EXPECT_EQ(bitmap.PixelFormat(), vx24RGB);
  EXPECT_EQ(bitmap.Width(), 1000);
  EXPECT_EQ(bitmap.Height(), 700);
  // The parameters report the file's size after a full decode.
  EXPECT_EQ(params.Width(), 1000);
  EXPECT_EQ(params.OriginalHeight(), 700);
  EXPECT_EQ(params.JPEG_ColorSpace, ioJPEG_YCbCr);
  EXPECT_FALSE(params.JPEG_Progressive);
  // PixelPtr takes the row first, then the column.
  ExpectNear(bitmap.PixelPtr(350, 500), {240, 80, 10}, 3, "centre");
}

// rawColor skips the YCbCr-to-RGB step. The three bytes are then Y, Cb and Cr in stored order, not
// blue-green-red.
TEST(JpegReader, RawColourKeepsYCbCrSamples) {
  JpegFixture fixture;
  fixture.pixel = Uniform({200, 100, 50});
  TVXBitmap bitmap;
  TIOParams params;
  ASSERT_FALSE(Read(EncodeJPEG(fixture), bitmap, params, {.rawColor = true}).aborted);
  // JFIF conversion of (200, 100, 50): Y 124, Cb 86, Cr 182.
  ExpectNear(bitmap.PixelPtr(10, 10), {124, 86, 182}, 3, "ycc");
}

// The file holds plain ink amounts, the opposite of the convention the cmyk cases above use.
// Flipping each value to 255 minus itself gives 200, 150, 100, 250, hence the same BGR bytes as
// those cases.
TEST(JpegReader, InvertCMYKTurnsInkAmountsAround) {
  JpegFixture fixture;
  fixture.input = JCS_CMYK;
  fixture.components = 4;
  fixture.stored = JCS_CMYK;
  fixture.pixel = Uniform({55, 105, 155, 5});   // plain ink amounts
  TVXBitmap bitmap;
  TIOParams params;
  ASSERT_FALSE(Read(EncodeJPEG(fixture), bitmap, params, {.invertCMYK = true}).aborted);
  ExpectNear(bitmap.PixelPtr(5, 5), {98, 147, 196}, 3, "inverted");
}

// At row 20, column 30 the gradient gives green 80 and red 90.
TEST(JpegReader, ProgressiveFileLoadsAndIsMarked) {
  JpegFixture fixture;
  fixture.progressive = true;
  fixture.pixel = Gradient();
  TVXBitmap bitmap;
  TIOParams params;
  ASSERT_FALSE(Read(EncodeJPEG(fixture), bitmap, params).aborted);
  EXPECT_TRUE(params.JPEG_Progressive);
  ExpectNear(bitmap.PixelPtr(20, 30), {128, 80, 90}, 4, "gradient");
}

// ---------------------------------------------------------------------------
// Scaling

struct ScaleForCase {
  // Original width and height, requested width and height, and the expected reduction factor.
  int w, h, rw, rh, factor;
};

// The factor is the largest reduction, up to 8, for which both reduced sides still reach the
// request. Asking 1000 x 700 for 249 x 174 gives 4, since 250 x 175 covers it and 125 x 88 does
// not. A zero or negative side, or a request larger than the image, gives 1; 100 x 100 down to 1 x
// 1 stops at 8.
TEST(JpegScaleFor, PicksTheLargestReductionThatStillCoversTheFit) {
  const ScaleForCase cases[] = {
      {4000, 3000, 160, 120, 8}, {4000, 3000, 0, 0, 1},    {4000, 3000, -5, 100, 1},
      {1000, 700, 600, 600, 1},  {1000, 700, 500, 350, 2}, {1000, 700, 250, 175, 4},
      {1000, 700, 249, 174, 4},  {100, 100, 1, 1, 8},      {800, 600, 1600, 1200, 1},
  };
  for (const ScaleForCase& c : cases)
    EXPECT_EQ(JPEGScaleFor(c.w, c.h, c.rw, c.rh), c.factor)
        << c.w << "x" << c.h << " -> " << c.rw << "x" << c.rh;
}

// The scale mode to set, the size put into the parameters as a request, and the expected factor
// and decoded size. The fixed modes' cases leave the request at 0.
struct ScaleCase {
  TIOJPEGScale scale;
  int requestedWidth, requestedHeight;
  int factor, width, height;
};

class JpegScaling : public ::testing::TestWithParam<ScaleCase> {};

// The parameters carry the request in and the outcome out. Width then reports the decoded width,
// while OriginalWidth and OriginalHeight keep the file's 800 x 600.
TEST_P(JpegScaling, DecodesAtTheReducedSize) {
  const ScaleCase& c = GetParam();
  JpegFixture fixture;
  fixture.width = 800;
  fixture.height = 600;
  fixture.pixel = Uniform({30, 60, 90});
  TVXBitmap bitmap;
  TIOParams params;
  params.JPEG_Scale = c.scale;
  params.SetWidth(c.requestedWidth);
  params.SetHeight(c.requestedHeight);
  const ReadResult result = Read(EncodeJPEG(fixture), bitmap, params);
  ASSERT_FALSE(result.aborted);
  EXPECT_EQ(params.JPEG_ScaleUsed, c.factor);
  EXPECT_EQ(bitmap.Width(), c.width);
  EXPECT_EQ(bitmap.Height(), c.height);
  EXPECT_EQ(params.Width(), c.width);
  EXPECT_EQ(params.OriginalWidth(), 800);
  EXPECT_EQ(params.OriginalHeight(), 600);
  ExpectNear(bitmap.PixelPtr(c.height / 2, c.width / 2), {90, 60, 30}, 3, "scaled");
}

// Each fixed mode halves 800 x 600 once more. The automatic mode asked for 300 x 300 picks 2,
// because 400 x 300 covers it and 200 x 150 does not; asked for 0 x 0 it stays at full size.
INSTANTIATE_TEST_SUITE_P(Factors, JpegScaling,
                         ::testing::Values(ScaleCase{ioJPEG_FULLSIZE, 0, 0, 1, 800, 600},
                                           ScaleCase{ioJPEG_HALF, 0, 0, 2, 400, 300},
                                           ScaleCase{ioJPEG_QUARTER, 0, 0, 4, 200, 150},
                                           ScaleCase{ioJPEG_EIGHTH, 0, 0, 8, 100, 75},
                                           ScaleCase{ioJPEG_AUTOCALC, 100, 75, 8, 100, 75},
                                           ScaleCase{ioJPEG_AUTOCALC, 300, 300, 2, 400, 300},
                                           ScaleCase{ioJPEG_AUTOCALC, 0, 0, 1, 800, 600}));

// ---------------------------------------------------------------------------
// Resolution

struct DensityCase {
  const char* name;
  // JFIF density unit: 0 gives only an aspect ratio, 1 means dots per inch, 2 dots per centimetre.
  int unit, x, y;
  double exifX;   // 0: no EXIF block
  // EXIF ResolutionUnit value: 2 means inches, 3 centimetres.
  int exifUnit;
  int dpiX, dpiY;
};

class JpegDensity : public ::testing::TestWithParam<DensityCase> {};

// The EXIF block is built only when exifX is positive, with equal X and Y resolution. The expected
// dpi then shows which source the reader followed.
TEST_P(JpegDensity, ResolutionFollowsJfifThenExif) {
  const DensityCase& c = GetParam();
  JpegFixture fixture;
  fixture.densityUnit = c.unit;
  fixture.xDensity = c.x;
  fixture.yDensity = c.y;
  fixture.pixel = Uniform({1, 2, 3});
  if (c.exifX > 0) {
    fixture.markers.push_back({JPEG_APP0 + 1, ExifMarker([&c](Exiv2::ExifData& d) {
                                 // uint32_t(4294967295.0) keeps the largest 32-bit value, the
                                 // resolution the absurd case hands the reader.
                                 d["Exif.Image.XResolution"] =
                                     Exiv2::URational(uint32_t(c.exifX), 1);
                                 d["Exif.Image.YResolution"] =
                                     Exiv2::URational(uint32_t(c.exifX), 1);
                                 d["Exif.Image.ResolutionUnit"] = uint16_t(c.exifUnit);
                               })});
  }
  TVXBitmap bitmap;
  TIOParams params;
  ASSERT_FALSE(Read(EncodeJPEG(fixture), bitmap, params).aborted);
  EXPECT_EQ(params.DpiX(), c.dpiX);
  EXPECT_EQ(params.DpiY(), c.dpiY);
}

// A density of 28 per centimetre is 28 * 2.54 = 71.12 dpi, reported as 71; EXIF 100 per centimetre
// gives 254. A JFIF density with a real unit wins over EXIF. With only an aspect ratio and no
// usable EXIF value, 300 is reported.
INSTANTIATE_TEST_SUITE_P(
    Units, JpegDensity,
    ::testing::Values(DensityCase{"inch", 1, 72, 72, 0, 0, 72, 72},
                      DensityCase{"centimetre", 2, 28, 28, 0, 0, 71, 71},
                      DensityCase{"inch_uneven", 1, 96, 150, 0, 0, 96, 150},
                      DensityCase{"aspect_only_falls_to_default", 0, 1, 1, 0, 0, 300, 300},
                      DensityCase{"aspect_with_exif_inches", 0, 1, 1, 300, 2, 300, 300},
                      DensityCase{"aspect_with_exif_centimetres", 0, 1, 1, 100, 3, 254, 254},
                      DensityCase{"jfif_beats_exif", 1, 96, 96, 300, 2, 96, 96},
                      DensityCase{"absurd_exif_falls_to_default", 0, 1, 1, 4294967295.0, 2, 300,
                                  300}),
    [](const ::testing::TestParamInfo<DensityCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// EXIF orientation

enum Colour { Red, Green, Blue, White };

// EXIF orientation value, the bitmap size after turning, and the colour expected at each corner of
// the turned image.
struct OrientationCase {
  int orientation;
  int width, height;
  Colour topLeft, topRight, bottomLeft, bottomRight;
};

class JpegOrientation : public ::testing::TestWithParam<OrientationCase> {};

// The BGR bytes a pure quadrant colour reads back as.
Bytes BGROf(Colour c) {
  switch (c) {
    case Red: return {0, 0, 255};
    case Green: return {0, 255, 0};
    case Blue: return {255, 0, 0};
    default: return {255, 255, 255};
  }
}

// The 64 x 32 quadrant image gets densities of 72 and 144, so that a quarter turn's swap is
// visible in DpiX and DpiY.
TEST_P(JpegOrientation, ImageIsTurnedUpright) {
  const OrientationCase& c = GetParam();
  JpegFixture fixture;
  fixture.width = 64;
  fixture.height = 32;
  fixture.pixel = Quadrants(64, 32);
  fixture.densityUnit = 1;
  fixture.xDensity = 72;
  fixture.yDensity = 144;
  fixture.markers.push_back({JPEG_APP0 + 1, ExifMarker([&c](Exiv2::ExifData& d) {
                               d["Exif.Image.Orientation"] = uint16_t(c.orientation);
                             })});
  TVXBitmap bitmap;
  TIOParams params;
  params.JPEG_EnableAdjustOrientation = true;
  ASSERT_FALSE(Read(EncodeJPEG(fixture), bitmap, params).aborted);
  ASSERT_EQ(bitmap.Width(), c.width);
  ASSERT_EQ(bitmap.Height(), c.height);
  // Once turned, the bitmap is upright, so the parameters report orientation 1 instead of the
  // file's tag.
  EXPECT_EQ(params.EXIF_Orientation, 1);
  // The parameters describe the turned image: size and resolution swap
  // with a quarter turn.
  const bool quarterTurn = c.width != fixture.width;
  EXPECT_EQ(params.Width(), c.width);
  EXPECT_EQ(params.Height(), c.height);
  EXPECT_EQ(params.OriginalWidth(), c.width);
  EXPECT_EQ(params.OriginalHeight(), c.height);
  EXPECT_EQ(params.DpiX(), quarterTurn ? fixture.yDensity : fixture.xDensity);
  EXPECT_EQ(params.DpiY(), quarterTurn ? fixture.xDensity : fixture.yDensity);
  EXPECT_EQ(params.PreciseDpiX(), params.DpiX());
  EXPECT_EQ(params.PreciseDpiY(), params.DpiY());
  // Samples one pixel in from each corner with a tolerance of 40, because compression smears
  // colour near the quadrant borders and edges.
  const int w = c.width - 2;
  const int h = c.height - 2;
  ExpectNear(bitmap.PixelPtr(1, 1), BGROf(c.topLeft), 40, "top left");
  ExpectNear(bitmap.PixelPtr(1, w), BGROf(c.topRight), 40, "top right");
  ExpectNear(bitmap.PixelPtr(h, 1), BGROf(c.bottomLeft), 40, "bottom left");
  ExpectNear(bitmap.PixelPtr(h, w), BGROf(c.bottomRight), 40, "bottom right");
}

// 2 mirrors left to right, 3 turns half way, 4 mirrors top to bottom. 5 transposes (red stays top
// left, green moves bottom left), 6 turns clockwise (blue comes to top left), 7 transposes across
// the other diagonal (white top left) and 8 turns anticlockwise (green top left).
INSTANTIATE_TEST_SUITE_P(AllValues, JpegOrientation,
                         ::testing::Values(OrientationCase{1, 64, 32, Red, Green, Blue, White},
                                           OrientationCase{2, 64, 32, Green, Red, White, Blue},
                                           OrientationCase{3, 64, 32, White, Blue, Green, Red},
                                           OrientationCase{4, 64, 32, Blue, White, Red, Green},
                                           OrientationCase{5, 32, 64, Red, Blue, Green, White},
                                           OrientationCase{6, 32, 64, Blue, Red, White, Green},
                                           OrientationCase{7, 32, 64, White, Green, Blue, Red},
                                           OrientationCase{8, 32, 64, Green, White, Red, Blue}));

// Without JPEG_EnableAdjustOrientation the bitmap keeps its stored 64-wide shape, and the tag
// value 6 is passed through unchanged.
TEST(JpegReader, OrientationIsLeftAloneWhenNotAsked) {
  JpegFixture fixture;
  fixture.pixel = Quadrants(64, 48);
  fixture.markers.push_back({JPEG_APP0 + 1, ExifMarker([](Exiv2::ExifData& d) {
                               d["Exif.Image.Orientation"] = uint16_t(6);
                             })});
  TVXBitmap bitmap;
  TIOParams params;
  ASSERT_FALSE(Read(EncodeJPEG(fixture), bitmap, params).aborted);
  EXPECT_EQ(bitmap.Width(), 64);
  EXPECT_EQ(params.EXIF_Orientation, 6);
}

// ---------------------------------------------------------------------------
// Markers and metadata

TEST(JpegReader, MarkersAreKeptInFileOrderExceptTheJfifHeader) {
  // Three markers of different kinds, including a second APP0 whose contents are not a JFIF
  // header.
  JpegFixture fixture;
  fixture.pixel = Uniform({1, 2, 3});
  fixture.markers = {
      {JPEG_COM, {'h', 'i'}}, {JPEG_APP0 + 5, {1, 2, 3}}, {JPEG_APP0, {'X', 'T', 'R', 'A'}}};
  TVXBitmap bitmap;
  TIOParams params;
  // A stale entry left from an earlier read; the read must clear it, or the count below would be
  // 4.
  params.JPEG_MarkerList.AddMarker(JPEG_COM, nullptr, 0);   // a previous file's marker
  ASSERT_FALSE(Read(EncodeJPEG(fixture), bitmap, params).aborted);
  const TVXMarkerList& list = params.JPEG_MarkerList;
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.MarkerType(0), JPEG_COM);
  EXPECT_EQ(list.MarkerData(0), (Bytes{'h', 'i'}));
  EXPECT_EQ(list.MarkerType(1), JPEG_APP0 + 5);
  EXPECT_EQ(list.MarkerType(2), JPEG_APP0);   // a later APP0 stays
  EXPECT_EQ(list.MarkerData(2), (Bytes{'X', 'T', 'R', 'A'}));
}

// One APP2 piece of an ICC profile: the null-terminated identifier, the 1-based sequence number of
// this piece, the total number of pieces, then the piece's bytes.
Bytes IccMarker(int sequence, int count, const Bytes& piece) {
  Bytes marker = {'I',
                  'C',
                  'C',
                  '_',
                  'P',
                  'R',
                  'O',
                  'F',
                  'I',
                  'L',
                  'E',
                  0,
                  static_cast<uint8_t>(sequence),
                  static_cast<uint8_t>(count)};
  marker.insert(marker.end(), piece.begin(), piece.end());
  return marker;
}

TEST(JpegReader, ColourProfileIsJoinedFromItsMarkersInSequenceOrder) {
  JpegFixture fixture;
  fixture.pixel = Uniform({1, 2, 3});
  // Stored out of order: the sequence numbers decide.
  fixture.markers = {{JPEG_APP0 + 2, IccMarker(2, 2, {5, 6, 7})},
                     {JPEG_APP0 + 2, IccMarker(1, 2, {1, 2, 3, 4})}};
  TVXBitmap bitmap;
  TIOParams params;
  ASSERT_FALSE(Read(EncodeJPEG(fixture), bitmap, params).aborted);
  // The joined profile is expected both in the parameters and on the bitmap.
  EXPECT_EQ(params.InputICCProfile.Raw(), (Bytes{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(bitmap.ColorProfile().Raw(), (Bytes{1, 2, 3, 4, 5, 6, 7}));
}

// One APP1 for EXIF, a second APP1 for XMP and an APP13 for IPTC. The reader has to tell the two
// APP1 blocks apart by their identifiers.
TEST(JpegReader, ExifFieldsIptcAndXmpAreRead) {
  JpegFixture fixture;
  fixture.pixel = Uniform({1, 2, 3});
  fixture.markers.push_back({JPEG_APP0 + 1, ExifMarker([](Exiv2::ExifData& d) {
                               d["Exif.Image.Make"] = std::string("Brevlo");
                               d["Exif.Image.Model"] = std::string("Scanner 9");
                               d["Exif.Photo.DateTimeOriginal"] =
                                   std::string("2024:05:06 07:08:09");
                               // Stored as the rational 1/250 and read back as a double, hence the
                               // tolerance below.
                               d["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
                               d["Exif.Photo.ISOSpeedRatings"] = uint16_t(400);
                             })});
  const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
  // The namespace string with its terminating null, 28 characters plus the null, forms the XMP
  // identifier. The packet follows directly.
  Bytes xmpMarker(reinterpret_cast<const uint8_t*>("http://ns.adobe.com/xap/1.0/"),
                  reinterpret_cast<const uint8_t*>("http://ns.adobe.com/xap/1.0/") + 29);
  xmpMarker.insert(xmpMarker.end(), xmp.begin(), xmp.end());
  fixture.markers.push_back({JPEG_APP0 + 1, xmpMarker});
  Exiv2::IptcData iptc;
  iptc["Iptc.Application2.Caption"] = std::string("harbour at dawn");
  // Exiv2 wraps the IPTC data in an image resource block, starting from no previous data.
  const Exiv2::DataBuf irb = Exiv2::Photoshop::setIptcIrb(nullptr, 0, iptc);
  // The null-terminated APP13 identifier precedes the resource block.
  Bytes app13 = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
  app13.insert(app13.end(), irb.pData_, irb.pData_ + irb.size_);
  fixture.markers.push_back({JPEG_APP0 + 13, app13});

  TVXBitmap bitmap;
  TIOParams params;
  ASSERT_FALSE(Read(EncodeJPEG(fixture), bitmap, params).aborted);
  EXPECT_TRUE(params.EXIF_HasEXIFData);
  EXPECT_EQ(params.EXIF_Make, "Brevlo");
  EXPECT_EQ(params.EXIF_Model, "Scanner 9");
  EXPECT_EQ(params.EXIF_DateTimeOriginal, "2024:05:06 07:08:09");
  EXPECT_NEAR(params.EXIF_ExposureTime, 1.0 / 250, 1e-7);
  EXPECT_EQ(params.EXIF_ISOSpeedRatings, 400);
  EXPECT_EQ(params.XMP_Info, xmp);
  ASSERT_EQ(params.IPTC_Info.Count(), 1);
  // Record 2, dataset 120 is the IPTC caption.
  EXPECT_EQ(params.IPTC_Info.Item(0).Record, 2);
  EXPECT_EQ(params.IPTC_Info.Item(0).DataSet, 120);
  const Bytes caption = params.IPTC_Info.Item(0).Data;
  EXPECT_EQ(std::string(caption.begin(), caption.end()), "harbour at dawn");
}

// A little-endian TIFF header whose first-directory offset points far beyond the block's 14 bytes.
// The read must ignore it and still produce all 48 rows.
TEST(JpegReader, DamagedExifBlockIsIgnored) {
  JpegFixture fixture;
  fixture.pixel = Uniform({1, 2, 3});
  fixture.markers.push_back(
      {JPEG_APP0 + 1, {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F}});
  TVXBitmap bitmap;
  TIOParams params;
  EXPECT_FALSE(Read(EncodeJPEG(fixture), bitmap, params).aborted);
  EXPECT_EQ(bitmap.Height(), 48);
}

// With colour management on, the rows of a file with a wide-gamut profile
// are converted to sRGB (the expectation from Little CMS directly, on the
// unconverted pixel); the profile's markers then describe them no more.
TEST(JpegReader, ColourManagementConvertsFromTheEmbeddedProfileToSrgb) {
  const std::vector<uint8_t>& adobe = VXAdobeRGB1998Profile();
  // The whole profile goes into one APP2 piece, sequence 1 of 1.
  Bytes marker = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
  marker.insert(marker.end(), adobe.begin(), adobe.end());
  JpegFixture fixture;
  fixture.width = 16;
  fixture.height = 16;
  fixture.pixel = Uniform({200, 100, 50});
  fixture.markers.push_back({JPEG_APP0 + 2, marker});
  const Bytes file = EncodeJPEG(fixture);
  // The global CMS setting is saved and put back before the ASSERT that follows the managed read,
  // so a failing read cannot leave management switched on for later tests.
  const bool saved = VXGlobalSettings()->EnableCMS();

  VXGlobalSettings()->SetEnableCMS(false);
  TVXBitmap plain;
  TIOParams plainParams;
  // Unmanaged read first: the profile stays on the bitmap and its APP2 entry stays in the list.
  // These pixels are also the input for the expected values.
  ASSERT_FALSE(Read(file, plain, plainParams).aborted);
  EXPECT_FALSE(plain.ColorProfile().IsEmpty());
  EXPECT_GE(plainParams.JPEG_MarkerList.IndexOf(JPEG_APP0 + 2), 0);

  VXGlobalSettings()->SetEnableCMS(true);
  TVXBitmap managed;
  TIOParams managedParams;
  const ReadResult result = Read(file, managed, managedParams);
  VXGlobalSettings()->SetEnableCMS(saved);
  ASSERT_FALSE(result.aborted);
  EXPECT_TRUE(managed.ColorProfile().IsEmpty());
  EXPECT_EQ(managedParams.JPEG_MarkerList.IndexOf(JPEG_APP0 + 2), -1);

  // Little CMS converts each unmanaged pixel itself, using BGR order on both sides because that is
  // how the bitmap stores pixels. The comparison is exact, so the reader's conversion must agree
  // byte for byte with a perceptual transform.
  cmsHPROFILE input =
      cmsOpenProfileFromMem(adobe.data(), static_cast<cmsUInt32Number>(adobe.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform =
      cmsCreateTransform(input, TYPE_BGR_8, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  ASSERT_NE(transform, nullptr);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{8, 8}, std::pair{15, 15}}) {
    uint8_t expected[3];
    cmsDoTransform(transform, plain.PixelPtr(y, x), expected, 1);
    const uint8_t* got = managed.PixelPtr(y, x);
    EXPECT_EQ(Bytes(got, got + 3), Bytes(expected, expected + 3)) << x << "," << y;
    // Makes sure the profile really changes the colour, so the equality above cannot pass by doing
    // nothing.
    EXPECT_NE(Bytes(got, got + 3), Bytes(plain.PixelPtr(y, x), plain.PixelPtr(y, x) + 3));
  }
  cmsDeleteTransform(transform);
  cmsCloseProfile(srgb);
  cmsCloseProfile(input);
}

// An interoperability index of R03 and no ICC marker: the reader supplies an RGB profile itself
// and attaches it to the bitmap as well.
TEST(JpegReader, InteroperabilityR03GivesTheAdobeRgbProfile) {
  JpegFixture fixture;
  fixture.pixel = Uniform({1, 2, 3});
  fixture.markers.push_back({JPEG_APP0 + 1, ExifMarker([](Exiv2::ExifData& d) {
                               d["Exif.Iop.InteroperabilityIndex"] = std::string("R03");
                             })});
  TVXBitmap bitmap;
  TIOParams params;
  ASSERT_FALSE(Read(EncodeJPEG(fixture), bitmap, params).aborted);
  EXPECT_EQ(params.EXIF_InteropIndex, "R03");
  const Bytes& profile = params.InputICCProfile.Raw();
  ASSERT_GE(profile.size(), 132u);
  // ICC header fields: bytes 0 to 3 hold the big-endian profile size, 16 to 19 the colour space
  // and 36 to 39 the file signature. Only a well-formed RGB profile is checked, not its exact
  // contents.
  const uint32_t size = uint32_t(profile[0]) << 24 | uint32_t(profile[1]) << 16 |
                        uint32_t(profile[2]) << 8 | profile[3];
  EXPECT_EQ(size, profile.size());
  EXPECT_EQ(std::string(profile.begin() + 36, profile.begin() + 40), "acsp");
  EXPECT_EQ(std::string(profile.begin() + 16, profile.begin() + 20), "RGB ");
  EXPECT_EQ(bitmap.ColorProfile().Raw(), profile);
}

// A 320 x 240 red image whose EXIF block carries a 16 x 12 blue JPEG thumbnail. Asking for the
// thumbnail yields the small image's size and colour instead of the main image.
TEST(JpegReader, ThumbnailOptionLoadsTheExifThumbnail) {
  JpegFixture thumbFixture;
  thumbFixture.width = 16;
  thumbFixture.height = 12;
  thumbFixture.pixel = Uniform({0, 0, 255});
  const Bytes thumb = EncodeJPEG(thumbFixture);
  JpegFixture fixture;
  fixture.width = 320;
  fixture.height = 240;
  fixture.pixel = Uniform({255, 0, 0});
  fixture.markers.push_back({JPEG_APP0 + 1, ExifMarker([&thumb](Exiv2::ExifData& d) {
                               d["Exif.Image.Make"] = std::string("x");
                               Exiv2::ExifThumb(d).setJpegThumbnail(
                                   thumb.data(), static_cast<long>(thumb.size()));
                             })});
  const Bytes file = EncodeJPEG(fixture);

  TVXBitmap bitmap;
  TIOParams params;
  params.JPEG_GetExifThumbnail = true;
  ASSERT_FALSE(Read(file, bitmap, params).aborted);
  EXPECT_EQ(bitmap.Width(), 16);
  EXPECT_EQ(bitmap.Height(), 12);
  // Blue RGB input reads back as BGR bytes {255, 0, 0}.
  ExpectNear(bitmap.PixelPtr(5, 5), {255, 0, 0}, 3, "thumbnail is blue");
  // The request flag is left as it was set.
  EXPECT_TRUE(params.JPEG_GetExifThumbnail);

  // Without a thumbnail a reduced decode of about 300 x 300 stands in.
  fixture.markers.clear();
  // Second read of the same image with no EXIF block. Halving 320 x 240 gives 160 x 120, too
  // small, so no reduction applies.
  TVXBitmap reduced;
  TIOParams plain;
  plain.JPEG_GetExifThumbnail = true;
  ASSERT_FALSE(Read(EncodeJPEG(fixture), reduced, plain).aborted);
  EXPECT_EQ(reduced.Width(), 320);   // 320 x 240 does not shrink to cover 300 x 225
  // After the fallback, the parameters still report a full-size scale.
  EXPECT_EQ(plain.JPEG_Scale, ioJPEG_FULLSIZE);
}

// ---------------------------------------------------------------------------
// Start of image, truncation and hostile data

struct PrefixCase {
  // Number of filler bytes put before the image, and whether the load should still succeed.
  size_t junk;
  bool loads;
};

// Puts 0x5A filler before a valid file. A start-of-image at offset 149 is found; one at 150 is
// not, and that gives a failed load with no rows.
TEST(JpegReader, StartOfImageIsFoundWithinTheFirst150Bytes) {
  JpegFixture fixture;
  fixture.pixel = Uniform({9, 9, 9});
  const Bytes image = EncodeJPEG(fixture);
  for (const PrefixCase c : {PrefixCase{0, true}, PrefixCase{100, true}, PrefixCase{149, true},
                             PrefixCase{150, false}, PrefixCase{400, false}}) {
    Bytes file(c.junk, 0x5A);
    file.insert(file.end(), image.begin(), image.end());
    TVXBitmap bitmap;
    TIOParams params;
    const ReadResult result = Read(file, bitmap, params);
    // Loading is judged by the abort flag; a file that loads must give all 48 rows.
    EXPECT_EQ(!result.aborted, c.loads) << c.junk << " junk bytes";
    EXPECT_EQ(result.rows, c.loads ? 48 : 0) << c.junk << " junk bytes";
  }
}

// Where the next marker with this code starts at or after `from`; the
// file's size when there is none.
size_t FindMarker(const Bytes& file, uint8_t code, size_t from) {
  // Stops one byte short of the end so file[i + 1] stays in range. Returns file.size() when
  // nothing matches, which callers compare against.
  for (size_t i = from; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == code) return i;
  return file.size();
}

// Files cut in different places: only data missing from the image fails the
// load; the rows read stay in the bitmap either way.
TEST(JpegReader, CutFilesFailOnlyWhenImageDataIsMissing) {
  // libjpeg ends every file with the end-of-image marker; the ASSERT below relies on it.
  const Bytes endMarker = {0xFF, 0xD9};
  for (const bool progressive : {false, true}) {
    JpegFixture fixture;
    fixture.width = 256;
    fixture.height = 256;
    fixture.progressive = progressive;
    fixture.pixel = Gradient();
    const Bytes full = EncodeJPEG(fixture);
    ASSERT_EQ(Bytes(full.end() - 2, full.end()), endMarker);
    // The first size bytes of the file, and, in withEnd, a copy with the end-of-image marker
    // appended.
    const auto prefix = [&full](size_t size) {
      return Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
    };
    const auto withEnd = [&endMarker](Bytes bytes) {
      bytes.insert(bytes.end(), endMarker.begin(), endMarker.end());
      return bytes;
    };
    // 60 % into the file, well past the headers of a 256 x 256 image.
    const size_t midScan = full.size() * 6 / 10;
    struct Case {
      const char* name;
      Bytes file;
      bool aborted;
    };
    // Only a missing end-of-image marker is tolerated. Once scan data is missing the load fails,
    // even with an end marker added back.
    std::vector<Case> cases = {
        {"whole file", full, false},
        {"end marker missing", prefix(full.size() - 2), false},
        {"scan data cut", prefix(midScan), true},
        {"scan data cut, end marker present", withEnd(prefix(midScan)), true},
    };
    if (progressive) {
      // Cut just before the second scan: every scan present is complete,
      // yet most coefficients never arrived.
      const size_t secondScan = FindMarker(full, 0xDA, FindMarker(full, 0xDA, 0) + 2);
      ASSERT_LT(secondScan, full.size());
      cases.push_back({"cut between scans", prefix(secondScan), true});
    }
    for (const Case& c : cases) {
      const std::string where = std::string(c.name) + (progressive ? ", progressive" : "");
      TVXBitmap bitmap;
      TIOParams params;
      const ReadResult result = Read(c.file, bitmap, params);
      EXPECT_EQ(result.aborted, c.aborted) << where;
      ASSERT_EQ(bitmap.Height(), 256) << where;
      // Progressive files are checked here only when longer than the 60 % cut. A shorter
      // progressive file may leave even the top rows coarse.
      if (!progressive || c.file.size() > midScan) {
        // The top rows came from the data that was there.
        ExpectNear(bitmap.PixelPtr(2, 40), {128, 2 * 4, 40 * 3}, 6, where + ", top row");
      }
      if (!c.aborted) {
        // The gradient's green at row 250 is 250 * 4 = 1000, which wraps to 232 through the cast.
        EXPECT_EQ(result.rows, 256) << where;
        ExpectNear(bitmap.PixelPtr(250, 40), {128, uint8_t(250 * 4), 40 * 3}, 6,
                   where + ", bottom row");
      } else if (c.file.size() >= midScan) {
        // A failure well into the data is expected to have counted warnings; shorter cuts are not
        // checked for them.
        EXPECT_GT(params.JPEG_WarningTotal, 0) << where;
      }
    }
  }
}

// Every case must fail with no rows: empty input, a lone start-of-image, a header cut after 40
// bytes, rewritten frame fields, and 4096 bytes of 0xFF.
TEST(JpegReader, HostileStreamsFailCleanly) {
  JpegFixture fixture;
  fixture.pixel = Uniform({9, 9, 9});
  const Bytes good = EncodeJPEG(fixture);
  // Finds the baseline start-of-frame (0xFF 0xC0). After its two marker bytes come a 2-byte length
  // and the precision, then the big-endian height at +5, width at +7 and the component count at
  // +9; the cases rewrite those fields.
  size_t sof = 0;
  while (sof + 1 < good.size() && !(good[sof] == 0xFF && good[sof + 1] == 0xC0)) ++sof;
  ASSERT_LT(sof + 10, good.size());
  // A frame declaring 65500 x 65500 pixels over the data of a small image:
  // refused before any storage is asked for.
  Bytes huge = good;
  // 0xFFDC is 65500, written into both height and width.
  huge[sof + 5] = huge[sof + 7] = 0xFF;
  huge[sof + 6] = huge[sof + 8] = 0xDC;
  Bytes badSof = good;
  badSof[sof + 5] = badSof[sof + 6] = 0;   // zero height
  badSof[sof + 9] = 0;                     // zero components
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"soi only", {0xFF, 0xD8, 0xFF}},
      {"header cut", Bytes(good.begin(), good.begin() + 40)},
      {"huge frame", huge},
      {"zero sized frame", badSof},
      {"noise", Bytes(4096, 0xFF)},
  };
  for (const auto& [name, bytes] : cases) {
    TVXBitmap bitmap;
    TIOParams params;
    const ReadResult result = Read(bytes, bitmap, params);
    EXPECT_TRUE(result.aborted) << name;
    EXPECT_EQ(result.rows, 0) << name;
  }
}

// A sanitizer keeps shadow memory for every allocation it sees (an eighth of
// a huge block), so the peak says nothing about the reader there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool peakMeasurable = false;
#else
// Without a sanitizer, the peak-growth bounds below are enforced.
constexpr bool peakMeasurable = true;
#endif

// Bytes the peak memory of this process grew by while `work` ran.
int64_t PeakGrowthDuring(const std::function<void()>& work) {
  // ru_maxrss is the highest resident size the process has reached and never falls, so this counts
  // only growth beyond any earlier peak. The value is treated as kilobytes.
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  work();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  return (int64_t(after.ru_maxrss) - before.ru_maxrss) * 1024;
}

// A small file claiming 32000 x 32000 pixels: the rows its data does not
// hold are not decoded into gray, so the load fails without touching the
// bitmap's storage. Run in a child so the peak memory is its own.
TEST(JpegReader, HugeClaimWithoutDataFailsWithoutFillingStorage) {
  // 0x7D00 is 32000 in both size fields.
  JpegFixture fixture;
  fixture.pixel = Uniform({9, 9, 9});
  Bytes file = EncodeJPEG(fixture);
  size_t sof = 0;
  while (sof + 1 < file.size() && !(file[sof] == 0xFF && file[sof + 1] == 0xC0)) ++sof;
  ASSERT_LT(sof + 10, file.size());
  file[sof + 5] = file[sof + 7] = 0x7D;   // 32000 x 32000
  file[sof + 6] = file[sof + 8] = 0x00;
  // With the limit at 6 GiB, a 32000 x 32000 BGR bitmap of about 3.07e9 bytes is allowed, so only
  // the missing data can end the load. The child exits 0 only if the load failed with fewer than
  // 32000 rows and, where measurable, the peak grew by less than 256 MiB.
  EXPECT_EXIT(
      {
        VXGlobalSettings()->SetMaxDecodedImageBytes(int64_t(6) << 30);
        TVXBitmap bitmap;
        TIOParams params;
        ReadResult result;
        const int64_t grown = PeakGrowthDuring([&] { result = Read(file, bitmap, params); });
        const bool bounded = !peakMeasurable || grown < (int64_t(256) << 20);
        std::exit(result.aborted && result.rows < 32000 && bounded ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A progressive start-of-frame is 0xFF 0xC2; its size fields are rewritten to 65500.
TEST(JpegReader, HugeProgressiveFrameIsRefusedBeforeDecoding) {
  JpegFixture fixture;
  fixture.progressive = true;
  fixture.pixel = Uniform({9, 9, 9});
  Bytes file = EncodeJPEG(fixture);
  size_t sof = 0;
  while (sof + 1 < file.size() && !(file[sof] == 0xFF && file[sof + 1] == 0xC2)) ++sof;
  ASSERT_LT(sof + 10, file.size());
  file[sof + 5] = file[sof + 7] = 0xFF;   // 65500 x 65500
  file[sof + 6] = file[sof + 8] = 0xDC;
  // Even at an eighth of the size the decoder would keep the coefficients of
  // the whole image.
  TVXBitmap bitmap;
  TIOParams params;
  // An eighth-size decode is requested, and it must still be refused.
  params.JPEG_Scale = ioJPEG_EIGHTH;
  const ReadResult result = Read(file, bitmap, params);
  EXPECT_TRUE(result.aborted);
  EXPECT_EQ(result.rows, 0);
  EXPECT_TRUE(bitmap.IsEmpty());
  // The claimed size still reaches the parameters, so the refusal comes after the header is read.
  EXPECT_EQ(params.OriginalWidth(), 65500);
}

// A few hundred bytes of a progressive file whose header claims 26000 x
// 26000 pixels: on a machine whose decoded-size limit allows that image, the
// decoder would still keep coefficients for every block it claims (4 GB)
// before finding the data missing. The file cannot hold them: the load fails
// at once. Run in a child so the peak memory is its own.
TEST(JpegReader, TinyProgressiveFileClaimingAHugeImageFailsAtOnce) {
  // Locates the progressive frame, then the first start-of-scan after it.
  JpegFixture fixture;
  fixture.progressive = true;
  fixture.pixel = Gradient();
  Bytes file = EncodeJPEG(fixture);
  size_t sof = 0;
  while (sof + 1 < file.size() && !(file[sof] == 0xFF && file[sof + 1] == 0xC2)) ++sof;
  size_t sos = sof;
  while (sos + 1 < file.size() && !(file[sos] == 0xFF && file[sos + 1] == 0xDA)) ++sos;
  ASSERT_LT(sos + 40, file.size());
  // 0x6590 is 26000.
  file[sof + 5] = file[sof + 7] = 0x65;   // 26000 x 26000
  file[sof + 6] = file[sof + 8] = 0x90;
  // Keeps the header and 40 bytes past the first start-of-scan, or 520 bytes if that is more.
  // resize pads with zero bytes if the file is shorter than that.
  file.resize(std::max<size_t>(sos + 40, 520));
  // A 64 GiB limit admits the 26000 x 26000 image, so the failure must come from weighing the
  // claim against the data present. It must also fail with the exact end-of-file reason and a peak
  // growth under 64 MiB. The reason and growth are printed for diagnosing a failing child.
  EXPECT_EXIT(
      {
        VXGlobalSettings()->SetMaxDecodedImageBytes(int64_t(64) << 30);
        TVXBitmap bitmap;
        TIOParams params;
        ReadResult result;
        const int64_t grown = PeakGrowthDuring([&] { result = Read(file, bitmap, params); });
        const bool bounded = !peakMeasurable || grown < (int64_t(64) << 20);
        std::fprintf(stderr, "reason: %s, grown %lld\n", result.reason.c_str(),
                     static_cast<long long>(grown));
        std::exit(result.aborted && result.rows == 0 && bitmap.IsEmpty() && bounded &&
                          params.OriginalWidth() == 26000 &&
                          result.reason == "Premature end of JPEG file"
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The bound on what a file can hold must not refuse real progressive files:
// a flat image codes each block in the fewest bits there are, and is the
// closest any file comes to it.
TEST(JpegReader, LargeProgressiveFilesStillLoad) {
  // Flat colour and flat gray at 4000 x 3000 and a 2400 x 1800 gradient, all progressive, must
  // load whole.
  struct Case {
    const char* name;
    int width, height;
    bool gray;
    PixelFn pixel;
  } cases[] = {{"flat colour", 4000, 3000, false, Uniform({90, 90, 90})},
               {"flat gray", 4000, 3000, true, Uniform({200})},
               {"gradient", 2400, 1800, false, Gradient()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JpegFixture fixture;
    fixture.progressive = true;
    fixture.width = c.width;
    fixture.height = c.height;
    if (c.gray) {
      fixture.input = JCS_GRAYSCALE;
      fixture.components = 1;
    }
    fixture.pixel = c.pixel;
    const Bytes file = EncodeJPEG(fixture);
    TVXBitmap bitmap;
    TIOParams params;
    const ReadResult result = Read(file, bitmap, params);
    // Prints the reason and file size, so a wrong refusal shows how small the refused file was.
    EXPECT_FALSE(result.aborted) << result.reason << " (" << file.size() << " bytes)";
    EXPECT_EQ(result.rows, c.height);
    EXPECT_EQ(bitmap.Width(), c.width);
    EXPECT_EQ(bitmap.Height(), c.height);
  }
}

// 0x3C is not 0xFF, so overwriting 64 bytes with it cannot create a marker.
TEST(JpegReader, CorruptEntropyDataIsCountedAsWarnings) {
  JpegFixture fixture;
  fixture.width = 128;
  fixture.height = 128;
  fixture.pixel = Gradient();
  Bytes file = EncodeJPEG(fixture);
  // Scribble over the middle of the scan data (avoiding bytes that could
  // form markers).
  for (size_t i = file.size() / 2; i < file.size() / 2 + 64; ++i) file[i] = 0x3C;
  TVXBitmap bitmap;
  TIOParams params;
  const ReadResult result = Read(file, bitmap, params);
  EXPECT_EQ(bitmap.Height(), 128);
  EXPECT_GT(params.JPEG_WarningTotal, 0);
  EXPECT_NE(params.JPEG_WarningCode, 0);
  // Decoding the scribble used up the scan's data before its last rows: the
  // rows above stay, the load counts as failed.
  EXPECT_GT(result.rows, 0);
  // Either the damage cost rows and the load failed, or all 128 rows came through and it
  // succeeded; the two must agree.
  EXPECT_EQ(result.aborted, result.rows < 128);
  // The rows before the damage decode to the gradient's values.
  ExpectNear(bitmap.PixelPtr(2, 40), {128, 2 * 4, 40 * 3}, 6, "top row");
}

// ---------------------------------------------------------------------------
// Reading options, progress and engines

TEST(JpegReader, HeaderOnlyFillsParametersAndLeavesTheBitmap) {
  // headerOnly fills size and colour space from the header, returns 0 rows and leaves the bitmap
  // empty.
  JpegFixture fixture;
  fixture.width = 120;
  fixture.height = 80;
  fixture.pixel = Uniform({1, 2, 3});
  TVXBitmap bitmap;
  TIOParams params;
  const ReadResult result = Read(EncodeJPEG(fixture), bitmap, params, {.headerOnly = true});
  EXPECT_FALSE(result.aborted);
  EXPECT_EQ(result.rows, 0);
  EXPECT_TRUE(bitmap.IsEmpty());
  EXPECT_EQ(params.Width(), 120);
  EXPECT_EQ(params.Height(), 80);
  EXPECT_EQ(params.JPEG_ColorSpace, ioJPEG_YCbCr);
}

// A limit of 10 stops after ten of the 48 rows without failing. The second read reuses the same
// bitmap and parameters, and a limit above the height reads every row.
TEST(JpegReader, MaximumRowsStopsEarlyWithoutFailing) {
  JpegFixture fixture;
  fixture.pixel = Uniform({1, 2, 3});
  TVXBitmap bitmap;
  TIOParams params;
  const ReadResult result = Read(EncodeJPEG(fixture), bitmap, params, {.maxRows = 10});
  EXPECT_FALSE(result.aborted);
  EXPECT_EQ(result.rows, 10);
  const ReadResult more = Read(EncodeJPEG(fixture), bitmap, params, {.maxRows = 1000});
  EXPECT_FALSE(more.aborted);
  EXPECT_EQ(more.rows, 48);
}

// 200 rows, so progress is reported in many steps.
TEST(JpegReader, ProgressRisesToOneHundredAndCanStopTheRead) {
  JpegFixture fixture;
  fixture.width = 64;
  fixture.height = 200;
  fixture.pixel = Uniform({1, 2, 3});
  const Bytes file = EncodeJPEG(fixture);
  std::vector<int> seen;
  TVXBitmap bitmap;
  TIOParams params;
  ReadArgs args;
  args.callback = [&seen](void*, int percent) { seen.push_back(percent); };
  ASSERT_FALSE(Read(file, bitmap, params, args).aborted);
  ASSERT_FALSE(seen.empty());
  // Sorted with no equal neighbours means strictly rising: each percentage is reported once.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 100);
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());   // each value once

  // A handler that cancels at 50 % ends the read as failed, with half the rows.
  TVXMemoryStream stream{Bytes(file)};
  // Calls ReadJPEGStream directly, because the cancelling callback needs the abort flag that Read
  // keeps to itself.
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.Callback = [&aborting](void*, int percent) {
    if (percent >= 50) aborting.store(true);
  };
  TVXBitmap partial;
  TIOParams partialParams;
  const int rows = ReadJPEGStream(stream, partial, TVXJpegReadOptions{}, progress, partialParams);
  EXPECT_TRUE(aborting.load());
  // Cancelling at 50 % of 200 rows leaves at least 100 rows read and fewer than 200.
  EXPECT_GE(rows, 100);
  EXPECT_LT(rows, 200);
}

class JpegEngineChoice : public ::testing::Test {
 protected:
  // The engine is a global setting, so each test of this fixture hands back the automatic choice.
  void TearDown() override { VXGlobalSettings()->SetJPEGEngine(vxenAuto); }
};

TEST_F(JpegEngineChoice, EnginesThatDoNotReadHereBehaveAsDescribed) {
  JpegFixture fixture;
  fixture.pixel = Uniform({1, 2, 3});
  const Bytes file = EncodeJPEG(fixture);
  struct Case {
    TVXImagingEngine engine;
    bool aborted;
    int rows;
  };
  // The engines not shipped here are served by the native one: a load
  // never answers success while leaving what the bitmap held before.
  for (const Case c : {Case{vxenNone, true, 0}, Case{vxenWIC, false, 48}, Case{vxenDLL, false, 48},
                       Case{vxenNative, false, 48}}) {
    // vxenNone must fail with no rows; each other engine must decode the 64 x 48 file.
    VXGlobalSettings()->SetJPEGEngine(c.engine);
    TVXBitmap bitmap;
    // A 5 x 7 gray bitmap beforehand, so a load that reports success but leaves the old contents
    // shows the wrong size.
    bitmap.Allocate(5, 7, vx8g);
    TIOParams params;
    const ReadResult result = Read(file, bitmap, params);
    EXPECT_EQ(result.aborted, c.aborted) << int(c.engine);
    EXPECT_EQ(result.rows, c.rows) << int(c.engine);
    if (!result.aborted) {
      EXPECT_EQ(bitmap.Width(), fixture.width) << int(c.engine);
      EXPECT_EQ(bitmap.Height(), fixture.height) << int(c.engine);
    }
  }
}

// The stream is positioned past its own four-byte prefix. The read must decode all 48 rows from
// there and leave the abort flag clear.
TEST(JpegReader, StreamIsReadFromItsCurrentPosition) {
  JpegFixture fixture;
  fixture.pixel = Uniform({1, 2, 3});
  const Bytes image = EncodeJPEG(fixture);
  Bytes file = {'H', 'E', 'A', 'D'};
  file.insert(file.end(), image.begin(), image.end());
  TVXMemoryStream stream{Bytes(file)};
  stream.SetPosition(4);
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  TVXBitmap bitmap;
  TIOParams params;
  EXPECT_EQ(ReadJPEGStream(stream, bitmap, TVXJpegReadOptions{}, progress, params), 48);
  EXPECT_FALSE(aborting.load());
}

}   // namespace
