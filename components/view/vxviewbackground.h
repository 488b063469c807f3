// The background painter of the views: a background style in a colour over
// an area of a back buffer, and the view's wallpaper on top of it.
#ifndef VXVIEWBACKGROUND_H
#define VXVIEWBACKGROUND_H

#include "vxview.h"

class TVXBitmap;

// Paints `area` (limited to `clip`) of `target` in `style`. `color2` is the
// second colour of hatches, chessboard and diagonals (clNone: one derived
// from `color`); the chessboard, gradient and wallpaper settings are the
// view's. The styles drawn around an image (cropped, shadows, photo) frame
// `imageRect`; an empty one leaves only their fill. The blurred style copies
// `blurred` and fills solid without it. The target becomes 24-bit.
void PaintViewBackground(const TVXView& view, TVXBitmap* target, TVXBackgroundStyle style,
                         TColor color, TColor color2, const TRect& imageRect, const TRect& area,
                         const TRect& clip, TVXBitmap* blurred = nullptr);

// Draws the view's wallpaper, if it has one, over `area` within `clip`.
void PaintViewWallpaper(const TVXView& view, TVXBitmap* target, const TRect& area,
                        const TRect& clip);

#endif
