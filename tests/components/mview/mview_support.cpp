// Shared helpers of the thumbnail tests.
#include "mview_support.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "application.h"
#include "controls.h"
#include "test_images.h"
#include "process_files.h"
#include "vxsettings.h"

namespace fs = std::filesystem;

// The current global path is saved for the destructor. The folder name carries a random number so
// separate runs get separate folders. The trailing "/" lets dir_ + name form a path directly.
ScopedTempFolder::ScopedTempFolder() {
  saved_ = VXGlobalSettings()->TempPath();
  std::random_device random;
  dir_ = (fs::temp_directory_path() / ("vxmview-test-" + std::to_string(random()))).string() + "/";
  fs::create_directories(dir_);
  VXGlobalSettings()->SetTempPath(dir_);
}

// The path is restored before the folder goes. The error_code overload keeps a failed removal from
// throwing out of the destructor.
ScopedTempFolder::~ScopedTempFolder() {
  VXGlobalSettings()->SetTempPath(saved_);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::vector<std::string> ScopedTempFolder::Files(const std::string& prefix) const {
  // The stores' files lose their names as soon as they are open: they are
  // found through the process's descriptors.
  std::vector<std::string> names;
  // rfind(prefix, 0) == 0 is a starts-with test, so an empty prefix keeps every name.
  for (const std::string& name : OpenFileNames(dir_))
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  return names;
}

// Zero matches and several matches both give -1. The size is read through OpenFilePath on dir_ +
// name rather than from the name alone.
int64_t ScopedTempFolder::SizeOfOnly(const std::string& prefix) const {
  const auto names = Files(prefix);
  if (names.size() != 1) return -1;
  return int64_t(fs::file_size(OpenFilePath(dir_ + names[0])));
}

// Any setting other than vxdsEnabled counts as false.
bool AutoScaleEnabled() { return VXGlobalSettings()->AutoScale() == vxdsEnabled; }
void SetAutoScaleEnabled(bool value) {
  VXGlobalSettings()->SetAutoScale(value ? vxdsEnabled : vxdsDisabled);
}

// Each channel is masked to 0..255. Seed 1 at (0, 0) gives (13, 5, 1), and seed 1 at (2, 3) gives
// (27, 38, 22).
TRGB PatternPixel(int seed, int x, int y) {
  return TRGB{uint8_t((x * 7 + seed * 13) & 255), uint8_t((y * 11 + seed * 5) & 255),
              uint8_t((x * 3 + y * 5 + seed) & 255)};
}

void MakePatternBitmap(TVXBitmap& bitmap, int width, int height, int seed, bool alpha) {
  bitmap.Allocate(width, height, vx24RGB);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<TRGB*>(bitmap.Scanline(y));
    for (int x = 0; x < width; ++x) row[x] = PatternPixel(seed, x, y);
  }
  // The alpha formula is the same one WritePng uses for its fourth sample. Without alpha the
  // channel is removed, so a reused bitmap ends without one.
  if (alpha) {
    TVXBitmap* a = bitmap.AlphaChannel();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) a->Scanline(y)[x] = uint8_t((x * 5 + y * 3) & 255);
    a->SetFull(false);
  } else {
    bitmap.RemoveAlphaChannel();
  }
}

bool HasPatternPixels(TVXBitmap& bitmap, int seed) {
  // The format is checked first because the scanlines are read as TRGB. A bitmap with no pixels
  // counts as a match, and the scan stops at the first differing pixel.
  if (bitmap.PixelFormat() != vx24RGB) return false;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const auto* row = reinterpret_cast<const TRGB*>(bitmap.Scanline(y));
    for (int x = 0; x < bitmap.Width(); ++x)
      if (!(row[x] == PatternPixel(seed, x, y))) return false;
  }
  return true;
}

std::string WritePng(const std::string& fileName, int width, int height, int seed, bool alpha) {
  test_images::PngOptions options{
      .width = width,
      .height = height,
      .colorType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB};
  // The callback returns sample c of pixel (x, y): red, green and blue from the pattern, and index
  // 3 the same alpha as MakePatternBitmap.
  options.sample = [seed](int x, int y, int c) -> uint32_t {
    const TRGB p = PatternPixel(seed, x, y);
    const uint8_t samples[4] = {p.r, p.g, p.b, uint8_t((x * 5 + y * 3) & 255)};
    return samples[c];
  };
  test_images::WriteFile(fileName, test_images::EncodePng(options));
  return fileName;
}

std::string WriteJpeg(const std::string& fileName, int width, int height, int seed) {
  test_images::WriteFile(
      fileName, test_images::EncodeJpeg(
                    {.width = width, .height = height, .pixel = [seed](int x, int y, uint8_t* p) {
                       const TRGB pixel = PatternPixel(seed, x, y);
                       p[0] = pixel.r;
                       p[1] = pixel.g;
                       p[2] = pixel.b;
                     }}));
  return fileName;
}

void WriteBytes(const std::string& fileName, const std::vector<uint8_t>& bytes) {
  // Binary mode keeps the bytes untranslated.
  std::ofstream out(fileName, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  // The iterator pair reads the whole file; a file that cannot be opened gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
