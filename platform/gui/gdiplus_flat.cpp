// The anti-aliased drawing library served over QPainter. Each drawing call
// copies the device rectangle it can touch out of the surface's bottom-up
// rows into a top-down image, paints there and copies the rectangle back, so
// pixels are exactly those Qt draws and nothing outside the call changes.
#include "gdiplus_flat.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTextLayout>
#include <QTransform>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "drawing_surface.h"
#include "gdi_bitmap.h"
#include "qt_font.h"

namespace platform::gdiplus {

// Pen state, turned into a QPen by ToQPen at each drawing call; nothing Qt-side is kept between
// calls.
struct GpPen {
  ARGB color = 0xFF000000;
  float width = 1;
  int dashStyle = DashStyleSolid;
  std::vector<qreal> dashes;
  int join = LineJoinMiter;
  int startCap = LineCapFlat;
  int endCap = LineCapFlat;
};

// One type for three kinds: Solid uses color1; Hatch draws color1 lines over a color2 background;
// Line runs a gradient from color1 at p1 to color2 at p2, continued past its ends as wrap says.
struct GpBrush {
  enum class Kind { Solid, Hatch, Line } kind = Kind::Solid;
  ARGB color1 = 0;
  ARGB color2 = 0;
  int hatch = 0;
  GpPointF p1, p2;
  int wrap = WrapModeTile;
};

// startFigure makes the next added segment begin with a move instead of joining the current point;
// creation, ResetPath, StartPathFigure, ClosePathFigure and AddPathString set it.
struct GpPath {
  QPainterPath path;
  bool startFigure = true;
};

struct GpMatrix {
  QTransform t;
};

struct GpFontFamily {
  QString name;
};

// Text is laid out with this face at its whole pixel size and then multiplied by scale about the
// layout corner.
struct GpFont {
  QFont font;
  double scale = 1.0;   // drawn and measured scaled: the exact em is fractional
};

struct GpStringFormat {
  int align = StringAlignmentNear;
};

struct GpImage {
  QImage image;
};

// originX, originY and deviceClip are copied from the surface when the graphics is made, so later
// changes to the surface's origin or clip do not reach it; clip, when set, narrows drawing
// further, and world is applied before the origin.
struct GpGraphics {
  DrawingSurface* dc = nullptr;
  int originX = 0;
  int originY = 0;
  SurfaceRect deviceClip;       // the surface's drawable part when the graphics was made
  std::optional<QRectF> clip;   // device pixels
  QTransform world;
  int smoothing = SmoothingModeDefault;
  int interpolation = 0;
  int textHint = 0;
  int compositing = CompositingModeSourceOver;
};

namespace {

// Fonts need a GUI application object; each text call returns WrongState when none exists or the
// running application is not a QGuiApplication.
bool TextAvailable() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// ARGB and QRgb share the 0xAARRGGBB layout, so the value passes through unchanged.
QColor ToQColor(ARGB c) { return QColor::fromRgba(QRgb(c)); }

// Only these two smoothing modes anti-alias shapes; the default and every other value draw them
// aliased.
bool Antialiased(const GpGraphics* g) {
  return g->smoothing == SmoothingModeHighQuality || g->smoothing == SmoothingModeAntiAlias;
}

// Hint values 1 and 2 turn text anti-aliasing off; every other value leaves it on.
bool TextAntialiased(const GpGraphics* g) { return g->textHint != 1 && g->textHint != 2; }

// World to device. With anti-aliasing the pixel centres sit on integer
// coordinates, half a pixel from where Qt puts them; aliased filling keeps
// Qt's own rule, which already covers pixels 0..n-1 for a span 0..n.
QTransform DeviceTransform(const GpGraphics* g, bool shapes) {
  // Qt applies the left factor first, so points go through the world transform and then move by
  // the origin: with origin (10, 20) and anti-aliasing, world point (0, 0) lands on (10.5, 20.5).
  const double shift = shapes && Antialiased(g) ? 0.5 : 0.0;
  return g->world * QTransform::fromTranslate(g->originX + shift, g->originY + shift);
}

QPen ToQPen(const GpPen* pen, const QBrush& brush) {
  // Widths of zero or less become Qt's cosmetic pen, one device pixel wide whatever the
  // transforms.
  QPen p(brush, pen->width <= 0 ? 0.0 : qreal(pen->width));
  if (pen->width <= 0) p.setCosmetic(true);
  switch (pen->dashStyle) {
    // Qt measures dashes and gaps in pen widths, so a 2-pixel pen with DashStyleDash draws 6-pixel
    // dashes and 2-pixel gaps.
    case DashStyleDash: p.setDashPattern({3, 1}); break;
    case DashStyleDot: p.setDashPattern({1, 1}); break;
    case DashStyleDashDot: p.setDashPattern({3, 1, 1, 1}); break;
    case DashStyleDashDotDot: p.setDashPattern({3, 1, 1, 1, 1, 1}); break;
    case DashStyleCustom:
      if (!pen->dashes.empty()) {
        QList<qreal> d(pen->dashes.begin(), pen->dashes.end());
        // Qt needs an even number of entries; an odd array is repeated once, so {2, 1, 3} becomes
        // {2, 1, 3, 2, 1, 3} and dashes and gaps swap roles on the second pass.
        if (d.size() % 2) d.append(d);
        p.setDashPattern(d);
      }
      break;
    // Solid and any unknown style draw unbroken lines.
    default: p.setStyle(Qt::SolidLine); break;
  }
  switch (pen->join) {
    case LineJoinBevel: p.setJoinStyle(Qt::BevelJoin); break;
    case LineJoinRound: p.setJoinStyle(Qt::RoundJoin); break;
    case LineJoinMiterClipped: p.setJoinStyle(Qt::SvgMiterJoin); break;
    default:
      // Plain miter and any unknown join value use a miter limit of 10.
      p.setJoinStyle(Qt::MiterJoin);
      p.setMiterLimit(10);
      break;
  }
  // Qt has one cap for both ends; the start cap decides.
  switch (pen->startCap) {
    case LineCapSquare: p.setCapStyle(Qt::SquareCap); break;
    case LineCapRound: p.setCapStyle(Qt::RoundCap); break;
    default: p.setCapStyle(Qt::FlatCap); break;
  }
  return p;
}

QPen ToQPen(const GpPen* pen) { return ToQPen(pen, QBrush(ToQColor(pen->color))); }

// Styles 0 to 5 each pick a Qt pattern, and any larger number falls to the diagonal cross;
// CreateHatchBrush admits only 0 to 5.
Qt::BrushStyle HatchPattern(int style) {
  switch (style) {
    case 0: return Qt::HorPattern;
    case 1: return Qt::VerPattern;
    case 2: return Qt::FDiagPattern;
    case 3: return Qt::BDiagPattern;
    case 4: return Qt::CrossPattern;
    default: return Qt::DiagCrossPattern;
  }
}

QBrush ToQBrush(const GpBrush* b) {
  if (b->kind == GpBrush::Kind::Line) {
    // The ends are in world coordinates; the painter's transform maps the gradient along with the
    // shape it fills.
    QLinearGradient grad(QPointF(b->p1.X, b->p1.Y), QPointF(b->p2.X, b->p2.Y));
    grad.setColorAt(0, ToQColor(b->color1));
    grad.setColorAt(1, ToQColor(b->color2));
    // Clamp pads with the end colours, Tile repeats, and any other wrap mode reflects.
    grad.setSpread(b->wrap == WrapModeClamp  ? QGradient::PadSpread
                   : b->wrap == WrapModeTile ? QGradient::RepeatSpread
                                             : QGradient::ReflectSpread);
    return QBrush(grad);
  }
  if (b->kind == GpBrush::Kind::Hatch) return QBrush(ToQColor(b->color1), HatchPattern(b->hatch));
  return QBrush(ToQColor(b->color1));
}

// The device rectangle a drawing may touch, cut to what the graphics allows.
QRect Drawable(const GpGraphics* g) {
  // The surface's drawable part captured at creation, cut to the bitmap and then to the graphics'
  // own clip rounded outward to whole pixels; with no bitmap the result is empty.
  QRect r(g->deviceClip.left, g->deviceClip.top, g->deviceClip.right - g->deviceClip.left,
          g->deviceClip.bottom - g->deviceClip.top);
  GdiBitmap* bmp = g->dc ? g->dc->Bitmap() : nullptr;
  r &= bmp ? QRect(0, 0, bmp->Width(), bmp->Height()) : QRect();
  if (g->clip) r &= g->clip->toAlignedRect();
  return r;
}

QImage::Format FormatFor(int bits) {
  // 32-bit rows hold bytes B, G, R, A, the memory order of ARGB32 on little-endian machines;
  // 24-bit rows hold B, G, R. Callers refuse other depths with NotImplemented.
  return bits == 32   ? QImage::Format_ARGB32
         : bits == 24 ? QImage::Format_BGR888
                      : QImage::Format_Invalid;
}

// How many spans Qt blends in one call decides whether it hands them to its
// worker threads and waits for them (from about a hundred on); for shapes of
// a few hundred pixels the hand-over costs more than the drawing, and on a
// busy machine the wait takes milliseconds. A fill gives about one span per
// row, so tiles of 16 rows stay on this thread; an anti-aliased outline gives
// up to one span per pixel along its edges, so its tiles are also at most 32
// pixels wide.
constexpr int kShapeRowsPerDraw = 16;
constexpr int kOutlineColumnsPerDraw = 32;

// Runs `draw` on a painter whose device is the surface; `bounds` (device
// pixels) limits the pixels copied, an empty optional means the whole drawable
// part. The painter arrives with the device transform of shapes or text set.
template <class Draw>
GpStatus Paint(GpGraphics* g, std::optional<QRectF> bounds, bool shapes, Draw&& draw,
               bool outline = false) {
  // A missing graphics or surface is an error, but a surface without a bitmap or with a zero size
  // is a successful no-op.
  if (!g || !g->dc) return InvalidParameter;
  GdiBitmap* bmp = g->dc->Bitmap();
  if (!bmp || bmp->Width() <= 0 || bmp->Height() <= 0) return Ok;
  const QImage::Format format = FormatFor(bmp->BitsPerPixel());
  if (format == QImage::Format_Invalid) return NotImplemented;
  QRect region = Drawable(g);
  if (bounds) {
    // Non-finite bounds, as from a NaN coordinate, are rejected before any pixel is read.
    if (!std::isfinite(bounds->left()) || !std::isfinite(bounds->right()) ||
        !std::isfinite(bounds->top()) || !std::isfinite(bounds->bottom()))
      return InvalidParameter;
    // Two pixels of slack on each side take in anti-aliased fringes; the result is rounded outward
    // and kept inside the drawable part.
    const QRectF b = bounds->adjusted(-2, -2, 2, 2);
    const QRectF limit(region);
    region &= b.intersected(limit).toAlignedRect();
  }
  // An empty region means the drawing cannot reach any pixel the graphics may change, so nothing
  // is copied.
  if (region.isEmpty()) return Ok;
  const int bytes = bmp->BitsPerPixel() / 8;
  QImage image(region.width(), region.height(), format);
  if (image.isNull()) return OutOfMemory;
  // The region's rows go into a top-down image whose (0, 0) is the region's top-left pixel.
  for (int y = 0; y < region.height(); ++y)
    std::memcpy(image.scanLine(y), bmp->Row(region.top() + y) + size_t(region.left()) * bytes,
                size_t(region.width()) * bytes);
  // Alpha surfaces are painted premultiplied, so that edges over transparent
  // pixels take the drawing's own colour; pixels the drawing leaves alone are
  // written back as they were, whatever their fourth byte held.
  QImage original;
  if (bytes == 4) {
    original = image;
    // original keeps the unpremultiplied bytes for the write-back below.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return OutOfMemory;
  }
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, Antialiased(g));
    painter.setRenderHint(QPainter::TextAntialiasing, TextAntialiased(g));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, g->interpolation != 5);
    // SourceCopy replaces the covered pixels, alpha included; every other mode blends over them.
    painter.setCompositionMode(g->compositing == CompositingModeSourceCopy
                                   ? QPainter::CompositionMode_Source
                                   : QPainter::CompositionMode_SourceOver);
    const QTransform device =
        DeviceTransform(g, shapes) * QTransform::fromTranslate(-region.left(), -region.top());
    painter.setTransform(device);
    // Example: an outline whose region is 100 wide and 40 high is drawn in 3 bands of 16 rows by 4
    // columns of 32, 12 calls with the last column 4 wide; a fill of the same region takes 3
    // full-width calls.
    const int tileWidth = outline ? kOutlineColumnsPerDraw : region.width();
    // Text and images are drawn in one call, and so is a shape whose region fits inside a single
    // tile.
    if (!shapes || (region.height() <= kShapeRowsPerDraw && region.width() <= tileWidth)) {
      draw(painter);
    } else {
      // Each pixel lies in exactly one tile and gets the coverage it gets
      // without tiles.
      for (int top = 0; top < region.height(); top += kShapeRowsPerDraw)
        for (int left = 0; left < region.width(); left += tileWidth) {
          // Qt maps a clip rectangle through the current transform, so it is reset first to give
          // the tile in image pixels and set back before drawing.
          painter.resetTransform();
          painter.setClipRect(QRect(left, top, std::min(tileWidth, region.width() - left),
                                    std::min(kShapeRowsPerDraw, region.height() - top)));
          painter.setTransform(device);
          draw(painter);
        }
    }
  }
  if (bytes == 4) {
    for (int y = 0; y < region.height(); ++y) {
      QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
      const QRgb* in = reinterpret_cast<const QRgb*>(original.constScanLine(y));
      for (int x = 0; x < region.width(); ++x) {
        // Clear and opaque pixels premultiply to themselves (clear to 0):
        // the common cases skip the arithmetic.
        const uint a = qAlpha(in[x]);
        const QRgb before = a == 0 ? 0 : a == 255 ? in[x] : qPremultiply(in[x]);
        // A pixel whose premultiplied value the drawing left as it was gets its original bytes
        // back, so an alpha-0 pixel holding colour bytes, which premultiplies to 0, keeps them; a
        // changed pixel is unpremultiplied.
        out[x] = out[x] == before ? in[x] : qUnpremultiply(out[x]);
      }
    }
  }
  // Only the copied region is written back, so no pixel outside it changes.
  for (int y = 0; y < region.height(); ++y)
    std::memcpy(bmp->Row(region.top() + y) + size_t(region.left()) * bytes, image.constScanLine(y),
                size_t(region.width()) * bytes);
  return Ok;
}

