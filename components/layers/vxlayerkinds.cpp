// The shape, line, polyline and angle layers: their defaults and their plain
// drawing. A shape is a box shape of the canvas, as behind a text layer; the
// other kinds draw their points as lines in the border colour and width.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "vxgdiplus.h"
#include "vxxBitmaps.h"
#include "vxxCanvasUtils.h"
#include "vxxLayers.h"
#include "vxxTextBox.h"

namespace {

// A drawing's width in bitmap pixels of a width in image pixels: at least 1.
int ScaledWidth(int width, double scale) { return std::max(1, RoundHalfEven(width * scale)); }

double Degrees(double radians) { return radians * 180 / std::numbers::pi; }

}   // namespace

// ---- shape ---------------------------------------------------------------------------

TVXShapeLayer::TVXShapeLayer(IVXLayerOwner* owner) : TVXLayer(owner, vxlkShape) {
  RestoreDefaults();
  EndUpdating();
}

void TVXShapeLayer::RestoreDefaults() {
  // The base layer's defaults are restored first, and then the shape's own fields override them.
  TVXLayer::RestoreDefaults();
  borderColor_ = clBlack;
  borderWidth_ = 1;
  fillColor_ = clRed;
  fillColor2_ = clNone;
  fillGradient_ = 2;
  shape_ = VXGlobalSettings()->DefaultLayerShape();
  shapeModifier_ = 0;
}

bool TVXShapeLayer::PaintToBitmap(TVXBitmap* target, int width, int height, bool useAlpha,
                                  bool fast) {
  // Text is left empty so that PaintTextBoxToBitmap draws only the box shape, its outline and its
  // fill. The layer's size and the target's size are both passed to it.
  if (!target) return false;
  // The box of a text layer without text: the same shapes, outline and fill.
  TVXTextBoxStyle s;
  s.Text.clear();
  s.BorderColor = borderColor_;
  s.BorderWidth = borderWidth_;
  s.FillColor = fillColor_;
  s.FillColor2 = fillColor2_;
  s.FillGradient = TVXGDIPlusGradient(fillGradient_);
  s.FillOpacity = fillOpacity_;
  s.BorderShape = shape_;
  s.SizeFlags = sizeFlags_;
  // Anti-aliasing is turned off only in fast drawing, and only when the global fast-drawing
  // effects include the vxleNoTextSmoothing bit.
  const bool antiAlias =
      antiAlias_ &&
      !(fast && (VXGlobalSettings()->LayerFastDrawingEffects() & (1u << vxleNoTextSmoothing)));
  PaintTextBoxToBitmap(*target, s, width_, height_, width, height, vxtdDraw, useAlpha, antiAlias,
                       0);
  RaiseBeforeDrawLayer(target);
  // Returns false when painting left the target empty.
  return target->Width() > 0 && target->Height() > 0;
}

// ---- what the point kinds share ------------------------------------------------------

void TVXPointsLayer::RestorePointsDefaults(std::vector<TPoint> points) {
  TVXLayer::RestoreDefaults();
  borderColor_ = clBlack;
  borderWidth_ = 1;
  fillColor_ = clWhite;
  // The points are taken by value and moved in, so callers can pass a temporary list.
  points_ = std::move(points);
  font_ = platform::TFont{"Arial", -16, clBlack, 0};
  lineStyle_ = 0;
}

TPoint TVXPointsLayer::Scaled(const TPoint& p, double scaleX, double scaleY) const {
  // Points are in design units, 0 to kDesignUnits across the layer. They are scaled first to image
  // pixels (Width(), Height()) and then to the bitmap by the scale. For example, x = kDesignUnits
  // / 2 on a 200-pixel-wide layer at scale 0.5 gives 50.
  return TPoint{RoundHalfEven(double(p.X) * Width() / kDesignUnits * scaleX),
                RoundHalfEven(double(p.Y) * Height() / kDesignUnits * scaleY)};
}

