// The encoders behind test_images.h. Both libraries report a fatal error by
// calling back into a function that must not return; it long-jumps back to
// the frame that started the library, so only the libraries' own structures
// and plain pointers live in that frame, and the C++ error is thrown after
// the jump.
#include "test_images.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test_images {
namespace {

// libjpeg only ever holds a pointer to pub, and JpegErrorExit casts that pointer back to the whole
// record, so pub must stay the first member; jump and message carry a failure out to EncodeJpeg.
struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Installed as error_exit, so fatal libjpeg errors end here: the text is formatted into the record
// before the jump, and the value 1 makes the setjmp in CompressJpeg return nonzero.
[[noreturn]] void JpegErrorExit(j_common_ptr c) {
  auto* errors = reinterpret_cast<JpegErrors*>(c->err);
  c->err->format_message(c, errors->message);
  std::longjmp(errors->jump, 1);
}

// A row callback fills the whole buffer in one call; otherwise the pixel callback runs once per
// column at offset x times components, e.g. x = 5 with 3 components writes bytes 15 to 17.
void FillJpegRow(const JpegOptions& options, int y, uint8_t* row) {
  if (options.row) {
    options.row(y, row);
    return;
  }
  for (int x = 0; x < options.width; ++x)
    options.pixel(x, y, row + static_cast<size_t>(x) * options.components);
}

// Between setjmp and a possible long jump: nothing here needs destroying.
bool CompressJpeg(jpeg_compress_struct& c, JpegErrors& errors, const JpegOptions& options,
                  uint8_t* row, unsigned char** out, unsigned long* size) {
  // Returns 0 on the first pass and compression goes on; after a long jump it returns nonzero, and
  // the partly built compressor is left for EncodeJpeg to destroy.
  if (setjmp(errors.jump)) return false;
  jpeg_create_compress(&c);
  // libjpeg allocates and grows the output buffer itself and stores its address and length through
  // out and size.
  jpeg_mem_dest(&c, out, size);
  c.image_width = static_cast<JDIMENSION>(options.width);
  c.image_height = static_cast<JDIMENSION>(options.height);
  c.input_components = options.components;
  c.in_color_space = options.input;
  // jpeg_set_defaults resets colour space, quantisation and coding choices, so every setting that
  // changes those must follow it.
  jpeg_set_defaults(&c);
  // Overrides the colour space that jpeg_set_defaults picked from in_color_space.
  if (options.stored) jpeg_set_colorspace(&c, *options.stored);
  jpeg_set_quality(&c, options.quality, TRUE);
  // The progressive scan script depends on the components of the stored colour space, so it is
  // built only once that space is fixed.
  if (options.progressive) jpeg_simple_progression(&c);
  c.optimize_coding = options.optimizeCoding ? TRUE : FALSE;
  if (!options.jfif) c.write_JFIF_header = FALSE;
  c.density_unit = static_cast<UINT8>(options.densityUnit);
  c.X_density = static_cast<UINT16>(options.xDensity);
  c.Y_density = static_cast<UINT16>(options.yDensity);
  // TRUE writes all tables; libjpeg accepts markers only between this call and the first scanline,
  // so they follow the JFIF header.
  jpeg_start_compress(&c, TRUE);
  for (const auto& [code, data] : options.markers)
    jpeg_write_marker(&c, code, data.data(), static_cast<unsigned>(data.size()));
  for (int y = 0; y < options.height; ++y) {
    FillJpegRow(options, y, row);
    JSAMPROW rows[1] = {row};
    // One scanline per call, always from the same reused buffer, which FillJpegRow overwrites each
    // time.
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  return true;
}

// Reached through libpng's error pointer; the message is copied in so that it can still be read
// after the write struct is destroyed.
struct PngErrors {
  std::jmp_buf jump;
  char message[256];
};

// libpng's fatal error callback; snprintf cuts long messages to 255 characters, and the jump lands
// in CompressPng.
[[noreturn]] void PngErrorExit(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof errors->message, "%s", message);
  std::longjmp(errors->jump, 1);
}

// Write callback: each block libpng emits is appended to the Bytes registered as the io pointer,
// so the whole file builds up in memory.
void PngAppend(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Turns the options into chunks on info; unset optional fields add nothing, and a compression
// level below 0 keeps libpng's own.
void SetPngChunks(png_structp png, png_infop info, const PngOptions& o,
                  std::vector<png_text>& texts) {
  png_set_IHDR(png, info, static_cast<png_uint_32>(o.width), static_cast<png_uint_32>(o.height),
               o.depth, o.colorType, o.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (o.compressionLevel >= 0) png_set_compression_level(png, o.compressionLevel);
  if (!o.palette.empty())
    png_set_PLTE(png, info, o.palette.data(), static_cast<int>(o.palette.size()));
  if (!o.paletteAlpha.empty())
    png_set_tRNS(png, info, o.paletteAlpha.data(), static_cast<int>(o.paletteAlpha.size()),
                 nullptr);
  if (o.transparent) {
    png_color_16 value = *o.transparent;
    png_set_tRNS(png, info, nullptr, 1, &value);
  }
  if (o.background) {
    png_color_16 value = *o.background;
    png_set_bKGD(png, info, &value);
  }
  if (o.resolution) png_set_pHYs(png, info, o.resolution->x, o.resolution->y, o.resolution->unit);
  if (!o.iccProfile.empty())
    png_set_iCCP(png, info, o.iccName.c_str(), PNG_COMPRESSION_TYPE_BASE, o.iccProfile.data(),
                 static_cast<png_uint_32>(o.iccProfile.size()));
  if (o.srgbIntent) png_set_sRGB(png, info, *o.srgbIntent);
  if (o.gamma) png_set_gAMA(png, info, *o.gamma);
  // The png_text entries hold non-const pointers into the options' own strings, so the options
  // must stay alive until the image is written.
  for (const PngText& t : o.texts) {
    png_text text{};
    text.compression = t.compression;
    text.key = const_cast<char*>(t.key.c_str());
    text.text = const_cast<char*>(t.text.c_str());
    text.text_length = t.text.size();
    text.lang = const_cast<char*>(t.language.c_str());
    texts.push_back(text);
  }
  if (!texts.empty()) png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
  if (!o.exif.empty())
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(o.exif.size()),
                   const_cast<uint8_t*>(o.exif.data()));
}

// Between setjmp and a possible long jump; `texts` and `rows` belong to the
// caller.
bool CompressPng(png_structp png, png_infop info, PngErrors& errors, const PngOptions& options,
                 Bytes* out, std::vector<png_text>* texts, png_bytepp rows) {
  // texts and rows are C++ objects owned by EncodePng, so a long jump back to here skips no
  // destructor.
  if (setjmp(errors.jump)) return false;
  // PngAppend must be registered before the first chunk is written; the flush callback is left
  // null.
  png_set_write_fn(png, out, PngAppend, nullptr);
  SetPngChunks(png, info, options, *texts);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

// Each row is zero-filled with (width × channels × depth + 7) / 8 bytes, e.g. 13 RGB pixels at
// depth 8 give 39 bytes, while 13 gray pixels at depth 1 give 2.
std::vector<Bytes> PngRows(const PngOptions& o) {
  const int channels = PngChannels(o.colorType);
  const size_t rowBytes = (static_cast<size_t>(o.width) * channels * o.depth + 7) / 8;
  std::vector<Bytes> rows(static_cast<size_t>(o.height), Bytes(rowBytes, 0));
  for (int y = 0; y < o.height; ++y) {
    uint8_t* row = rows[static_cast<size_t>(y)].data();
    if (o.row) {
      // A row callback gets the zeroed buffer and must write it in stored layout.
      o.row(y, row);
      continue;
    }
    for (int x = 0; x < o.width; ++x)
      for (int c = 0; c < channels; ++c) {
        const uint32_t v = o.sample(x, y, c);
        const size_t index = static_cast<size_t>(x) * channels + c;
        if (o.depth == 16) {
          // 16-bit samples are stored big-endian, high byte first.
          row[index * 2] = static_cast<uint8_t>(v >> 8);
          row[index * 2 + 1] = static_cast<uint8_t>(v);
        } else if (o.depth == 8) {
          row[index] = static_cast<uint8_t>(v);
        } else {
          // Below 8 bits, samples are packed most significant first and OR-ed into the zeroed
          // byte; at depth 2, index 5 starts at bit 10, so it goes into byte 1 shifted left by 8 −
          // 2 − 2 = 4.
          const size_t bit = index * o.depth;
          row[bit / 8] |= static_cast<uint8_t>(v << (8 - o.depth - bit % 8));
        }
      }
  }
  return rows;
}

}   // namespace

Bytes EncodeJpeg(const JpegOptions& options) {
  // At least one callback must be set; when both are, FillJpegRow uses the row callback.
  if (!options.pixel && !options.row) throw std::invalid_argument("JPEG fixture without pixels");
  jpeg_compress_struct c{};
  JpegErrors errors{};
  c.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = JpegErrorExit;
  // One scanline of width × components bytes, reused for every row.
  Bytes row(static_cast<size_t>(options.width) * options.components);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const bool done = CompressJpeg(c, errors, options, row.data(), &out, &size);
  Bytes result;
  // The bytes are copied out because the libjpeg buffer is released below.
  if (done) result.assign(out, out + size);
  // Runs on both paths; free then also covers out still being null when the failure came before
  // any output was allocated.
  jpeg_destroy_compress(&c);
  std::free(out);
  // Thrown only after cleanup, so the exception never passes through the frame the long jump
  // returned to.
  if (!done) throw std::runtime_error(std::string("libjpeg: ") + errors.message);
  return result;
}

int PngChannels(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;   // gray and palette
  }
}

Bytes EncodePng(const PngOptions& options) {
  if (!options.sample && !options.row) throw std::invalid_argument("PNG fixture without pixels");
  // The rows are made before libpng is set up, so an exception from a sample callback leaves no
  // encoder to destroy.
  std::vector<Bytes> rows = PngRows(options);
  std::vector<png_bytep> pointers;
  for (Bytes& row : rows) pointers.push_back(row.data());
  PngErrors errors{};
  // errors is the error pointer and PngErrorExit the error function; the null warning function
  // keeps libpng's default warnings.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, PngErrorExit, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A null info also covers a null png, because info is created only on a live png.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("libpng: cannot create the encoder");
  }
  Bytes out;
  std::vector<png_text> texts;
  const bool done = CompressPng(png, info, errors, options, &out, &texts, pointers.data());
  // Destroys both structs whether or not writing finished, before any exception is thrown.
  png_destroy_write_struct(&png, &info);
  if (!done) throw std::runtime_error(std::string("libpng: ") + errors.message);
  return out;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // A stream that failed to open stays failed through the write, so this check reports a failed
  // open as well as a failed write.
  if (!file.flush()) throw std::runtime_error(path + ": cannot write");
}

Bytes ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened gives empty bytes rather than an error.
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}   // namespace test_images