QRectF StrokeBounds(const GpGraphics* g, const QPainterPath& path, const GpPen* pen) {
  // A Bézier lies within its control points, so this box holds arcs and splines too, though it may
  // be larger than their ink.
  const QRectF r = DeviceTransform(g, true).mapRect(path.controlPointRect());
  // The margin grows with pen width and world scale: a 2-pixel pen under a uniform world scale of
  // 3 (determinant 9) gets 2 × 6 × 3 = 36 pixels each side; fills pass no pen and get none beyond
  // Paint's two pixels.
  const double w = pen ? std::max(1.0, double(pen->width)) * 6.0 *
                             std::max(1.0, std::sqrt(std::abs(g->world.determinant())))
                       : 0;
  return r.adjusted(-w, -w, w, w);
}

// A colour without alpha laid over the surface changes no pixel: such a
// drawing is skipped instead of copying its rectangle out and back.
bool LeavesSurfaceAlone(const GpGraphics* g, ARGB colour) {
  // Under SourceCopy even a transparent colour clears what it covers, so the skip does not apply
  // there.
  return qAlpha(QRgb(colour)) == 0 && g->compositing != CompositingModeSourceCopy;
}

GpStatus StrokePath(GpGraphics* g, const GpPen* pen, const QPainterPath& path) {
  if (!g || !pen) return InvalidParameter;
  if (LeavesSurfaceAlone(g, pen->color)) return Ok;
  return Paint(
      g, StrokeBounds(g, path, pen), true, [&](QPainter& p) { p.strokePath(path, ToQPen(pen)); },
      true);
}