bool TVXPointsLayer::PaintLines(TVXBitmap* target, int w, int h, bool useAlpha, bool fast,
                                const std::function<void(TVXCanvas&, double, double)>& draw) {
  if (!target) return false;
  // A width or height below 1 falls back to the layer's own size, which makes the scale 1.
  if (w < 1) w = Width();
  if (h < 1) h = Height();
  target->FreeImage(true);
  target->SetLocation(vxTBitmap);
  // The target is rebuilt as 32-bit so the canvas can draw with alpha. It is reported as 24-bit
  // once drawing is done.
  if (!target->Allocate(w, h, vx32RGB)) return false;
  // White, and clear where nothing will be drawn.
  for (int y = 0; y < h; ++y) {
    uint8_t* row = target->Scanline(y);
    for (int x = 0; x < w; ++x) std::memcpy(row + 4 * x, "\xFF\xFF\xFF\x00", 4);
  }
  TVXCanvas* c = VXCanvasOf(*target);
  if (!c) return false;
  c->SetCompositing(0, 0);
  const bool antiAlias =
      antiAlias_ &&
      !(fast && (VXGlobalSettings()->LayerFastDrawingEffects() & (1u << vxleNoTextSmoothing)));
  c->SetSmoothingMode(antiAlias ? 3 : 2);
  const double scaleX = double(w) / Width(), scaleY = double(h) / Height();
  // Lines are drawn only with a border colour and a positive width. Otherwise the pen is psClear,
  // and the draw callbacks check for that before drawing polylines.
  const bool lines = borderColor_ != clNone && borderWidth_ > 0;
  c->Pen().SetColor(lines ? borderColor_ : clBlack);
  c->Pen().SetStyle(
      lines ? platform::TPenStyle(std::min<uint8_t>(lineStyle_, platform::psInsideFrame))
            : platform::psClear);
  // The pen width follows the smaller scale and is at least 1. For example, width 3 at scales 0.5
  // and 0.4 gives RoundHalfEven(1.2) = 1.
  c->Pen().SetWidth(float(ScaledWidth(borderWidth_, std::min(scaleX, scaleY))));
  c->Pen().SetTransparency(255);
  c->Brush().SetGradientSize(gpgNone, 0, 0);
  c->Brush().SetStyle(fillColor_ == clNone ? platform::bsClear : platform::bsSolid);
  c->Brush().SetColor(fillColor_);
  c->Brush().SetTransparency(OpacityToAlpha(fillOpacity_));
  draw(*c, scaleX, scaleY);
  if (useAlpha) {
    target->SetAlphaInFourthByte(true);
    target->SetAlphaInFourthByte(false);
  }
  // Without useAlpha the alpha channel is removed, so the drawing is handed on as plain 24-bit.
  target->SetPixelFormat(vx24RGB);
  if (!useAlpha) target->RemoveAlphaChannel();
  // Raised after drawing, so the owner's BeforeDrawLayer sees the finished lines before effects
  // and compositing.
  RaiseBeforeDrawLayer(target);
  return true;
}

namespace {

// A label's text in the layer's font at the drawing's scale, centred on a point.
void DrawLabel(TVXCanvas& c, const std::string& text, const platform::TFont& font, TColor colour,
               double scale, TPoint at) {
  if (text.empty()) return;
  platform::TFont f = font;
  f.Height = RoundHalfEven(font.Height * scale);
  // The font height is scaled with the drawing. If it rounds to 0, nothing is drawn; for example,
  // height -16 at scale 0.03 rounds -0.48 to 0.
  if (f.Height == 0) return;
  f.Color = colour;
  c.SetFont(f);
  const TVXSize size = c.TextExtent(text);
  // Subtracting half the text extent centres the label on `at`.
  c.TextOut(at.X - size.cx / 2, at.Y - size.cy / 2, text);
}

}   // namespace

// ---- line ----------------------------------------------------------------------------

TVXLineLayer::TVXLineLayer(IVXLayerOwner* owner) : TVXPointsLayer(owner, vxlkLine) {
  RestoreDefaults();
  EndUpdating();
}

void TVXLineLayer::RestoreDefaults() {
  // The default line runs from the layer's top-left corner to its bottom-right corner in design
  // units.
  RestorePointsDefaults({{0, 0}, {kDesignUnits, kDesignUnits}});
  labelText_.clear();
  lineShape_ = TLineShape{};
}

bool TVXLineLayer::PaintToBitmap(TVXBitmap* target, int width, int height, bool useAlpha,
                                 bool fast) {
  return PaintLines(target, width, height, useAlpha, fast, [&](TVXCanvas& c, double sx, double sy) {
    if (points_.size() < 2) return;
    const TPoint a = Scaled(points_[0], sx, sy), b = Scaled(points_[1], sx, sy);
    // The label is still drawn when the pen is clear. The midpoint is summed in int64_t so two
    // large coordinates cannot overflow.
    if (c.Pen().Style() != platform::psClear) c.Polyline({a, b}, 2);
    DrawLabel(c, labelText_, font_, lineShape_.LabelColor, std::min(sx, sy),
              TPoint{int((int64_t(a.X) + b.X) / 2), int((int64_t(a.Y) + b.Y) / 2)});
  });
}

