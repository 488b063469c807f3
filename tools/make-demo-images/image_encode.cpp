// Encoders for the generated demo images. libjpeg's defaults already give a baseline,
// Huffman-coded YCbCr stream with 2x2 chroma subsampling; they are set explicitly anyway
// because the program's reader is only promised that form.
#include "image_encode.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "codec_errors.h"

namespace demo_images {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr OpenForWriting(const std::string& path) {
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) throw std::runtime_error(path + ": cannot create");
  return file;
}

bool RunJpegEncoder(std::FILE* file, const MatchImage& image, int quality, JpegErrorManager& err) {
  jpeg_compress_struct cinfo;
  cinfo.err = UseJpegErrors(err);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, JCS_YCbCr);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.optimize_coding = TRUE;  // still SOF0: only the Huffman tables are tuned
  cinfo.arith_code = FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    auto* row = const_cast<JSAMPLE*>(image.rgb.data() + static_cast<std::size_t>(cinfo.next_scanline) * image.width * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

bool RunPngEncoder(std::FILE* file, const MatchImage& image, const std::vector<png_bytep>& rows, char* message) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, PngErrorExit, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               image.HasAlpha() ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void WriteBaselineJpeg(const std::string& path, const MatchImage& image, int quality) {
  FilePtr file = OpenForWriting(path);
  JpegErrorManager err;
  if (!RunJpegEncoder(file.get(), image, quality, err)) throw std::runtime_error(path + ": " + err.message);
  if (std::fclose(file.release()) != 0) throw std::runtime_error(path + ": write failed");
}

void WritePng(const std::string& path, const MatchImage& image) {
  const int channels = image.HasAlpha() ? 4 : 3;
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  std::vector<png_byte> pixels(count * channels);
  for (std::size_t i = 0; i < count; ++i) {
    for (int c = 0; c < 3; ++c) pixels[i * channels + c] = image.rgb[i * 3 + c];
    if (channels == 4) pixels[i * 4 + 3] = image.alpha[i];
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) rows[y] = pixels.data() + static_cast<std::size_t>(y) * image.width * channels;
  FilePtr file = OpenForWriting(path);
  char message[kPngMessageSize] = "cannot create the PNG encoder";
  if (!RunPngEncoder(file.get(), image, rows, message)) throw std::runtime_error(path + ": " + message);
  if (std::fclose(file.release()) != 0) throw std::runtime_error(path + ": write failed");
}

}  // namespace demo_images
