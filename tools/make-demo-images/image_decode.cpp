// JPEG and PNG decoding for the demo image checks. Both libraries report errors by
// long jumps; the functions holding the jump buffers keep only trivial locals and
// write into objects owned by their callers, so nothing is skipped on the way out.
#include "image_decode.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "codec_errors.h"

namespace demo_images {
namespace {

// Decodes into image (when not null) and fills format; false with message on error.
bool RunJpegDecoder(const std::vector<std::uint8_t>& bytes, JpegFormat& format, MatchImage* image,
                    JpegErrorManager& err) {
  // cinfo.err must point at err before any libjpeg call, so that a failure in any later call goes
  // through JpegErrorExit and long-jumps back to the setjmp below.
  jpeg_decompress_struct cinfo;
  cinfo.err = UseJpegErrors(err);
  // setjmp returns nonzero when JpegErrorExit jumps back, and err.message then holds libjpeg's
  // formatted text for the caller.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // The decoder reads straight from the caller's buffer, which must outlive cinfo.
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  // Passing TRUE makes a stream that holds no image end in the error exit instead of returning.
  jpeg_read_header(&cinfo, TRUE);
  format.width = static_cast<int>(cinfo.image_width);
  format.height = static_cast<int>(cinfo.image_height);
  format.components = cinfo.num_components;
  format.colorSpace = cinfo.jpeg_color_space;
  format.progressive = cinfo.progressive_mode != 0;
  format.arithmetic = cinfo.arith_code != 0;
  format.precision = cinfo.data_precision;
  // With a null image the header alone fills format, and no pixel data is decoded.
  if (image) {
    jpeg_start_decompress(&cinfo);
    // Sources that decode to other than three components are refused here rather than written into
    // a three-channel buffer.
    if (cinfo.output_components != 3) {
      std::snprintf(err.message, sizeof err.message, "decodes to %d components, not RGB",
                    cinfo.output_components);
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
    image->width = static_cast<int>(cinfo.output_width);
    image->height = static_cast<int>(cinfo.output_height);
    image->rgb.resize(static_cast<std::size_t>(image->width) * image->height * 3);
    image->alpha.clear();
    // Each jpeg_read_scanlines call advances output_scanline by one, so row y is written at byte y
    // * width * 3.
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row =
          image->rgb.data() + static_cast<std::size_t>(cinfo.output_scanline) * image->width * 3;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// A read cursor over an in-memory file for libpng; offset counts the bytes already handed out.
struct PngSource {
  const std::vector<std::uint8_t>* bytes;
  std::size_t offset;
};

void PngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  // Reading past the end raises a libpng error, which passes through PngErrorExit and jumps out of
  // RunPngDecoder.
  if (source->offset + length > source->bytes->size()) png_error(png, "file is truncated");
  std::memcpy(out, source->bytes->data() + source->offset, length);
  source->offset += length;
}

// Warnings are ignored; only errors stop decoding.
void PngWarning(png_structp, png_const_charp) {}

// Decodes into pixels (interleaved, 3 or 4 channels) through rows; false on error.
bool RunPngDecoder(PngSource& source, MatchImage& image, std::vector<std::uint8_t>& pixels,
                   std::vector<png_bytep>& rows, int& channels, char* message) {
  // message becomes libpng's error pointer, so PngErrorExit writes the error text into the
  // caller's buffer.
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, message, PngErrorExit, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // The jump target is set before any reading, and a jump back after an error frees both
  // structures here.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, PngRead);
  png_read_info(png, info);
  // These transforms bring every input to 8-bit RGB or RGBA: palettes and low bit depths are
  // expanded, tRNS becomes alpha, 16-bit samples are cut to 8, and grey is copied to RGB.
  // png_read_update_info applies them before the channel count is read.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  image.width = static_cast<int>(png_get_image_width(png, info));
  image.height = static_cast<int>(png_get_image_height(png, info));
  channels = png_get_channels(png, info);
  if (channels != 3 && channels != 4) png_error(png, "unexpected channel count");
  pixels.resize(static_cast<std::size_t>(image.width) * image.height * channels);
  rows.resize(static_cast<std::size_t>(image.height));
  // Each row pointer aims into the single interleaved buffer; with width 10 and 4 channels, row 2
  // starts at byte 80.
  for (int y = 0; y < image.height; ++y)
    rows[y] = pixels.data() + static_cast<std::size_t>(y) * image.width * channels;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}   // namespace

// The file is read in binary mode, and istreambuf_iterator keeps every byte, whitespace included.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open");
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

// The walk starts after SOI (FF D8). Each segment is FF, a marker byte and a big-endian length
// that counts its own two bytes.
int JpegFrameMarker(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return 0;
  std::size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (bytes[at] != 0xFF) return 0;
    const int marker = bytes[at + 1];
    if (marker == 0xFF) {   // fill byte before a marker
      ++at;
      continue;
    }
    // C4, C8 and CC fall inside the C0..CF range but are not frame headers.
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) return marker;
    if (marker == 0xDA) return 0;   // scan without a frame header
    // The next marker is 2 + length bytes on: an APP0 at offset 2 with length 16 moves the walk to
    // offset 20.
    at += 2 + ((static_cast<std::size_t>(bytes[at + 2]) << 8) | bytes[at + 3]);
  }
  return 0;
}

// Only the header is decoded, because RunJpegDecoder gets no image; the frame marker comes from a
// separate walk over the bytes.
JpegFormat ReadJpegFormat(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  JpegFormat format;
  JpegErrorManager err;
  if (!RunJpegDecoder(bytes, format, nullptr, err))
    throw std::runtime_error(path + ": " + err.message);
  format.frameMarker = JpegFrameMarker(bytes);
  return format;
}

MatchImage DecodeJpeg(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  JpegFormat format;
  MatchImage image;
  JpegErrorManager err;
  if (!RunJpegDecoder(bytes, format, &image, err))
    throw std::runtime_error(path + ": " + err.message);
  return image;
}

MatchImage DecodePng(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  PngSource source{&bytes, 0};
  MatchImage image;
  std::vector<std::uint8_t> pixels;
  std::vector<png_bytep> rows;
  int channels = 0;
  // This text stays in place when the read struct cannot be created, since no callback writes to
  // the buffer then.
  char message[kPngMessageSize] = "cannot create the PNG decoder";
  if (!RunPngDecoder(source, image, pixels, rows, channels, message))
    throw std::runtime_error(path + ": " + message);
  // The interleaved pixels are split into rgb and, for four channels, a separate alpha plane; with
  // three channels alpha stays empty.
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  image.rgb.resize(count * 3);
  if (channels == 4) image.alpha.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    for (int c = 0; c < 3; ++c) image.rgb[i * 3 + c] = pixels[i * channels + c];
    if (channels == 4) image.alpha[i] = pixels[i * 4 + 3];
  }
  return image;
}

}   // namespace demo_images