double TVXLineLayer::LineLength() const {
  if (points_.size() < 2) return 0;
  // Length is measured in image pixels, with x and y scaled separately. This means a stretched
  // layer box stretches the line's length too.
  const double dx = (double(points_[1].X) - points_[0].X) * Width() / kDesignUnits;
  const double dy = (double(points_[1].Y) - points_[0].Y) * Height() / kDesignUnits;
  return std::hypot(dx, dy);
}

void TVXLineLayer::SetLineLength(double length) {
  const double now = LineLength();
  // A line of zero length has no direction to scale along, so nothing happens. A negative or
  // non-finite target length is also ignored.
  if (points_.size() < 2 || now <= 0 || !std::isfinite(length) || length < 0) return;
  // The second point moves along the line from the first by the ratio k. For example, points (0,0)
  // and (100,50) with the length doubled move the second point to (200,100).
  const double k = length / now;
  auto moved = [&](int from, int to) {
    return int(std::clamp(std::nearbyint(from + (double(to) - from) * k), double(INT32_MIN),
                          double(INT32_MAX)));
  };
  points_[1] = TPoint{moved(points_[0].X, points_[1].X), moved(points_[0].Y, points_[1].Y)};
  LayerChanged(true, true);
}

// ---- polyline ------------------------------------------------------------------------

TVXPolylineLayer::TVXPolylineLayer(IVXLayerOwner* owner) : TVXPointsLayer(owner, vxlkPolyline) {
  RestoreDefaults();
  EndUpdating();
}

void TVXPolylineLayer::RestoreDefaults() {
  // A polyline starts with no points.
  RestorePointsDefaults({});
  closed_ = false;
  autoSize_ = true;
}

bool TVXPolylineLayer::PaintToBitmap(TVXBitmap* target, int width, int height, bool useAlpha,
                                     bool fast) {
  return PaintLines(target, width, height, useAlpha, fast, [&](TVXCanvas& c, double sx, double sy) {
    std::vector<TPoint> run;
    auto finish = [&](bool closed) {
      // A closed run needs at least 3 points and is drawn as a polygon with both pen and brush.
      // Any other run with at least 2 points is drawn as an open polyline, and only if the pen is
      // visible.
      if (closed && run.size() >= 3)
        c.Polygon(run, int(run.size()));
      else if (run.size() >= 2 && c.Pen().Style() != platform::psClear)
        c.Polyline(run, int(run.size()));
      run.clear();
    };
    for (const TPoint& p : points_) {
      // Marker points are never drawn themselves. MoveTo ends the current run open, and Closed
      // ends it closed.
      if (p == kPolylineMoveTo)
        finish(false);
      else if (p == kPolylineClosed)
        finish(true);
      else
        run.push_back(Scaled(p, sx, sy));
    }
    // The last run is closed only if closed_ is set. For example, a, b, c, Closed, d, e with
    // closed_ false gives a filled triangle abc plus an open line d to e.
    finish(closed_);
  });
}

// ---- angle ---------------------------------------------------------------------------

TVXAngleLayer::TVXAngleLayer(IVXLayerOwner* owner) : TVXPointsLayer(owner, vxlkAngle) {
  RestoreDefaults();
  EndUpdating();
}

void TVXAngleLayer::RestoreDefaults() {
  // The vertex sits at the bottom-left corner, with arms up to the top-left and across to the
  // bottom-right, so the default angle is 90 degrees.
  RestorePointsDefaults({{0, 0}, {0, kDesignUnits}, {kDesignUnits, kDesignUnits}});
  aspectRatioLocked_ = true;
  // The first "%s" in this text is replaced by the angle in whole degrees, followed here by the
  // degree sign.
  labelText_ = "%s\u00B0";
  angleMode_ = 0;
}

namespace {

// The direction from a to b in degrees, counter-clockwise with y up, over a
// box of w x h image pixels.
double Direction(const TPoint& a, const TPoint& b, int w, int h) {
  // y is negated because design-unit y grows downward. This makes a point to the right 0 degrees
  // and a point above 90 degrees.
  return Degrees(
      std::atan2(-(double(b.Y) - a.Y) * h / kDesignUnits, (double(b.X) - a.X) * w / kDesignUnits));
}

}   // namespace

