// What the layer tests share: a window-system application for fonts, and
// small bitmaps with pixel access.
#ifndef LAYERS_SUPPORT_H
#define LAYERS_SUPPORT_H

#include <cstdint>

#include "vxxBitmaps.h"

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A 24-bit bitmap on window-system storage filled with one colour (0xRRGGBB).
void MakeFilled(TVXBitmap& bitmap, int width, int height, uint32_t rgb);
Rgb PixelAt(TVXBitmap& bitmap, int x, int y);

#endif
