// The anti-aliased canvas: library lifetime, pen, brush, text styling, and
// the canvas's drawing and text operations on both routes.
#include "vxgdiplus.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "vxexception.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

namespace gp = platform::gdiplus;

// ---- library lifetime ------------------------------------------------------------

namespace {

// Shared by every canvas and guarded by its own mutex. The counter tracks acquisitions, not loads;
// the token comes from the library's startup and is needed for its shutdown; the API table is
// filled once the library loads.
struct GdiPlusState {
  std::mutex lock;
  gp::GdiPlusLibrary* library = nullptr;
  uintptr_t token = 0;
  int counter = 0;
  gp::GdiPlusApi api{};
};

// A function-local static, built on first call. The finalizer below calls it in its constructor,
// so this state is built first and therefore destroyed after the finalizer.
GdiPlusState& State() {
  static GdiPlusState state;
  return state;
}

// Reads the global setting afresh on every call, so a change to it affects the next acquisition or
// object creation.
bool GlobalUseGDIPlus() { return VXGlobalSettings()->UseGDIPlus(); }

// The error of kind 8 with its object number.
[[noreturn]] void RaiseCreateError(int code) { RaiseVXError(8, code); }

// Turns any status other than Ok into the kind-8 error carrying the object's code, such as 21002
// for a pen.
void Check(gp::GpStatus status, int code) {
  if (status != gp::Ok) RaiseCreateError(code);
}

}   // namespace

// The counter rises on every call, even when the setting is off or loading fails, so each call
// must be matched by ReleaseGDIPlus(false). Only a call that finds no library loaded while the
// setting is on tries to load it.
void AcquireGDIPlus() {
  bool failed = false;
  {
    std::lock_guard guard(State().lock);
    GdiPlusState& s = State();
    ++s.counter;
    if (!s.library && GlobalUseGDIPlus()) {
      s.library = gp::LoadGdiPlusLibrary();
      // When the API table cannot be resolved, the library is freed again at once, so a loaded
      // library always has a usable table.
      if (s.library && gp::ResolveGdiPlusApi(s.library, &s.api)) {
        gp::GdiplusStartupInput input;
        // A failed startup is only recorded here. The reference is given back below, outside the
        // lock, because ReleaseGDIPlus takes the same non-recursive mutex.
        if (s.api.GdiplusStartup(&s.token, &input, nullptr) != gp::Ok) failed = true;
      } else if (s.library) {
        gp::FreeGdiPlusLibrary(s.library);
        s.library = nullptr;
      }
    }
  }
  if (failed) ReleaseGDIPlus(false);
}

// A plain release only lowers the counter and never unloads the library, so once loaded it stays
// loaded until the forced release at process end. A plain release with the count already at zero
// or below changes nothing.
void ReleaseGDIPlus(bool force) {
  std::lock_guard guard(State().lock);
  GdiPlusState& s = State();
  if (!force && s.counter <= 0) return;
  --s.counter;
  if (s.library && force) {
    s.api.GdiplusShutdown(s.token);
    gp::FreeGdiPlusLibrary(s.library);
    s.library = nullptr;
    // The table stays filled: objects made while the library was loaded can
    // still be deleted by owners that outlive it (the library is part of the
    // program, so its code stays).
  }
}

// Reports only whether the library is loaded, not how many references are held.
bool GDIPlusLoaded() {
  std::lock_guard guard(State().lock);
  return State().library != nullptr;
}

// Returns the table without taking the lock. The table stays filled after a forced release, as the
// comment below explains.
const gp::GdiPlusApi& GDIPlus() { return State().api; }

// Reads the counter under the lock, so the value is consistent at the moment it is read.
int GDIPlusReferenceCount() {
  std::lock_guard guard(State().lock);
  return State().counter;
}

namespace {

// The library's objects are made only when the setting asks for it and the
// library is there; a program that switched it on but could not load it
// draws on the plain route.
bool LibraryObjects() { return GlobalUseGDIPlus() && GDIPlusLoaded(); }

// Frees the library at the end of the process, whatever references remain.
// The state is made first so that it outlives this object.
struct GdiPlusFinalizer {
  // Touches the state so that it exists before this object is fully built.
  GdiPlusFinalizer() { State(); }
  // The forced release shuts down and unloads the library whatever the count, even if canvases
  // still hold references.
  ~GdiPlusFinalizer() { ReleaseGDIPlus(true); }
} g_finalizer;

}   // namespace

// ---- text styling ----------------------------------------------------------------

void TVXCanvasTextStyling::Reset() {
  // Writes the border width directly rather than through the setter, so a reset never raises
  // OnChange.
  borderWidth_ = 0;
  BorderColor = clBlack;
  BorderLineJoin = 0;
  FillTransparency1 = 255;
  FillTransparency2 = 255;
  FillColor2 = clRed;
  FillGradient = gpgNone;
}

void TVXCanvasTextStyling::Assign(const TVXCanvasTextStyling& source) {
  BorderColor = source.BorderColor;
  BorderLineJoin = source.BorderLineJoin;
  FillTransparency1 = source.FillTransparency1;
  FillTransparency2 = source.FillTransparency2;
  FillColor2 = source.FillColor2;
  FillGradient = source.FillGradient;
  // The border width is copied last, through its setter, so OnChange fires at most once, only when
  // the width differs, and only after every other field already matches the source.
  SetBorderWidth(source.borderWidth_);
}

// Only a real change of width notifies; the other styling fields are plain members and raise
// nothing when changed.
void TVXCanvasTextStyling::SetBorderWidth(int value) {
  if (value == borderWidth_) return;
  borderWidth_ = value;
  if (OnChange) OnChange(this);
}

// ---- pen -------------------------------------------------------------------------------

