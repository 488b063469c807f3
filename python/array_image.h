// Numpy arrays as the vision plug-in's images: an array whose memory the
// plug-in can read as it is is attached without a copy; any other is first
// packed into rows of its own. Nothing here touches the interpreter, so it
// runs with the interpreter lock released.
#ifndef KESTREL_PYTHON_ARRAY_IMAGE_H
#define KESTREL_PYTHON_ARRAY_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "kestrel.h"
#include "kestrel_interface.h"

// Where the samples of a gray (H x W) or colour (H x W x 3) array lie.
struct TArrayLayout {
  const unsigned char* data = nullptr;   // sample [0, 0, 0]
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 1;   // 1 or 3
  int32_t itemSize = 1;   // bytes of one sample
  uint32_t depth = kstDepth8U;
  // Distances in bytes, any sign, as numpy keeps them.
  ptrdiff_t rowStride = 0;
  ptrdiff_t pixelStride = 0;
  ptrdiff_t channelStride = 0;
};

// A failed call into the plug-in: its status and its own reason.
class TKestrelCallError : public std::runtime_error {
 public:
  TKestrelCallError(TKestrelStatus status, const std::string& reason)
      : std::runtime_error(reason), status_(status) {}
  TKestrelStatus Status() const { return status_; }

 private:
  TKestrelStatus status_;
};

// Throws TKestrelCallError when `status` is a failure of a call on `object`.
void CheckKestrelCall(TKestrelBase* object, TKestrelStatus status);

// True when the plug-in can read the array's memory in place: samples of a
// pixel adjacent, pixels of a row adjacent, rows at one distance (a negative
// one is a bottom-up block) and samples on their natural alignment.
bool ReadableInPlace(const TArrayLayout& layout);

// One array as a plug-in image, alive as long as this object; the array's
// memory must stay valid as long too.
class TArrayImage {
 public:
  // `reverseChannels` packs colour as blue, green, red, the order the
  // plug-in assumes where it turns colour into gray.
  TArrayImage(TKestrelLibrary& root, const TArrayLayout& layout, bool reverseChannels);

  TKestrelImage* Get() const { return image_.Get(); }

 private:
  void Pack(const TArrayLayout& layout, bool reverseChannels);

  std::vector<unsigned char> packed_;
  TKestrelRef<TKestrelImage> image_;
};

#endif
