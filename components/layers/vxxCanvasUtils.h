// What the drawing canvas and the layers share: colours as the anti-aliased
// library takes them, gradient directions and their geometry, opacities as
// alphas, the size of a turned box, and the drawing of the simple box shapes
// behind text and shape layers.
#ifndef VXXCANVASUTILS_H
#define VXXCANVASUTILS_H

#include <cstdint>

#include "vxsettings.h"
#include "vxtypes.h"

class TVXCanvas;

using TVXShape = TVXLayerShape;

enum TVXGDIPlusGradient : uint8_t {
  gpgNone,
  gpgHorizontal,
  gpgVertical,
  gpgHorzCenter,
  gpgVertCenter,
  gpgDiagonal,
  gpgDiagonal2,
  gpgDiagCenter,
  gpgDiagCenter2,
  gpgLeft,
  gpgRight,
  gpgTop,
  gpgBottom,
  gpgTopLeft,
  gpgTopRight,
  gpgBottomLeft,
  gpgBottomRight,
};

struct TVXFloatPoint {
  float X = 0;
  float Y = 0;
  friend bool operator==(const TVXFloatPoint&, const TVXFloatPoint&) = default;
};

struct TVXSize {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const TVXSize&, const TVXSize&) = default;
};

// 0xAARRGGBB; system colours resolved; clNone is transparent white whatever
// the alpha. Alphas outside 0..255 are clamped.
uint32_t ColorToARGB(TColor colour, int alpha);

// Start and end of a gradient of the kind over the rectangle.
void GradientPoints(int kind, const TRect& rect, TVXFloatPoint& start, TVXFloatPoint& end);

// min(rnd(o × 255), 255), and 0 for negative opacities.
int OpacityToAlpha(double opacity);

// Half to even, as the component set rounds.
int RoundHalfEven(double value);

// The axis-aligned box around the rectangle (0, 0)-(w - 1, h - 1) turned by
// `angle` degrees about the origin, each side rnd(max - min + 1).
TVXSize RotatedSize(int width, int height, double angle);

// The box shape behind text and shape layers (see the canvas's Rectangle,
// Ellipse and RoundRect). The canvas's pen and brush are left as the shape
// set them; its smoothing mode is restored.
void DrawBoxShape(TVXCanvas& canvas, int x, int y, bool antiAlias, int cornerSize, TVXShape shape,
                  double fillOpacity, TVXGDIPlusGradient fillGradient, TColor fillColor2,
                  TColor fillColor, double borderOpacity, int borderWidth, TColor borderColor,
                  int height, int width);

#endif