TVXPen::TVXPen(platform::TCanvasPen* mirrored) : mirrored_(mirrored) {
  // Starts from the canvas pen's state so that both routes draw with the same colour, width, style
  // and mode.
  if (mirrored_) {
    color_ = mirrored_->Color;
    width_ = float(mirrored_->Width);
    style_ = mirrored_->Style;
    mode_ = mirrored_->Mode;
  }
  // A library pen exists only when the setting is on and the library is loaded. Otherwise handle_
  // stays null and every setter below skips the library side.
  if (LibraryObjects()) {
    Check(GDIPlus().GdipCreatePen1(ARGB(), width_, gp::UnitPixel, &handle_), 21002);
    // The style is applied before the join and caps, and ApplyStyle also sets the colour, so a
    // clear style starts out with alpha 0.
    ApplyStyle();
    GDIPlus().GdipSetPenLineJoin(handle_, lineJoin_);
    GDIPlus().GdipSetPenStartCap(handle_, startCap_);
    GDIPlus().GdipSetPenEndCap(handle_, endCap_);
  }
}

TVXPen::~TVXPen() {
  if (handle_) GDIPlus().GdipDeletePen(handle_);
}

// A clear style passes 0 in place of the transparency, so the pen keeps its colour but leaves no
// mark.
uint32_t TVXPen::ARGB() const {
  return ColorToARGB(color_, style_ == platform::psClear ? 0 : transparency_);
}

// A dash style gets an explicit 5-on, 5-off array instead of a library style. The colour is set
// again because switching to or from a clear style changes the value ARGB() produces.
void TVXPen::ApplyStyle() {
  if (!handle_) return;
  const auto& api = GDIPlus();
  switch (style_) {
    case platform::psDash: {
      const float dashes[2] = {5, 5};
      api.GdipSetPenDashArray(handle_, dashes, 2);
      break;
    }
    case platform::psDot: api.GdipSetPenDashStyle(handle_, gp::DashStyleDot); break;
    case platform::psDashDot: api.GdipSetPenDashStyle(handle_, gp::DashStyleDashDot); break;
    case platform::psDashDotDot: api.GdipSetPenDashStyle(handle_, gp::DashStyleDashDotDot); break;
    default: api.GdipSetPenDashStyle(handle_, gp::DashStyleSolid); break;
  }
  api.GdipSetPenColor(handle_, ARGB());
}

// Only colour, width, style and mode reach the canvas pen; transparency, join and caps exist only
// on the library pen. The width is clamped to ±1e6 before the int conversion, and a non-finite
// width becomes 1, so the conversion always has an in-range value.
void TVXPen::SyncMirror() {
  if (!mirrored_) return;
  mirrored_->Color = color_;
  mirrored_->Width = std::isfinite(width_) ? int(std::clamp(width_, -1e6f, 1e6f)) : 1;
  mirrored_->Style = style_;
  mirrored_->Mode = mode_;
}

void TVXPen::SetColor(TColor value) {
  if (value == color_) return;
  color_ = value;
  if (handle_) GDIPlus().GdipSetPenColor(handle_, ARGB());
  SyncMirror();
}

void TVXPen::SetTransparency(int value) {
  if (value == transparency_) return;
  transparency_ = value;
  if (handle_) GDIPlus().GdipSetPenColor(handle_, ARGB());
}

// Non-finite widths are ignored, so width_ always stays finite.
void TVXPen::SetWidth(float value) {
  if (value == width_ || !std::isfinite(value)) return;
  width_ = value;
  if (handle_) GDIPlus().GdipSetPenWidth(handle_, width_);
  SyncMirror();
}

void TVXPen::SetStyle(platform::TPenStyle value) {
  if (value == style_) return;
  style_ = value;
  ApplyStyle();
  SyncMirror();
}

// The mode reaches only the canvas pen; no library call receives it.
void TVXPen::SetMode(platform::TPenMode value) {
  if (value == mode_) return;
  mode_ = value;
  SyncMirror();
}

void TVXPen::SetLineJoin(uint8_t value) {
  if (value == lineJoin_) return;
  lineJoin_ = value;
  if (handle_) GDIPlus().GdipSetPenLineJoin(handle_, value);
}

void TVXPen::SetStartCap(uint8_t value) {
  if (value == startCap_) return;
  startCap_ = value;
  if (handle_) GDIPlus().GdipSetPenStartCap(handle_, value);
}

void TVXPen::SetEndCap(uint8_t value) {
  if (value == endCap_) return;
  endCap_ = value;
  if (handle_) GDIPlus().GdipSetPenEndCap(handle_, value);
}

// ---- brush -------------------------------------------------------------------------------

TVXBrush::TVXBrush(platform::TCanvasBrush* mirrored) : mirrored_(mirrored) {
  // Copies the canvas brush's colour and style, so both routes start out the same.
  if (mirrored_) {
    color_ = mirrored_->Color;
    style_ = mirrored_->Style;
  }
  Rebuild();
}

TVXBrush::~TVXBrush() {
  if (handle_) GDIPlus().GdipDeleteBrush(handle_);
}

uint32_t TVXBrush::ARGB() const {
  return ColorToARGB(color_, style_ == platform::bsClear ? 0 : transparency_);
}

// The library brush is always rebuilt from scratch because its kind (line gradient, solid or
// hatch) can change with any setting; the old handle is deleted first. On the plain route this
// does nothing, and handle_ stays null.
void TVXBrush::Rebuild() {
  if (!LibraryObjects()) return;
  const auto& api = GDIPlus();
  if (handle_) api.GdipDeleteBrush(handle_);
  handle_ = nullptr;
  // With gradient points set, the brush blends from the first colour at the start point to the
  // second at the end point, mirrored and tiled beyond them.
  if (HasGradient()) {
    const gp::GpPointF p1{gradientStart_.X, gradientStart_.Y}, p2{gradientEnd_.X, gradientEnd_.Y};
    Check(api.GdipCreateLineBrush(&p1, &p2, ARGB(), ColorToARGB(color2_, transparency2_),
                                  gp::WrapModeTileFlipXY, &handle_),
          21003);
  } else if (style_ == platform::bsSolid || style_ == platform::bsClear) {
    // A clear style also gets a solid brush; ARGB() then gives it alpha 0.
    Check(api.GdipCreateSolidFill(ARGB(), &handle_), 21004);
  } else {
    // Every other style becomes a hatch whose index is the style's enum value less two, in the
    // first colour on the second.
    Check(api.GdipCreateHatchBrush(int(style_) - 2, ARGB(), ColorToARGB(color2_, transparency2_),
                                   &handle_),
          21005);
  }
}

