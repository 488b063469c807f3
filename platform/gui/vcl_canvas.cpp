// The plain canvas: the device context's own drawing where it has the call,
// otherwise QPainter without anti-aliasing over the same copy-out, paint,
// copy-back scheme as the anti-aliased library.
#include "vcl_canvas.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "colors.h"
#include "qt_font.h"

namespace platform {

namespace {

// Fonts need a QGuiApplication. With only a core application, or none, TextExtent returns a zero
// size and TextRect draws nothing.
bool TextAvailable() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Copies the surface's drawable rectangle out of the bitmap into a QImage with the same byte
// layout, lets draw paint it in surface coordinates, then copies the rows back. A missing bitmap,
// a depth other than 24 or 32 bits or an empty rectangle draws nothing.
template <class Draw>
void PaintSurface(DrawingSurface& s, Draw&& draw) {
  GdiBitmap* bmp = s.Bitmap();
  if (!bmp) return;
  const int bits = bmp->BitsPerPixel();
  if (bits != 24 && bits != 32) return;
  const SurfaceRect r = s.DrawableRect();
  if (r.Empty()) return;
  const int w = r.right - r.left, h = r.bottom - r.top, bytes = bits / 8;
  QImage image(w, h, bits == 32 ? QImage::Format_RGB32 : QImage::Format_BGR888);
  if (image.isNull()) return;
  for (int y = 0; y < h; ++y)
    std::memcpy(image.scanLine(y), bmp->Row(r.top + y) + size_t(r.left) * bytes, size_t(w) * bytes);
  {
    // The painter lives in its own block so that it has ended, with all its drawing in the image,
    // before the rows are copied back.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The image begins at the rectangle's top-left, so this translation puts the surface origin
    // where the device context has it. With origin (0, 0) and a rectangle from (10, 20), surface
    // point (10, 20) lands on image pixel (0, 0).
    p.translate(s.OriginX() - r.left, s.OriginY() - r.top);
    draw(p);
  }
  for (int y = 0; y < h; ++y)
    std::memcpy(bmp->Row(r.top + y) + size_t(r.left) * bytes, image.constScanLine(y),
                size_t(w) * bytes);
}

bool PenVisible(const TCanvasPen& pen) { return pen.Style != psClear && pen.Mode != pmNop; }

QPen ToQPen(const TCanvasPen& pen) {
  if (!PenVisible(pen)) return QPen(Qt::NoPen);
  QColor c = pen.Mode == pmBlack   ? QColor(0, 0, 0)
             : pen.Mode == pmWhite ? QColor(255, 255, 255)
                                   : ColorRefToQColor(pen.Color);
  QPen p(c, std::max(1, pen.Width));
  // Width 0 makes a cosmetic pen: one pixel wide whatever the painter's transform. Wider pens keep
  // their width.
  if (pen.Width <= 1) p.setWidth(0);
  // Any style not listed draws as a solid line.
  switch (pen.Style) {
    case psDash: p.setStyle(Qt::DashLine); break;
    case psDot: p.setStyle(Qt::DotLine); break;
    case psDashDot: p.setStyle(Qt::DashDotLine); break;
    case psDashDotDot: p.setStyle(Qt::DashDotDotLine); break;
    default: break;
  }
  // Flat caps end a line exactly at its end points, and miter joins give square corners.
  p.setCapStyle(Qt::FlatCap);
  p.setJoinStyle(Qt::MiterJoin);
  return p;
}

// Hatch styles map one to one onto Qt patterns in the brush colour. Any other style except clear
// fills solid.
QBrush ToQBrush(const TCanvasBrush& brush) {
  const QColor c = ColorRefToQColor(brush.Color);
  switch (brush.Style) {
    case bsClear: return QBrush(Qt::NoBrush);
    case bsHorizontal: return QBrush(c, Qt::HorPattern);
    case bsVertical: return QBrush(c, Qt::VerPattern);
    case bsFDiagonal: return QBrush(c, Qt::FDiagPattern);
    case bsBDiagonal: return QBrush(c, Qt::BDiagPattern);
    case bsCross: return QBrush(c, Qt::CrossPattern);
    case bsDiagCross: return QBrush(c, Qt::DiagCrossPattern);
    default: return QBrush(c);
  }
}

// A closed figure in the box (left, top)-(right, bottom), right and bottom
// excluded: the pen runs inside the box's outer edge.
template <class Shape>
void DrawFigure(DrawingSurface& s, const TCanvasPen& pen, const TCanvasBrush& brush, int left,
                int top, int right, int bottom, Shape&& shape) {
  // Reversed corners are swapped first. A box less than one pixel wide or high draws nothing.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (right - left < 1 || bottom - top < 1) return;
  PaintSurface(s, [&](QPainter& p) {
    // The outline is inset by half the pen width so that the whole stroke stays inside the box. A
    // box from 0 to 10 with a pen of 3 gives an outline from 1.5, 7 wide, and the stroke covers 0
    // to 10.
    const int pw = PenVisible(pen) ? std::max(1, pen.Width) : 0;
    const double inset = pw / 2.0;
    const QRectF outline(left + inset, top + inset, right - left - pw, bottom - top - pw);
    // The fill covers the whole box with no pen and is drawn first, so the outline lies over it.
    if (brush.Style != bsClear) {
      p.setPen(Qt::NoPen);
      p.setBrush(ToQBrush(brush));
      shape(p, QRectF(left, top, right - left, bottom - top));
    }
    if (pw > 0) {
      QPen qp = ToQPen(pen);
      // The exact width replaces the cosmetic width ToQPen gives one-pixel pens, so the stroke
      // matches the inset.
      qp.setWidthF(pw);
      p.setPen(qp);
      p.setBrush(Qt::NoBrush);
      shape(p, outline);
    }
  });
}

}   // namespace

namespace {

// The device context gets only solid or clear: every dash style becomes solid on this path.
// pmBlack and pmWhite override the pen colour.
GdiPen ToGdiPen(const TCanvasPen& pen) {
  GdiPen p;
  p.style = PenVisible(pen) ? psSolid : psClear;
  p.color = pen.Mode == pmBlack   ? 0x000000
            : pen.Mode == pmWhite ? 0xFFFFFF
                                  : ResolveColor(pen.Color);
  p.width = std::max(1, pen.Width);
  return p;
}

GdiBrush ToGdiBrush(const TCanvasBrush& brush) {
  return GdiBrush{brush.Style, ResolveColor(brush.Color)};
}

}   // namespace

// Draws from the current pen position, then moves the pen to the end point, so consecutive calls
// draw a connected path.
void VclCanvas::LineTo(int x, int y) {
  GdiDC& dc = surface_.DC();
  dc.SetPen(ToGdiPen(Pen));
  dc.MoveTo(penX_, penY_);
  dc.LineTo(x, y);
  penX_ = x, penY_ = y;
}

// FillRect and FrameRect use only the brush. The pen plays no part.
void VclCanvas::FillRect(int left, int top, int right, int bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  surface_.DC().FillRect(GdiRect{left, top, right, bottom}, ToGdiBrush(Brush));
}

void VclCanvas::FrameRect(int left, int top, int right, int bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  surface_.DC().FrameRect(GdiRect{left, top, right, bottom}, ToGdiBrush(Brush));
}

// The device context draws both the pen outline and the brush fill.
void VclCanvas::Rectangle(int left, int top, int right, int bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  GdiDC& dc = surface_.DC();
  dc.SetPen(ToGdiPen(Pen));
  dc.SetBrush(ToGdiBrush(Brush));
  dc.Rectangle(left, top, right, bottom);
}

void VclCanvas::RoundRect(int left, int top, int right, int bottom, int rx, int ry) {
  DrawFigure(surface_, Pen, Brush, left, top, right, bottom,
             [&](QPainter& p, const QRectF& r) { p.drawRoundedRect(r, rx / 2.0, ry / 2.0); });
}

void VclCanvas::Ellipse(int left, int top, int right, int bottom) {
  DrawFigure(surface_, Pen, Brush, left, top, right, bottom,
             [](QPainter& p, const QRectF& r) { p.drawEllipse(r); });
}

void VclCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  if (!PenVisible(Pen)) return;
  // The bounding box may be given by its corners in any order. An empty box or an invisible pen
  // draws nothing.
  const QRectF r(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1));
  if (r.isEmpty()) return;
  const QPointF c = r.center();
  // Counter-clockwise from the radial through (x3, y3) to the one through (x4, y4).
  const double a1 = std::atan2(c.y() - y3, x3 - c.x()) * 180 / std::numbers::pi;
  // Angles take y as pointing up, as Qt's arc angles do. A point right of the centre is at 0
  // degrees, a point above it at 90.
  const double a2 = std::atan2(c.y() - y4, x4 - c.x()) * 180 / std::numbers::pi;
  double sweep = a2 - a1;
  // From 90 to 0 gives -90, which is drawn as a 270-degree sweep. Equal radials give a full
  // 360-degree ellipse.
  if (sweep <= 0) sweep += 360;
  PaintSurface(surface_, [&](QPainter& p) {
    p.setPen(ToQPen(Pen));
    QPainterPath path;
    // arcMoveTo starts the path on the arc itself, so no line runs in from the path's starting
    // point.
    path.arcMoveTo(r, a1);
    path.arcTo(r, a1, sweep);
    p.drawPath(path);
  });
}

