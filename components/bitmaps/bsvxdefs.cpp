// Per-format tables, row length and gray level.
#include "bsvxdefs.h"

#include <cstring>

#include "vxsettings.h"

namespace {
constexpr int kBits[vxPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
constexpr int kSamples[vxPixelFormatCount] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};
}   // namespace

int VXBitsPerPixel(int format) {
  const int index = format & 0x7F;
  return index < vxPixelFormatCount ? kBits[index] : 0;
}

int VXSamplesPerPixel(int format) {
  const int index = format & 0x7F;
  return index < vxPixelFormatCount ? kSamples[index] : 0;
}

TVXPixelFormat VXGdiStorageFormat(TVXPixelFormat format) {
  switch (format) {
    case vx32f:
    case vxCMYK:
    case vxRGB48:
    case vxCIELab: return vxNull;
    case vx16g: return vx8g;
    default: return format;
  }
}

void VXCopyRowToGdiFormat(const uint8_t* source, TVXPixelFormat sourceFormat, uint8_t* target,
                          TVXPixelFormat targetFormat, int width, int64_t bytes) {
  if (sourceFormat == vx16g && targetFormat == vx8g) {
    // Words are little-endian: the high byte is the second of each pair.
    for (int x = 0; x < width; ++x) target[x] = source[2 * x + 1];
    return;
  }
  std::memcpy(target, source, size_t(bytes));
}

int64_t VXRowLen(int64_t width, int64_t bitsPerPixel, int64_t alignBits) {
  // Computed in 64 bits: a width whose bit count passes 32 bits must not wrap
  // around into a small or negative row length.
  if (width < 0 || bitsPerPixel < 0 || alignBits < 8) return -1;
  if (width > (int64_t(1) << 40) || bitsPerPixel > 64 || alignBits > (int64_t(1) << 20)) return -1;
  if (alignBits == 32) return ((width * bitsPerPixel + 31) >> 5) * 4;
  return ((width * bitsPerPixel + alignBits - 1) / alignBits) * (alignBits / 8);
}

uint8_t VXGrayOf(TRGB c) {
  TVXGlobalSettings* s = VXGlobalSettings();
  const int gray =
      (s->GrayWeightRed() * c.r + s->GrayWeightGreen() * c.g + s->GrayWeightBlue() * c.b) / 100;
  return uint8_t(gray < 0 ? 0 : gray > 255 ? 255 : gray);
}
