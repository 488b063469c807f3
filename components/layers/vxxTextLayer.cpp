// The text layer's properties, change notification, drawing and automatic
// sizing.
#include "vxxTextLayer.h"

#include <algorithm>
#include <cmath>

#include "vxsettings.h"
#include "vxxBitmaps.h"

namespace {

// The font RestoreDefaults puts back, the same as a fresh TVXTextBoxStyle's, so a restored layer
// and a default style draw alike.
const platform::TFont kDefaultFont{"Arial", -19, clBlack, 0};   // 14 points at 96 dpi

// Every layer-size-to-pixel rounding in this file goes through this one helper, so sizes compared
// in NoteDrawing, PaintTextToBitmap and SizeToFit round alike.
int Rnd(double v) { return RoundHalfEven(v); }

}   // namespace

TVXTextLayer::TVXTextLayer(IVXLayerOwner* owner) : TVXLayer(owner, vxlkText) {
  // Hooked before RestoreDefaults so styling changes reach FontChanged; FontChanged does nothing
  // while Updating() holds, and EndUpdating below closes construction so later changes notify.
  style_.TextStyling.OnChange = [this](TVXCanvasTextStyling*) { FontChanged(); };
  RestoreDefaults();
  width_ = 100;
  height_ = 100;
  textPosition_ = TPoint{};
  EndUpdating();
}

void TVXTextLayer::RestoreDefaults() {
  TVXLayer::RestoreDefaults();
  borderColor_ = clNone;
  borderWidth_ = 1;
  fillColor_ = clNone;
  fillColor2_ = clNone;
  fillGradient_ = 2;
  fillOpacity_ = 1.0;
  const TVXGlobalSettings* settings = VXGlobalSettings();
  style_.Text = settings->DefaultLayerText();
  richText_.clear();
  enableFormatting_ = settings->DefaultLayerEnableFormatting();
  // Cleared before the font and styling reset below, so any change notice those raise cannot
  // resize the layer through SizeToFit.
  autoSize_ = false;
  style_.Font = kDefaultFont;
  style_.TextStyling.Reset();
  style_.BorderShape = vxsRectangle;
  style_.TextAlignment = 0;
  style_.TextLayout = 0;
  readOnly_ = false;
  style_.TextOverflow = 0;
  style_.WordWrap = true;
  style_.HorzMargin = style_.VertMargin = 0;
  style_.BorderRotate = 0;
  // -1 makes WrapWidth return 0, that is, no wrap limit.
  maxWidth_ = -1;
  style_.TextOffsetX = style_.TextOffsetY = 0;
}

// The copy's change handler is cleared because the layer's handler captures this layer and must
// not be called through a copy; border, fill, rotation and size flags live in layer fields and are
// merged in.
TVXTextBoxStyle TVXTextLayer::CurrentStyle() const {
  TVXTextBoxStyle s = style_;
  s.TextStyling.OnChange = nullptr;
  s.BorderColor = borderColor_;
  s.BorderWidth = borderWidth_;
  s.FillColor = fillColor_;
  s.FillColor2 = fillColor2_;
  s.FillGradient = TVXGDIPlusGradient(fillGradient_);
  s.FillOpacity = fillOpacity_;
  s.Rotate = rotate_;
  s.SizeFlags = sizeFlags_;
  return s;
}

// ---- properties ------------------------------------------------------------------

void TVXTextLayer::FontChanged() {
  // While updating, neither the notice nor the refit happens.
  if (Updating()) return;
  LayerChanged(true, true);
  if (autoSize_) SizeToFit(false, false);
}

void TVXTextLayer::SetFont(const platform::TFont& font) {
  style_.Font = font;
  FontChanged();
}
void TVXTextLayer::SetFontName(const std::string& name) {
  style_.Font.Name = name;
  FontChanged();
}
void TVXTextLayer::SetFontHeight(int height) {
  style_.Font.Height = height;
  FontChanged();
}
void TVXTextLayer::SetFontColor(TColor colour) {
  style_.Font.Color = colour;
  FontChanged();
}
void TVXTextLayer::SetFontStyle(uint8_t style) {
  style_.Font.Style = style;
  FontChanged();
}