// Unlike the pen's setters, the brush setters never compare with the old value, so every call
// rebuilds the library brush.
void TVXBrush::SetColor(TColor value) {
  color_ = value;
  if (mirrored_) mirrored_->Color = value;
  Rebuild();
}

void TVXBrush::SetTransparency(int value) {
  transparency_ = value;
  Rebuild();
}

void TVXBrush::SetColor2(TColor value) {
  color2_ = value;
  Rebuild();
}

void TVXBrush::SetTransparency2(int value) {
  transparency2_ = value;
  Rebuild();
}

void TVXBrush::SetStyle(platform::TBrushStyle value) {
  style_ = value;
  if (mirrored_) mirrored_->Style = value;
  Rebuild();
}

// GradientPoints computes the start and end points for the kind within the rectangle; the rebuild
// then makes a line-gradient brush from them.
void TVXBrush::SetGradient(int kind, const TRect& rect) {
  GradientPoints(kind, rect, gradientStart_, gradientEnd_);
  Rebuild();
}

// The same gradient over a box at the origin: with kind k, width 200 and height 50, this is
// SetGradient(k, {0, 0, 200, 50}).
void TVXBrush::SetGradientSize(int kind, int width, int height) {
  SetGradient(kind, TRect{0, 0, width, height});
}

// ---- canvas ----------------------------------------------------------------------------------

TVXCanvas::TVXCanvas(platform::VclCanvas* canvas, void* device, bool requestGDIPlus,
                     bool antiAlias) {
  // Requests the library route as the caller asks; Init still falls back to the plain route when
  // the setting is off or the library is missing.
  Init(canvas, device, requestGDIPlus, antiAlias);
}

TVXCanvas::TVXCanvas(TVXBitmap* owner) : owner_(owner) {
  // The canvas draws through its own wrapper around the bitmap's canvas, asking for the library
  // route with anti-aliasing.
  ownCanvas_ = std::make_unique<platform::VclCanvas>(owner ? owner->Canvas() : nullptr);
  Init(ownCanvas_.get(), nullptr, true, true);
}

void TVXCanvas::Init(platform::VclCanvas* canvas, void* device, bool requestGDIPlus,
                     bool antiAlias) {
  // A null canvas is rejected before any reference is taken, so nothing needs to be undone.
  if (!canvas) throw EVXException(GetError(vxekInvalidSource));
  // Both the caller and the global setting must agree. Otherwise no reference is taken and the
  // destructor releases none.
  useGDIPlus_ = requestGDIPlus && GlobalUseGDIPlus();
  if (useGDIPlus_) {
    // The reference taken here is the one the destructor gives back. On fallback it is returned at
    // once, and useGDIPlus_ becomes false so the destructor does not return it again.
    AcquireGDIPlus();
    // A library that did not load leaves this canvas on the plain route.
    if (!GDIPlusLoaded()) {
      ReleaseGDIPlus(false);
      useGDIPlus_ = false;
    }
  }
  canvas_ = canvas;
  // The pen and brush mirror the canvas's own pen and brush, so changes made through them also
  // reach the plain route's drawing.
  pen_ = std::make_unique<TVXPen>(&canvas_->Pen);
  brush_ = std::make_unique<TVXBrush>(&canvas_->Brush);
  textStyling_ = std::make_unique<TVXCanvasTextStyling>();
  typographic_ = true;
  if (useGDIPlus_) {
    dc_ = canvas_->Handle();
    // The device context's state is saved so the destructor, or the failure path below, can
    // restore it after the library has used the context.
    savedState_ = dc_->Save();
    const gp::GpStatus status = device ? GDIPlus().GdipCreateFromHDC2(dc_, device, &graphics_)
                                       : GDIPlus().GdipCreateFromHDC(dc_, &graphics_);
    // A throwing constructor runs no destructor, so this path itself drops the pen and brush,
    // restores the context and returns the reference before raising error 21001.
    if (status != gp::Ok || !graphics_) {
      graphics_ = nullptr;
      pen_.reset();
      brush_.reset();
      dc_->Restore(savedState_);
      ReleaseGDIPlus(false);
      RaiseCreateError(21001);
    }
  }
  // Zeroing both modes makes the next setter's equality check fail. Both 3 and 2 differ from 0, so
  // the smoothing mode is always sent to the library.
  smoothingMode_ = 0;
  interpolationMode_ = 0;
  // Anti-aliasing gives 3, which reaches the library as (3 & 127) - 1 = 2; otherwise 2 reaches it
  // as 1. The text hint is 4 or 0, sent unchanged.
  SetSmoothingMode(antiAlias ? 3 : 2);
  SetTextRenderingHint(antiAlias ? 4 : 0);
}

TVXCanvas::~TVXCanvas() {
  // OnDestroy runs first, while the graphics, pen and brush still exist.
  if (OnDestroy) OnDestroy(this);
  brush_.reset();
  pen_.reset();
  textStyling_.reset();
  // Undoes Init in reverse order: image, graphics, the saved context state, and then the
  // reference.
  if (useGDIPlus_) {
    if (image_) GDIPlus().GdipDisposeImage(image_);
    if (graphics_) GDIPlus().GdipDeleteGraphics(graphics_);
    dc_->Restore(savedState_);
    ReleaseGDIPlus(false);
  }
}

// The stored value keeps the high bit, but the library gets only the low seven bits less one. For
// example, 131 and 3 both reach it as 2, yet they count as different values here.
void TVXCanvas::SetSmoothingMode(uint8_t value) {
  if (value == smoothingMode_) return;
  smoothingMode_ = value;
  if (useGDIPlus_) GDIPlus().GdipSetSmoothingMode(graphics_, (value & 127) - 1);
}