void VclCanvas::Polyline(const TCanvasPoint* points, int count) {
  // Fewer than two points draws nothing. The pen ends at the last point, as it would after the
  // same run of LineTo calls.
  if (!points || count < 2) return;
  std::vector<GdiPoint> pts(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) pts[size_t(i)] = GdiPoint{points[i].X, points[i].Y};
  GdiDC& dc = surface_.DC();
  dc.SetPen(ToGdiPen(Pen));
  dc.Polyline(pts);
  penX_ = points[count - 1].X, penY_ = points[count - 1].Y;
}

// Unlike Polyline, Polygon leaves the pen position where it was.
void VclCanvas::Polygon(const TCanvasPoint* points, int count) {
  if (!points || count < 2) return;
  std::vector<GdiPoint> pts(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) pts[size_t(i)] = GdiPoint{points[i].X, points[i].Y};
  GdiDC& dc = surface_.DC();
  dc.SetPen(ToGdiPen(Pen));
  dc.SetBrush(ToGdiBrush(Brush));
  dc.Polygon(pts);
}

TTextSize VclCanvas::TextExtent(const std::string& text) const {
  if (!TextAvailable()) return {};
  const TScaledQFont f = MakeScaledQFont(surface_.Font());
  const QString s = TextToQString(text.data(), int(text.size()));
  // A scale of exactly 1 means the face is loaded at its exact em, so integer metrics are exact.
  if (f.Scale == 1.0) {
    const QFontMetrics m(f.Font);
    return {m.horizontalAdvance(s), m.ascent() + m.descent()};
  }
  // A cell height met through a fractional em: the whole-size face's
  // metrics scaled, so that the cell comes out at the height asked for.
  const QFontMetricsF m(f.Font);
  // An em of 13.5 loads the face at 14 with a scale of about 0.964, so an advance of 100 pixels
  // reports 96.
  return {int(std::lround(m.horizontalAdvance(s) * f.Scale)),
          int(std::lround((m.ascent() + m.descent()) * f.Scale))};
}
void VclCanvas::TextOut(int x, int y, const std::string& text) {
  // Half the int range on each side keeps right minus left, 2147483647, within an int while
  // clipping no ordinary coordinate. The pen then moves past the text.
  TextRect(INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2, x, y, text);
  penX_ = x + TextWidth(text);
  penY_ = y;
}

