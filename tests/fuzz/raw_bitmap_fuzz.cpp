// Feeds arbitrary bytes to the raw bitmap record loader: it must refuse what
// it cannot read, leave a usable bitmap and never read outside its input.
#include <cstddef>
#include <cstdint>

#include "vxsettings.h"
#include "vxxBitmaps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool configured = [] {
    // Small records stay in memory; larger ones exercise the file store.
    VXGlobalSettings()->SetMemoryThreshold(4096);
    return true;
  }();
  (void)configured;
  TVXBitmap bitmap;
  TVXBufferStream stream(static_cast<const void*>(data), int64_t(size));
  if (bitmap.LoadRawFromStream(stream)) {
    TVXMemoryStream again;
    bitmap.SaveRawToStream(again);
  } else if (!bitmap.IsEmpty()) {
    __builtin_trap();
  }
  bitmap.Allocate(2, 2, vx24RGB);
  return 0;
}