void TVXCanvas::SetInterpolationMode(uint8_t value) {
  if (value == interpolationMode_) return;
  interpolationMode_ = value;
  if (useGDIPlus_) GDIPlus().GdipSetInterpolationMode(graphics_, (value & 127) - 1);
}

// There is no equality check, so every call reaches the library. The hint gets the low seven bits
// without subtracting one.
void TVXCanvas::SetTextRenderingHint(uint8_t value) {
  textRenderingHint_ = value;
  if (useGDIPlus_) GDIPlus().GdipSetTextRenderingHint(graphics_, value & 127);
}

// On the plain route the mode and quality are dropped, not stored.
void TVXCanvas::SetCompositing(int mode, int quality) {
  if (!useGDIPlus_) return;
  GDIPlus().GdipSetCompositingMode(graphics_, mode);
  GDIPlus().GdipSetCompositingQuality(graphics_, quality);
}

void TVXCanvas::RequireGDIPlus() const {
  if (!useGDIPlus_) throw EVXException("Method requires GDI+");
}

namespace {
// Orders the corners so that x1 <= x2 and y1 <= y2. The shapes below compute widths and heights as
// x2 - x1 and y2 - y1.
void Normalise(double& x1, double& y1, double& x2, double& y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
}
void Normalise(int& x1, int& y1, int& x2, int& y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
}
std::vector<gp::GpPoint> ToGpPoints(const std::vector<TPoint>& points) {
  std::vector<gp::GpPoint> r(points.size());
  for (size_t i = 0; i < points.size(); ++i) r[i] = gp::GpPoint{points[i].X, points[i].Y};
  return r;
}
std::vector<platform::TCanvasPoint> ToCanvasPoints(const std::vector<TPoint>& points) {
  std::vector<platform::TCanvasPoint> r(points.size());
  for (size_t i = 0; i < points.size(); ++i)
    r[i] = platform::TCanvasPoint{points[i].X, points[i].Y};
  return r;
}
}   // namespace

// The position is recorded on both routes, because library lines have no current point and LineTo
// draws from penX_ and penY_.
void TVXCanvas::MoveTo(int x, int y) {
  if (!useGDIPlus_) canvas_->MoveTo(x, y);
  penX_ = x, penY_ = y;
}

// Both routes end at (x, y), so mixing MoveTo and LineTo behaves the same whichever route is
// active.
void TVXCanvas::LineTo(int x, int y) {
  if (useGDIPlus_)
    GDIPlus().GdipDrawLine(graphics_, pen_->Handle(), float(penX_), float(penY_), float(x),
                           float(y));
  else
    canvas_->LineTo(x, y);
  penX_ = x, penY_ = y;
}

// The plain route truncates the coordinates toward zero and draws a two-point polygon, which
// Polygon outlines without filling.
void TVXCanvas::DrawLine(double x1, double y1, double x2, double y2) {
  if (useGDIPlus_) {
    GDIPlus().GdipDrawLine(graphics_, pen_->Handle(), float(x1), float(y1), float(x2), float(y2));
    return;
  }
  const std::vector<TPoint> line{{int(x1), int(y1)}, {int(x2), int(y2)}};
  Polygon(line, 2);
}

// The library fill is one pixel narrower and shorter than the corners span: rect {0, 0, 10, 10}
// fills at (0, 0) with size 9 by 9.
void TVXCanvas::FillRect(const TRect& rect) {
  int l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
  Normalise(l, t, r, b);
  if (useGDIPlus_) {
    GDIPlus().GdipFillRectangle(graphics_, brush_->Handle(), float(l), float(t), float(r - l - 1),
                                float(b - t - 1));
    return;
  }
  canvas_->FillRect(l, t, r, b);
}

// Fills first, then outlines only when the pen width is positive, so a zero-width pen gives a
// filled box with no border.
void TVXCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  Normalise(x1, y1, x2, y2);
  if (!useGDIPlus_) {
    canvas_->Rectangle(x1, y1, x2, y2);
    return;
  }
  const float w = float(x2 - x1 - 1), h = float(y2 - y1 - 1);
  GDIPlus().GdipFillRectangle(graphics_, brush_->Handle(), float(x1), float(y1), w, h);
  if (pen_->Width() > 0)
    GDIPlus().GdipDrawRectangle(graphics_, pen_->Handle(), float(x1), float(y1), w, h);
}

// The plain route rounds each corner to the nearest integer; the library route keeps fractions.
void TVXCanvas::Ellipse(double x1, double y1, double x2, double y2) {
  Normalise(x1, y1, x2, y2);
  if (!useGDIPlus_) {
    canvas_->Ellipse(int(std::lround(x1)), int(std::lround(y1)), int(std::lround(x2)),
                     int(std::lround(y2)));
    return;
  }
  // A wide pen stays inside the box: the path runs half its width in.
  const double pw = pen_->Width();
  // For example, a pen width of 5 gives half = 2, so each side moves 2 pixels inward. A width of
  // 1, or a width of 0 or less, leaves the box as it is.
  if (pw != 1 && pw > 0) {
    const double half = (pw - 1) / 2;
    x1 += half, y1 += half, x2 -= half, y2 -= half;
  }
  const float w = float(x2 - x1 - 1), h = float(y2 - y1 - 1);
  GDIPlus().GdipFillEllipse(graphics_, brush_->Handle(), float(x1), float(y1), w, h);
  if (pw > 0) GDIPlus().GdipDrawEllipse(graphics_, pen_->Handle(), float(x1), float(y1), w, h);
}

