// The PNG reader's decoding sequence: engine choice, metadata scan, header,
// texts and background, the transformations that bring every colour type and
// depth to the bitmap's layout, parameters, and the row loop with its alpha
// split, 1-bit palette expansion and interlace passes.
#include "pngfilt.h"

#include <algorithm>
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

// The stream as the decoder sees it: ancillary chunks beyond the metadata
// bound are left out, with a warning kept in the parameters. libpng would
// allocate an ancillary chunk's declared length before reading it; the image
// data chunks are streamed and pass whatever their size.
class TPngChunkSkipper : public TVXStream {
 public:
  TPngChunkSkipper(TVXStream& source, TIOParams& params) : source_(source), params_(params) {}

  int64_t Read(void* buffer, int64_t count) override {
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
      if (pendingAt_ < pending_.size()) {
        const int64_t n = std::min<int64_t>(count - done, int64_t(pending_.size() - pendingAt_));
        std::memcpy(out + done, pending_.data() + pendingAt_, size_t(n));
        pendingAt_ += size_t(n);
        done += n;
      } else if (untilHeader_ > 0) {
        const int64_t n = source_.Read(out + done, std::min(count - done, untilHeader_));
        if (n <= 0) break;
        untilHeader_ -= n;
        done += n;
      } else if (!NextHeader()) {
        break;
      }
    }
    return done;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TVXSeekOrigin origin) override {
    if (offset != 0 || origin != soCurrent) return -1;   // the decoder only reads on
    return source_.Position() - int64_t(pending_.size() - pendingAt_);
  }
  int64_t Size() override { return source_.Size(); }
  bool SetSize(int64_t) override { return false; }

 private:
  // Reads chunk headers until one the decoder is to see; false at the end.
  bool NextHeader() {
    for (;;) {
      uint8_t header[8];
      if (source_.Read(header, 8) != 8) return false;
      const uint32_t length = uint32_t(header[0]) << 24 | uint32_t(header[1]) << 16 |
                              uint32_t(header[2]) << 8 | uint32_t(header[3]);
      const bool ancillary = (header[4] & 0x20) != 0;
      if (ancillary && int64_t(length) > vxMaxInflatedMetadataBytes) {
        const std::string type(reinterpret_cast<const char*>(header + 4), 4);
        params_.PNG_Warnings.push_back("Chunk " + type + " of " + std::to_string(length) +
                                       " bytes skipped: larger than the metadata bound");
        if (source_.Seek(int64_t(length) + 4, soCurrent) < 0) return false;
        continue;
      }
      pending_.assign(header, header + 8);
      pendingAt_ = 0;
      untilHeader_ = int64_t(length) + 4;   // data and checksum
      return true;
    }
  }

  TVXStream& source_;
  TIOParams& params_;
  std::vector<uint8_t> pending_;
  size_t pendingAt_ = 0;
  int64_t untilHeader_ = 8;   // the signature comes first
};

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
    if (state.Message.empty()) state.Message = message != nullptr ? message : "PNG error";
    if (state.AbortFlag != nullptr) state.AbortFlag->store(true);
  }
}

// Warnings pass: an ancillary chunk large enough to make libpng allocate
// beyond the metadata bound never reaches it (TPngChunkSkipper), and the
// image data is streamed whatever its chunks' sizes.
bool PngWarningHandler(PngErrorState&, const char*) { return false; }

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
      : engine_(engine),
        stream_(stream),
        bitmap_(bitmap),
        params_(params),
        progress_(progress),
        abort_(abortFlag) {}

  void Run(bool paramsOnly);
  // The decoder's text of the error that ended the read, if any.
  const std::string& ErrorMessage() const { return state_.Message; }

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
  size_t decodedRow_ = 0;
  std::string failure_;   // why the bitmap could not be allocated, when not its size   // bytes of
                          // the decoder's own row, 0 when rows go straight in
};

