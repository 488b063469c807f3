// Blending 24-bit pixels with alpha over a back-buffer row.
#include "vxpixelblend.h"

#include <cstring>

void BlendPixels24(uint8_t* target, int targetBytesPerPixel, const uint8_t* source,
                   const uint8_t* alpha, int count) {
  // With no alpha and a 24-bit target, the whole run is one straight copy.
  if (!alpha && targetBytesPerPixel == 3) {
    std::memcpy(target, source, size_t(count) * 3);
    return;
  }
  // A shadowed picture is opaque inside and blended only along its border.
  for (int x = 0; x < count;) {
    const int k = alpha ? alpha[x] : 255;
    if (k == 255) {
      // The run is extended while pixels stay opaque, so an opaque stretch costs a single copy.
      int end = x + 1;
      while (end < count && (!alpha || alpha[end] == 255)) ++end;
      uint8_t* d = target + int64_t(x) * targetBytesPerPixel;
      if (targetBytesPerPixel == 3) {
        std::memcpy(d, source + x * 3, size_t(end - x) * 3);
      } else {
        for (const uint8_t* s = source + x * 3; s < source + end * 3;
             s += 3, d += targetBytesPerPixel) {
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
        }
      }
      x = end;
      continue;
    }
    if (k != 0) {
      uint8_t* d = target + int64_t(x) * targetBytesPerPixel;
      const uint8_t* s = source + x * 3;
      // Example: s 200, d 100, k 128 gives (25600 + 12700 + 127) / 255 = 150. The + 127 rounds to
      // nearest.
      for (int c = 0; c < 3; ++c) d[c] = uint8_t((s[c] * k + d[c] * (255 - k) + 127) / 255);
    }
    ++x;
  }
}