GpStatus FillPath(GpGraphics* g, const GpBrush* brush, const QPainterPath& path) {
  if (!g || !brush) return InvalidParameter;
  // Only solid brushes are skipped this way; a hatch background or a gradient end may still be
  // visible.
  if (brush->kind == GpBrush::Kind::Solid && LeavesSurfaceAlone(g, brush->color1)) return Ok;
  return Paint(g, StrokeBounds(g, path, nullptr), true, [&](QPainter& p) {
    // Hatches paint their background first, as the window system's do.
    if (brush->kind == GpBrush::Kind::Hatch) p.fillPath(path, QBrush(ToQColor(brush->color2)));
    p.fillPath(path, ToQBrush(brush));
  });
}

QPainterPath RectPath(float x, float y, float w, float h) {
  QPainterPath path;
  path.addRect(QRectF(x, y, w, h));
  return path;
}

QPainterPath EllipsePath(float x, float y, float w, float h) {
  QPainterPath path;
  path.addEllipse(QRectF(x, y, w, h));
  return path;
}

// Angles run clockwise from the x axis, as on the window system; Qt's run
// counter-clockwise.
QPainterPath ArcPath(float x, float y, float w, float h, float start, float sweep, bool pie) {
  QPainterPath path;
  const QRectF r(x, y, w, h);
  // A pie starts at the centre and its closed subpath returns there; an arc starts at its own
  // first point so no line leads into it.
  if (pie)
    path.moveTo(r.center());
  else
    path.arcMoveTo(r, -start);
  // Negating both angles turns clockwise into Qt's counter-clockwise: a start of 90 and a sweep of
  // 45 run from straight down towards the lower left.
  path.arcTo(r, -start, -sweep);
  if (pie) path.closeSubpath();
  return path;
}

template <class P>
QPolygonF ToPolygon(const P* points, int count) {
  // Works for integer and float points alike, as both carry X and Y.
  QPolygonF poly;
  poly.reserve(count);
  for (int i = 0; i < count; ++i) poly.append(QPointF(points[i].X, points[i].Y));
  return poly;
}

QPainterPath PolylinePath(const QPolygonF& poly, bool close) {
  QPainterPath path;
  // An empty polygon gives an empty path, which draws nothing.
  if (poly.isEmpty()) return path;
  path.moveTo(poly[0]);
  for (int i = 1; i < poly.size(); ++i) path.lineTo(poly[i]);
  if (close) path.closeSubpath();
  return path;
}

// A cardinal spline of tension 0.5 through the points, as Béziers.
QPainterPath CurvePath(const QPolygonF& pts) {
  QPainterPath path;
  // Fewer than two points give an empty path.
  if (pts.size() < 2) return path;
  path.moveTo(pts[0]);
  // The tension divided by three: the factor that turns a neighbour-to-neighbour tangent into a
  // Bézier control offset.
  const double t = 0.5 / 3.0;
  for (int i = 0; i + 1 < pts.size(); ++i) {
    // The end points stand in for missing neighbours: through (0, 0), (10, 0), (20, 10) the first
    // segment gets controls (1.67, 0) and (6.67, -1.67).
    const QPointF p0 = pts[std::max(0, i - 1)], p1 = pts[i], p2 = pts[i + 1];
    const QPointF p3 = pts[std::min<int>(int(pts.size()) - 1, i + 2)];
    path.cubicTo(p1 + (p2 - p0) * t, p2 - (p3 - p1) * t, p2);
  }
  return path;
}

// ---- text ---------------------------------------------------------------------

struct TextLines {
  std::unique_ptr<QTextLayout> layout;
  std::vector<double> offsets;   // left of each line relative to the layout left
  int lines = 0;
  double lineHeight = 0;
  QRectF bounds;   // relative to the layout rectangle's corner
  int fitted = 0;
};

