// Fuzz target of the PNG reader: any byte string goes through a
// parameters-only read and, when the image is of a size a fuzzer can hold, a
// full decode with or without the native pixel format.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "ioparams.h"
#include "progress.h"
#include "readers.h"
#include "vxxBitmaps.h"

namespace {

// Pixels a full decode may have; larger images are real but would only
// measure the fuzzer's memory.
constexpr int64_t maxPixels = int64_t(4) << 20;

void Decode(const uint8_t* data, size_t size, TIOParams& params, TVXBitmap& bitmap, bool paramsOnly,
            std::atomic<bool>& aborting) {
  TVXBufferStream stream(static_cast<const void*>(data), static_cast<int64_t>(size));
  TProgressRec progress;
  progress.Aborting = &aborting;
  PngReadImage(stream, bitmap, params, paramsOnly, progress);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    TIOParams params;
    TVXBitmap bitmap;
    std::atomic<bool> aborting{false};
    Decode(data, size, params, bitmap, true, aborting);
    if (aborting.load() || int64_t(params.Width()) * params.Height() > maxPixels) return 0;
  }
  TIOParams params;
  params.SetNativePixelFormat(size > 0 && (data[size - 1] & 1) != 0);
  TVXBitmap bitmap;
  std::atomic<bool> aborting{false};
  Decode(data, size, params, bitmap, false, aborting);
  return 0;
}