// Border colour does not change the measured size, so only SetBorderWidth refits.
void TVXTextLayer::SetBorderColor(TColor v) { TVXLayer::SetBorderColor(v); }

void TVXTextLayer::SetBorderWidth(int v) {
  borderWidth_ = v;
  if (autoSize_) SizeToFit(false, false);
  LayerChanged(true, true);
}

// Equal text returns early; new plain text drops the rich text so the two never disagree.
void TVXTextLayer::SetText(const std::string& value) {
  if (value == style_.Text) return;
  style_.Text = value;
  richText_.clear();
  LayerChanged(true, true);
  if (autoSize_) SizeToFit(false, false);
}

void TVXTextLayer::SetRichText(const std::string& value) {
  if (value == richText_) return;
  richText_ = value;
  // The drawn text is always the plain text taken from the rich text.
  style_.Text = PlainTextOfRTF(value);
  LayerChanged(true, true);
  if (autoSize_) SizeToFit(false, false);
}

void TVXTextLayer::SetEnableFormatting(bool value) {
  if (value == enableFormatting_) return;
  enableFormatting_ = value;
  LayerChanged(true, true);
  if (autoSize_) SizeToFit(false, false);
}

void TVXTextLayer::SetAutoSize(bool value) {
  if (value == autoSize_) return;
  autoSize_ = value;
  LayerChanged(false, true);
  // Turning automatic sizing on fits at once; turning it off keeps the current size.
  if (value) SizeToFit(false, false);
}

void TVXTextLayer::SetBorderShape(TVXShape value) {
  if (value == style_.BorderShape) return;
  style_.BorderShape = value;
  LayerChanged(true, true);
  if (autoSize_) SizeToFit(false, false);
}

void TVXTextLayer::SetBorderRotate(double value) {
  if (value == style_.BorderRotate) return;
  style_.BorderRotate = value;
  LayerChanged(true, true);
}

void TVXTextLayer::SetTextAlignment(uint8_t value) {
  style_.TextAlignment = value;
  LayerChanged(true, true);
}
void TVXTextLayer::SetTextLayout(uint8_t value) {
  style_.TextLayout = value;
  LayerChanged(true, true);
}
void TVXTextLayer::SetTextOverflow(uint8_t value) {
  style_.TextOverflow = value;
  LayerChanged(true, true);
}
void TVXTextLayer::SetWordWrap(bool value) {
  style_.WordWrap = value;
  LayerChanged(false, true);
}
void TVXTextLayer::SetReadOnly(bool value) {
  readOnly_ = value;
  LayerChanged(false, true);
}

// ---- drawing -------------------------------------------------------------------------

bool TVXTextLayer::AntiAliasFor(bool fast, TVXTextDrawType drawType) const {
  // Fast drawing with the no-text-smoothing bit set turns smoothing off, and measuring never
  // smooths: with antiAlias_ true and the bit set, fast gives false and slow gives true.
  const bool noSmoothing =
      fast && (VXGlobalSettings()->LayerFastDrawingEffects() & (1u << vxleNoTextSmoothing));
  return antiAlias_ && !noSmoothing && drawType != vxtdMeasure;
}

void TVXTextLayer::NoteDrawing(const TVXTextBoxResult& r, int width, int height,
                               TVXTextDrawType drawType) {
  // The text position and font height are noted only when measuring or when the drawing matches
  // the layer's own size on at least one side. For a 200.4 × 50 layer, W0 is 200 and H0 is 50: a
  // 400 × 100 zoomed drawing is not noted, a 200 × 80 one is.
  const int W0 = std::max(1, Rnd(width_)), H0 = std::max(1, Rnd(height_));
  const int w = width < 1 ? W0 : width, h = height < 1 ? H0 : height;
  if (drawType == vxtdMeasure || w == W0 || h == H0) {
    textPosition_ = TPoint{r.TextRect.Left, r.TextRect.Top};
    lastFontHeight_ = drawType == vxtdMeasure ? 0 : r.FontHeight;
  }
}