void VclCanvas::TextRect(int left, int top, int right, int bottom, int x, int y,
                         const std::string& text) {
  // Empty text or an empty rectangle draws nothing.
  if (!TextAvailable() || text.empty() || right <= left || bottom <= top) return;
  const TScaledQFont f = MakeScaledQFont(surface_.Font());
  const QString s = TextToQString(text.data(), int(text.size()));
  // The scaled cell is measured once, outside the paint and with TextExtent's rounding, so the
  // filled background is the size TextExtent reports.
  const TTextSize cell = f.Scale == 1.0 ? TTextSize{} : TextExtent(text);
  PaintSurface(surface_, [&](QPainter& p) {
    // The painter is already translated, so the clip is given in surface coordinates.
    const QRect clip(left, top, right - left, bottom - top);
    p.setClipRect(clip);
    QFontMetricsF m(f.Font);
    if (Brush.Style != bsClear) {
      if (f.Scale == 1.0)
        p.fillRect(QRectF(x, y, m.horizontalAdvance(s), m.ascent() + m.descent()), ToQBrush(Brush));
      else
        p.fillRect(QRect(x, y, cell.cx, cell.cy), ToQBrush(Brush));
    }
    p.setFont(f.Font);
    // The text colour comes from the font. The canvas pen does not affect text.
    p.setPen(ColorRefToQColor(surface_.Font().Color));
    if (f.Scale != 1.0) {
      // The face at its whole size, scaled about its baseline. The baseline
      // takes the whole row at or above the scaled ascent: rounded down
      // there, descenders drawn to the face's full depth stay in the cell.
      p.translate(x, y + std::floor(m.ascent() * f.Scale));
      p.scale(f.Scale, f.Scale);
      p.drawText(QPointF(0, 0), s);
      return;
    }
    // drawText places the baseline, so adding the ascent puts the cell's top at y.
    p.drawText(QPointF(x, y + m.ascent()), s);
  });
}

}   // namespace platform
