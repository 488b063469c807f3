// The anti-aliased drawing canvas. TVXCanvas wraps a plain canvas (its device
// context, pen, brush and font) and, while the anti-aliased library is in
// use, draws through it: with alpha, float coordinates, world transforms and
// outlined or gradient-filled text. Without it the same operations fall back
// to the plain canvas; the few with no plain equivalent raise. TVXPen and
// TVXBrush keep the library's pen and brush in step with the plain ones;
// TVXCanvasTextStyling holds the outline and fill of text.
//
// The library is process-wide: AcquireGDIPlus loads it on first use,
// ReleaseGDIPlus gives a reference back; one lock guards both.
#ifndef VXGDIPLUS_H
#define VXGDIPLUS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gdiplus_flat.h"
#include "vcl_canvas.h"
#include "vxtypes.h"
#include "vxxCanvasUtils.h"

class TVXBitmap;

// ---- library lifetime ------------------------------------------------------------

void AcquireGDIPlus();
void ReleaseGDIPlus(bool force);
// True while the library is loaded and started.
bool GDIPlusLoaded();
// The resolved entry points; valid while GDIPlusLoaded.
const platform::gdiplus::GdiPlusApi& GDIPlus();
// The reference count, for diagnostics.
int GDIPlusReferenceCount();

// ---- text styling ----------------------------------------------------------------

class TVXCanvasTextStyling {
 public:
  TVXCanvasTextStyling() { Reset(); }

  void Reset();
  // Every field but OnChange; the width last through its setter, so OnChange
  // fires once when it differs.
  void Assign(const TVXCanvasTextStyling& source);

  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int value);

  std::function<void(TVXCanvasTextStyling* sender)> OnChange;
  TColor BorderColor = clBlack;
  uint8_t BorderLineJoin = 0;
  int FillTransparency1 = 255;
  int FillTransparency2 = 255;
  TColor FillColor2 = clRed;
  TVXGDIPlusGradient FillGradient = gpgNone;

 private:
  int borderWidth_ = 0;
};

// ---- pen and brush -------------------------------------------------------------------

class TVXPen {
 public:
  // Mirrors `mirrored` (may be null: white, width 1, solid, copy).
  explicit TVXPen(platform::TCanvasPen* mirrored);
  ~TVXPen();
  TVXPen(const TVXPen&) = delete;
  TVXPen& operator=(const TVXPen&) = delete;

  TColor Color() const { return color_; }
  void SetColor(TColor value);
  int Transparency() const { return transparency_; }
  void SetTransparency(int value);
  float Width() const { return width_; }
  void SetWidth(float value);
  platform::TPenStyle Style() const { return style_; }
  void SetStyle(platform::TPenStyle value);
  platform::TPenMode Mode() const { return mode_; }
  void SetMode(platform::TPenMode value);
  uint8_t LineJoin() const { return lineJoin_; }
  void SetLineJoin(uint8_t value);
  uint8_t StartCap() const { return startCap_; }
  void SetStartCap(uint8_t value);
  uint8_t EndCap() const { return endCap_; }
  void SetEndCap(uint8_t value);
  uint32_t ARGB() const;
  platform::gdiplus::GpPen* Handle() const { return handle_; }

 private:
  void ApplyStyle();
  void SyncMirror();
  platform::gdiplus::GpPen* handle_ = nullptr;
  platform::TCanvasPen* mirrored_;
  TColor color_ = clWhite;
  int transparency_ = 255;
  float width_ = 1;
  platform::TPenStyle style_ = platform::psSolid;
  platform::TPenMode mode_ = platform::pmCopy;
  uint8_t lineJoin_ = 0;
  uint8_t startCap_ = 0;
  uint8_t endCap_ = 0;
};

class TVXBrush {
 public:
  explicit TVXBrush(platform::TCanvasBrush* mirrored);
  ~TVXBrush();
  TVXBrush(const TVXBrush&) = delete;
  TVXBrush& operator=(const TVXBrush&) = delete;

  TColor Color() const { return color_; }
  void SetColor(TColor value);
  int Transparency() const { return transparency_; }
  void SetTransparency(int value);
  TColor Color2() const { return color2_; }
  void SetColor2(TColor value);
  int Transparency2() const { return transparency2_; }
  void SetTransparency2(int value);
  platform::TBrushStyle Style() const { return style_; }
  void SetStyle(platform::TBrushStyle value);
  void SetGradient(int kind, const TRect& rect);
  // Over (0, 0, width, height); (gpgNone, 0, 0) removes the gradient.
  void SetGradientSize(int kind, int width, int height);
  TVXFloatPoint GradientStart() const { return gradientStart_; }
  TVXFloatPoint GradientEnd() const { return gradientEnd_; }
  uint8_t FillMode() const { return fillMode_; }
  void SetFillMode(uint8_t value) { fillMode_ = value; }
  uint32_t ARGB() const;
  platform::gdiplus::GpBrush* Handle() const { return handle_; }

 private:
  friend class TVXCanvas;
  bool HasGradient() const { return gradientEnd_.X > 0 || gradientEnd_.Y > 0; }
  void Rebuild();
  platform::gdiplus::GpBrush* handle_ = nullptr;
  platform::TCanvasBrush* mirrored_;
  TColor color_ = clWhite;
  int transparency_ = 255;
  TColor color2_ = clBlack;
  int transparency2_ = 0;
  platform::TBrushStyle style_ = platform::bsSolid;
  TVXFloatPoint gradientStart_;
  TVXFloatPoint gradientEnd_;
  uint8_t fillMode_ = 0;
};

