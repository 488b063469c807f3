// Shared helpers of the thumbnail tests.
#include "mview_support.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "application.h"
#include "controls.h"
#include "vxsettings.h"

namespace fs = std::filesystem;

ScopedTempFolder::ScopedTempFolder() {
  saved_ = VXGlobalSettings()->TempPath();
  std::random_device random;
  dir_ = (fs::temp_directory_path() / ("vxmview-test-" + std::to_string(random()))).string() + "/";
  fs::create_directories(dir_);
  VXGlobalSettings()->SetTempPath(dir_);
}

ScopedTempFolder::~ScopedTempFolder() {
  VXGlobalSettings()->SetTempPath(saved_);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::vector<std::string> ScopedTempFolder::Files(const std::string& prefix) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

int64_t ScopedTempFolder::SizeOfOnly(const std::string& prefix) const {
  const auto names = Files(prefix);
  if (names.size() != 1) return -1;
  return int64_t(fs::file_size(fs::path(dir_) / names[0]));
}

bool AutoScaleEnabled() { return VXGlobalSettings()->AutoScale() == vxdsEnabled; }
void SetAutoScaleEnabled(bool value) { VXGlobalSettings()->SetAutoScale(value ? vxdsEnabled : vxdsDisabled); }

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
  if (bitmap.PixelFormat() != vx24RGB) return false;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const auto* row = reinterpret_cast<const TRGB*>(bitmap.Scanline(y));
    for (int x = 0; x < bitmap.Width(); ++x)
      if (!(row[x] == PatternPixel(seed, x, y))) return false;
  }
  return true;
}

std::string WritePng(const std::string& fileName, int width, int height, int seed, bool alpha) {
  FILE* f = std::fopen(fileName.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + fileName);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    throw std::runtime_error("libpng failed");
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int channels = alpha ? 4 : 3;
  std::vector<uint8_t> row(size_t(width) * size_t(channels));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const TRGB p = PatternPixel(seed, x, y);
      uint8_t* o = row.data() + size_t(x) * size_t(channels);
      o[0] = p.r;
      o[1] = p.g;
      o[2] = p.b;
      if (alpha) o[3] = uint8_t((x * 5 + y * 3) & 255);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return fileName;
}

std::string WriteJpeg(const std::string& fileName, int width, int height, int seed) {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const TRGB p = PatternPixel(seed, x, y);
      row[size_t(x) * 3] = p.r;
      row[size_t(x) * 3 + 1] = p.g;
      row[size_t(x) * 3 + 2] = p.b;
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  WriteBytes(fileName, std::vector<uint8_t>(out, out + size));
  jpeg_destroy_compress(&c);
  std::free(out);
  return fileName;
}

void WriteBytes(const std::string& fileName, const std::vector<uint8_t>& bytes) {
  std::ofstream out(fileName, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

