// The PNG reader's decoding sequence: engine choice, metadata scan, header,
// texts and background, the transformations that bring every colour type and
// depth to the bitmap's layout, parameters, and the row loop with its alpha
// split, 1-bit palette expansion and interlace passes.
#include "pngfilt.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "pngfilt_text.h"
#include "reader_limits.h"
#include "readers.h"
#include "vxexception.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

std::unique_ptr<TVXGenericPngR> CreateNativePngEngine();

namespace {

constexpr int pngGray = 0;
constexpr int pngRGB = 2;
constexpr int pngPalette = 3;
constexpr int pngGrayAlpha = 4;
constexpr int pngRGBA = 6;

bool PngStreamRead(TVXStream& stream, uint8_t* buffer, size_t length) {
  return stream.ReadBuffer(buffer, static_cast<int64_t>(length));
}

bool IsExtraCompressedData(const char* message) {
  return message != nullptr && (std::strstr(message, "Extra compressed data") != nullptr ||
                                std::strstr(message, "Extra compression data") != nullptr);
}

// Trailing data after the image's zlib stream is tolerated; any other error
// fails the load.
void PngErrorHandler(PngErrorState& state, const char* message) {
  if (IsExtraCompressedData(message)) {
    state.IgnoreError = true;
  } else {
    state.IgnoreError = false;
    if (state.AbortFlag != nullptr) state.AbortFlag->store(true);
  }
}

// Warnings pass, except the one about a chunk larger than the reader's bound:
// libpng would go on to allocate the chunk's declared length.
bool PngWarningHandler(PngErrorState& state, const char* message) {
  if (message == nullptr || std::strstr(message, "chunk data is too large") == nullptr) return false;
  state.IgnoreError = false;
  if (state.AbortFlag != nullptr) state.AbortFlag->store(true);
  return true;
}

int SamplesOf(int colorType) {
  switch (colorType) {
    case pngGray: return 1;
    case pngRGB: return 3;
    case pngPalette: return 1;
    case pngGrayAlpha: return 2;
    case pngRGBA: return 4;
    default: return 3;
  }
}

class TPngDecoder {
 public:
  TPngDecoder(TVXGenericPngR& engine, TVXStream& stream, TVXBitmap& bitmap, TIOParams& params,
              TProgressRec& progress, std::atomic<bool>& abortFlag)
      : engine_(engine), stream_(stream), bitmap_(bitmap), params_(params), progress_(progress),
        abort_(abortFlag) {}

  void Run(bool paramsOnly);

 private:
  void RequestTransformations();
  void FillParams();
  bool AllocateBitmap();
  void DecodeRows();
  void ApplyPaletteTransparency();

  TVXGenericPngR& engine_;
  TVXStream& stream_;
  TVXBitmap& bitmap_;
  TIOParams& params_;
  TProgressRec& progress_;
  std::atomic<bool>& abort_;
  PngErrorState state_;

