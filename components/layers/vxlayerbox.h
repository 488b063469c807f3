// The selection box of a selected layer and its eight sizing grips, drawn
// over the view's back buffer in screen pixels (they keep their size at every
// zoom), and the grip under a point of the screen.
#ifndef VXLAYERBOX_H
#define VXLAYERBOX_H

#include <array>

#include "vxtypes.h"

class TVXBitmap;

// Grips, corners first so that a corner wins where grips of a small box overlap.
enum TVXLayerGrip : int {
  vxgNone = -1,
  vxgTopLeft,
  vxgTopRight,
  vxgBottomRight,
  vxgBottomLeft,
  vxgTop,
  vxgRight,
  vxgBottom,
  vxgLeft,
};

// A grip is a square of this side centred on a corner or an edge's middle.
constexpr int kLayerGripSize = 7;
// The box's outline alternates black and white in runs of this length along
// the diagonals, so it shows on any picture.
constexpr int kLayerBoxDash = 3;

// The grips of the box (screen rectangle, right and bottom exclusive), in
// TVXLayerGrip order.
std::array<TRect, 8> LayerGripRects(const TRect& box);

// The grip at a screen point, vxgNone when none.
TVXLayerGrip LayerGripAt(const TRect& box, int x, int y);

// The 1-pixel outline on the box's outermost pixels: black where
// ((x + y) div kLayerBoxDash) is even, white elsewhere; then, with grips, each
// grip white with a black 1-pixel frame. Only inside `clip` and the bitmap.
void DrawLayerBox(TVXBitmap* dest, const TRect& box, bool grips, const TRect& clip);

#endif
