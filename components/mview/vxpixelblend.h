// Blending a run of 24-bit pixels with their alpha over a row of the back
// buffer (24 or 32 bits a pixel): the pictures and icons of the thumbnails.
#ifndef VX_MVIEW_VXPIXELBLEND_H
#define VX_MVIEW_VXPIXELBLEND_H

#include <cstdint>

// `count` pixels of `source` (3 bytes each) over `target`; alpha null means
// opaque. Opaque runs are copied whole and clear pixels left alone, each
// other pixel becomes (s * a + t * (255 - a) + 127) / 255.
void BlendPixels24(uint8_t* target, int targetBytesPerPixel, const uint8_t* source,
                   const uint8_t* alpha, int count);

#endif