// The width of a line without its trailing blanks.
double InkedWidth(const QString& text, const QTextLine& line) {
  // Trailing white space is dropped so that alignment and bounds follow the visible ink; a line of
  // blanks alone measures 0.
  int end = line.textStart() + line.textLength();
  while (end > line.textStart() && text.at(end - 1).isSpace()) --end;
  if (end == line.textStart()) return 0;
  // abs keeps the width positive on right-to-left lines.
  return std::abs(line.cursorToX(end) - line.cursorToX(line.textStart()));
}

// Lays the text out the typographic way: no padding, lines broken at the
// layout width (a width of 0 means none), only whole lines within the layout
// height (0 means none), trailing blanks not measured.
TextLines LayOut(const QString& text, const QFont& font, const GpRectF& rect, int align) {
  TextLines t;
  t.layout = std::make_unique<QTextLayout>(text, font);
  QTextOption option;
  // With a width, lines break at word boundaries and a word longer than the width is broken
  // anywhere.
  option.setWrapMode(rect.Width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                    : QTextOption::NoWrap);
  t.layout->setTextOption(option);
  t.layout->setCacheEnabled(true);
  t.lineHeight = QFontMetricsF(font).lineSpacing();
  const double width = rect.Width > 0 ? rect.Width : 0;
  double y = 0, left = 0, right = 0;
  // Empty text gives zero lines and an empty bounds rectangle before any layout starts.
  if (text.isEmpty()) return t;
  t.layout->beginLayout();
  for (;;) {
    QTextLine line = t.layout->createLine();
    if (!line.isValid()) break;
    // Without a width each line gets 1e7 pixels, far wider than any line to be drawn.
    line.setLineWidth(width > 0 ? width : 1e7);
    // Only lines that fit whole are kept, with 0.001 of tolerance: at a line height of 14 and a
    // height of 30, lines at 0 and 14 fit and the one at 28 stops the loop.
    if (rect.Height > 0 && y + t.lineHeight > rect.Height + 1e-3) break;
    line.setPosition(QPointF(0, y));
    const double w = InkedWidth(text, line);
    double off = 0;
    if (align == StringAlignmentCenter)
      off = width > 0 ? (width - w) / 2 : -w / 2;
    else if (align == StringAlignmentFar)
      off = width > 0 ? width - w : -w;
    // left and right track the outermost ink of all lines, so bounds covers every one of them.
    if (t.lines == 0 || off < left) left = off;
    if (t.lines == 0 || off + w > right) right = off + w;
    t.offsets.push_back(off);
    // fitted counts UTF-16 units through the end of the last line kept.
    t.fitted = line.textStart() + line.textLength();
    ++t.lines;
    y += t.lineHeight;
  }
  t.layout->endLayout();
  // Bounds start at y 0 and span whole lines: three lines of 14 give a height of 42.
  if (t.lines > 0) t.bounds = QRectF(left, 0, right - left, y);
  return t;
}

const QFont& FontOf(const GpFont* font) { return font->font; }

// ---- entry points ----------------------------------------------------------------

std::atomic<int> g_handles{0};
struct GdiPlusLibraryTag {};

// Only version 1 is accepted; on success the token is 1, and Shutdown ignores it.
GpStatus Startup(uintptr_t* token, const GdiplusStartupInput* input, void*) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  *token = 1;
  return Ok;
}
void Shutdown(uintptr_t) {}

GpStatus CreateFromHDC2(DrawingSurface* dc, void*, GpGraphics** graphics) {
  if (!dc || !graphics) return InvalidParameter;
  auto g = std::make_unique<GpGraphics>();
  g->dc = dc;
  // Origin and drawable part are snapshots of the surface at this moment.
  g->originX = dc->OriginX();
  g->originY = dc->OriginY();
  g->deviceClip = dc->DrawableRect();
  *graphics = g.release();
  return Ok;
}
GpStatus CreateFromHDC(DrawingSurface* dc, GpGraphics** graphics) {
  return CreateFromHDC2(dc, nullptr, graphics);
}
// The temporary unique_ptr deletes the object; a null handle is accepted and still gives Ok, as
// with each Delete function below.
GpStatus DeleteGraphics(GpGraphics* g) { return std::unique_ptr<GpGraphics>(g), Ok; }

GpStatus CreatePen1(ARGB color, float width, int, GpPen** pen) {
  // A non-finite width is refused; the unnamed unit argument is ignored.
  if (!pen || !std::isfinite(width)) return InvalidParameter;
  auto p = std::make_unique<GpPen>();
  p->color = color;
  p->width = width;
  *pen = p.release();
  return Ok;
}
GpStatus DeletePen(GpPen* pen) { return std::unique_ptr<GpPen>(pen), Ok; }
GpStatus SetPenWidth(GpPen* pen, float width) {
  if (!pen || !std::isfinite(width)) return InvalidParameter;
  pen->width = width;
  return Ok;
}
GpStatus SetPenColor(GpPen* pen, ARGB color) {
  return pen ? (pen->color = color, Ok) : InvalidParameter;
}
GpStatus SetPenDashStyle(GpPen* pen, int style) {
  // Only styles from solid to custom are accepted.
  if (!pen || style < DashStyleSolid || style > DashStyleCustom) return InvalidParameter;
  pen->dashStyle = style;
  return Ok;
}
GpStatus SetPenDashArray(GpPen* pen, const float* dashes, int count) {
  if (!pen || !dashes || count <= 0) return InvalidParameter;
  for (int i = 0; i < count; ++i)
    if (!(dashes[i] > 0) || !std::isfinite(dashes[i])) return InvalidParameter;
  pen->dashes.assign(dashes, dashes + count);
  pen->dashStyle = DashStyleCustom;
  return Ok;
}
GpStatus SetPenLineJoin(GpPen* pen, int join) {
  return pen ? (pen->join = join, Ok) : InvalidParameter;
}
GpStatus SetPenStartCap(GpPen* pen, int cap) {
  return pen ? (pen->startCap = cap, Ok) : InvalidParameter;
}
GpStatus SetPenEndCap(GpPen* pen, int cap) {
  return pen ? (pen->endCap = cap, Ok) : InvalidParameter;
}

GpStatus DrawLine(GpGraphics* g, GpPen* pen, float x1, float y1, float x2, float y2) {
  return StrokePath(g, pen, PolylinePath(QPolygonF({QPointF(x1, y1), QPointF(x2, y2)}), false));
}
GpStatus DrawLines(GpGraphics* g, GpPen* pen, const GpPointF* pts, int count) {
  // Fewer than two points cannot make a line.
  if (!pts || count < 2) return InvalidParameter;
  return StrokePath(g, pen, PolylinePath(ToPolygon(pts, count), false));
}
GpStatus DrawLinesI(GpGraphics* g, GpPen* pen, const GpPoint* pts, int count) {
  if (!pts || count < 2) return InvalidParameter;
  return StrokePath(g, pen, PolylinePath(ToPolygon(pts, count), false));
}

