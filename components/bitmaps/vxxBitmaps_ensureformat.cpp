// TVXBitmap::EnsureFormat: checking the pixel format against a set of
// allowed ones (for image writers) and converting to the nearest allowed.
#include <array>

#include "vxxBitmaps.h"

namespace {

// For each format, the replacements that lose least, best first: first
// those that keep all information, then those that keep colour, then gray.
constexpr std::array<std::array<TVXPixelFormat, 7>, vxPixelFormatCount> kPreferred = {{
    /* vxNull   */ {vxNull, vxNull, vxNull, vxNull, vxNull, vxNull, vxNull},
    /* vx1g     */ {vx8g, vx8p, vx24RGB, vx16g, vx32RGB, vxRGB48, vx32f},
    /* vx8p     */ {vx24RGB, vx32RGB, vxRGB48, vxCMYK, vxCIELab, vx8g, vx1g},
    /* vx8g     */ {vx16g, vx8p, vx24RGB, vx32f, vx32RGB, vxRGB48, vx1g},
    /* vx16g    */ {vx32f, vxRGB48, vx8g, vx24RGB, vx32RGB, vx8p, vx1g},
    /* vx24RGB  */ {vx32RGB, vxRGB48, vx8p, vxCMYK, vxCIELab, vx8g, vx1g},
    /* vx32f    */ {vx16g, vxRGB48, vx8g, vx24RGB, vx32RGB, vx8p, vx1g},
    /* vxCMYK   */ {vx24RGB, vx32RGB, vxRGB48, vxCIELab, vx8p, vx8g, vx1g},
    /* vxRGB48  */ {vx24RGB, vx32RGB, vx16g, vxCMYK, vxCIELab, vx8p, vx8g},
    /* vxCIELab */ {vx24RGB, vx32RGB, vxRGB48, vxCMYK, vx8p, vx8g, vx1g},
    /* vx32RGB  */ {vx24RGB, vxRGB48, vxCMYK, vxCIELab, vx8p, vx8g, vx1g},
}};

}   // namespace

bool TVXBitmap::EnsureFormat(TVXPixelFormatSet allowed, bool convert) {
  if (allowed == 0) return true;
  const TVXPixelFormat format = PixelFormat();
  if (allowed & VXFormatBit(format)) return true;
  if (!convert) return false;
  if (format < vxPixelFormatCount) {
    for (TVXPixelFormat candidate : kPreferred[format]) {
      if (candidate != vxNull && (allowed & VXFormatBit(candidate))) {
        SetPixelFormat(candidate);
        return true;
      }
    }
  }
  for (int f = vx32RGB; f >= vx1g; --f) {
    if (allowed & VXFormatBit(TVXPixelFormat(f))) {
      SetPixelFormat(TVXPixelFormat(f));
      return true;
    }
  }
  return false;
}
