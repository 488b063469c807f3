// The effects a non-image layer gets between its drawing and its compositing:
// alpha edge feathering, the inner glow, the soft shadow and the glow around
// the outline of a bordered text box. Each works in place on a 24-bit layer
// bitmap with its alpha channel (a bitmap without one counts as opaque); the
// shadow and the outline glow grow the bitmap, and report by how much, so the
// caller can grow the place it draws to. Sizes are bitmap pixels.
#ifndef VXLAYEREFFECTS_H
#define VXLAYEREFFECTS_H

#include <cstdint>
#include <vector>

#include "bsvxdefs.h"
#include "vxtypes.h"

class TVXBitmap;

// Pixels added on each side of a bitmap by an effect that enlarges it.
struct TVXEffectGrowth {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  friend bool operator==(const TVXEffectGrowth&, const TVXEffectGrowth&) = default;
};

// The growth of SoftShadowEffect with enlarge: the picture sits at
// (size div 2, size div 2) of a canvas `size` pixels larger.
TVXEffectGrowth SoftShadowGrowth(int offsetX, int offsetY, double radius);

// Fades the alpha within `width` pixels of the alpha edge: a pixel d steps
// (8-connected) from the nearest transparent pixel or the bitmap's border
// keeps a × min(d, width + 1) div (width + 1) of its alpha a.
void FeatherAlphaEdge(TVXBitmap& bitmap, int width);

// Glow of `color` spreading inward from the alpha edge: the inverse alpha
// (everything outside the bitmap counts as transparent) blurred with the soft
// shadow's kernel and moved by the offsets gives g; with the shadow's divisor
// d = 3 - 2 × intensity / 100 the glow's strength is trunc(g / d); each colour
// channel P of a pixel that is not transparent becomes
// (P × (255 - strength) + C × strength) div 255. The alpha is unchanged.
void InnerGlowEffect(TVXBitmap& bitmap, int offsetX, int offsetY, TRGB color, int intensity,
                     double radius);

// Separable blur of a plane of bytes with the soft shadow's kernel; samples
// beyond the plane read `outside`.
void BlurPlane(std::vector<uint8_t>& plane, int width, int height, double radius, uint8_t outside);

#endif