void TPngDecoder::Run(bool paramsOnly) {
  state_.AbortFlag = &abort_;
  state_.IgnoreError = false;
  if (!engine_.CreateReader(state_, PngErrorHandler, PngWarningHandler)) {
    progress_.Fail("The PNG decoder could not be created");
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
    params_.PNG_TextKeys.push_back(
        VXLatin1ToUTF8(engine_.GetTextKey(), std::strlen(engine_.GetTextKey())));
    params_.PNG_TextValues.push_back(
        engine_.TextIsUTF8() ? std::string(value) : VXLatin1ToUTF8(value, std::strlen(value)));
    engine_.NextText();
  }

  params_.PNG_Background = engine_.GetBackground(params_.PNG_Background);
  RequestTransformations();
  passes_ = engine_.SetInterlaceHandling();
  engine_.ReadUpdateInfo();
  FillParams();
  if (paramsOnly) return;

  if (!AllocateBitmap()) {
    progress_.Fail(failure_.empty() ? VXImageTooLargeText(VXDecodedImageLimit()) : failure_);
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
  if (width_ == 0 || height_ == 0 || rowLen <= 0) return false;
  // Everything the load allocates comes out of one budget: the bitmap, the
  // alpha channel and the decoder's row.
  const bool alpha = engine_.GetChannels() == 4;
  const bool packedPalette = depth_ == 1 && colorType_ == pngPalette;
  decodedRow_ = alpha ? size_t(width_) * 4 : packedPalette ? size_t(width_) / 8 + 1 : 0;
  TVXDecodeBudget budget;
  if (!budget.Take(height_, rowLen) || !budget.Take(1, int64_t(decodedRow_)) ||
      (alpha && !budget.Take(height_, VXRowLen(width_, 8, 32))))
    return false;
  if (!bitmap_.Allocate(static_cast<int>(width_), static_cast<int>(height_), format)) {
    failure_ = "Not enough memory for the image";
    return false;
  }
  if (format == vx8p) {
    const std::vector<TRGB>& map = params_.ColorMap();
    for (int i = 0; i < 256; ++i)
      bitmap_.SetPaletteEntry(i, i < static_cast<int>(map.size()) ? map[i] : TRGB{});
  }
  if (alpha) {
    if (bitmap_.IsAlphaChannel()) throw EVXException("Cannot load PNG into alpha channel");
    // Every alpha row is written as it is decoded: the channel is not
    // filled before the data arrives.
    auto channel = std::make_unique<TVXBitmap>();
    if (!channel->Allocate(static_cast<int>(width_), static_cast<int>(height_), vx8g)) {
      failure_ = "Not enough memory for the image";
      return false;
    }
    channel->SetFull(false);
    bitmap_.ReplaceAlphaChannel(std::move(channel));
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
  const TVXPixelFormat format = bitmap_.PixelFormat();
  if (!alpha && !packedPalette) {
    const int expected = format == vx1g ? 1 : format == vx24RGB ? 3 : 1;
    if (channels != expected) {
      progress_.Fail("Unsupported PNG sample layout");
      return;
    }
  }

  // One decoded row. The passes of an interlaced image add to what earlier
  // passes left in a row; that is rebuilt from the bitmap's own rows rather
  // than kept in a second image-sized buffer.
  std::vector<uint8_t> decoded(decodedRow_, 0);
  TVXBitmap* alphaChannel = alpha ? bitmap_.AlphaChannelOrNull() : nullptr;
  if (alpha && alphaChannel == nullptr) {
    progress_.Fail("Not enough memory for the image");
    return;
  }

  TRGB entries[2] = {};
  if (packedPalette) {
    const std::vector<TRGB>& map = params_.ColorMap();
    for (size_t i = 0; i < 2 && i < map.size(); ++i) entries[i] = map[i];
  }
  const bool entriesDiffer = std::memcmp(&entries[0], &entries[1], sizeof(TRGB)) != 0;

  progress_.Counter = 0;
  progress_.Step = 100.0 / (static_cast<double>(height) * passes_);
  for (int pass = 0; pass < passes_ && !abort_.load(); ++pass) {
    int lastPercent = -1;
    for (int r = 0; r < height; ++r) {
      uint8_t* row = bitmap_.Scanline(r);
      if (row == nullptr) {
        progress_.Fail("Bitmap is unavailable");
        return;
      }
      if (alpha || packedPalette) {
        uint8_t* alphaRow = alpha ? alphaChannel->Scanline(r) : nullptr;
        if (alpha && alphaRow == nullptr) {
          progress_.Fail("Bitmap is unavailable");
          return;
        }
        if (interlaced && pass > 0) {
          if (alpha) {
            uint8_t* p = decoded.data();
            for (int x = 0; x < width; ++x, p += 4) {
              std::memcpy(p, row + 3 * x, 3);
              p[3] = alphaRow[x];
            }
          } else {
            std::fill(decoded.begin(), decoded.end(), uint8_t(0));
            if (entriesDiffer)
              for (int x = 0; x < width; ++x)
                if (std::memcmp(row + 3 * x, &entries[1], 3) == 0)
                  decoded[x >> 3] |= uint8_t(0x80 >> (x & 7));
          }
        } else if (interlaced) {
          std::fill(decoded.begin(), decoded.end(), uint8_t(0));
        }
        uint8_t* target = decoded.data();
        engine_.ReadRows(&target, nullptr, state_, 1);
        if (alpha) {
          const uint8_t* p = decoded.data();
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
        // The first pass sees every row first: nothing of an earlier
        // allocation may show through the pixels later passes bring.
        if (interlaced && pass == 0) std::memset(row, 0, size_t(bitmap_.RowLen()));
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

}   // namespace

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
    progress.Fail("No PNG engine is available");
    abortFlag.store(true);
    return;
  }
  PngScanMetadataChunks(stream, params);
  params.PNG_Warnings.clear();
  TPngChunkSkipper decoderStream(stream, params);
  TPngDecoder decoder(*engine, decoderStream, bitmap, params, progress, abortFlag);
  try {
    decoder.Run(paramsOnly);
  } catch (const EVXPngAbort&) {
    // Decoder errors and short reads: the load fails, the rows decoded so
    // far stay. The decoder's own text says why.
    progress.Fail(decoder.ErrorMessage().empty() ? "PNG read aborted" : decoder.ErrorMessage());
    abortFlag.store(true);
  } catch (const std::bad_alloc&) {
    progress.Fail("Not enough memory for the image");
    abortFlag.store(true);
  } catch (const std::exception& e) {
    progress.Fail(e.what());
    abortFlag.store(true);
  }
  engine->FreeReader();
}