// ---- canvas --------------------------------------------------------------------------

class TVXCanvas {
 public:
  // Over a plain canvas (not owned). `device` is only passed on to the
  // library's graphics creation. Raises "Error creating GDI+ object (#21001)"
  // when no graphics can be made.
  TVXCanvas(platform::VclCanvas* canvas, void* device, bool requestGDIPlus, bool antiAlias);
  // A bitmap's own canvas over its window-system bitmap (GDI+ requested,
  // anti-aliased); see VXCanvasOf.
  explicit TVXCanvas(TVXBitmap* owner);
  ~TVXCanvas();
  TVXCanvas(const TVXCanvas&) = delete;
  TVXCanvas& operator=(const TVXCanvas&) = delete;

  std::function<void(TVXCanvas* sender)> OnDestroy;

  platform::VclCanvas* Canvas() const { return canvas_; }
  TVXBitmap* OwnerBitmap() const { return owner_; }
  platform::DrawingSurface* Handle() const { return canvas_->Handle(); }
  bool UseGDIPlus() const { return useGDIPlus_; }
  TVXPen& Pen() { return *pen_; }
  TVXBrush& Brush() { return *brush_; }
  TVXCanvasTextStyling& TextStyling() { return *textStyling_; }
  const platform::TFont& Font() const { return canvas_->Font(); }
  void SetFont(const platform::TFont& font) { canvas_->SetFont(font); }
  bool Typographic() const { return typographic_; }
  void SetTypographic(bool value) { typographic_ = value; }

  uint8_t SmoothingMode() const { return smoothingMode_; }
  void SetSmoothingMode(uint8_t value);
  uint8_t InterpolationMode() const { return interpolationMode_; }
  void SetInterpolationMode(uint8_t value);
  uint8_t TextRenderingHint() const { return textRenderingHint_; }
  void SetTextRenderingHint(uint8_t value);
  void SetCompositing(int mode, int quality);

  // --- drawing (rectangles are normalised first) ---
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void DrawLine(double x1, double y1, double x2, double y2);
  void FillRect(const TRect& rect);
  void Rectangle(int x1, int y1, int x2, int y2);
  void Ellipse(double x1, double y1, double x2, double y2);
  void RoundRect(int x1, int y1, int x2, int y2, int rx, int ry);
  void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  // `count` must be the number of points: "Invalid polyline array" /
  // "Invalid polygon array" otherwise.
  void Polyline(const std::vector<TPoint>& points, int count);
  void Polygon(const std::vector<TPoint>& points, int count);
  void DrawCurve(const std::vector<TPoint>& points);
  void GradientFillRect(const TRect& rect, TColor colour1, TVXGDIPlusGradient kind, TColor colour2);

  // --- text ---
  void TextOut(int x, int y, const std::string& text);
  int TextWidth(const std::string& text);
  int TextHeight(const std::string& text);
  TVXSize TextExtent(const std::string& text);
  // The operation all anti-aliased text passes through; a zero width or
  // height is no limit. Returns the measured size when measuring.
  TVXSize DrawTextRect(const std::string& text, double x, double y, double width, double height,
                       int alignment, bool measureOnly);
  void DrawTextRotated(const std::string& text, int x, int y, int width, int height, int alignment,
                       int angle, bool retry);
  void DrawText(const std::string& text, const TRect& rect, int alignment, int angle);
  TVXSize MeasureText(const std::string& text, const TRect& rect, int angle);
  TVXSize TextExtentRotated(const std::string& text, int angle);
  void DrawTextAt(const std::string& text, int x, int y, int alignment, int angle);

  // --- transforms ---
  void RotateTransform(double angle);
  void TranslateTransform(double dx, double dy);
  void ResetTransform();

 private:
  void Init(platform::VclCanvas* canvas, void* device, bool requestGDIPlus, bool antiAlias);
  void RequireGDIPlus() const;
  TVXSize PlainTextRect(const std::string& text, int x, int y, int width, int height, int alignment,
                        bool measure);

  uint8_t smoothingMode_ = 0;
  uint8_t interpolationMode_ = 0;
  uint8_t textRenderingHint_ = 0;
  platform::DrawingSurface* dc_ = nullptr;
  int savedState_ = 0;
  TVXBitmap* owner_ = nullptr;
  platform::gdiplus::GpGraphics* graphics_ = nullptr;
  std::unique_ptr<platform::VclCanvas> ownCanvas_;
  platform::VclCanvas* canvas_ = nullptr;
  std::unique_ptr<TVXPen> pen_;
  int penX_ = 0;
  int penY_ = 0;
  std::unique_ptr<TVXBrush> brush_;
  bool useGDIPlus_ = false;
  platform::gdiplus::GpImage* image_ = nullptr;
  bool typographic_ = true;
  std::unique_ptr<TVXCanvasTextStyling> textStyling_;
};

// The bitmap's own canvas, made on first use and kept with the bitmap's
// storage until that is freed or replaced; null when the bitmap cannot have
// a window-system bitmap.
TVXCanvas* VXCanvasOf(TVXBitmap& bitmap);

#endif