// The radii are clamped to the box size. A zero or negative radius falls back to Rectangle, so the
// same fill and outline rules apply.
void TVXCanvas::RoundRect(int x1, int y1, int x2, int y2, int rx, int ry) {
  Normalise(x1, y1, x2, y2);
  if (!useGDIPlus_) {
    canvas_->RoundRect(x1, y1, x2, y2, rx, ry);
    return;
  }
  int w = x2 - x1, h = y2 - y1;
  rx = std::min(rx, w);
  ry = std::min(ry, h);
  if (rx <= 0 || ry <= 0) {
    Rectangle(x1, y1, x2, y2);
    return;
  }
  const auto& api = GDIPlus();
  gp::GpPath* path = nullptr;
  // The path uses the brush's fill mode. If the path cannot be created, nothing is drawn and no
  // error is raised.
  if (api.GdipCreatePath(brush_->FillMode(), &path) != gp::Ok) return;
  // Four 90-degree arcs run clockwise from the top-left corner (start angles 180, 270, 0 and 90);
  // closing the figure adds the straight edges between them.
  api.GdipAddPathArc(path, float(x1), float(y1), float(rx), float(ry), 180, 90);
  // The 20-pixel corners of layer boxes sit one pixel further in, with
  // 21-pixel arcs, so that they meet the straight edges exactly.
  int rx2 = rx, ry2 = ry;
  // For example, with x1 = 0, w = 100 and rx = 20, w becomes 99, and the right arcs start at 99 -
  // 20 - 1 = 78 with width 21, ending at 99. The left arcs keep rx = 20.
  if (rx == 20) rx2 = 21, --w;
  if (ry == 20) ry2 = 21, --h;
  api.GdipAddPathArc(path, float(x1 + w - rx - 1), float(y1), float(rx2), float(ry2), 270, 90);
  api.GdipAddPathArc(path, float(x1 + w - rx - 1), float(y1 + h - ry - 1), float(rx2), float(ry2),
                     0, 90);
  api.GdipAddPathArc(path, float(x1), float(y1 + h - ry - 1), float(rx2), float(ry2), 90, 90);
  api.GdipClosePathFigure(path);
  api.GdipFillPath(graphics_, brush_->Handle(), path);
  if (pen_->Width() > 0) api.GdipDrawPath(graphics_, pen_->Handle(), path);
  api.GdipDeletePath(path);
}

void TVXCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  if (!useGDIPlus_) {
    canvas_->Arc(x1, y1, x2, y2, x3, y3, x4, y4);
    return;
  }
  // Only the library route normalises the box; the plain canvas gets the corners exactly as given.
  Normalise(x1, y1, x2, y2);
  const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0;
  // Counter-clockwise on screen from the first radial to the second; the
  // library's angles run clockwise.
  const double a1 = std::atan2(y3 - cy, x3 - cx) * 180 / std::numbers::pi;
  const double a2 = std::atan2(y4 - cy, x4 - cx) * 180 / std::numbers::pi;
  double sweep = a2 - a1;
  // The sweep is always negative, between -360 and just above 0. For example, a1 = 0 and a2 = 90
  // give 90, which becomes -270, while a1 = 90 and a2 = 0 give -90 unchanged. Equal angles give a
  // full -360 circle.
  if (sweep >= 0) sweep -= 360;
  GDIPlus().GdipDrawArc(graphics_, pen_->Handle(), float(x1), float(y1), float(x2 - x1),
                        float(y2 - y1), float(a1), float(sweep));
}

void TVXCanvas::Polyline(const std::vector<TPoint>& points, int count) {
  // A count other than the points given would read past them.
  if (count != int(points.size())) throw EVXException("Invalid polyline array");
  // Fewer than two points draw nothing on either route.
  if (count < 2) return;
  if (useGDIPlus_) {
    // The points are copied into the library's point type. The plain route copies them into the
    // canvas's type instead.
    const auto pts = ToGpPoints(points);
    GDIPlus().GdipDrawLinesI(graphics_, pen_->Handle(), pts.data(), count);
    return;
  }
  const auto pts = ToCanvasPoints(points);
  canvas_->Polyline(pts.data(), count);
}

void TVXCanvas::Polygon(const std::vector<TPoint>& points, int count) {
  if (count != int(points.size())) throw EVXException("Invalid polygon array");
  if (count < 2) return;
  if (useGDIPlus_) {
    const auto pts = ToGpPoints(points);
    // Two points only get an outline, which is what DrawLine relies on; three or more are filled
    // with the brush's fill mode before the outline.
    if (count >= 3)
      GDIPlus().GdipFillPolygonI(graphics_, brush_->Handle(), pts.data(), count,
                                 brush_->FillMode());
    GDIPlus().GdipDrawPolygonI(graphics_, pen_->Handle(), pts.data(), count);
    return;
  }
  const auto pts = ToCanvasPoints(points);
  canvas_->Polygon(pts.data(), count);
}

void TVXCanvas::DrawCurve(const std::vector<TPoint>& points) {
  // There is no plain fallback for curves; the plain route always throws.
  if (!useGDIPlus_) throw EVXException("Method requires GDI+");
  if (points.size() < 2) return;
  const auto pts = ToGpPoints(points);
  GDIPlus().GdipDrawCurveI(graphics_, pen_->Handle(), pts.data(), int(pts.size()));
}

void TVXCanvas::GradientFillRect(const TRect& rect, TColor colour1, TVXGDIPlusGradient kind,
                                 TColor colour2) {
  // The brush's colours and transparencies are saved so they can be put back after the fill. Any
  // gradient points set earlier through SetGradient are not saved; they end up zeroed.
  const TColor c1 = brush_->color_, c2 = brush_->color2_;
  const int t1 = brush_->transparency_, t2 = brush_->transparency2_;
  brush_->gradientStart_ = brush_->gradientEnd_ = TVXFloatPoint{};
  GradientPoints(kind, rect, brush_->gradientStart_, brush_->gradientEnd_);
  brush_->color_ = colour1;
  if (brush_->mirrored_) brush_->mirrored_->Color = colour1;
  // Both ends are drawn with transparency 255 for this fill, whatever the brush had.
  brush_->transparency_ = 255;
  // Without a gradient kind, both colours are colour1.
  brush_->color2_ = kind != gpgNone ? colour2 : colour1;
  brush_->transparency2_ = 255;
  // On the plain route Rebuild does nothing, and only the mirrored canvas colour affects FillRect.
  brush_->Rebuild();
  FillRect(rect);
  brush_->gradientStart_ = brush_->gradientEnd_ = TVXFloatPoint{};
  brush_->color_ = c1;
  if (brush_->mirrored_) brush_->mirrored_->Color = c1;
  brush_->color2_ = c2;
  brush_->transparency_ = t1;
  brush_->transparency2_ = t2;
  brush_->Rebuild();
}

