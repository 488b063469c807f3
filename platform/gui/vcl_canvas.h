// The plain canvas of the visual component library: a pen, a brush and a
// font over a drawing surface. Rectangles, frames, lines and polygons go to
// the software device context; ellipses, rounded rectangles, arcs and text
// are drawn aliased through Qt on the same bitmap. Rectangles exclude their
// right and bottom edges, lines their last point.
#ifndef PLATFORM_GUI_VCL_CANVAS_H
#define PLATFORM_GUI_VCL_CANVAS_H

#include <cstdint>
#include <string>

#include "controls.h"
#include "drawing_surface.h"
#include "gdi_dc.h"

namespace platform {

// Pen and brush styles are the device context's (TPenStyle, TBrushStyle).
enum TPenMode : uint8_t { pmBlack, pmWhite, pmNop, pmNot, pmCopy };

struct TCanvasPen {
  uint32_t Color = 0x000000;   // 0x00BBGGRR or a system colour
  int Width = 1;
  TPenStyle Style = psSolid;
  TPenMode Mode = pmCopy;
};

struct TCanvasBrush {
  uint32_t Color = 0xFFFFFF;
  TBrushStyle Style = bsSolid;
};

struct TCanvasPoint {
  int X = 0;
  int Y = 0;
};

struct TTextSize {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const TTextSize&, const TTextSize&) = default;
};

class VclCanvas {
 public:
  explicit VclCanvas(GdiBitmap* bitmap = nullptr) : surface_(bitmap) {}

  // The device context.
  DrawingSurface* Handle() { return &surface_; }

  TCanvasPen Pen;
  TCanvasBrush Brush;
  // The selected font; drawing selects it into the surface.
  const TFont& Font() const { return surface_.Font(); }
  void SetFont(const TFont& font) { surface_.SelectFont(font); }

  void MoveTo(int x, int y) { penX_ = x, penY_ = y; }
  void LineTo(int x, int y);
  TCanvasPoint PenPos() const { return {penX_, penY_}; }
  void FillRect(int left, int top, int right, int bottom);
  void FrameRect(int left, int top, int right, int bottom);
  void Rectangle(int left, int top, int right, int bottom);
  void RoundRect(int left, int top, int right, int bottom, int rx, int ry);
  void Ellipse(int left, int top, int right, int bottom);
  void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  void Polyline(const TCanvasPoint* points, int count);
  void Polygon(const TCanvasPoint* points, int count);

  // Text with the top-left of its cell at (x, y); the brush fills the cell
  // behind it unless it is clear.
  void TextOut(int x, int y, const std::string& text);
  // Text clipped to the rectangle, top-left at (x, y).
  void TextRect(int left, int top, int right, int bottom, int x, int y, const std::string& text);
  // The cell extent of the text: advance width and the font's cell height.
  TTextSize TextExtent(const std::string& text) const;
  int TextWidth(const std::string& text) const { return TextExtent(text).cx; }
  int TextHeight(const std::string& text) const { return TextExtent(text).cy; }

 private:
  DrawingSurface surface_;
  int penX_ = 0;
  int penY_ = 0;
};

}   // namespace platform

#endif
