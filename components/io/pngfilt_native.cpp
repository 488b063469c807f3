// The native PNG engine: each engine operation is one call into libpng.
// libpng reports errors through a callback that must not return; every
// operation arms libpng's jump point first, the callbacks jump back to it,
// and the operation then raises EVXPngAbort from C++ code, so no C++
// unwinding ever crosses libpng's C frames.
#include <algorithm>
#include <csetjmp>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VX_PNG_SWAP_SSSE3 1
#endif

#include <png.h>

#include "bsvxutils.h"
#include "pngfilt.h"
#include "reader_limits.h"

// Arms libpng's jump point around one call; no object with a destructor may
// be created inside the guarded statement.
#define VX_PNG_GUARDED(statement)                           \
  do {                                                      \
    if (setjmp(png_jmpbuf(png_)) != 0) throw EVXPngAbort(); \
    statement;                                              \
  } while (0)

namespace {

// Largest width and height the engine accepts from a header.
constexpr png_uint_32 maxDimension = 1000000;

// Red and blue exchanged in place in a row of `count` 3-byte pixels, the
// order libpng's own exchange gives, four pixels at a time where the
// processor can shuffle bytes.
void SwapRedBlueScalar(uint8_t* row, size_t count) {
  for (size_t i = 0; i < count; ++i, row += 3) std::swap(row[0], row[2]);
}

#if defined(VX_PNG_SWAP_SSSE3)
// Sixteen bytes read, twelve written back as eight and four: a write that
// covered bytes a later read takes would stall that read until the write
// has landed.
__attribute__((target("ssse3"))) void SwapRedBlueSsse3(uint8_t* row, size_t count) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
  size_t i = 0;
  for (; i + 6 <= count; i += 4, row += 12) {
    const __m128i v =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), order);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row), v);
    const uint32_t last = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
    std::memcpy(row + 8, &last, 4);
  }
  SwapRedBlueScalar(row, count - i);
}

const bool kHasSsse3 = __builtin_cpu_supports("ssse3");
#endif

void SwapRedBlue(uint8_t* row, size_t count) {
#if defined(VX_PNG_SWAP_SSSE3)
  if (kHasSsse3) return SwapRedBlueSsse3(row, count);
#endif
  SwapRedBlueScalar(row, count);
}

struct TErrorContext {
  PngErrorState* state = nullptr;
  TVXPngErrorCallback onError = nullptr;
  TVXPngWarningCallback onWarning = nullptr;
};

struct TReadContext {
  TVXStream* stream = nullptr;
  TVXPngReadCallback onRead = nullptr;
  PngErrorState* state = nullptr;
};

void ErrorTrampoline(png_structp png, png_const_charp message) {
  auto* context = static_cast<TErrorContext*>(png_get_error_ptr(png));
  if (context != nullptr && context->onError != nullptr) context->onError(*context->state, message);
  png_longjmp(png, 1);
}

void WarningTrampoline(png_structp png, png_const_charp message) {
  auto* context = static_cast<TErrorContext*>(png_get_error_ptr(png));
  if (context != nullptr && context->onWarning != nullptr &&
      context->onWarning(*context->state, message))
    png_longjmp(png, 1);
}

void ReadTrampoline(png_structp png, png_bytep data, size_t length) {
  auto* context = static_cast<TReadContext*>(png_get_io_ptr(png));
  bool complete = false;
  try {
    complete = context->onRead(*context->stream, data, length);
  } catch (...) {
    // A failing stream is a short read; nothing may unwind through libpng.
    complete = false;
  }
  if (!complete) {
    // A short read is no tolerated error, whatever came before it.
    if (context->state != nullptr) {
      context->state->IgnoreError = false;
      if (context->state->Message.empty()) context->state->Message = "Premature end of PNG file";
    }
    png_longjmp(png, 1);
  }
}

// A bKGD sample of the file's depth as an 8-bit value.
uint8_t To8Bit(png_uint_16 value, int bitDepth) {
  if (bitDepth == 16) return static_cast<uint8_t>(value >> 8);
  if (bitDepth >= 8) return static_cast<uint8_t>(value);
  const unsigned maximum = (1u << bitDepth) - 1;
  return static_cast<uint8_t>((std::min<unsigned>(value, maximum) * 255 + maximum / 2) / maximum);
}

