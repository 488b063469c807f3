// Mask layers: a layer marked as a mask is not drawn itself; it restricts
// the layer directly below it, which shows where the mask is light and not
// where it is dark or absent.
#ifndef VXLAYERMASK_H
#define VXLAYERMASK_H

#include <memory>

#include "vxtypes.h"

class TVXBitmap;

// A drawing as a mask: 8-bit gray of its brightness, weighted by its alpha
// where it has one (what was not drawn is dark); inverted when asked.
std::unique_ptr<TVXBitmap> MaskGrayOf(TVXBitmap& drawing, bool inverted);

// Restricts a drawing shown on `drawnRect` of the screen by a mask's gray
// shown on `maskRect`: the drawing's alpha (opaque where it has none) is
// multiplied by the gray under each pixel. Outside the mask counts as dark,
// as light for an inverted mask.
void RestrictByMask(TVXBitmap& drawing, const TRect& drawnRect, TVXBitmap& gray,
                    const TRect& maskRect, bool inverted);

#endif
