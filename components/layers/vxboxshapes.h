// The drawn box shapes of text layers, kept by everything they are drawn
// from. Labels of one size and style share one outline: a label drawn anew
// copies the white box with its outline instead of stroking it again, and
// the copy is the same bytes the drawing gives.
#ifndef VXBOXSHAPES_H
#define VXBOXSHAPES_H

#include <cstdint>

#include "vxxCanvasUtils.h"

class TVXBitmap;

struct TVXBoxShapeKey {
  int Width = 0, Height = 0;   // the layer bitmap
  bool Alpha = false;          // 32-bit surface composited by copy
  bool AntiAlias = false;
  double Scale = 1.0;   // the smaller of the two bitmap-to-layer scales
  TColor BorderColor = clNone;
  int BorderWidth = 0;
  TColor FillColor = clNone;
  TColor FillColor2 = clNone;
  TVXGDIPlusGradient FillGradient = gpgNone;
  double FillOpacity = 1.0;
  TVXShape BorderShape = vxsRectangle;
  double BorderRotate = 0;
  uint8_t SizeFlags = 0;
  bool GDIPlus = false;   // the canvas draws through the GDI+ route
  bool operator==(const TVXBoxShapeKey&) const = default;
};

// Copies the kept drawing of `key` into `target` (same size, just filled
// white); false when none is kept.
bool RestoreBoxShape(const TVXBoxShapeKey& key, TVXBitmap& target);
// Keeps the drawing now in `target` for `key`; large drawings are not kept.
void KeepBoxShape(const TVXBoxShapeKey& key, TVXBitmap& target);
// Drops every kept drawing, the label pictures made with them too.
void ForgetBoxShapes();

#endif