// ---- text ---------------------------------------------------------------------------------------

namespace {

// Maps each canvas font-style flag to the matching library style bit. Unknown flags are dropped.
int FontStyleBits(uint8_t style) {
  int bits = 0;
  if (style & platform::fsBold) bits |= gp::FontStyleBold;
  if (style & platform::fsItalic) bits |= gp::FontStyleItalic;
  if (style & platform::fsUnderline) bits |= gp::FontStyleUnderline;
  if (style & platform::fsStrikeOut) bits |= gp::FontStyleStrikeout;
  return bits;
}

// Owns the library objects made for one text operation.
struct TextObjects {
  const gp::GdiPlusApi& api;
  gp::GpStringFormat* format = nullptr;
  gp::GpBrush* brush = nullptr;
  gp::GpFont* font = nullptr;
  gp::GpPath* path = nullptr;
  gp::GpFontFamily* family = nullptr;
  gp::GpPen* pen = nullptr;
  ~TextObjects() {
    if (format) api.GdipDeleteStringFormat(format);
    if (brush) api.GdipDeleteBrush(brush);
    if (font) api.GdipDeleteFont(font);
    if (path) api.GdipDeletePath(path);
    if (family) api.GdipDeleteFontFamily(family);
    if (pen) api.GdipDeletePen(pen);
  }
};

// Non-finite values give 0. Others are rounded up and clamped into the int range before
// conversion, for example 12.1 gives 13.
int CeilToInt(double v) {
  if (!std::isfinite(v)) return 0;
  return int(std::clamp(std::ceil(v), double(INT32_MIN), double(INT32_MAX)));
}

}   // namespace

// With measure set, this returns the canvas's text extent. When drawing, it returns an empty size.
TVXSize TVXCanvas::PlainTextRect(const std::string& text, int x, int y, int width, int height,
                                 int alignment, bool measure) {
  const platform::TTextSize size = canvas_->TextExtent(text);
  if (measure) return TVXSize{size.cx, size.cy};
  int left = x;
  // Alignment 1 is right and 2 is centred; anything else is left. For example, x = 10, width = 100
  // and a 40-pixel text centred gives left = 10 + 30 = 40. Without a width, text always starts at
  // x.
  if (width > 0 && alignment == 1)
    left = x + width - size.cx;
  else if (width > 0 && alignment == 2)
    left = x + (width - size.cx) / 2;
  // The brush is cleared only for this call, so the text is drawn without a background, and the
  // old style is restored afterwards.
  const platform::TBrushStyle old = canvas_->Brush.Style;
  canvas_->Brush.Style = platform::bsClear;
  // A zero width or height clips at INT32_MAX / 2 on that side instead of at a box edge.
  canvas_->TextRect(x, y, width > 0 ? x + width : INT32_MAX / 2,
                    height > 0 ? y + height : INT32_MAX / 2, left, y, text);
  canvas_->Brush.Style = old;
  return {};
}

