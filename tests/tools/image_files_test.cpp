// Writing and reading the demo's JPEG and PNG files, and the JPEG frame type probe.
#include "image_decode.h"
#include "image_encode.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>

namespace demo_images {
namespace {

// TEST_SCRATCH_DIR is a compile definition giving a folder the tests may write into.
std::string Scratch(const std::string& name) { return std::string(TEST_SCRATCH_DIR) + "/" + name; }

// Channel values wrap through the uint8 cast, e.g. x = 40 gives 280, stored as 24; alpha is (x × y
// × 13) mod 256, so row 0 and column 0 are fully transparent and other pixels vary.
MatchImage Gradient(int width, int height, bool withAlpha) {
  MatchImage image;
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      image.rgb.push_back(static_cast<std::uint8_t>(x * 7));
      image.rgb.push_back(static_cast<std::uint8_t>(y * 11));
      image.rgb.push_back(static_cast<std::uint8_t>((x + y) * 5));
      if (withAlpha) image.alpha.push_back(static_cast<std::uint8_t>((x * y * 13) % 256));
    }
  return image;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

class PngRoundTripTest : public ::testing::TestWithParam<bool> {};

// The parameter selects alpha; PNG is lossless, so both RGB and alpha must match byte for byte.
TEST_P(PngRoundTripTest, PixelsAndAlphaComeBackExactly) {
  const MatchImage written = Gradient(13, 9, GetParam());
  const std::string path = Scratch(GetParam() ? "rgba.png" : "rgb.png");
  WritePng(path, written);
  const MatchImage read = DecodePng(path);
  EXPECT_EQ(read.width, 13);
  EXPECT_EQ(read.height, 9);
  EXPECT_EQ(read.rgb, written.rgb);
  EXPECT_EQ(read.alpha, written.alpha);   // empty for an RGB file
}

INSTANTIATE_TEST_SUITE_P(Cases, PngRoundTripTest, ::testing::Bool());

TEST(JpegFileTest, WrittenFileIsBaselineYCbCrAndDecodesClose) {
  const MatchImage written = Gradient(40, 24, false);
  const std::string path = Scratch("gradient.jpeg");
  // Quality 95 keeps the loss small enough for the mean error bound below.
  WriteBaselineJpeg(path, written, 95);
  const JpegFormat format = ReadJpegFormat(path);
  EXPECT_EQ(format.width, 40);
  EXPECT_EQ(format.height, 24);
  EXPECT_EQ(format.components, 3);
  EXPECT_EQ(format.colorSpace, JCS_YCbCr);
  EXPECT_FALSE(format.progressive);
  EXPECT_FALSE(format.arithmetic);
  EXPECT_EQ(format.precision, 8);
  EXPECT_EQ(format.frameMarker, 0xC0);
  const MatchImage read = DecodeJpeg(path);
  ASSERT_EQ(read.rgb.size(), written.rgb.size());
  EXPECT_TRUE(read.alpha.empty());
  double error = 0;
  // The uint8 samples are promoted to int before subtracting, so a negative difference does not
  // wrap.
  for (std::size_t i = 0; i < read.rgb.size(); ++i) error += std::abs(read.rgb[i] - written.rgb[i]);
  // The mean absolute error per sample must stay below 6 levels.
  EXPECT_LT(error / read.rgb.size(), 6.0);
}

struct MarkerCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  int marker;
};

void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.name; }

class FrameMarkerTest : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(FrameMarkerTest, FindsTheFrameHeaderBehindOtherSegments) {
  // JpegFrameMarker returns the frame marker's second byte, or 0 where no frame header is found.
  EXPECT_EQ(JpegFrameMarker(GetParam().bytes), GetParam().marker);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameMarkerTest,
    ::testing::Values(
        MarkerCase{"Baseline",
                   {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x4A, 0x46, 0xFF, 0xC0, 0x00, 0x02},
                   0xC0},
        MarkerCase{"Progressive", {0xFF, 0xD8, 0xFF, 0xC2, 0x00, 0x02}, 0xC2},
        // A Huffman table segment (C4) lies in the frame marker range but is not one.
        MarkerCase{"HuffmanTableFirst",
                   {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x03, 0x00, 0xFF, 0xC1, 0x00, 0x02},
                   0xC1},
        MarkerCase{"FillBytes", {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xC0, 0x00, 0x02}, 0xC0},
        MarkerCase{"NotJpeg", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A}, 0},
        MarkerCase{"ScanWithoutFrame", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02}, 0},
        MarkerCase{"SegmentRunsOffTheEnd", {0xFF, 0xD8, 0xFF, 0xE1, 0x7F, 0xFF, 0x00}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The PNG is cut to half its length, and the non-JPEG is five text bytes; each error message must
// contain the path that failed.
TEST(DecodeErrorTest, BrokenFilesThrowWithTheirName) {
  const MatchImage image = Gradient(16, 16, true);
  const std::string png = Scratch("whole.png");
  WritePng(png, image);
  std::vector<std::uint8_t> bytes = ReadFileBytes(png);
  bytes.resize(bytes.size() / 2);
  const std::string truncatedPng = Scratch("truncated.png");
  WriteBytes(truncatedPng, bytes);
  const std::string notJpeg = Scratch("not.jpeg");
  WriteBytes(notJpeg, {'h', 'e', 'l', 'l', 'o'});

  // The five-byte file is also fed to the PNG decoder, and a file that does not exist must fail
  // the same way.
  for (const auto& [path, decode] :
       std::vector<std::pair<std::string, MatchImage (*)(const std::string&)>>{
           {truncatedPng, DecodePng},
           {notJpeg, DecodeJpeg},
           {notJpeg, DecodePng},
           {Scratch("missing.png"), DecodePng}}) {
    try {
      decode(path);
      ADD_FAILURE() << "decoded " << path;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
  // The format probe must reject a file that is not JPEG.
  EXPECT_THROW(ReadJpegFormat(notJpeg), std::runtime_error);
}

TEST(EncodeErrorTest, UnwritableFolderThrows) {
  // The folder does not exist, so opening the output must fail for both encoders.
  EXPECT_THROW(WritePng("/nonexistent/x.png", Gradient(2, 2, false)), std::runtime_error);
  EXPECT_THROW(WriteBaselineJpeg("/nonexistent/x.jpeg", Gradient(2, 2, false), 90),
               std::runtime_error);
}

}   // namespace
}   // namespace demo_images