class TVXNativePngR : public TVXGenericPngR {
 public:
  ~TVXNativePngR() override { FreeReader(); }

  void FreeReader() override {
    if (png_ != nullptr)
      png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
    png_ = nullptr;
    info_ = nullptr;
    text_ = nullptr;
    textCount_ = 0;
    palette_ = nullptr;
    paletteCount_ = 0;
    swapRows_ = false;
  }

  bool CreateReader(PngErrorState& state, TVXPngErrorCallback onError,
                    TVXPngWarningCallback onWarning) override {
    FreeReader();
    errorContext_ = {&state, onError, onWarning};
    readContext_.state = &state;
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errorContext_, ErrorTrampoline,
                                  WarningTrampoline);
    if (png_ == nullptr) return false;
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr) {
      FreeReader();
      return false;
    }
    png_set_user_limits(png_, maxDimension, maxDimension);
    // Bounds what compressed texts and profiles may inflate to. Ancillary
    // chunks beyond it never reach libpng (the reader's stream leaves them
    // out), since libpng would allocate their declared length first.
    png_set_chunk_malloc_max(png_, static_cast<png_alloc_size_t>(vxMaxInflatedMetadataBytes));
#if defined(PNG_IGNORE_ADLER32)
    // The image data's own checksum costs a tenth of the decode and guards
    // nothing the chunk checksums (still checked) have not: every byte of the
    // zlib stream lies in an IDAT chunk whose CRC covers it.
    png_set_option(png_, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    return true;
  }

  void SetReadFunction(TVXStream& stream, TVXPngReadCallback onRead) override {
    readContext_.stream = &stream;
    readContext_.onRead = onRead;
    png_set_read_fn(png_, &readContext_, ReadTrampoline);
  }

  void ReadInfo() override { VX_PNG_GUARDED(png_read_info(png_, info_)); }

  void GetHeader(uint32_t& width, uint32_t& height, int& bitDepth, int& colorType,
                 int& interlaceMethod, int& compressionMethod, int& filterMethod) override {
    png_uint_32 w = 0;
    png_uint_32 h = 0;
    VX_PNG_GUARDED(png_get_IHDR(png_, info_, &w, &h, &bitDepth, &colorType, &interlaceMethod,
                                &compressionMethod, &filterMethod));
    width = w;
    height = h;
  }

  int GetTextCount() override {
    textCount_ = 0;
    text_ = nullptr;
    png_get_text(png_, info_, &text_, &textCount_);
    textIndex_ = 0;
    return textCount_;
  }

  TRGB GetBackground(TRGB defaultColor) override {
    png_color_16p background = nullptr;
    if (png_get_bKGD(png_, info_, &background) == 0 || background == nullptr) return defaultColor;
    const int colorType = png_get_color_type(png_, info_);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
      // libpng has looked the index up in the palette already.
      return TRGB{static_cast<uint8_t>(background->blue), static_cast<uint8_t>(background->green),
                  static_cast<uint8_t>(background->red)};
    }
    const int depth = png_get_bit_depth(png_, info_);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
      const uint8_t gray = To8Bit(background->gray, depth);
      return TRGB{gray, gray, gray};
    }
    return TRGB{To8Bit(background->blue, depth), To8Bit(background->green, depth),
                To8Bit(background->red, depth)};
  }

  void SetExpand() override { VX_PNG_GUARDED(png_set_expand(png_)); }
  void SetStrip16() override { VX_PNG_GUARDED(png_set_strip_16(png_)); }
  void SetPacking() override { VX_PNG_GUARDED(png_set_packing(png_)); }
  void SetGrayToRgb() override { VX_PNG_GUARDED(png_set_gray_to_rgb(png_)); }
  // The common 8-bit RGB image without transparency or interlacing gets its
  // red and blue exchanged here after each row, faster than libpng's own
  // exchange; every other layout (and interlaced rows, which libpng merges
  // into rows already exchanged) asks libpng.
  void SetBgr() override {
    swapRows_ = png_get_color_type(png_, info_) == PNG_COLOR_TYPE_RGB &&
                png_get_bit_depth(png_, info_) == 8 &&
                png_get_interlace_type(png_, info_) == PNG_INTERLACE_NONE &&
                png_get_valid(png_, info_, PNG_INFO_tRNS) == 0;
    if (!swapRows_) VX_PNG_GUARDED(png_set_bgr(png_));
  }
  void SetSwap() override { VX_PNG_GUARDED(png_set_swap(png_)); }
  void SetTrnsToAlpha() override { VX_PNG_GUARDED(png_set_tRNS_to_alpha(png_)); }

  int SetInterlaceHandling() override {
    int passes = 1;
    VX_PNG_GUARDED(passes = png_set_interlace_handling(png_));
    return passes;
  }

  void ReadUpdateInfo() override { VX_PNG_GUARDED(png_read_update_info(png_, info_)); }

  uint32_t GetXPixelsPerMeter() override { return png_get_x_pixels_per_meter(png_, info_); }
  uint32_t GetYPixelsPerMeter() override { return png_get_y_pixels_per_meter(png_, info_); }

  int GetPalette() override {
    palette_ = nullptr;
    paletteCount_ = 0;
    png_get_PLTE(png_, info_, &palette_, &paletteCount_);
    paletteIndex_ = 0;
    return palette_ != nullptr ? paletteCount_ : 0;
  }

  TRGB GetPaletteEntry() override {
    if (palette_ == nullptr || paletteIndex_ >= paletteCount_) return TRGB{};
    const png_color& entry = palette_[paletteIndex_];
    return TRGB{entry.blue, entry.green, entry.red};
  }

  void NextPaletteEntry() override { ++paletteIndex_; }

  uint8_t GetInterlaceType() override { return png_get_interlace_type(png_, info_); }
  int GetChannels() override { return png_get_channels(png_, info_); }

  void ReadRows(uint8_t** rows, uint8_t** displayRows, PngErrorState& state, int count) override {
    if (setjmp(png_jmpbuf(png_)) != 0) {
      if (state.IgnoreError) return;
      throw EVXPngAbort();
    }
    if (!swapRows_) {
      png_read_rows(png_, rows, displayRows, static_cast<png_uint_32>(count));
      return;
    }
    // Row by row, so that a row is exchanged only once libpng has finished it.
    const size_t width = png_get_image_width(png_, info_);
    for (int i = 0; i < count; ++i) {
      uint8_t* row = rows ? rows[i] : nullptr;
      uint8_t* display = displayRows ? displayRows[i] : nullptr;
      png_read_row(png_, row, display);
      if (row) SwapRedBlue(row, width);
      if (display && display != row) SwapRedBlue(display, width);
    }
  }

  void ReadEnd() override { VX_PNG_GUARDED(png_read_end(png_, nullptr)); }

  void GetTransparency(const uint8_t*& alpha, int& count) override {
    png_bytep values = nullptr;
    int number = 0;
    png_color_16p color = nullptr;
    alpha = nullptr;
    count = 0;
    if (png_get_tRNS(png_, info_, &values, &number, &color) != 0 && values != nullptr) {
      alpha = values;
      count = number;
    }
  }

  int CheckSignature(const uint8_t* bytes, size_t start, size_t count) override {
    return png_sig_cmp(bytes, start, count);
  }

  const char* GetTextKey() override {
    return textIndex_ < textCount_ && text_[textIndex_].key != nullptr ? text_[textIndex_].key : "";
  }
  const char* GetTextValue() override {
    return textIndex_ < textCount_ && text_[textIndex_].text != nullptr ? text_[textIndex_].text
                                                                        : "";
  }
  bool TextIsUTF8() override {
    return textIndex_ < textCount_ && text_[textIndex_].compression >= PNG_ITXT_COMPRESSION_NONE;
  }
  void NextText() override { ++textIndex_; }

  bool QueryFlag(int, int) override { return false; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  TErrorContext errorContext_;
  TReadContext readContext_;
  png_textp text_ = nullptr;
  int textCount_ = 0;
  int textIndex_ = 0;
  png_colorp palette_ = nullptr;
  int paletteCount_ = 0;
  int paletteIndex_ = 0;
  bool swapRows_ = false;
};

}   // namespace

std::unique_ptr<TVXGenericPngR> CreateNativePngEngine() {
  return std::make_unique<TVXNativePngR>();
}
