// Fuzz target of the JPEG reader: any byte string goes through a header read
// and, when the header reads, a full decode with
// options taken from the input's last byte.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "ioparams.h"
#include "progress.h"
#include "readers.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

namespace {

// What a full decode may allocate, through the readers' own decoded-size
// limit; larger images are real but would only measure the fuzzer's memory.
constexpr int64_t maxDecodedBytes = int64_t(64) << 20;

int Decode(const uint8_t* data, size_t size, TIOParams& params, TVXBitmap& bitmap, bool headerOnly,
           bool native, bool rawColor, bool invertCMYK, int maxRows, std::atomic<bool>& aborting) {
  TVXBufferStream stream(static_cast<const void*>(data), static_cast<int64_t>(size));
  TProgressRec progress;
  progress.Aborting = &aborting;
  TVXJpegReadOptions options;
  options.nativePixelFormat = native;
  options.maxRows = maxRows;
  options.invertCMYK = invertCMYK;
  options.rawColor = rawColor;
  options.headerOnly = headerOnly;
  return ReadJPEGStream(stream, bitmap, options, progress, params);
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool configured = [] {
    VXGlobalSettings()->SetMaxDecodedImageBytes(maxDecodedBytes);
    return true;
  }();
  (void)configured;
  const uint8_t options = size > 0 ? data[size - 1] : 0;
  {
    TIOParams params;
    TVXBitmap bitmap;
    std::atomic<bool> aborting{false};
    Decode(data, size, params, bitmap, true, false, false, false, -1, aborting);
    if (aborting.load()) return 0;
  }
  TIOParams params;
  params.JPEG_EnableAdjustOrientation = (options & 1) != 0;
  params.JPEG_Scale = static_cast<TIOJPEGScale>((options >> 1) % 5);
  params.JPEG_DCTMethod = static_cast<TIOJPEGDCTMethod>((options >> 4) % 3);
  params.SetWidth(64);
  params.SetHeight(48);
  TVXBitmap bitmap;
  std::atomic<bool> aborting{false};
  Decode(data, size, params, bitmap, false, (options & 0x40) != 0, (options & 0x80) != 0,
         (options & 0x08) != 0, (options & 0x20) != 0 ? 7 : -1, aborting);
  return 0;
}