TVXSize TVXCanvas::DrawTextRect(const std::string& text, double x, double y, double width,
                                double height, int alignment, bool measureOnly) {
  // On the plain route the coordinates are truncated to int.
  if (!useGDIPlus_)
    return PlainTextRect(text, int(x), int(y), int(width), int(height), alignment, measureOnly);
  TVXSize result;
  const TVXCanvasTextStyling& st = *textStyling_;
  // An outline needs both a positive border width and a colour other than clNone.
  const bool outline = st.BorderWidth() > 0 && st.BorderColor != clNone;
  const int b = outline ? st.BorderWidth() : 0;
  const int align = alignment == 1   ? gp::StringAlignmentFar
                    : alignment == 2 ? gp::StringAlignmentCenter
                                     : gp::StringAlignmentNear;
  const gp::GdiPlusApi& api = GDIPlus();
  TextObjects o{api};
  // The generic typographic format is used unless typographic_ has been turned off. If no format
  // was obtained, the size returned below is empty.
  if (typographic_)
    api.GdipStringFormatGetGenericTypographic(&o.format);
  else
    api.GdipCreateStringFormat(0, 0, &o.format);
  if (!o.format) return result;
  api.GdipSetStringFormatAlign(o.format, align);
  const platform::TFont& font = Font();

  // Text without outline, gradient or transparency is drawn or measured with the font currently
  // selected in the device context. Every other case converts the text to a path.
  if (!outline && st.FillGradient == gpgNone && st.FillTransparency1 >= 255) {
    // Typographic measuring leaves trailing blanks out, so a lone blank is
    // measured as the hyphen that stands in for its width.
    const std::string& s = measureOnly && text == " " ? std::string("-") : text;
    if (api.GdipCreateSolidFill(ColorToARGB(font.Color, 255), &o.brush) != gp::Ok) return result;
    // The font comes from the device context, not from Font(), so the context's selected font
    // decides the size here.
    if (api.GdipCreateFontFromDC(dc_, &o.font) != gp::Ok) return result;
    const gp::GpRectF layout{float(x), float(y), float(width), float(height)};
    if (measureOnly) {
      gp::GpRectF bounds;
      if (api.GdipMeasureString(graphics_, s.data(), int(s.size()), o.font, &layout, o.format,
                                &bounds, nullptr, nullptr) == gp::Ok)
        result = TVXSize{CeilToInt(bounds.Width) + b, CeilToInt(bounds.Height) + b};
    } else {
      api.GdipDrawString(graphics_, s.data(), int(s.size()), o.font, &layout, o.format, o.brush);
    }
    return result;
  }

  // The layout moves in by half the border width so the outline is not cut at the top and left.
  // For example, a border of 5 shifts it by 2.
  const int h = b / 2;
  const gp::GpRectF layout{float(x + h), float(y + h), float(width), float(height)};
  if (api.GdipCreatePath(gp::FillModeAlternate, &o.path) != gp::Ok) return result;
  if (api.GdipCreateFontFamilyFromName(font.Name.c_str(), nullptr, &o.family) != gp::Ok)
    return result;
  // The em size is the absolute font height, capped at 4096; a height of 0 becomes 1 when the path
  // is built.
  const float em = float(std::min(std::abs(double(font.Height)), 4096.0));
  // Measuring without an outline still passes a pen to the bounds query below: an 8-pixel pen with
  // colour 0.
  const bool outlinePen = !measureOnly || outline;
  if (api.GdipCreatePen1(outlinePen ? ColorToARGB(st.BorderColor, 255) : 0,
                         outlinePen ? float(st.BorderWidth()) : 8.0f, gp::UnitPixel,
                         &o.pen) != gp::Ok)
    return result;
  api.GdipSetPenLineJoin(o.pen, st.BorderLineJoin);
  if (api.GdipAddPathString(o.path, text.data(), int(text.size()), o.family,
                            FontStyleBits(font.Style), em > 0 ? em : 1.0f, &layout,
                            o.format) != gp::Ok)
    return result;
  gp::GpRectF bounds;
  if (measureOnly) {
    // The bounds are widened by the pen, so outlined text measures larger than its fill.
    if (api.GdipGetPathWorldBounds(o.path, &bounds, nullptr, o.pen) == gp::Ok)
      result = TVXSize{CeilToInt(bounds.Width), CeilToInt(bounds.Height)};
    return result;
  }
  // The outline is stroked before the fill, so the fill covers the inner half of the stroke.
  if (outline) api.GdipDrawPath(graphics_, o.pen, o.path);
  if (st.FillGradient != gpgNone) {
    api.GdipGetPathWorldBounds(o.path, &bounds, nullptr, o.pen);
    // The gradient spans the layout box, rounded up to whole pixels, and runs from the font colour
    // to FillColor2.
    const TRect r{int(x), int(y), CeilToInt(x + width), CeilToInt(y + height)};
    TVXFloatPoint s, e;
    GradientPoints(st.FillGradient, r, s, e);
    const gp::GpPointF p1{s.X, s.Y}, p2{e.X, e.Y};
    api.GdipCreateLineBrush(&p1, &p2, ColorToARGB(font.Color, st.FillTransparency1),
                            ColorToARGB(st.FillColor2, st.FillTransparency2),
                            gp::WrapModeTileFlipXY, &o.brush);
  } else {
    api.GdipCreateSolidFill(ColorToARGB(font.Color, st.FillTransparency1), &o.brush);
  }
  // Without a gradient, the fill is skipped when the font colour is clNone or the first
  // transparency is 0 or less.
  if (o.brush && (st.FillGradient != gpgNone || (st.FillTransparency1 > 0 && font.Color != clNone)))
    api.GdipFillPath(graphics_, o.brush, o.path);
  return result;
}

void TVXCanvas::DrawTextRotated(const std::string& text, int x, int y, int width, int height,
                                int alignment, int angle, bool retry) {
  // Unturned text needs no transform, so it works on the plain route too.
  if (angle == 0) {
    DrawTextRect(text, x, y, width, height, alignment, false);
    return;
  }
  // Turning needs the world transform: the plain canvas has none.
  RequireGDIPlus();
  const auto& api = GDIPlus();
  // Output is clipped to the unturned box; the clip is removed at the end.
  api.GdipSetClipRect(graphics_, float(x), float(y), float(width), float(height),
                      gp::CombineModeReplace);
  // The text is measured in the box's turned size; that measured size, turned back, gives the
  // offset to the centre that the transform is moved to.
  const TVXSize r = RotatedSize(width, height, angle);
  const TVXSize t = DrawTextRect(text, x, y, r.cx, r.cy, alignment, true);
  const TVXSize bsz = RotatedSize(t.cx, t.cy, angle);
  // The viewport move of the translation is undone below: a bitmap's canvas
  // lives on, and its device context must not drift with every turned text.
  platform::DrawingSurface* surface = canvas_->Handle();
  // The viewport origin is saved before TranslateTransform, which also moves the device context's
  // viewport, so it can be restored below.
  const int originX = surface->OriginX(), originY = surface->OriginY();
  TranslateTransform(x + bsz.cx / 2, y + bsz.cy / 2);
  RotateTransform(angle);
  double measuredIn = r.cx;
  TVXSize c = DrawTextRect(text, 0, 0, r.cx, r.cy, alignment, true);
  // With retry set, an empty measurement is taken again in a box twice as wide and twice as tall.
  if (retry && c == TVXSize{}) {
    measuredIn = 2.0 * r.cx;
    c = DrawTextRect(text, 0, 0, measuredIn, 2.0 * r.cy, alignment, true);
  }
  // A box with no width or height draws unbounded text, centred on the turned origin.
  if (width < 1 || height < 1) {
    DrawTextRect(text, (-c.cx) / 2, (-c.cy) / 2, 0, 0, alignment, false);
  } else {
    // Lines are broken at the width they were measured in: the measured
    // width itself is the inked width, which the line breaking may find a
    // fraction too narrow for the last word. The wider layout is moved so
    // that the aligned lines land where they would in the measured box.
    const double spare = std::max(0.0, measuredIn - c.cx);
    // For example, measuredIn = 100 and c.cx = 80 give spare = 20. Right alignment then lays out
    // from -60 over 100, ending at 40 = c.cx / 2; centred alignment shifts by 10, spanning -50 to
    // 50.
    const double shift = alignment == 1 ? spare : alignment == 2 ? spare / 2 : 0;
    DrawTextRect(text, (-c.cx) / 2 - shift, (-c.cy) / 2, c.cx + spare, c.cy, alignment, false);
  }
  // The world transform, the viewport origin and the clip are all undone, so the canvas is left as
  // it was before the call.
  ResetTransform();
  surface->SetViewportOrigin(originX, originY);
  api.GdipResetClip(graphics_);
}

