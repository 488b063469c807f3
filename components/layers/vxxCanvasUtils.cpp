// Colours, gradient geometry and box shapes of the drawing canvas.
#include "vxxCanvasUtils.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "colors.h"
#include "vxgdiplus.h"

uint32_t ColorToARGB(TColor colour, int alpha) {
  if (colour == clNone) return 0x00FFFFFF;
  const uint32_t rgb = platform::ResolveColor(colour);   // 0x00BBGGRR
  const uint32_t a = uint32_t(std::clamp(alpha, 0, 255));
  // ResolveColor gives 0x00BBGGRR, so red moves to bits 16–23 and blue to bits 0–7 under the
  // clamped alpha. For example, a colour resolving to 0x000000FF with alpha 128 gives 0x80FF0000,
  // and an alpha of 300 counts as 255.
  return a << 24 | (rgb & 0xFF) << 16 | (rgb >> 8 & 0xFF) << 8 | (rgb >> 16 & 0xFF);
}

int RoundHalfEven(double value) {
  if (!std::isfinite(value)) return 0;
  // Clamping before the conversion keeps it defined for values beyond the int range, so 1e12 gives
  // INT32_MAX. Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  const double clamped = std::clamp(value, double(INT32_MIN), double(INT32_MAX));
  return int(std::nearbyint(clamped));   // the default rounding mode is to nearest, ties to even
}

// Each kind starts at the top-left corner unless its case moves it. gpgNone runs like
// gpgHorizontal, and an unknown kind leaves start and end both at the top-left.
void GradientPoints(int kind, const TRect& rect, TVXFloatPoint& start, TVXFloatPoint& end) {
  const int L = rect.Left, T = rect.Top, R = rect.Right, B = rect.Bottom;
  const int w = R - L, h = B - T;
  // Integer halves truncate, so a width of 5 puts cx at L + 2.
  const int cx = L + w / 2, cy = T + h / 2;
  // The edge kinds span 1.75 times the side, so their far end lies outside the box. For a rect
  // 0,0,100,40, W is 175 and gpgLeft runs from (-75, 0) to (100, 0).
  const int W = RoundHalfEven(1.75 * w), H = RoundHalfEven(1.75 * h);
  auto at = [](int x, int y) { return TVXFloatPoint{float(x), float(y)}; };
  start = end = at(L, T);
  switch (kind) {
    case gpgNone:
    case gpgHorizontal: end = at(R, T); break;
    case gpgVertical: end = at(L, B); break;
    case gpgHorzCenter: end = at(cx, T); break;
    case gpgVertCenter: end = at(L, cy); break;
    case gpgDiagonal: end = at(R, B); break;
    case gpgDiagonal2: start = at(R, T), end = at(L, B); break;
    case gpgDiagCenter: end = at(cx, cy); break;
    case gpgDiagCenter2: start = at(R, T), end = at(cx, cy); break;
    case gpgLeft: start = at(R - W, T), end = at(R, T); break;
    case gpgRight: end = at(L + W, T); break;
    case gpgTop: start = at(L, B - H), end = at(L, B); break;
    case gpgBottom: end = at(L, T + H); break;
    case gpgTopLeft: start = at(R - W, B - H), end = at(R, B); break;
    case gpgTopRight: start = at(L + W, B - H), end = at(L, B); break;
    case gpgBottomLeft: start = at(R, T), end = at(R - W, T + H); break;
    case gpgBottomRight: end = at(L + W, T + H); break;
    default: break;
  }
}

int OpacityToAlpha(double opacity) {
  // The negated test also sends NaN to 0. Opacities above 1 still give 255: 0.5 gives rnd(127.5) =
  // 128, while 1.5 gives 382, cut to 255.
  if (!(opacity > 0)) return 0;
  return std::min(RoundHalfEven(std::min(opacity, 2.0) * 255), 255);
}