TVXTextBoxResult TVXTextLayer::PaintTextToBitmap(TVXBitmap* target, int width, int height,
                                                 TVXTextDrawType drawType, bool useAlpha, bool fast,
                                                 bool keepWidth) {
  if (!target) return {};
  const int W0 = std::max(1, Rnd(width_));
  // Measuring with keepWidth wraps at the current width so the fitted box keeps it; everything
  // else wraps at WrapWidth.
  const int wrapLimit = drawType == vxtdMeasure && keepWidth && style_.WordWrap ? W0 : WrapWidth();
  const TVXTextBoxResult r =
      PaintTextBoxToBitmap(*target, CurrentStyle(), width_, height_, width, height, drawType,
                           useAlpha, AntiAliasFor(fast, drawType), wrapLimit);
  NoteDrawing(r, width, height, drawType);
  // Measuring and layout never hand the application a bitmap.
  if (drawType == vxtdDraw || drawType == vxtdRender) RaiseBeforeDrawLayer(target);
  return r;
}

bool TVXTextLayer::PaintToBitmap(TVXBitmap* target, int width, int height, bool useAlpha,
                                 bool fast) {
  if (!target) return false;
  const TVXTextBoxResult r = PaintTextToBitmap(target, width, height, vxtdDraw, useAlpha, fast);
  // The result of the drawing is judged by the target's size, not by the returned rectangles.
  const bool drawn = target->Width() > 0 && target->Height() > 0;
  // Only the layer's own render cache keeps a key; an empty drawing drops the key so
  // KeptDrawingCurrent cannot reuse it.
  if (target == renderCache_.get()) {
    if (drawn)
      keptKey_ = std::make_unique<TDrawingKey>(KeyFor(width, height, useAlpha, fast));
    else
      keptKey_.reset();
    keptResult_ = r;
  }
  return drawn;
}

bool TVXTextLayer::PaintWindowToBitmap(TVXBitmap* target, int width, int height,
                                       const TRect& window, bool useAlpha, bool fast) {
  // The application is handed the whole drawing or nothing.
  if (!target || (owner_ && owner_->HandlesBeforeDrawLayer())) return false;
  // An empty window counts as done with nothing drawn.
  if (window.Right <= window.Left || window.Bottom <= window.Top) return true;
  const TVXTextBoxResult r =
      PaintTextBoxToBitmap(*target, CurrentStyle(), width_, height_, width, height, vxtdDraw,
                           useAlpha, AntiAliasFor(fast, vxtdDraw), WrapWidth(), &window);
  NoteDrawing(r, width, height, vxtdDraw);
  return true;
}

// Past this many pixels a view's layer drawing is not kept between paints:
// a label zoomed far in would otherwise hold a screen-sized bitmap.
constexpr int64_t kMaxKeptPixels = int64_t(1) << 22;

bool TVXTextLayer::KeepsDrawing(int w, int h) const {
  // The product is taken in 64 bits so large sizes cannot overflow; 1 << 22 is 4,194,304 pixels,
  // so 2048 × 2048 is kept and 2049 × 2048 is not.
  if (TVXLayer::KeepsDrawing(w, h)) return true;
  // The application may draw on a drawing it is handed: that one is not
  // the layer's to keep.
  return !owner_->HandlesBeforeDrawLayer() && int64_t(w) * h <= kMaxKeptPixels;
}

TVXTextLayer::TDrawingKey TVXTextLayer::KeyFor(int w, int h, bool useAlpha, bool fast) const {
  TDrawingKey k;
  k.Style = CurrentStyle();
  k.LayerWidth = width_;
  k.LayerHeight = height_;
  k.W = w;
  k.H = h;
  k.UseAlpha = useAlpha;
  // Worked out as for vxtdDraw, the type PaintToBitmap draws with, so a stored key and a fresh one
  // agree.
  k.AntiAlias = AntiAliasFor(fast, vxtdDraw);
  k.WrapLimit = WrapWidth();
  return k;
}

bool TVXTextLayer::SameKey(const TDrawingKey& a, const TDrawingKey& b) {
  // The cheap scalar fields are compared first and the whole style last; sizes are compared
  // exactly.
  return a.LayerWidth == b.LayerWidth && a.LayerHeight == b.LayerHeight && a.W == b.W &&
         a.H == b.H && a.UseAlpha == b.UseAlpha && a.AntiAlias == b.AntiAlias &&
         a.WrapLimit == b.WrapLimit && SameTextBoxStyle(a.Style, b.Style);
}