GpStatus SetSmoothingMode(GpGraphics* g, int mode) {
  // The mode is stored unchecked; Antialiased is its only reader.
  return g ? (g->smoothing = mode, Ok) : InvalidParameter;
}
GpStatus SetInterpolationMode(GpGraphics* g, int mode) {
  // Stored unchecked; Paint turns smooth image scaling off only for mode 5.
  return g ? (g->interpolation = mode, Ok) : InvalidParameter;
}
GpStatus SetTextRenderingHint(GpGraphics* g, int hint) {
  // Hints outside 0 to 5 are refused.
  if (!g || hint < 0 || hint > 5) return InvalidParameter;
  g->textHint = hint;
  return Ok;
}
GpStatus SetCompositingMode(GpGraphics* g, int mode) {
  return g ? (g->compositing = mode, Ok) : InvalidParameter;
}
// Compositing quality is accepted and has no effect.
GpStatus SetCompositingQuality(GpGraphics* g, int) { return g ? Ok : InvalidParameter; }

GpStatus DeleteBrush(GpBrush* brush) { return std::unique_ptr<GpBrush>(brush), Ok; }
GpStatus CreateSolidFill(ARGB color, GpBrush** brush) {
  if (!brush) return InvalidParameter;
  auto b = std::make_unique<GpBrush>();
  b->color1 = color;
  *brush = b.release();
  return Ok;
}
GpStatus CreateHatchBrush(int style, ARGB fore, ARGB back, GpBrush** brush) {
  if (!brush || style < 0 || style > 5) return InvalidParameter;
  auto b = std::make_unique<GpBrush>();
  b->kind = GpBrush::Kind::Hatch;
  b->hatch = style;
  b->color1 = fore;
  b->color2 = back;
  *brush = b.release();
  return Ok;
}
GpStatus CreateLineBrush(const GpPointF* p1, const GpPointF* p2, ARGB c1, ARGB c2, int wrap,
                         GpBrush** brush) {
  if (!brush || !p1 || !p2) return InvalidParameter;
  if (p1->X == p2->X && p1->Y == p2->Y) return OutOfMemory;   // no direction to run along
  auto b = std::make_unique<GpBrush>();
  b->kind = GpBrush::Kind::Line;
  b->p1 = *p1;
  b->p2 = *p2;
  b->color1 = c1;
  b->color2 = c2;
  b->wrap = wrap;
  *brush = b.release();
  return Ok;
}