// The corners are taken as pixel centres, 0 to size − 1, and the final + 1 turns their spread back
// into a pixel count. For example, 10 × 1 at 90 degrees gives {1, 10}, and an angle of 0 gives the
// size unchanged.
TVXSize RotatedSize(int width, int height, double angle) {
  const double a = angle * std::numbers::pi / 180;
  const double c = std::cos(a), s = std::sin(a);
  const double xs[4] = {0, double(width - 1), double(width - 1), 0};
  const double ys[4] = {0, 0, double(height - 1), double(height - 1)};
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int i = 0; i < 4; ++i) {
    const double x = xs[i] * c - ys[i] * s, y = xs[i] * s + ys[i] * c;
    if (i == 0 || x < minX) minX = x;
    if (i == 0 || x > maxX) maxX = x;
    if (i == 0 || y < minY) minY = y;
    if (i == 0 || y > maxY) maxY = y;
  }
  return {RoundHalfEven(maxX - minX + 1), RoundHalfEven(maxY - minY + 1)};
}

void DrawBoxShape(TVXCanvas& canvas, int x, int y, bool antiAlias, int cornerSize, TVXShape shape,
                  double fillOpacity, TVXGDIPlusGradient fillGradient, TColor fillColor2,
                  TColor fillColor, double borderOpacity, int borderWidth, TColor borderColor,
                  int height, int width) {
  // A gradient needs a direction and two different colours, neither of them clNone; otherwise the
  // box is filled with fillColor alone.
  const bool gradient = fillGradient != gpgNone && fillColor2 != fillColor &&
                        fillColor2 != clNone && fillColor != clNone;
  const uint8_t oldSmoothing = canvas.SmoothingMode();
  // Mode 3 is used only for an anti-aliased shape other than vxsRectangle without a gradient. The
  // choice is made before the one-pixel case below turns the shape into a rectangle.
  canvas.SetSmoothingMode(!antiAlias || shape == vxsRectangle || gradient ? 2 : 3);
  // A box one pixel thin is drawn as a rectangle whatever shape was asked.
  if (width == 1 || height == 1) shape = vxsRectangle;
  // Without a border colour the width drops to 0, so the box below is not inset for a border that
  // is not drawn.
  if (borderColor == clNone) borderWidth = 0;

  TVXPen& pen = canvas.Pen();
  pen.SetStyle(borderColor == clNone || borderWidth <= 0 ? platform::psClear : platform::psSolid);
  pen.SetColor(borderColor);
  pen.SetWidth(float(borderWidth));
  pen.SetTransparency(OpacityToAlpha(borderOpacity));

  TVXBrush& brush = canvas.Brush();
  brush.SetStyle(fillColor == clNone ? platform::bsClear : platform::bsSolid);
  brush.SetColor(fillColor);
  brush.SetTransparency(OpacityToAlpha(fillOpacity));

  // The shape shrinks by the border width and moves by half of it. A border of 3 at x = 10 with
  // width 50 leaves x = 11 and width 47.
  width -= borderWidth;
  height -= borderWidth;
  x += borderWidth / 2;
  y += borderWidth / 2;

  if (gradient) {
    brush.SetGradient(fillGradient, TRect{x, y, x + width, y + height});
    brush.SetTransparency2(OpacityToAlpha(fillOpacity));
    brush.SetColor2(fillColor2);
  } else {
    // The brush belongs to the canvas, so a gradient set on it by an earlier shape is cleared here
    // rather than carried into this fill.
    brush.SetGradientSize(gpgNone, 0, 0);
  }

  // A border as wide as the box leaves no size, and then nothing is drawn, though pen and brush
  // are already set.
  if (width > 0 && height > 0) {
    switch (shape) {
      // An ellipse is at least 2 pixels each way.
      case vxsEllipse: canvas.Ellipse(x, y, x + std::max(width, 2), y + std::max(height, 2)); break;
      case vxsRoundRect:
        canvas.RoundRect(x, y, x + width + 1, y + height + 1, cornerSize, cornerSize);
        break;
      default: canvas.Rectangle(x, y, x + width + 1, y + height + 1); break;
    }
  }
  canvas.SetSmoothingMode(oldSmoothing);
}
