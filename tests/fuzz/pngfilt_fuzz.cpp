// Fuzz target of the PNG reader: any byte string goes through a
// parameters-only read and, when the header reads, a
// full decode with or without the native pixel format.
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

void Decode(const uint8_t* data, size_t size, TIOParams& params, TVXBitmap& bitmap, bool paramsOnly,
            std::atomic<bool>& aborting) {
  TVXBufferStream stream(static_cast<const void*>(data), static_cast<int64_t>(size));
  TProgressRec progress;
  progress.Aborting = &aborting;
  PngReadImage(stream, bitmap, params, paramsOnly, progress);
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool configured = [] {
    VXGlobalSettings()->SetMaxDecodedImageBytes(maxDecodedBytes);
    return true;
  }();
  (void)configured;
  {
    TIOParams params;
    TVXBitmap bitmap;
    std::atomic<bool> aborting{false};
    Decode(data, size, params, bitmap, true, aborting);
    if (aborting.load()) return 0;
  }
  TIOParams params;
  params.SetNativePixelFormat(size > 0 && (data[size - 1] & 1) != 0);
  TVXBitmap bitmap;
  std::atomic<bool> aborting{false};
  Decode(data, size, params, bitmap, false, aborting);
  return 0;
}