GpStatus FillRectangle(GpGraphics* g, GpBrush* b, float x, float y, float w, float h) {
  // Rectangles and ellipses go through the same path filling and stroking as any shape.
  return FillPath(g, b, RectPath(x, y, w, h));
}
GpStatus DrawRectangle(GpGraphics* g, GpPen* pen, float x, float y, float w, float h) {
  return StrokePath(g, pen, RectPath(x, y, w, h));
}
GpStatus DrawEllipse(GpGraphics* g, GpPen* pen, float x, float y, float w, float h) {
  return StrokePath(g, pen, EllipsePath(x, y, w, h));
}
GpStatus FillEllipse(GpGraphics* g, GpBrush* b, float x, float y, float w, float h) {
  return FillPath(g, b, EllipsePath(x, y, w, h));
}
GpStatus DrawPie(GpGraphics* g, GpPen* pen, float x, float y, float w, float h, float s, float sw) {
  return StrokePath(g, pen, ArcPath(x, y, w, h, s, sw, true));
}
GpStatus FillPie(GpGraphics* g, GpBrush* b, float x, float y, float w, float h, float s, float sw) {
  return FillPath(g, b, ArcPath(x, y, w, h, s, sw, true));
}
GpStatus DrawArc(GpGraphics* g, GpPen* pen, float x, float y, float w, float h, float s, float sw) {
  return StrokePath(g, pen, ArcPath(x, y, w, h, s, sw, false));
}
GpStatus DrawCurveI(GpGraphics* g, GpPen* pen, const GpPoint* pts, int count) {
  // The curve passes through every point, as CurvePath builds it.
  if (!pts || count < 2) return InvalidParameter;
  return StrokePath(g, pen, CurvePath(ToPolygon(pts, count)));
}
GpStatus DrawPolygon(GpGraphics* g, GpPen* pen, const GpPointF* pts, int count) {
  if (!pts || count < 2) return InvalidParameter;
  // Polygons close back to their first point, so two points outline a line there and back.
  return StrokePath(g, pen, PolylinePath(ToPolygon(pts, count), true));
}
GpStatus DrawPolygonI(GpGraphics* g, GpPen* pen, const GpPoint* pts, int count) {
  if (!pts || count < 2) return InvalidParameter;
  return StrokePath(g, pen, PolylinePath(ToPolygon(pts, count), true));
}
GpStatus FillPolygon(GpGraphics* g, GpBrush* b, const GpPointF* pts, int count, int mode) {
  // A filled polygon needs three points; mode chooses the winding or the even-odd rule.
  if (!pts || count < 3) return InvalidParameter;
  QPainterPath path = PolylinePath(ToPolygon(pts, count), true);
  path.setFillRule(mode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
  return FillPath(g, b, path);
}
GpStatus FillPolygonI(GpGraphics* g, GpBrush* b, const GpPoint* pts, int count, int mode) {
  if (!pts || count < 3) return InvalidParameter;
  QPainterPath path = PolylinePath(ToPolygon(pts, count), true);
  path.setFillRule(mode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
  return FillPath(g, b, path);
}

GpStatus CreatePath(int mode, GpPath** path) {
  if (!path) return InvalidParameter;
  auto p = std::make_unique<GpPath>();
  // The fill rule lives on the path and survives ResetPath.
  p->path.setFillRule(mode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
  *path = p.release();
  return Ok;
}
GpStatus ResetPath(GpPath* path) {
  if (!path) return InvalidParameter;
  const Qt::FillRule rule = path->path.fillRule();
  path->path = QPainterPath();
  path->path.setFillRule(rule);
  path->startFigure = true;
  return Ok;
}
GpStatus DeletePath(GpPath* path) { return std::unique_ptr<GpPath>(path), Ok; }

// Segments of one figure join up; a new figure starts with a move.
void ContinueTo(GpPath* path, QPointF p) {
  // A move begins each figure; inside one, a line is added only when the segment starts away from
  // the current point, so segments that already meet add no zero-length line.
  if (path->startFigure || path->path.elementCount() == 0)
    path->path.moveTo(p);
  else if (path->path.currentPosition() != p)
    path->path.lineTo(p);
  path->startFigure = false;
}
GpStatus AddPathArc(GpPath* path, float x, float y, float w, float h, float start, float sweep) {
  if (!path) return InvalidParameter;
  const QRectF r(x, y, w, h);
  // A scratch path finds the arc's first point, so the figure can be joined to it before arcTo
  // adds the arc.
  QPainterPath probe;
  probe.arcMoveTo(r, -start);
  ContinueTo(path, probe.currentPosition());
  path->path.arcTo(r, -start, -sweep);
  return Ok;
}
GpStatus AddPathLine(GpPath* path, float x1, float y1, float x2, float y2) {
  if (!path) return InvalidParameter;
  ContinueTo(path, QPointF(x1, y1));
  path->path.lineTo(x2, y2);
  return Ok;
}
GpStatus AddPathBezier(GpPath* path, float x1, float y1, float x2, float y2, float x3, float y3,
                       float x4, float y4) {
  if (!path) return InvalidParameter;
  ContinueTo(path, QPointF(x1, y1));
  path->path.cubicTo(x2, y2, x3, y3, x4, y4);
  return Ok;
}
GpStatus AddPathString(GpPath* path, const char* text, int length, const GpFontFamily* family,
                       int style, float emSize, const GpRectF* layout,
                       const GpStringFormat* format) {
  if (!path || !family || !layout || !(emSize > 0) || !std::isfinite(emSize))
    return InvalidParameter;
  if (!TextAvailable()) return WrongState;
  QFont font(family->name);
  // The em is rounded to whole pixels and held between 1 and 4096: 10.6 gives 11 and 0.2 gives 1.
  font.setPixelSize(std::clamp(int(std::lround(emSize)), 1, 4096));
  font.setBold(style & FontStyleBold);
  font.setItalic(style & FontStyleItalic);
  font.setUnderline(style & FontStyleUnderline);
  font.setStrikeOut(style & FontStyleStrikeout);
  const QString s = TextToQString(text, length);
  TextLines lines = LayOut(s, font, *layout, format ? format->align : StringAlignmentNear);
  const double ascent = QFontMetricsF(font).ascent();
  for (int i = 0; i < lines.lines; ++i) {
    QTextLine line = lines.layout->lineAt(i);
    const QString part = s.mid(line.textStart(), line.textLength());
    // addText takes a baseline, so each line moves down from its top by the font's ascent.
    path->path.addText(QPointF(layout->X + lines.offsets[size_t(i)], layout->Y + line.y() + ascent),
                       font, part);
  }
  // The next added segment starts a new figure instead of joining the last glyph.
  path->startFigure = true;
  return Ok;
}
GpStatus StartPathFigure(GpPath* path) {
  return path ? (path->startFigure = true, Ok) : InvalidParameter;
}
GpStatus ClosePathFigure(GpPath* path) {
  if (!path) return InvalidParameter;
  path->path.closeSubpath();
  path->startFigure = true;
  return Ok;
}
GpStatus DrawPathE(GpGraphics* g, GpPen* pen, GpPath* path) {
  return path ? StrokePath(g, pen, path->path) : InvalidParameter;
}
GpStatus FillPathE(GpGraphics* g, GpBrush* brush, GpPath* path) {
  return path ? FillPath(g, brush, path->path) : InvalidParameter;
}
GpStatus GetPathWorldBounds(GpPath* path, GpRectF* bounds, const GpMatrix* matrix,
                            const GpPen* pen) {
  if (!path || !bounds) return InvalidParameter;
  // The matrix maps a copy; the stored path is unchanged.
  QPainterPath p = matrix ? matrix->t.map(path->path) : path->path;
  QRectF r = p.boundingRect();
  // With a pen the bounds also take in the stroke's width, joins and caps; an empty path skips
  // this.
  if (pen && !p.isEmpty()) {
    QPainterPathStroker stroker(ToQPen(pen));
    r |= stroker.createStroke(p).boundingRect();
  }
  *bounds = GpRectF{float(r.x()), float(r.y()), float(r.width()), float(r.height())};
  return Ok;
}

GpStatus ResetWorldTransform(GpGraphics* g) {
  return g ? (g->world.reset(), Ok) : InvalidParameter;
}
GpStatus Combine(GpGraphics* g, const QTransform& t, int order) {
  if (!g) return InvalidParameter;
  // Prepending applies the new step to points first.
  g->world = order == MatrixOrderAppend ? g->world * t : t * g->world;
  return Ok;
}
GpStatus RotateWorldTransform(GpGraphics* g, float angle, int order) {
  // Non-finite angles are refused here; Combine checks the graphics.
  if (!std::isfinite(angle)) return InvalidParameter;
  QTransform t;
  t.rotate(angle);
  return Combine(g, t, order);
}
GpStatus TranslateWorldTransform(GpGraphics* g, float dx, float dy, int order) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return InvalidParameter;
  return Combine(g, QTransform::fromTranslate(dx, dy), order);
}
GpStatus ScaleWorldTransform(GpGraphics* g, float sx, float sy, int order) {
  if (!std::isfinite(sx) || !std::isfinite(sy)) return InvalidParameter;
  return Combine(g, QTransform::fromScale(sx, sy), order);
}
GpStatus SetWorldTransform(GpGraphics* g, GpMatrix* m) {
  return g && m ? (g->world = m->t, Ok) : InvalidParameter;
}
GpStatus GetWorldTransform(GpGraphics* g, GpMatrix* m) {
  return g && m ? (m->t = g->world, Ok) : InvalidParameter;
}
GpStatus CreateMatrix(GpMatrix** m) {
  if (!m) return InvalidParameter;
  *m = std::make_unique<GpMatrix>().release();
  return Ok;
}
GpStatus CreateMatrix2(float m11, float m12, float m21, float m22, float dx, float dy,
                       GpMatrix** m) {
  if (!m) return InvalidParameter;
  auto r = std::make_unique<GpMatrix>();
  // QTransform's six-argument constructor takes m11, m12, m21, m22, dx, dy in the order they
  // arrive.
  r->t = QTransform(m11, m12, m21, m22, dx, dy);
  *m = r.release();
  return Ok;
}
GpStatus DeleteMatrix(GpMatrix* m) { return std::unique_ptr<GpMatrix>(m), Ok; }

GpStatus SetClipRect(GpGraphics* g, float x, float y, float w, float h, int mode) {
  if (!g) return InvalidParameter;
  // The rectangle goes through world and origin, without the half-pixel shift of shapes, into
  // device pixels; under rotation the clip is the turned rectangle's bounding box, and normalized
  // turns a negative width or height into the same area.
  QRectF r = DeviceTransform(g, false).mapRect(QRectF(x, y, w, h).normalized());
  // Intersect narrows an existing clip; with any other mode, or no clip yet, the new rectangle
  // replaces it.
  if (mode == CombineModeIntersect && g->clip) r &= *g->clip;
  g->clip = r;
  return Ok;
}
// Without its own clip the graphics is limited only by the surface's drawable part captured at
// creation.
GpStatus ResetClip(GpGraphics* g) { return g ? (g->clip.reset(), Ok) : InvalidParameter; }
GpStatus GetDC(GpGraphics* g, DrawingSurface** dc) {
  return g && dc ? (*dc = g->dc, Ok) : InvalidParameter;
}
// Each drawing call writes its pixels before returning, so releasing and flushing have nothing to
// do.
GpStatus ReleaseDC(GpGraphics* g, DrawingSurface*) { return g ? Ok : InvalidParameter; }
GpStatus Flush(GpGraphics* g, int) { return g ? Ok : InvalidParameter; }
void* CreateHalftonePalette() { return nullptr; }

// The layout rectangle in the font's own (unscaled) units, from the origin.
GpRectF LocalLayout(const GpRectF& layout, double scale) {
  // LayOut reads only width and height, so with scale 1 the layout is used as it is.
  if (scale == 1.0) return layout;
  // Otherwise width and height shrink into the face's units and the corner moves to the origin,
  // where the painter is translated and scaled: a width of 110 at scale 1.1 lays out in 100.
  return GpRectF{0, 0, float(layout.Width / scale), float(layout.Height / scale)};
}

GpStatus DrawString(GpGraphics* g, const char* text, int length, const GpFont* font,
                    const GpRectF* layout, const GpStringFormat* format, const GpBrush* brush) {
  if (!g || !font || !layout || !brush) return InvalidParameter;
  if (!TextAvailable()) return WrongState;
  QFont f = FontOf(font);
  f.setStyleStrategy(TextAntialiased(g) ? QFont::PreferAntialias : QFont::NoAntialias);
  const QString s = TextToQString(text, length);
  // Empty text draws nothing and succeeds.
  if (s.isEmpty()) return Ok;
  const double k = font->scale;
  TextLines lines =
      LayOut(s, f, LocalLayout(*layout, k), format ? format->align : StringAlignmentNear);
  // When no whole line fits the layout height nothing is drawn.
  if (lines.lines == 0) return Ok;
  std::optional<QRectF> bounds;
  // Bounds are worked out only when the world transform is a plain translation; under scaling or
  // rotation the whole drawable part is copied.
  if (g->world.isAffine() && g->world.type() <= QTransform::TxTranslate) {
    // One em of slack on each side covers glyph overhang: a 12-pixel face at scale 1 widens the
    // ink box by 12 each way.
    const double em = f.pixelSize() * k;
    bounds = DeviceTransform(g, false).mapRect(
        QRectF(layout->X + lines.bounds.x() * k - em, layout->Y - em,
               lines.bounds.width() * k + 2 * em, lines.bounds.height() * k + 2 * em));
  }
  return Paint(g, bounds, false, [&](QPainter& p) {
    // The glyphs are drawn with a pen made from the brush, so hatches and gradients colour the
    // text too.
    QPen pen(ToQBrush(brush), 1);
    p.setPen(pen);
    p.setFont(f);
    QPointF origin(layout->X, layout->Y);
    if (k != 1.0) {
      // A fractional em: the face at its whole size, scaled about the
      // layout corner.
      p.translate(origin);
      p.scale(k, k);
      origin = QPointF(0, 0);
    }
    // Each line sits at the vertical position LayOut gave it, shifted by its alignment offset.
    for (int i = 0; i < lines.lines; ++i)
      lines.layout->lineAt(i).draw(&p, origin + QPointF(lines.offsets[size_t(i)], 0));
  });
}

GpStatus MeasureString(GpGraphics* g, const char* text, int length, const GpFont* font,
                       const GpRectF* layout, const GpStringFormat* format, GpRectF* bounds,
                       int* fitted, int* filled) {
  if (!g || !font || !layout || !bounds) return InvalidParameter;
  if (!TextAvailable()) return WrongState;
  const QString s = TextToQString(text, length);
  const double k = font->scale;
  // The font is measured as made, without the anti-aliasing strategy DrawString sets.
  TextLines lines = LayOut(s, FontOf(font), LocalLayout(*layout, k),
                           format ? format->align : StringAlignmentNear);
  *bounds = GpRectF{float(layout->X + lines.bounds.x() * k), layout->Y,
                    float(lines.bounds.width() * k), float(lines.bounds.height() * k)};
  // fitted and filled are optional outputs: units laid out and lines kept.
  if (fitted) *fitted = lines.fitted;
  if (filled) *filled = lines.lines;
  return Ok;
}

GpStatus CreateFontFromDC(DrawingSurface* dc, GpFont** font) {
  if (!dc || !font) return InvalidParameter;
  if (!TextAvailable()) return WrongState;
  auto f = std::make_unique<GpFont>();
  // The face and its scale come from MakeScaledQFont of the surface's selected font.
  const TScaledQFont scaled = MakeScaledQFont(dc->Font());
  f->font = scaled.Font;
  f->scale = scaled.Scale;
  *font = f.release();
  return Ok;
}
GpStatus CreateFont(const GpFontFamily* family, float emSize, int style, int, GpFont** font) {
  if (!family || !font || !(emSize > 0) || !std::isfinite(emSize)) return InvalidParameter;
  if (!TextAvailable()) return WrongState;
  auto f = std::make_unique<GpFont>();
  f->font = QFont(family->name);
  // The em follows the same rounding and 1 to 4096 range as AddPathString.
  f->font.setPixelSize(std::clamp(int(std::lround(emSize)), 1, 4096));
  f->font.setBold(style & FontStyleBold);
  f->font.setItalic(style & FontStyleItalic);
  f->font.setUnderline(style & FontStyleUnderline);
  f->font.setStrikeOut(style & FontStyleStrikeout);
  *font = f.release();
  return Ok;
}
GpStatus DeleteFont(GpFont* font) { return std::unique_ptr<GpFont>(font), Ok; }
GpStatus CreateFontFamilyFromName(const char* name, void*, GpFontFamily** family) {
  if (!name || !family) return InvalidParameter;
  auto f = std::make_unique<GpFontFamily>();
  // The family name is read as UTF-8.
  f->name = QString::fromUtf8(name);
  *family = f.release();
  return Ok;
}
GpStatus GetGenericFontFamilySansSerif(GpFontFamily** family) {
  return CreateFontFamilyFromName("Sans Serif", nullptr, family);
}
GpStatus DeleteFontFamily(GpFontFamily* family) {
  return std::unique_ptr<GpFontFamily>(family), Ok;
}

// Flags and language are ignored; each format starts near-aligned.
GpStatus CreateStringFormat(int, int, GpStringFormat** format) {
  if (!format) return InvalidParameter;
  *format = std::make_unique<GpStringFormat>().release();
  return Ok;
}
GpStatus StringFormatGetGenericTypographic(GpStringFormat** format) {
  // The typographic format is the plain one, as LayOut never pads.
  return CreateStringFormat(0, 0, format);
}
GpStatus SetStringFormatAlign(GpStringFormat* format, int align) {
  // Alignments outside near, centre and far are refused.
  if (!format || align < 0 || align > 2) return InvalidParameter;
  format->align = align;
  return Ok;
}
GpStatus DeleteStringFormat(GpStringFormat* format) {
  return std::unique_ptr<GpStringFormat>(format), Ok;
}

GpStatus CreateBitmapFromHBITMAP(GdiBitmap* bitmap, void*, GpImage** image) {
  if (!bitmap || !image) return InvalidParameter;
  const QImage::Format format = FormatFor(bitmap->BitsPerPixel());
  if (format == QImage::Format_Invalid) return NotImplemented;
  auto img = std::make_unique<GpImage>();
  img->image = QImage(bitmap->Width(), bitmap->Height(), format);
  // A zero-sized bitmap gives a null image without an error.
  if (img->image.isNull() && bitmap->Width() > 0 && bitmap->Height() > 0) return OutOfMemory;
  const int bytes = bitmap->BitsPerPixel() / 8;
  // Rows are copied in the order Row returns them, top row first.
  for (int y = 0; y < bitmap->Height(); ++y)
    std::memcpy(img->image.scanLine(y), bitmap->Row(y), size_t(bitmap->Width()) * bytes);
  // A window-system bitmap carries no alpha: its fourth bytes are padding.
  if (bitmap->BitsPerPixel() == 32) img->image = img->image.convertToFormat(QImage::Format_RGB32);
  *image = img.release();
  return Ok;
}
GpStatus CreateBitmapFromFile(const char* fileName, GpImage** image) {
  if (!fileName || !image) return InvalidParameter;
  auto img = std::make_unique<GpImage>();
  // Qt's image readers pick the format from the file; any load failure gives GenericError.
  if (!img->image.load(QString::fromUtf8(fileName))) return GenericError;
  *image = img.release();
  return Ok;
}
GpStatus CreateBitmapFromStream(const void* data, size_t size, GpImage** image) {
  // loadFromData takes an int length, so larger buffers are refused.
  if (!data || !image || size > size_t(INT32_MAX)) return InvalidParameter;
  auto img = std::make_unique<GpImage>();
  if (!img->image.loadFromData(static_cast<const uchar*>(data), int(size))) return GenericError;
  *image = img.release();
  return Ok;
}
GpStatus DrawImageRect(GpGraphics* g, GpImage* image, float x, float y, float w, float h) {
  if (!g || !image) return InvalidParameter;
  const QRectF target(x, y, w, h);
  // Images are drawn without the half-pixel shift and without tiling, as text is.
  return Paint(g, DeviceTransform(g, false).mapRect(target), false,
               [&](QPainter& p) { p.drawImage(target, image->image); });
}
GpStatus DrawImage(GpGraphics* g, GpImage* image, float x, float y) {
  if (!image) return InvalidParameter;
  // The image is drawn at its natural size.
  return DrawImageRect(g, image, x, y, float(image->image.width()), float(image->image.height()));
}
GpStatus DisposeImage(GpImage* image) { return std::unique_ptr<GpImage>(image), Ok; }
// Metafiles are not read by this library.
GpStatus CreateMetafileFromFile(const char*, GpImage**) { return NotImplemented; }
GpStatus CreateMetafileFromStream(const void*, size_t, GpImage**) { return NotImplemented; }
GpStatus GetMetafileHeaderFromMetafile(GpImage*, void*) { return NotImplemented; }

}   // namespace

struct GdiPlusLibrary {};

GdiPlusLibrary* LoadGdiPlusLibrary() {
  // One static instance serves every load; g_handles counts loads not yet freed.
  static GdiPlusLibrary library;
  ++g_handles;
  return &library;
}

void FreeGdiPlusLibrary(GdiPlusLibrary* library) {
  // A null library changes no count.
  if (library) --g_handles;
}

bool ResolveGdiPlusApi(GdiPlusLibrary* library, GdiPlusApi* t) {
  // The initializer is positional: its order must follow the member order of GdiPlusApi, or an
  // entry whose type happens to match would land in the wrong slot.
  if (!library || !t) return false;
  *t = GdiPlusApi{Startup,
                  Shutdown,
                  CreateFromHDC,
                  CreateFromHDC2,
                  DeleteGraphics,
                  CreatePen1,
                  DeletePen,
                  SetPenWidth,
                  SetPenColor,
                  SetPenDashStyle,
                  SetPenDashArray,
                  SetPenLineJoin,
                  SetPenStartCap,
                  SetPenEndCap,
                  DrawLine,
                  DrawLines,
                  DrawLinesI,
                  SetSmoothingMode,
                  SetInterpolationMode,
                  SetTextRenderingHint,
                  SetCompositingMode,
                  SetCompositingQuality,
                  DeleteBrush,
                  CreateSolidFill,
                  CreateHatchBrush,
                  CreateLineBrush,
                  FillRectangle,
                  DrawRectangle,
                  DrawEllipse,
                  FillEllipse,
                  DrawPie,
                  FillPie,
                  DrawArc,
                  DrawCurveI,
                  DrawPolygon,
                  DrawPolygonI,
                  FillPolygon,
                  FillPolygonI,
                  CreatePath,
                  ResetPath,
                  DeletePath,
                  AddPathArc,
                  AddPathLine,
                  AddPathBezier,
                  AddPathString,
                  StartPathFigure,
                  ClosePathFigure,
                  DrawPathE,
                  FillPathE,
                  GetPathWorldBounds,
                  ResetWorldTransform,
                  RotateWorldTransform,
                  TranslateWorldTransform,
                  ScaleWorldTransform,
                  SetWorldTransform,
                  GetWorldTransform,
                  CreateMatrix,
                  CreateMatrix2,
                  DeleteMatrix,
                  SetClipRect,
                  ResetClip,
                  GetDC,
                  ReleaseDC,
                  Flush,
                  CreateHalftonePalette,
                  DrawString,
                  MeasureString,
                  CreateFontFromDC,
                  CreateFont,
                  DeleteFont,
                  CreateFontFamilyFromName,
                  GetGenericFontFamilySansSerif,
                  DeleteFontFamily,
                  CreateStringFormat,
                  StringFormatGetGenericTypographic,
                  SetStringFormatAlign,
                  DeleteStringFormat,
                  CreateBitmapFromHBITMAP,
                  CreateBitmapFromFile,
                  CreateBitmapFromStream,
                  DrawImage,
                  DrawImageRect,
                  DisposeImage,
                  CreateMetafileFromFile,
                  CreateMetafileFromStream,
                  GetMetafileHeaderFromMetafile};
  return true;
}

}   // namespace platform::gdiplus