void TVXCanvas::DrawText(const std::string& text, const TRect& rect, int alignment, int angle) {
  // The rectangle is inclusive: Left 0 and Right 9 give a width of 10.
  DrawTextRotated(text, rect.Left, rect.Top, rect.Right - rect.Left + 1, rect.Bottom - rect.Top + 1,
                  alignment, angle, false);
}

TVXSize TVXCanvas::MeasureText(const std::string& text, const TRect& rect, int angle) {
  int w = rect.Right - rect.Left + 1, h = rect.Bottom - rect.Top + 1;
  // Only angles that are not multiples of 180 swap the box through RotatedSize. The measurement
  // always uses left alignment.
  if (angle % 180 != 0) {
    const TVXSize r = RotatedSize(w, h, angle);
    w = r.cx, h = r.cy;
  }
  return DrawTextRect(text, rect.Left, rect.Top, w, h, 0, true);
}

TVXSize TVXCanvas::TextExtentRotated(const std::string& text, int angle) {
  // Measuring in a zero box lays the text out unbounded.
  TVXSize s = DrawTextRect(text, 0, 0, 0, 0, 0, true);
  if (angle % 180 != 0) {
    // The measured box turned about its centre.
    const double a = angle * std::numbers::pi / 180, c = std::abs(std::cos(a)),
                 sn = std::abs(std::sin(a));
    // For example, 100 by 20 at 45 degrees gives 0.7071 * 120, about 84.85, so 85 by 85. At 90
    // degrees it becomes 20 by 100.
    s = TVXSize{RoundHalfEven(s.cx * c + s.cy * sn), RoundHalfEven(s.cx * sn + s.cy * c)};
  }
  return s;
}

void TVXCanvas::DrawTextAt(const std::string& text, int x, int y, int alignment, int angle) {
  TVXSize c;
  // Straight text without a gradient is drawn in a 0 by 0 box, which means unbounded. A gradient
  // needs a real box, because the gradient spans the layout box.
  if (angle != 0 || textStyling_->FillGradient != gpgNone) c = TextExtentRotated(text, angle);
  // Turned text goes through DrawTextRotated with retry set, which needs the library route.
  if (angle != 0)
    DrawTextRotated(text, x, y, c.cx, c.cy, alignment, angle, true);
  else
    DrawTextRect(text, x, y, c.cx, c.cy, alignment, false);
}

void TVXCanvas::TextOut(int x, int y, const std::string& text) {
  // The library route draws left-aligned and unturned through DrawTextAt, so a gradient set in the
  // styling applies here too.
  if (useGDIPlus_)
    DrawTextAt(text, x, y, 0, 0);
  else
    canvas_->TextOut(x, y, text);
}

TVXSize TVXCanvas::TextExtent(const std::string& text) {
  // The library route measures through the text styling, so a border widens the result; the plain
  // route ignores styling.
  if (useGDIPlus_) return TextExtentRotated(text, 0);
  const platform::TTextSize s = canvas_->TextExtent(text);
  return {s.cx, s.cy};
}

int TVXCanvas::TextWidth(const std::string& text) { return TextExtent(text).cx; }
int TVXCanvas::TextHeight(const std::string& text) { return TextExtent(text).cy; }

// ---- transforms
// -------------------------------------------------------------------------------------

void TVXCanvas::RotateTransform(double angle) {
  // Throws on the plain route. The rotation is prepended to the current world transform.
  RequireGDIPlus();
  GDIPlus().GdipRotateWorldTransform(graphics_, float(angle), gp::MatrixOrderPrepend);
}

void TVXCanvas::TranslateTransform(double dx, double dy) {
  // The library transform is moved only on the library route, but the device context's viewport
  // moves on both.
  if (useGDIPlus_)
    GDIPlus().GdipTranslateWorldTransform(graphics_, float(dx), float(dy), gp::MatrixOrderPrepend);
  // The viewport shift is clamped to ±1e9 before the int conversion and skipped for non-finite
  // offsets.
  if (std::isfinite(dx) && std::isfinite(dy))
    canvas_->Handle()->OffsetViewportOrigin(int(std::clamp(dx, -1e9, 1e9)),
                                            int(std::clamp(dy, -1e9, 1e9)));
}

void TVXCanvas::ResetTransform() {
  // Resets only the world transform; viewport moves made by TranslateTransform stay until
  // restored.
  RequireGDIPlus();
  GDIPlus().GdipResetWorldTransform(graphics_);
}

// ---- the bitmaps' canvases
// -----------------------------------------------------------------------------

namespace {
// Stored on the bitmap as its storage companion, so the canvas lives and dies with the bitmap.
struct TVXCanvasCompanion : TVXStorageCompanion {
  std::unique_ptr<TVXCanvas> Canvas;
};
}   // namespace

// Returns the bitmap's one canvas, creating it on first request. A bitmap without a canvas of its
// own gets none, and null is returned.
TVXCanvas* VXCanvasOf(TVXBitmap& bitmap) {
  if (auto* held = dynamic_cast<TVXCanvasCompanion*>(bitmap.StorageCompanion()))
    return held->Canvas.get();
  if (bitmap.Canvas() == nullptr) return nullptr;
  auto held = std::make_unique<TVXCanvasCompanion>();
  // Built through the owner constructor, so it asks for the library route with anti-aliasing on.
  held->Canvas = std::make_unique<TVXCanvas>(&bitmap);
  TVXCanvas* canvas = held->Canvas.get();
  bitmap.SetStorageCompanion(std::move(held));
  return canvas;
}