  uint32_t width_ = 0;
  uint32_t height_ = 0;
  int depth_ = 0;
  int colorType_ = 0;
  int passes_ = 1;
  bool native_ = false;
};

void TPngDecoder::Run(bool paramsOnly) {
  state_.AbortFlag = &abort_;
  state_.IgnoreError = false;
  if (!engine_.CreateReader(state_, PngErrorHandler, PngWarningHandler)) {
    abort_.store(true);
    return;
  }
  engine_.SetReadFunction(stream_, PngStreamRead);
  engine_.ReadInfo();
  int interlace = 0;
  int compression = 0;
  int filter = 0;
  engine_.GetHeader(width_, height_, depth_, colorType_, interlace, compression, filter);

  const int textCount = engine_.GetTextCount();
  params_.PNG_TextKeys.clear();
  params_.PNG_TextValues.clear();
  for (int i = 0; i < textCount; ++i) {
    const char* value = engine_.GetTextValue();
    params_.PNG_TextKeys.push_back(VXLatin1ToUTF8(engine_.GetTextKey(), std::strlen(engine_.GetTextKey())));
    params_.PNG_TextValues.push_back(engine_.TextIsUTF8() ? std::string(value)
                                                          : VXLatin1ToUTF8(value, std::strlen(value)));
    engine_.NextText();
  }

  params_.PNG_Background = engine_.GetBackground(params_.PNG_Background);
  RequestTransformations();
  passes_ = engine_.SetInterlaceHandling();
  engine_.ReadUpdateInfo();
  FillParams();
  if (paramsOnly) return;

  if (!AllocateBitmap()) {
    abort_.store(true);
    return;
  }
  DecodeRows();
  if (!abort_.load()) engine_.ReadEnd();
  if (native_ && colorType_ == pngPalette) ApplyPaletteTransparency();
  bitmap_.NotifyChanged();
}

void TPngDecoder::RequestTransformations() {
  native_ = params_.NativePixelFormat() && (depth_ == 8 || depth_ == 16) &&
            (colorType_ == pngGray || colorType_ == pngPalette);
  if (native_) {
    if (depth_ == 16) engine_.SetSwap();
    return;
  }
  if ((colorType_ == pngPalette && depth_ > 1 && depth_ <= 8) ||
      (colorType_ == pngGray && depth_ > 1 && depth_ < 8))
    engine_.SetExpand();
  if (depth_ == 16) engine_.SetStrip16();
  if (depth_ > 1 && depth_ < 8) engine_.SetPacking();
  if ((colorType_ == pngGray || colorType_ == pngGrayAlpha) && depth_ > 1) engine_.SetGrayToRgb();
  if (depth_ > 1) engine_.SetBgr();
  if (depth_ > 1) engine_.SetTrnsToAlpha();
}

void TPngDecoder::FillParams() {
  params_.SetCompression(1);
  params_.SetWidth(static_cast<int32_t>(width_));
  params_.SetHeight(static_cast<int32_t>(height_));
  params_.SetOriginalWidth(static_cast<int32_t>(width_));
  params_.SetOriginalHeight(static_cast<int32_t>(height_));
  params_.SetBitsPerSample(colorType_ == pngPalette ? 8 : depth_);
  params_.SetSamplesPerPixel(SamplesOf(colorType_));
  params_.SetDpi(engine_.GetXPixelsPerMeter() / 100.0 * 2.54,
                 engine_.GetYPixelsPerMeter() / 100.0 * 2.54);
  params_.ClearColorMap();
  if (colorType_ == pngPalette) {
    const int count = engine_.GetPalette();
    params_.SetColorMap(count);
    for (int i = 0; i < count; ++i) {
      params_.SetColorMapEntry(i, engine_.GetPaletteEntry());
      engine_.NextPaletteEntry();
    }
  }
  params_.PNG_Interlaced = engine_.GetInterlaceType() != 0;
}

bool TPngDecoder::AllocateBitmap() {
  TVXPixelFormat format = vx24RGB;
  if (depth_ == 1 && colorType_ != pngPalette)
    format = vx1g;
  else if (native_)
    format = colorType_ == pngPalette ? vx8p : (depth_ == 16 ? vx16g : vx8g);
  const int64_t rowLen = VXRowLen(width_, VXBitsPerPixel(format), 32);
  if (width_ == 0 || height_ == 0 || rowLen <= 0 ||
      rowLen > vxMaxDecodedImageBytes / static_cast<int64_t>(height_))
    return false;
  if (!bitmap_.Allocate(static_cast<int>(width_), static_cast<int>(height_), format)) return false;
  if (format == vx8p) {
    const std::vector<TRGB>& map = params_.ColorMap();
    for (int i = 0; i < 256; ++i)
      bitmap_.SetPaletteEntry(i, i < static_cast<int>(map.size()) ? map[i] : TRGB{});
  }
  return true;
}

void TPngDecoder::DecodeRows() {
  const int width = static_cast<int>(width_);
  const int height = static_cast<int>(height_);
  const int channels = engine_.GetChannels();
  const bool interlaced = passes_ > 1;
  const bool alpha = channels == 4;
  const bool packedPalette = depth_ == 1 && colorType_ == pngPalette;

  // What the decoder will write per row must fit where it goes.
  size_t decodedRow = 0;
  if (alpha)
    decodedRow = static_cast<size_t>(width) * 4;
  else if (packedPalette)
    decodedRow = static_cast<size_t>(width) / 8 + 1;
  const TVXPixelFormat format = bitmap_.PixelFormat();
  if (!alpha && !packedPalette) {
    const int expected = format == vx1g ? 1 : format == vx24RGB ? 3 : 1;
    if (channels != expected) {
      abort_.store(true);
      return;
    }
  }

  std::vector<uint8_t> buffer;
  TVXBitmap* alphaChannel = nullptr;
  if (alpha || packedPalette) {
    const size_t rows = interlaced ? static_cast<size_t>(height) : 1;
    if (static_cast<int64_t>(decodedRow) > vxMaxDecodedImageBytes / static_cast<int64_t>(rows)) {
      abort_.store(true);
      return;
    }
    buffer.assign(decodedRow * rows, 0);
  }
  if (alpha) {
    alphaChannel = bitmap_.AlphaChannel();
    if (alphaChannel == nullptr) throw EVXException("Cannot load PNG into alpha channel");
    alphaChannel->SetFull(false);
  }

  TRGB entries[2] = {};
  if (packedPalette) {
    const std::vector<TRGB>& map = params_.ColorMap();
    for (size_t i = 0; i < 2 && i < map.size(); ++i) entries[i] = map[i];
  }

  progress_.Counter = 0;
  progress_.Step = 100.0 / (static_cast<double>(height) * passes_);
  for (int pass = 0; pass < passes_ && !abort_.load(); ++pass) {
    int lastPercent = -1;
    for (int r = 0; r < height; ++r) {
      if (alpha || packedPalette) {
        uint8_t* decoded = buffer.data() + (interlaced ? decodedRow * static_cast<size_t>(r) : 0);
        engine_.ReadRows(&decoded, nullptr, state_, 1);
        uint8_t* row = bitmap_.Scanline(r);
        if (alpha) {
          uint8_t* alphaRow = alphaChannel->Scanline(r);
          const uint8_t* p = decoded;
          for (int x = 0; x < width; ++x, p += 4, row += 3) {
            row[0] = p[0];
            row[1] = p[1];
            row[2] = p[2];
            alphaRow[x] = p[3];
          }
        } else {
          for (int x = 0; x < width; ++x, row += 3) {
            const TRGB& c = entries[(decoded[x >> 3] >> (7 - (x & 7))) & 1];
            row[0] = c.b;
            row[1] = c.g;
            row[2] = c.r;
          }
        }
      } else {
        uint8_t* row = bitmap_.Scanline(r);
        engine_.ReadRows(&row, nullptr, state_, 1);
      }
      ++progress_.Counter;
      if (!ProgressReport(progress_, static_cast<int>(progress_.Counter * progress_.Step),
                          lastPercent))
        break;
    }
  }
}

void TPngDecoder::ApplyPaletteTransparency() {
  const uint8_t* values = nullptr;
  int count = 0;
  engine_.GetTransparency(values, count);
  if (values == nullptr || count <= 0) return;
  TVXBitmap* alphaChannel = bitmap_.AlphaChannel();
  if (alphaChannel == nullptr) return;
  alphaChannel->SetFull(false);
  const int width = bitmap_.Width();
  for (int y = 0; y < bitmap_.Height(); ++y) {
    // Both rows are needed at once; a file-stored image hands out one
    // Scanline row at a time per bitmap, and these are two bitmaps.
    const uint8_t* indices = bitmap_.Scanline(y);
    uint8_t* alphaRow = alphaChannel->Scanline(y);
    for (int x = 0; x < width; ++x) alphaRow[x] = indices[x] < count ? values[indices[x]] : 255;
  }
}

}  // namespace

std::unique_ptr<TVXGenericPngR> CreatePngEngine() {
  switch (VXGlobalSettings()->ResolvedEngine(vxefPNG, false)) {
    case vxenNone: return nullptr;
    // Neither the general imaging library nor a system imaging component
    // is available; their choices are served by the engine linked in.
    default: return CreateNativePngEngine();
  }
}

void PngReadImage(TVXStream& stream, TVXBitmap& bitmap, TIOParams& params, bool paramsOnly,
                  TProgressRec& progress) {
  std::atomic<bool> ownAbortFlag{false};
  std::atomic<bool>& abortFlag = progress.Aborting != nullptr ? *progress.Aborting : ownAbortFlag;
  std::unique_ptr<TVXGenericPngR> engine = CreatePngEngine();
  if (!engine) {
    abortFlag.store(true);
    return;
  }
  PngScanMetadataChunks(stream, params);
  try {
    TPngDecoder decoder(*engine, stream, bitmap, params, progress, abortFlag);
    decoder.Run(paramsOnly);
  } catch (const std::exception&) {
    // Decoder errors, short reads, allocation failures and the alpha channel
    // error all end here: the load fails, the rows decoded so far stay.
    abortFlag.store(true);
  }
  engine->FreeReader();
}