double TVXAngleLayer::Angle() const {
  if (points_.size() < 3) return 0;
  // The difference between the two arm directions is folded into 0 to 180. For example, directions
  // 170 and -170 differ by 340, which folds to 20.
  double d = std::abs(Direction(points_[1], points_[0], Width(), Height()) -
                      Direction(points_[1], points_[2], Width(), Height()));
  if (d > 180) d = 360 - d;
  return d;
}

std::string TVXAngleLayer::Label() const {
  std::string label = labelText_;
  const size_t at = label.find("%s");
  // Only the first "%s" is replaced, using the angle rounded half-even.
  if (at != std::string::npos) label.replace(at, 2, std::to_string(RoundHalfEven(Angle())));
  return label;
}

void TVXAngleLayer::SetArmDirection(bool start, double degrees) {
  if (points_.size() < 3 || !std::isfinite(degrees)) return;
  // The start arm ends at point 0 and the end arm at point 2; point 1 is always the vertex.
  TPoint& end = points_[start ? 0 : 2];
  const TPoint& vertex = points_[1];
  // The arm keeps its length in image pixels.
  const double w = Width(), h = Height();
  const double length = std::hypot((double(end.X) - vertex.X) * w / kDesignUnits,
                                   (double(end.Y) - vertex.Y) * h / kDesignUnits);
  const double a = degrees * std::numbers::pi / 180;
  // A point far off its box stays a point of the int range.
  auto at = [](int from, double pixels, double size) {
    // The pixel offset is converted back to design units along that axis and rounded to the
    // nearest whole unit.
    return int(std::clamp(std::nearbyint(from + pixels * kDesignUnits / size), double(INT32_MIN),
                          double(INT32_MAX)));
  };
  // The y offset is negated to match Direction's y-up convention, so Direction of the new arm
  // returns `degrees`.
  end = TPoint{at(vertex.X, length * std::cos(a), w), at(vertex.Y, -length * std::sin(a), h)};
  LayerChanged(true, true);
}

void TVXAngleLayer::SetAngle(double degrees) {
  if (points_.size() < 3) return;
  const double start = Direction(points_[1], points_[0], Width(), Height());
  const double end = Direction(points_[1], points_[2], Width(), Height());
  // The second arm keeps its side of the first.
  double turn = end - start;
  while (turn > 180) turn -= 360;
  while (turn < -180) turn += 360;
  // The normalised turn's sign tells which side of the first arm the second lies on. For example,
  // start 0, end 90 and SetAngle(45) put the end arm at 45; with end -90 it goes to -45.
  SetArmDirection(false, start + (turn < 0 ? -degrees : degrees));
}

void TVXAngleLayer::InvertAngle() {
  if (points_.size() < 3) return;
  const double start = Direction(points_[1], points_[0], Width(), Height());
  const double end = Direction(points_[1], points_[2], Width(), Height());
  // This mirrors the end arm across the start arm. For example, start 0 and end 90 give -90; the
  // start arm stays where it is.
  SetArmDirection(false, 2 * start - end);
}

bool TVXAngleLayer::PaintToBitmap(TVXBitmap* target, int width, int height, bool useAlpha,
                                  bool fast) {
  return PaintLines(target, width, height, useAlpha, fast, [&](TVXCanvas& c, double sx, double sy) {
    if (points_.size() < 3) return;
    const TPoint a = Scaled(points_[0], sx, sy), v = Scaled(points_[1], sx, sy),
                 b = Scaled(points_[2], sx, sy);
    if (c.Pen().Style() != platform::psClear) c.Polyline({a, v, b}, 3);
    // The label sits inside the angle, a fifth of the shorter arm from the vertex.
    const double mx = (double(a.X) + b.X) / 2 - v.X, my = (double(a.Y) + b.Y) / 2 - v.Y;
    const double len = std::hypot(mx, my);
    const double arm = std::min(std::hypot(double(a.X) - v.X, double(a.Y) - v.Y),
                                std::hypot(double(b.X) - v.X, double(b.Y) - v.Y));
    // If the arm ends' midpoint falls on the vertex (len 0), there is no direction, so the label
    // sits on the vertex.
    const TPoint at = len > 0 ? TPoint{RoundHalfEven(v.X + mx / len * arm / 5),
                                       RoundHalfEven(v.Y + my / len * arm / 5)}
                              : v;
    // The angle's label uses the font colour, whereas the line's label uses
    // LineShape().LabelColor.
    DrawLabel(c, Label(), font_, font_.Color, std::min(sx, sy), at);
  });
}
