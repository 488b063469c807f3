// Rounded thumbnail frames drawn with the anti-aliased canvas of a bitmap.
// Kept apart from the view's own units, which draw with the software GDI.
#ifndef VX_MVIEW_VXMVIEW_FRAMES_H
#define VX_MVIEW_VXMVIEW_FRAMES_H

#include "vxtypes.h"

class TVXBitmap;

// Fills the rounded rectangle (left, top)-(right, bottom) with 4 x 4 corners, no pen.
void FillRoundFrame(TVXBitmap& target, int left, int top, int right, int bottom, TColor fill);
// Outlines it with a pen `width` pixels wide, no fill.
void OutlineRoundFrame(TVXBitmap& target, int left, int top, int right, int bottom, int width,
                       TColor colour);

#endif
