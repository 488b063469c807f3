// A device context over a memory bitmap: the window system's drawing calls
// (block transfers, stretching, gradient fills, brushes, pens and lines)
// written in software over a 24- or 32-bit GdiBitmap, so that drawing gives
// the same pixels on every machine. Colours are COLORREF values 0x00BBGGRR.
//
// Coordinates are logical: the viewport origin is added to reach device
// (bitmap) pixels. Every call is limited to the clip rectangle (device
// coordinates) and to the bitmap. Rectangles exclude their right and bottom
// edges, as the window system's do.
#ifndef PLATFORM_GDI_DC_H
#define PLATFORM_GDI_DC_H

#include <cstdint>
#include <vector>

#include "gdi_bitmap.h"

namespace platform {

using COLORREF = uint32_t;

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return COLORREF(r) | COLORREF(g) << 8 | COLORREF(b) << 16;
}
constexpr uint8_t GetRValue(COLORREF c) { return uint8_t(c); }
constexpr uint8_t GetGValue(COLORREF c) { return uint8_t(c >> 8); }
constexpr uint8_t GetBValue(COLORREF c) { return uint8_t(c >> 16); }

struct GdiRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  friend bool operator==(const GdiRect&, const GdiRect&) = default;
};

struct GdiPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const GdiPoint&, const GdiPoint&) = default;
};

// The intersection; empty rectangles come out as (0, 0, 0, 0).
GdiRect IntersectRects(const GdiRect& a, const GdiRect& b);

// Brush styles of the visual component library. Hatches are 8 x 8 patterns
// anchored at device (0, 0): the hatch lines take the brush colour, the
// pixels between them the background colour (opaque mode) or stay untouched
// (transparent mode).
enum TBrushStyle : uint8_t {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross
};

struct GdiBrush {
  TBrushStyle style = bsSolid;
  COLORREF color = 0xFFFFFF;
};

// The visual component library's pen styles; this context draws the dashed
// ones solid.
enum TPenStyle : uint8_t {
  psSolid,
  psDash,
  psDot,
  psDashDot,
  psDashDotDot,
  psClear,
  psInsideFrame
};

struct GdiPen {
  TPenStyle style = psSolid;
  COLORREF color = 0;
  int width = 1;
};

enum GdiBkMode : uint8_t { TRANSPARENT = 1, OPAQUE = 2 };
enum GdiStretchMode : uint8_t { COLORONCOLOR = 3, HALFTONE = 4 };

// A gradient vertex: 16-bit channels, of which the high byte counts.
struct TriVertex {
  int x = 0;
  int y = 0;
  uint16_t red = 0;
  uint16_t green = 0;
  uint16_t blue = 0;
  uint16_t alpha = 0;
};
enum GdiGradientMode : uint8_t { GRADIENT_FILL_RECT_H = 0, GRADIENT_FILL_RECT_V = 1 };

class GdiDC {
 public:
  explicit GdiDC(GdiBitmap* bitmap = nullptr);

  // Selects the bitmap drawn into; returns the previous one. Selecting resets
  // the clip rectangle to the whole bitmap.
  GdiBitmap* SelectBitmap(GdiBitmap* bitmap);
  GdiBitmap* Bitmap() const { return bitmap_; }

  void SetViewportOrg(int x, int y) { origin_ = {x, y}; }
  GdiPoint ViewportOrg() const { return origin_; }

  // Clipping, in logical coordinates. Intersect narrows the current clip;
  // Select replaces it (null: the whole bitmap again).
  void IntersectClipRect(const GdiRect& rect);
  void SelectClipRect(const GdiRect* rect);
  // The clip rectangle in logical coordinates.
  GdiRect ClipBox() const;

  void SetBrush(const GdiBrush& brush) { brush_ = brush; }
  const GdiBrush& Brush() const { return brush_; }
  void SetPen(const GdiPen& pen) { pen_ = pen; }
  const GdiPen& Pen() const { return pen_; }
  void SetBkColor(COLORREF color) { bkColor_ = color; }
  COLORREF BkColor() const { return bkColor_; }
  void SetBkMode(GdiBkMode mode) { bkMode_ = mode; }
  GdiBkMode BkMode() const { return bkMode_; }
  void SetStretchBltMode(GdiStretchMode mode) { stretchMode_ = mode; }
  GdiStretchMode StretchBltMode() const { return stretchMode_; }

  // Pixels; GetPixel answers 0xFFFFFFFF (CLR_INVALID) outside the bitmap or clip.
  void SetPixel(int x, int y, COLORREF color);
  COLORREF GetPixel(int x, int y) const;

  // Fills with the given brush (FillRect) or draws its one-pixel outline
  // inside the rectangle (FrameRect).
  void FillRect(const GdiRect& rect, const GdiBrush& brush);
  void FrameRect(const GdiRect& rect, const GdiBrush& brush);

  // Lines with the current pen; the end point of a line is not drawn. Pens
  // wider than one pixel draw a square of the pen width at every point.
  void MoveTo(int x, int y) { current_ = {x, y}; }
  GdiPoint CurrentPosition() const { return current_; }
  void LineTo(int x, int y);
  void Polyline(const std::vector<GdiPoint>& points);
  // Outlined with the pen (inside the rectangle) and filled with the brush.
  void Rectangle(int left, int top, int right, int bottom);
  // Filled with the brush (even-odd rule, pixel centres) and outlined with the pen.
  void Polygon(const std::vector<GdiPoint>& points);

  // SRCCOPY from another context's bitmap (any depth) into this one.
  bool BitBlt(int x, int y, int width, int height, const GdiDC& source, int sourceX, int sourceY);
  // Scales a source rectangle into a destination rectangle: COLORONCOLOR
  // takes the source pixel under each destination pixel's centre; HALFTONE
  // averages the source area each destination pixel covers, weighted by the
  // covered fraction. Same sizes copy. False for non-positive sizes.
  bool StretchBlt(int x, int y, int width, int height, const GdiDC& source, int sourceX,
                  int sourceY, int sourceWidth, int sourceHeight);
  // Rectangle gradients: each mesh entry names two vertices, the upper-left
  // and lower-right corner. Horizontal mode goes from the first vertex's
  // colour at the left edge toward the second's, vertical mode from the top;
  // the pixel at offset i of n takes c1 + (c2 - c1) * i / n.
  bool GradientFill(const std::vector<TriVertex>& vertices,
                    const std::vector<std::pair<int, int>>& rects, GdiGradientMode mode);

 private:
  GdiRect DeviceClip() const;
  void PutDevice(int dx, int dy, COLORREF color);
  void PenDot(int x, int y);
  void FillDeviceRect(const GdiRect& device, const GdiBrush& brush);
  bool HatchOn(TBrushStyle style, int dx, int dy) const;

  GdiBitmap* bitmap_ = nullptr;
  GdiPoint origin_;
  bool hasClip_ = false;
  GdiRect clip_;   // device coordinates
  GdiBrush brush_;
  GdiPen pen_;
  COLORREF bkColor_ = 0xFFFFFF;
  GdiBkMode bkMode_ = OPAQUE;
  GdiStretchMode stretchMode_ = COLORONCOLOR;
  GdiPoint current_;
};

// Reads a pixel of a bitmap of any depth as a COLORREF (no bounds check).
COLORREF ReadBitmapPixel(const GdiBitmap& bitmap, int x, int y);

}   // namespace platform

#endif
