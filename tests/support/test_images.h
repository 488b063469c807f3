// JPEG and PNG files made at run time for the tests, the benchmarks and the
// demo image generator: one options record per format with named fields, the
// samples given by a callback, the file handed back as bytes. Failures of
// libjpeg or libpng throw std::runtime_error with the library's message.
#ifndef TEST_IMAGES_H
#define TEST_IMAGES_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace test_images {

using Bytes = std::vector<uint8_t>;

// Writes the input samples of pixel (x, y): as many bytes as the JPEG's
// input components.
using PixelFn = std::function<void(int x, int y, uint8_t* pixel)>;
// Writes row y whole, in the layout the encoder takes; for fixtures whose
// rows are cheaper to make in one pass than pixel by pixel.
using RowFn = std::function<void(int y, uint8_t* row)>;
// The PNG sample of channel c at (x, y), within the bit depth (a palette
// index for palette images).
using SampleFn = std::function<uint32_t(int x, int y, int c)>;

struct JpegOptions {
  int width = 64;
  int height = 48;
  J_COLOR_SPACE input = JCS_RGB;
  int components = 3;
  // The colour space stored in the file; unset keeps libjpeg's choice for
  // the input (YCbCr for RGB, the same space otherwise).
  std::optional<J_COLOR_SPACE> stored{};
  int quality = 75;
  bool progressive = false;
  bool optimizeCoding = false;
  // libjpeg leaves the JFIF header out by itself where it would contradict
  // the stored colour space; false leaves it out everywhere.
  bool jfif = true;
  int densityUnit = 0;   // 0 aspect ratio only, 1 per inch, 2 per centimetre
  int xDensity = 1;
  int yDensity = 1;
  std::vector<std::pair<int, Bytes>> markers{};   // code and data, after the JFIF header
  PixelFn pixel{};                                // one of pixel and row
  RowFn row{};
};

Bytes EncodeJpeg(const JpegOptions& options);

struct PngText {
  int compression;   // PNG_TEXT_COMPRESSION_NONE, _zTXt, PNG_ITXT_COMPRESSION_NONE, _zTXt
  std::string key;
  std::string text;
  std::string language;
};

struct PngResolution {
  uint32_t x = 0;   // pixels per unit
  uint32_t y = 0;
  int unit = PNG_RESOLUTION_METER;
};

struct PngOptions {
  int width = 13;
  int height = 7;
  int colorType = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  bool interlace = false;
  int compressionLevel = -1;   // zlib's level; -1 keeps libpng's default
  std::vector<png_color> palette{};
  Bytes paletteAlpha{};                        // tRNS of palette images
  std::optional<png_color_16> transparent{};   // tRNS of gray and RGB images
  std::optional<png_color_16> background{};    // bKGD
  std::optional<PngResolution> resolution{};   // pHYs
  std::vector<PngText> texts{};
  Bytes exif{};         // eXIf
  Bytes iccProfile{};   // iCCP, named by iccName
  std::string iccName = "ICC profile";
  std::optional<int> srgbIntent{};   // sRGB
  std::optional<double> gamma{};     // gAMA, the file gamma (0.45455 for sRGB)
  SampleFn sample{};                 // one of sample and row
  RowFn row{};   // packed as stored, most significant bits first, 16-bit big-endian
};

// Channels a PNG colour type stores per pixel (1 for palette images).
int PngChannels(int colorType);

Bytes EncodePng(const PngOptions& options);

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

}   // namespace test_images

#endif