bool TVXTextLayer::KeptDrawingCurrent(int w, int h, const TVXLayerPaintContext& context) {
  if (!TVXLayer::KeptDrawingCurrent(w, h, context) || !keptKey_) return false;
  // Margins, offsets and the glyph styling change without notification:
  // only the whole key tells that the drawing still holds.
  if (!SameKey(*keptKey_, KeyFor(w, h, context.EnableAlpha, context.Fast))) return false;
  // A reused drawing replays its stored result so the text position and font height read as if it
  // had just been drawn.
  NoteDrawing(keptResult_, w, h, vxtdDraw);
  return true;
}

void TVXTextLayer::RenderTo(TVXBitmap* target, int width, int height) {
  if (!target) return;
  // A target without a format ends as vx24RGB; otherwise it keeps its own format after the storage
  // move.
  const TVXPixelFormat format = target->PixelFormat() == vxNull ? vx24RGB : target->PixelFormat();
  // Saved and restored around the render so a render leaves the view's noted text position and
  // font height as they were, whatever runs in between.
  const TPoint position = textPosition_;
  const int fontHeight = lastFontHeight_;
  TVXBitmap drawn;
  const TVXTextBoxStyle s = CurrentStyle();
  PaintTextBoxToBitmap(drawn, s, width_, height_, width, height, vxtdRender, false, antiAlias_,
                       WrapWidth());
  RaiseBeforeDrawLayer(&drawn);
  drawn.MoveStorageTo(target);
  if (target->PixelFormat() != format) target->SetPixelFormat(format);
  textPosition_ = position;
  lastFontHeight_ = fontHeight;
}

void TVXTextLayer::SizeToFit(bool growOnly, bool keepWidth) {
  // A scratch bitmap shared by every measurement of the process's drawing
  // thread; measuring draws nothing, so its contents never matter.
  thread_local TVXBitmap scratch;
  // Measures at the current rounded size; NoteDrawing already zeroes the font height for
  // measuring.
  const TVXTextBoxResult r =
      PaintTextToBitmap(&scratch, std::max(1, Rnd(width_)), std::max(1, Rnd(height_)), vxtdMeasure,
                        false, false, keepWidth);
  lastFontHeight_ = 0;
  // growOnly never shrinks; otherwise each side is at least 10, so a measured 6 × 30 becomes 10 ×
  // 30.
  if (growOnly) {
    SetWidth(std::max(width_, double(r.Size.cx)));
    SetHeight(std::max(height_, double(r.Size.cy)));
  } else {
    SetWidth(std::max(r.Size.cx, 10));
    SetHeight(std::max(r.Size.cy, 10));
  }
}

int TVXTextLayer::WrapWidth() const {
  // 0 means no wrap limit: no maximum set, no word wrap, no owner, or no client width.
  if (maxWidth_ == -1 || !style_.WordWrap || !owner_ || owner_->OwnerClientWidth() <= 0) return 0;
  // A margin or position far off the window leaves no room, not an overflow.
  const int64_t screenRoom = std::max<int64_t>(
      int64_t(owner_->OwnerClientWidth()) - Rnd(style_.HorzMargin) - 20, INT32_MIN);
  int room = int(std::clamp<int64_t>(owner_->XScr2Bmp(int(screenRoom)) - int64_t(PosX()), INT32_MIN,
                                     INT32_MAX));
  const int m = std::abs(maxWidth_);
  // A nonzero maximum below the room caps it: with 680 pixels of room and maxWidth_ 300, wrapping
  // is at 300.
  if (m > 0 && m < room) room = m;
  // A zero maximum wraps at the layer width; a negative one does too when the room is narrower:
  // with -1000, 680 of room and a 700-wide layer, the result is 700.
  if (m == 0 || (maxWidth_ <= 0 && room < Width())) return Width();
  // Otherwise at least 20.
  return std::max(room, 20);
}
