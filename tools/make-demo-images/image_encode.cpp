// Encoders for the generated demo images. libjpeg's defaults already give a baseline,
// Huffman-coded YCbCr stream with 2x2 chroma subsampling; they are set explicitly anyway
// because the program's reader is only promised that form.
#include "image_encode.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "test_images.h"

namespace demo_images {
namespace {

// The deleter makes FilePtr close the file if an exception leaves WriteEncoded before release.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

void WriteEncoded(const std::string& path, const test_images::Bytes& bytes) {
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) throw std::runtime_error(path + ": cannot create");
  // fwrite is called with one-byte items, so a short write returns fewer items than bytes.size().
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  // release hands the FILE straight to fclose so that its result can be checked; a failed close
  // counts as a failed write, just as a short fwrite does.
  if (std::fclose(file.release()) != 0 || !written)
    throw std::runtime_error(path + ": write failed");
}

// Any runtime_error from the encoder is thrown again with the path in front, so its message names
// the file as the decoders' messages do.
template <class Encode>
test_images::Bytes EncodeNamingTheFile(const std::string& path, Encode encode) {
  try {
    return encode();
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
}

}   // namespace

// The image is stored as YCbCr. The row callback copies row y's packed RGB bytes, width * 3 of
// them, from image.rgb.
void WriteBaselineJpeg(const std::string& path, const MatchImage& image, int quality) {
  const test_images::Bytes bytes = EncodeNamingTheFile(path, [&] {
    return test_images::EncodeJpeg(
        {.width = image.width,
         .height = image.height,
         .stored = JCS_YCbCr,
         .quality = quality,
         .optimizeCoding = true,   // still SOF0: only the Huffman tables are tuned
         .row = [&image](int y, uint8_t* row) {
           const auto* from = image.rgb.data() + static_cast<std::size_t>(y) * image.width * 3;
           std::copy(from, from + static_cast<std::size_t>(image.width) * 3, row);
         }});
  });
  WriteEncoded(path, bytes);
}

// An alpha channel is written only when the image has an alpha plane. The sample callback reads
// channels 0 to 2 from rgb and channel 3 from alpha; with width 10, pixel (2, 1) has index 12.
void WritePng(const std::string& path, const MatchImage& image) {
  const bool alpha = image.HasAlpha();
  const test_images::Bytes bytes = EncodeNamingTheFile(path, [&] {
    return test_images::EncodePng(
        {.width = image.width,
         .height = image.height,
         .colorType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
         .compressionLevel = 9,
         .sample = [&image](int x, int y, int c) -> uint32_t {
           const std::size_t i = static_cast<std::size_t>(y) * image.width + x;
           return c < 3 ? image.rgb[i * 3 + c] : image.alpha[i];
         }});
  });
  WriteEncoded(path, bytes);
}

}   // namespace demo_images
