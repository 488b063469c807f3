// The common layer: defaults, change notification, placement on the screen
// through the owner view, and the drawing of a layer bitmap into the view's
// back buffer. The image layer and the construction of the other kinds.
#include "vxxLayers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "colors.h"
#include "vxexception.h"
#include "vxlayereffects.h"
#include "vxlayermask.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"
#include "vxxCanvasUtils.h"
#include "vxxTextLayer.h"

namespace {

// Days since 30 December 1899, the component set's date and time.
double Now() {
  using namespace std::chrono;
  // The seconds since the system clock's epoch, as a fraction, are divided by 86400 to give days.
  // The added constant moves the count to the component set's origin.
  const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
  return seconds / 86400.0 + 25569.0;
}

int Rnd(double v) { return RoundHalfEven(v); }

int ClampToInt(int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Effect sizes in bitmap pixels are bounded: the shadow's enlargement grows
// with its offsets and radius, and the blur's cost with the radius times the
// enlarged area.
constexpr double kMaxEffectOffset = 100;
constexpr double kMaxEffectRadius = 25;

// The offset is scaled into drawn pixels, limited to ±100 and rounded half to even. For example, 5
// at scale 2.5 gives 12.5, hence 12; an infinite or NaN result gives 0.
int EffectOffset(double value, double scale) {
  const double v = value * scale;
  return std::isfinite(v) ? Rnd(std::clamp(v, -kMaxEffectOffset, kMaxEffectOffset)) : 0;
}

// Unlike the offsets, radii stay fractional; they are scaled and limited to 0–25, and a non-finite
// result gives 0.
double EffectRadius(double value, double scale) {
  const double v = value * scale;
  return std::isfinite(v) ? std::clamp(v, 0.0, kMaxEffectRadius) : 0;
}

// Fills a rectangle of a vx24RGB bitmap, limited to the clip and the bitmap.
void FillOn(TVXBitmap* dest, TRect r, TColor color, const TRect& clip) {
  // Each edge takes the tightest of rectangle, clip and bitmap, so the loops below stay inside the
  // bitmap; an empty intersection draws nothing.
  r.Left = std::max({r.Left, clip.Left, 0});
  r.Top = std::max({r.Top, clip.Top, 0});
  r.Right = std::min({r.Right, clip.Right, dest->Width()});
  r.Bottom = std::min({r.Bottom, clip.Bottom, dest->Height()});
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  const TRGB c = TColorToTRGB(platform::ResolveColor(color));
  for (int y = r.Top; y < r.Bottom; ++y) {
    // Rows hold 3 bytes per pixel in blue, green, red order. The 64-bit product keeps the byte
    // offset of a far column out of int arithmetic.
    uint8_t* p = dest->Scanline(y) + int64_t(r.Left) * 3;
    for (int x = r.Left; x < r.Right; ++x, p += 3) {
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    }
  }
}

}   // namespace

// NaN gives 0; other values are cut toward zero and clamped, so -2.7 gives -2 and 1e12 gives
// INT32_MAX.
int TruncToInt(double v) {
  if (std::isnan(v)) return 0;
  return int(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}

// ---- TVXLayer ----------------------------------------------------------------

TVXLayer::TVXLayer(IVXLayerOwner* owner, TVXLayerKind kind)
    : kind_(kind),
      owner_(owner),
      softShadow_(std::make_unique<TVXVSoftShadow>()),
      innerGlow_(std::make_unique<TVXVSoftShadow>()) {
  // Construction sets properties without telling the view.
  updating_ = 1;
  std::random_device rd;
  // The generator is seeded from two draws of the system entropy source. Each 64-bit output fills
  // eight guid bytes, lowest byte first.
  std::mt19937_64 gen((uint64_t(rd()) << 32) ^ rd());
  for (size_t i = 0; i < guid_.size(); i += 8) {
    const uint64_t v = gen();
    for (size_t k = 0; k < 8; ++k) guid_[i + k] = uint8_t(v >> (8 * k));
  }
  // The creation time stands as the modification time until LayerChanged marks a change.
  modificationTime_ = Now();
}

TVXLayer::~TVXLayer() = default;

// Resets the common properties, then reports the change with the cache invalidated but without
// marking the layer modified. During construction updating_ is 1, so only the change stamp is
// renewed.
void TVXLayer::RestoreDefaults() {
  isMask_ = false;
  maskInverted_ = false;
  rotate_ = 0;
  rotateCenterX_ = rotateCenterY_ = 0.5;
  flip_ = 2;
  antiAlias_ = true;
  posX_ = posY_ = 0;
  aspectRatioLocked_ = false;
  borderColor_ = clBlack;
  borderWidth_ = 1;
  fillColor_ = clWhite;
  fillColor2_ = clNone;
  fillGradient_ = 2;
  fillOpacity_ = 1.0;
  sizeFlags_ = 0;
  name_.clear();
  drawOuter_ = false;
  tag_ = 0;
  hint_.clear();
  url_.clear();
  visible_ = true;
  visibleBox_ = true;
  transparency_ = 255;
  opacity_ = 1.0;
  alphaEdgeFeathering_ = 0;
  cropped_ = false;
  locked_ = false;
  selectable_ = true;
  operation_ = 0;
  rulerMode_ = 0;
  rulerUnits_ = uint8_t(VXGlobalSettings()->DefaultMeasureUnit());
  selected_ = false;
  groupIndex_ = 0;
  *softShadow_ = TVXVSoftShadow{};
  *innerGlow_ = TVXVSoftShadow{};
  // The inner glow starts white with intensity 0, unlike the shadow, which keeps the values of a
  // fresh TVXVSoftShadow.
  innerGlow_->SetIntensity(0);
  innerGlow_->SetColor(TRGB{255, 255, 255});
  LayerChanged(true, false);
}

// Gives the drawing at the layer's own size in image pixels, with alpha. It reuses the kept
// drawing when that is valid and of this size; a failed paint returns nullptr.
TVXBitmap* TVXLayer::Bitmap() {
  const int w = Width(), h = Height();
  TVXLayerPaintContext own;
  own.EnableAlpha = true;
  // The kept drawing may be a paint at screen size; only one at the layer's
  // own size serves.
  if (!renderCache_ || !KeptDrawingCurrent(w, h, own)) {
    if (!renderCache_) renderCache_ = std::make_unique<TVXBitmap>();
    if (!PaintToBitmap(renderCache_.get(), w, h, true, false)) return nullptr;
    cacheValid_ = true;
    // The drawing is made with fast off, and KeptDrawingCurrent accepts such a drawing for any
    // later paint, fast or not.
    cacheFast_ = false;
  }
  // A mask layer hands out its gray version instead, which MaskGrayFrom rebuilds on each call.
  return isMask_ ? MaskGrayFrom(*renderCache_) : renderCache_.get();
}

TVXBitmap* TVXLayer::MaskGrayFrom(TVXBitmap& drawing) {
  // The gray bitmap is owned by the layer and replaced on every call, so a pointer from an earlier
  // call does not outlive the next one.
  maskGray_ = MaskGrayOf(drawing, maskInverted_);
  return maskGray_.get();
}

TVXLayer* TVXLayer::MaskAbove() const {
  // Only the layer directly above can mask this one, and a mask layer has no mask of its own.
  // Without an owner there is no order, hence no mask.
  if (isMask_ || !owner_) return nullptr;
  const int index = LayerIndex();
  if (index < 0 || index + 1 >= owner_->LayersCount()) return nullptr;
  TVXLayer* above = owner_->LayerAt(index + 1);
  return above->IsMask() ? above : nullptr;
}

// Returns false when nothing masks the layer. Otherwise the mask is drawn at its own screen
// rectangle, turned to gray and applied over this layer's rectangle, in place.
bool TVXLayer::RestrictByMaskAbove(TVXBitmap& drawn, const TVXLayerPaintContext& context) {
  TVXLayer* mask = MaskAbove();
  if (!mask) return false;
  const TRect maskRect = mask->CalcLayerRect();
  const int mw = maskRect.Right - maskRect.Left, mh = maskRect.Bottom - maskRect.Top;
  TVXBitmap maskDrawing;
  maskDrawing.SetLocation(vxMemory);
  std::unique_ptr<TVXBitmap> gray;
  // A mask that is hidden, has an empty rectangle or fails to paint gives an empty gray bitmap.
  if (mw > 0 && mh > 0 && mask->Visible() &&
      mask->PaintToBitmap(&maskDrawing, mw, mh, true, context.Fast))
    gray = MaskGrayOf(maskDrawing, mask->MaskInverted());
  else
    gray = std::make_unique<TVXBitmap>();   // nothing of the mask shows: nothing of the layer
  // The drawing is converted to 24-bit before the restriction, as ApplyEffects also does before
  // its effects.
  if (drawn.PixelFormat() != vx24RGB) drawn.SetPixelFormat(vx24RGB);
  RestrictByMask(drawn, layerRect_, *gray, maskRect, mask->MaskInverted());
  return true;
}

bool TVXLayer::PaintToBitmap(TVXBitmap*, int, int, bool, bool) {
  // The kinds drawn by the canvas provide their drawing; a kind without one
  // has nothing to draw.
  return false;
}

bool TVXLayer::PaintWindowToBitmap(TVXBitmap*, int, int, const TRect&, bool, bool) { return false; }

bool TVXLayer::PaintShownPart(TVXBitmap* dest, const TVXLayerPaintContext& context, int w, int h) {
  const TRect d = lastDraw_.Dest;
  // Here lastDraw_ holds the rects CalcDrawRects just set for this paint. The shortcut applies
  // only to an unflipped layer without effects whose drawing maps 1:1 and uncropped onto its
  // place.
  if (flip_ != 2 || WantsEffects(context) || d.Right - d.Left != w || d.Bottom - d.Top != h ||
      !(lastDraw_.Source == TRect{0, 0, w, h}))
    return false;
  const TRect& clip = context.Clip;
  // This is the part of the layer's place that lies inside both the clip and the destination
  // bitmap.
  const TRect shown{std::max({d.Left, clip.Left, 0}), std::max({d.Top, clip.Top, 0}),
                    std::min({d.Right, clip.Right, dest->Width()}),
                    std::min({d.Bottom, clip.Bottom, dest->Height()})};
  // The same part in the drawing's own coordinates; no overlap gives an empty window.
  const TRect window = shown.Right > shown.Left && shown.Bottom > shown.Top
                           ? TRect{shown.Left - d.Left, shown.Top - d.Top, shown.Right - d.Left,
                                   shown.Bottom - d.Top}
                           : TRect{};
  // When all of the drawing shows, painting a window saves nothing, and the caller draws it whole.
  if (window == TRect{0, 0, w, h}) return false;
  TVXBitmap part;
  if (!PaintWindowToBitmap(&part, w, h, window, context.EnableAlpha, context.Fast)) return false;
  // From here the window maps 1:1 onto the shown part, so Composite copies it without scaling.
  lastDraw_ =
      TDrawRects{shown, TRect{0, 0, window.Right - window.Left, window.Bottom - window.Top}};
  if (part.IsEmpty()) return true;
  Composite(&part, dest, context, context.EnableAlpha && part.AlphaChannelOrNull() != nullptr);
  return true;
}

void TVXLayer::LayerChanged(bool invalidateCache, bool markModified) {
  // The stamp is renewed even while updating, so anything comparing stamps sees the change
  // although the owner is not told.
  changeStamp_ = VXNewChangeStamp();
  if (updating_ > 0) return;
  if (markModified) {
    modified_ = true;
    modificationTime_ = Now();
  }
  if (invalidateCache) {
    cacheValid_ = false;
    effectCacheValid_ = false;
    // A mask changes what the layer below it shows.
    if (isMask_ && owner_) {
      const int index = LayerIndex();
      // Only the drawing cache of the layer below is marked stale. Its redraw also renews its
      // effects, because the effect key counts drawings.
      if (index > 0) owner_->LayerAt(index - 1)->cacheValid_ = false;
    }
  }
  // Any change that gets this far, moves included, tells the owner its layers changed.
  if (owner_) owner_->SetLayersChanged();
}

void TVXLayer::RaiseBeforeDrawLayer(TVXBitmap* bitmap) {
  if (owner_ && bitmap) owner_->BeforeDrawLayer(bitmap, LayerIndex());
}

int TVXLayer::LayerIndex() const { return owner_ ? owner_->LayerIndexOf(this) : -1; }

bool TVXLayer::IsSelected() const {
  if (owner_ == nullptr) return selected_;
  if (owner_->AllowMultiSelect()) return selected_;
  // With single selection the owner's current index decides, and the layer's own flag is ignored.
  return owner_->LayersCurrent() == LayerIndex();
}

double TVXLayer::ResolvePosition(double value, bool horizontal) const {
  // Values at or below kLayerPosSpecialFloor are positions as they stand; those above it are codes
  // that align the layer with the base layer, index 0. With the base at 10 and width 100, a layer
  // 31 wide is centred at 10 + 69 / 2 = 44.
  if (value <= kLayerPosSpecialFloor) return value;
  if (owner_ == nullptr || owner_->LayersCount() == 0) return 0;
  const TVXLayer* base = owner_->LayerAt(0);
  const int basePos = horizontal ? base->PosX() : base->PosY();
  const int baseSize = horizontal ? base->Width() : base->Height();
  const int size = horizontal ? Width() : Height();
  if (value == kLayerPosLeft) return basePos;
  if (value == kLayerPosCenter) return basePos + (baseSize - size) / 2;
  if (value == kLayerPosRight) return basePos + baseSize - size;
  // An unknown code gives NaN, which the setters take as no change.
  return std::nan("");
}

void TVXLayer::SetPosX(double value) {
  const double v = ResolvePosition(value, true);
  if (std::isnan(v)) return;
  const double old = posX_;
  posX_ = v;
  // Only a move that rounds to at least a pixel marks the layer modified and tells the owner.
  // Going from 10.2 to 10.4 rounds to 0, so only the change stamp is renewed. A move leaves the
  // drawing cache valid.
  if (Rnd(v - old) != 0)
    LayerChanged(false, true);
  else if (v != old)
    changeStamp_ = VXNewChangeStamp();
}

void TVXLayer::SetPosY(double value) {
  const double v = ResolvePosition(value, false);
  if (std::isnan(v)) return;
  const double old = posY_;
  posY_ = v;
  if (Rnd(v - old) != 0)
    LayerChanged(false, true);
  else if (v != old)
    changeStamp_ = VXNewChangeStamp();
}

int TVXLayer::Width() const { return std::max(1, Rnd(width_)); }
int TVXLayer::Height() const { return std::max(1, Rnd(height_)); }

void TVXLayer::SetWidth(double value) {
  if (!std::isfinite(value)) return;
  const double old = width_;
  width_ = value;
  // As with positions, only a change of a rounded pixel or more marks the layer modified; a resize
  // also invalidates the drawing.
  if (Rnd(value - old) != 0)
    LayerChanged(true, true);
  else if (value != old)
    changeStamp_ = VXNewChangeStamp();
}

void TVXLayer::SetHeight(double value) {
  if (!std::isfinite(value)) return;
  const double old = height_;
  height_ = value;
  if (Rnd(value - old) != 0)
    LayerChanged(true, true);
  else if (value != old)
    changeStamp_ = VXNewChangeStamp();
}

void TVXLayer::SetSizeFlags(uint8_t value) {
  // Any value, even the current one, redraws the layer and marks it modified.
  sizeFlags_ = value;
  LayerChanged(true, true);
}

TRect TVXLayer::CalcLayerRect() {
  const int px = PosX(), py = PosY();
  if (owner_ == nullptr) {
    // Without an owner, image pixels are screen pixels.
    layerRect_ =
        TRect{px, py, ClampToInt(int64_t(px) + Width()), ClampToInt(int64_t(py) + Height())};
    return layerRect_;
  }
  // Placed so that the screen edge maps back onto the layer's first image
  // column (row) where the mapping allows it.
  auto corrected = [](int screen, int image, int back) {
    // When mapping the screen coordinate back lands before the image coordinate, the edge moves
    // one screen pixel right (down). When it lands after, it moves one pixel left (up).
    return back < image ? screen + 1 : back > image ? screen - 1 : screen;
  };
  const int left = corrected(owner_->XBmp2Scr(px), px, owner_->XScr2Bmp(owner_->XBmp2Scr(px)));
  const int top = corrected(owner_->YBmp2Scr(py), py, owner_->YScr2Bmp(owner_->YBmp2Scr(py)));
  int width, height;
  // Screen-pixel sizes skip the zoom, so the layer covers Width() by Height() screen pixels from
  // its mapped corner.
  if (sizeFlags_ & kLayerSizeInScreenPixels) {
    width = Width();
    height = Height();
  } else {
    // A layer reaching past the end of the int range ends there.
    const int rx = ClampToInt(int64_t(px) + Width()), ry = ClampToInt(int64_t(py) + Height());
    const int right = corrected(owner_->XBmp2Scr(rx), rx, owner_->XScr2Bmp(owner_->XBmp2Scr(rx)));
    const int bottom = corrected(owner_->YBmp2Scr(ry), ry, owner_->YScr2Bmp(owner_->YBmp2Scr(ry)));
    // Both edges are mapped, so the size follows the zoom and the rounding of both ends.
    width = ClampToInt(int64_t(right) - left);
    height = ClampToInt(int64_t(bottom) - top);
  }
  layerRect_ =
      TRect{left, top, ClampToInt(int64_t(left) + width), ClampToInt(int64_t(top) + height)};
  return layerRect_;
}

TVXLayer::TDrawRects TVXLayer::CalcDrawRects(int sourceWidth, int sourceHeight) {
  TDrawRects r{layerRect_, TRect{0, 0, sourceWidth, sourceHeight}};
  // Kept for GrowDrawRects, which uses them to tell whether the source rectangle was cut.
  lastSourceWidth_ = sourceWidth;
  lastSourceHeight_ = sourceHeight;
  const bool crop = cropped_ || (owner_ && owner_->CropAllLayers());
  // Cropping trims the layer to the base layer's rectangle; the base itself is never cropped.
  if (crop && owner_ && LayerIndex() != 0 && owner_->LayersCount() > 0) {
    const TVXLayer* base = owner_->LayerAt(0);
    const TRect& b = base->LayerRect();
    const int w = sourceWidth, h = sourceHeight;
    if (posX_ < base->PosX()) {
      const double d = base->PosX() - posX_;
      // This is the share of the layer left of the base, in source pixels, capped at the whole
      // width. With posX 0, the base at 20, Width 100 and a source 200 wide, 40 columns are
      // skipped.
      r.Source.Left += TruncToInt(std::min(d * w / Width(), double(w)));
      r.Dest.Left = b.Left;
    }
    if (posY_ < base->PosY()) {
      const double d = base->PosY() - posY_;
      r.Source.Top += TruncToInt(std::min(d * h / Height(), double(h)));
      r.Dest.Top = b.Top;
    }
    const int destW = layerRect_.Right - layerRect_.Left,
              destH = layerRect_.Bottom - layerRect_.Top;
    if (r.Dest.Right > b.Right && destW > 0) {
      const int newW = b.Right - r.Dest.Left;
      // The source keeps the dest's ratio and truncates: 200 source pixels over 250 dest pixels,
      // cut to 125, keep 100.
      r.Source.Right = r.Source.Left + int(double(w) / destW * newW);
      r.Dest.Right = b.Right;
    }
    if (r.Dest.Bottom > b.Bottom && destH > 0) {
      const int newH = b.Bottom - r.Dest.Top;
      r.Source.Bottom = r.Source.Top + int(double(h) / destH * newH);
      r.Dest.Bottom = b.Bottom;
    }
  }
  lastDraw_ = r;
  return r;
}

void TVXLayer::Composite(TVXBitmap* source, TVXBitmap* dest, const TVXLayerPaintContext& context,
                         bool useAlpha) {
  TVXStretchDrawParams p;
  p.Filter = context.Filter;
  p.Transparency = transparency_;
  p.Opacity = opacity_;
  p.Operation = operation_;
  p.UseAlpha = useAlpha;
  p.Clip = &context.Clip;
  // Stretches lastDraw_.Source of the drawing onto lastDraw_.Dest with the layer's transparency,
  // opacity and operation, inside the clip.
  source->StretchDrawTo(dest, lastDraw_.Dest, lastDraw_.Source, p);
}

void TVXLayer::DrawBorder(TVXBitmap* dest, const TVXLayerPaintContext& context) {
  if (borderColor_ == clNone || borderWidth_ <= 0) return;
  const double zoom = owner_ ? owner_->ZoomX() / 100.0 : 1.0;
  // The border width is in image pixels, so it follows the horizontal zoom and never drops below
  // 1. For example, a border of 1 at 250 % rounds 2.5 to 2.
  const int w = std::max(1, Rnd(borderWidth_ * zoom));
  const TRect& r = layerRect_;
  // Four strips inside the layer rectangle: top, bottom, left and right. Where they overlap at the
  // corners they fill the same colour.
  FillOn(dest, {r.Left, r.Top, r.Right, r.Top + w}, borderColor_, context.Clip);
  FillOn(dest, {r.Left, r.Bottom - w, r.Right, r.Bottom}, borderColor_, context.Clip);
  FillOn(dest, {r.Left, r.Top, r.Left + w, r.Bottom}, borderColor_, context.Clip);
  FillOn(dest, {r.Right - w, r.Top, r.Right, r.Bottom}, borderColor_, context.Clip);
}

void TVXLayer::PaintToView(TVXBitmap* dest, const TVXLayerPaintContext& context) {
  // A mask shows through the layer below it, not by itself.
  if (isMask_ && owner_) return;
  int w = Width(), h = Height();
  const bool screenSized = (sizeFlags_ & kLayerSizeInScreenPixels) != 0;
  CalcLayerRect();
  if (owner_ && !forceCache_) {
    // Line kinds always draw at screen size. Other kinds do so only outside fast paints; in fast
    // paints they draw at image size and the stretch in Composite scales them.
    const bool scales =
        kind_ == vxlkLine || kind_ == vxlkPolyline || kind_ == vxlkAngle || !context.Fast;
    if (scales && !screenSized) {
      w = Rnd(w * owner_->ZoomX() / 100.0);
      h = Rnd(h * owner_->ZoomY() / 100.0);
      if (kind_ != vxlkText) {
        const int lw = layerRect_.Right - layerRect_.Left, lh = layerRect_.Bottom - layerRect_.Top;
        // A size one pixel off the mapped rectangle is snapped to it so the drawing maps 1:1; text
        // keeps its own size.
        if (std::abs(w - lw) == 1) w = lw;
        if (std::abs(h - lh) == 1) h = lh;
      }
    }
  }
  if (w < 1 || h < 1) return;
  CalcDrawRects(w, h);
  // A layer keeps its drawing while nothing it is drawn from changed; one
  // that cannot tell is drawn anew at every paint.
  TVXBitmap* drawn;
  TVXBitmap scratch;
  const bool masked = MaskAbove() != nullptr;
  // A masked drawing is restricted in place, so it is never the kept one.
  if (KeepsDrawing(w, h) && !masked) {
    if (!renderCache_) renderCache_ = std::make_unique<TVXBitmap>();
    if (!KeptDrawingCurrent(w, h, context)) {
      if (!PaintToBitmap(renderCache_.get(), w, h, context.EnableAlpha, context.Fast)) return;
      cacheValid_ = true;
      cacheFast_ = context.Fast;
      // Counts redraws. The count is part of the effect key, so a new drawing also rebuilds the
      // effects.
      ++drawings_;
    }
    drawn = renderCache_.get();
  } else if (!masked && PaintShownPart(dest, context, w, h)) {
    return;
  } else {
    scratch.SetLocation(vxMemory);
    if (!PaintToBitmap(&scratch, w, h, context.EnableAlpha, context.Fast)) return;
    drawn = &scratch;
  }
  // Drawn pixels per image pixel, the smaller of the two axes. A layer 100 wide drawn 250 wide and
  // 40 high drawn 100 high gives 2.5.
  const double scale = std::min(double(w) / Width(), double(h) / Height());
  bool effectsApplied = false;
  if (drawn == renderCache_.get()) {
    // A kept drawing stays as drawn: its flip and effects live in the effect cache.
    if (TVXBitmap* withEffects = KeptDrawingWithEffects(context, scale, effectsApplied))
      drawn = withEffects;
  } else {
    // The scratch drawing ends with this paint, so it is flipped and restricted in place.
    if (flip_ != 2) drawn->Flip(TVXFlipDirection(flip_));
    // The mask restricts the layer before its effects: a shadow falls
    // from what shows.
    if (masked) RestrictByMaskAbove(*drawn, context);
    effectsApplied = WantsEffects(context) && ApplyEffects(*drawn, context, scale);
  }
  TVXBitmap* alpha = drawn->AlphaChannelOrNull();
  // What the effects add around the drawing, and what a mask leaves of it,
  // exist only in its alpha.
  Composite(drawn, dest, context,
            alpha != nullptr && (context.EnableAlpha || effectsApplied || masked));
}

TVXLayer::TEffectKey TVXLayer::EffectKeyFor(const TVXLayerPaintContext& context,
                                            double scale) const {
  // Collects everything the effect cache depends on: the drawing it came from, flip, feathering,
  // the effects a fast paint skips, whether glows are allowed, the scale and both shadow settings.
  TEffectKey k;
  k.Drawing = drawings_;
  k.Flip = flip_;
  k.Feathering = alphaEdgeFeathering_;
  k.Skipped = context.Fast ? VXGlobalSettings()->LayerFastDrawingEffects() : 0;
  k.GlowsAllowed = GlowsAllowed(context);
  k.Scale = scale;
  k.Shadow = *softShadow_;
  k.Glow = *innerGlow_;
  return k;
}

// Shadows compare field by field and colours channel by channel. Radius, offsets and scale compare
// exactly, so any change to them rebuilds the effects.
bool TVXLayer::SameEffects(const TEffectKey& a, const TEffectKey& b) {
  auto same = [](const TVXVSoftShadow& x, const TVXVSoftShadow& y) {
    return x.Enabled() == y.Enabled() && x.Radius() == y.Radius() && x.OffsetX() == y.OffsetX() &&
           x.OffsetY() == y.OffsetY() && x.Intensity() == y.Intensity() &&
           x.Color().r == y.Color().r && x.Color().g == y.Color().g && x.Color().b == y.Color().b;
  };
  return a.Drawing == b.Drawing && a.Flip == b.Flip && a.Feathering == b.Feathering &&
         a.Skipped == b.Skipped && a.GlowsAllowed == b.GlowsAllowed && a.Scale == b.Scale &&
         same(a.Shadow, b.Shadow) && same(a.Glow, b.Glow);
}

TVXBitmap* TVXLayer::KeptDrawingWithEffects(const TVXLayerPaintContext& context, double scale,
                                            bool& effectsApplied) {
  const bool effects = WantsEffects(context);
  // With nothing to change, the kept drawing is composited as it is.
  if (flip_ == 2 && !effects) return nullptr;
  const TEffectKey key = EffectKeyFor(context, scale);
  if (!effectCache_ || !effectCacheValid_ || !SameEffects(key, effectKey_)) {
    effectCacheValid_ = false;
    // The effects work on a bitmap made from the kept drawing, and the kept drawing itself is left
    // as drawn.
    auto made = std::make_unique<TVXBitmap>(renderCache_.get());
    if (flip_ != 2) made->Flip(TVXFlipDirection(flip_));
    TVXEffectGrowth growth;
    // ApplyEffects also grows lastDraw_ here; the growth is stored so that later paints can replay
    // it.
    effectCacheApplied_ = effects && ApplyEffects(*made, context, scale, &growth);
    effectCache_ = std::move(made);
    effectGrowth_ = growth;
    effectKey_ = key;
    effectCacheValid_ = true;
  } else if (effectGrowth_ != TVXEffectGrowth{}) {
    // The effects grew the drawing when they were made; the place it goes
    // to grows the same way now.
    GrowDrawRects(effectGrowth_);
  }
  // Reports whether effects were applied when the cache was made, which decides whether Composite
  // uses the alpha.
  effectsApplied = effectCacheApplied_;
  return effectCache_.get();
}

// Only an unowned layer or one forced to cache keeps its drawing here; other layers draw anew at
// each paint.
bool TVXLayer::KeepsDrawing(int, int) const { return owner_ == nullptr || forceCache_; }

bool TVXLayer::KeptDrawingCurrent(int w, int h, const TVXLayerPaintContext& context) {
  // A fast drawing does not serve a full-quality paint, but a full-quality one serves a fast
  // paint.
  return cacheValid_ && renderCache_ && renderCache_->Width() == w && renderCache_->Height() == h &&
         !(cacheFast_ && !context.Fast);
}

bool TVXLayer::WantsEffects(const TVXLayerPaintContext& context) const {
  // Fast paints skip the effects whose bits are set in the global setting; full-quality paints
  // skip none.
  const uint32_t skipped = context.Fast ? VXGlobalSettings()->LayerFastDrawingEffects() : 0;
  const bool feather = alphaEdgeFeathering_ > 0 && !(skipped & (1u << vxleNoFeathering));
  return feather || (GlowsAllowed(context) && (softShadow_->Enabled() || innerGlow_->Enabled()));
}

bool TVXLayer::GlowsAllowed(const TVXLayerPaintContext& context) const {
  const uint32_t skipped = context.Fast ? VXGlobalSettings()->LayerFastDrawingEffects() : 0;
  // Blurs grow with the zoom; past 500 % they would cost more than they show.
  const double zoom = owner_ ? std::max(owner_->ZoomX(), owner_->ZoomY()) : 100;
  return zoom <= kMaxEffectZoom && !(skipped & (1u << vxleNoSoftShadows));
}

bool TVXLayer::HasOutlineGlow() const {
  return kind_ == vxlkText && borderColor_ != clNone && borderWidth_ >= 1 && innerGlow_->Enabled();
}

bool TVXLayer::ApplyEffects(TVXBitmap& bitmap, const TVXLayerPaintContext& context, double scale,
                            TVXEffectGrowth* grown) {
  if (bitmap.PixelFormat() != vx24RGB) bitmap.SetPixelFormat(vx24RGB);
  bool applied = false;
  const uint32_t skipped = context.Fast ? VXGlobalSettings()->LayerFastDrawingEffects() : 0;
  // Effect sizes are image pixels, like the border: they follow the drawing's scale.
  if (alphaEdgeFeathering_ > 0 && !(skipped & (1u << vxleNoFeathering))) {
    // Feathering is at least 1 pixel wide once asked for: 0.2 at scale 1 rounds to 0 and is raised
    // to 1.
    FeatherAlphaEdge(bitmap, std::max(1, EffectOffset(alphaEdgeFeathering_, scale)));
    applied = true;
  }
  // Without glows, only feathering may have been applied, and nothing grows.
  if (!GlowsAllowed(context)) return applied;
  TVXEffectGrowth growth;
  const TVXVSoftShadow& glow = *innerGlow_;
  if (glow.Enabled()) {
    // The inner glow adds nothing to the growth.
    InnerGlowEffect(bitmap, EffectOffset(glow.OffsetX(), scale),
                    EffectOffset(glow.OffsetY(), scale), glow.Color(), glow.Intensity(),
                    EffectRadius(glow.Radius(), scale));
    applied = true;
  }
  if (softShadow_->Enabled()) {
    const TVXVSoftShadow& shadow = *softShadow_;
    const int ox = EffectOffset(shadow.OffsetX(), scale),
              oy = EffectOffset(shadow.OffsetY(), scale);
    const double radius = EffectRadius(shadow.Radius(), scale);
    // The margin the shadow adds around the drawing, from its offsets and radius, is summed with
    // any other growth.
    const TVXEffectGrowth g = SoftShadowGrowth(ox, oy, radius);
    SoftShadowEffect(bitmap, ox, oy, true, shadow.Color(), shadow.Intensity(), radius, 0);
    growth = TVXEffectGrowth{growth.Left + g.Left, growth.Top + g.Top, growth.Right + g.Right,
                             growth.Bottom + g.Bottom};
    applied = true;
  }
  if (HasOutlineGlow()) {
    // The glow of a bordered box spreads outward from everything drawn so
    // far, in the inner glow's colour and strength, centred on the outline.
    const double radius = EffectRadius(glow.Radius(), scale);
    const TVXEffectGrowth g = SoftShadowGrowth(0, 0, radius);
    SoftShadowEffect(bitmap, 0, 0, true, glow.Color(), glow.Intensity(), radius, 0);
    growth = TVXEffectGrowth{growth.Left + g.Left, growth.Top + g.Top, growth.Right + g.Right,
                             growth.Bottom + g.Bottom};
    applied = true;
  }
  // The drawing now sits inside a larger bitmap, so its draw rects grow to keep it in place.
  if (growth != TVXEffectGrowth{}) GrowDrawRects(growth);
  if (grown) *grown = growth;
  return applied;
}

void TVXLayer::GrowDrawRects(const TVXEffectGrowth& g) {
  TRect& d = lastDraw_.Dest;
  TRect& s = lastDraw_.Source;
  const int sourceW = s.Right - s.Left, sourceH = s.Bottom - s.Top;
  if (sourceW <= 0 || sourceH <= 0) return;
  // sx and sy are dest pixels per source pixel.
  const double sx = double(d.Right - d.Left) / sourceW, sy = double(d.Bottom - d.Top) / sourceH;
  // The drawing now sits at (g.Left, g.Top) of a larger bitmap. A side cut
  // away by cropping stays cut; an uncut side takes in the effect's margin.
  const bool cutLeft = s.Left > 0, cutTop = s.Top > 0;
  const bool cutRight = s.Right < lastSourceWidth_, cutBottom = s.Bottom < lastSourceHeight_;
  // All source edges first move by the near margins, because the drawing moved inside the bitmap.
  // Each uncut side then takes in its margin in source and, scaled, in dest. With sx 2.5 and a
  // left margin of 4, an uncut left keeps s.Left and moves d.Left 10 pixels left.
  s.Left += g.Left;
  s.Right += g.Left;
  s.Top += g.Top;
  s.Bottom += g.Top;
  if (!cutLeft) {
    s.Left -= g.Left;
    d.Left -= Rnd(g.Left * sx);
  }
  if (!cutTop) {
    s.Top -= g.Top;
    d.Top -= Rnd(g.Top * sy);
  }
  if (!cutRight) {
    s.Right += g.Right;
    d.Right += Rnd(g.Right * sx);
  }
  if (!cutBottom) {
    s.Bottom += g.Bottom;
    d.Bottom += Rnd(g.Bottom * sy);
  }
}

// ---- TVXImageLayer -------------------------------------------------------------

TVXImageLayer::TVXImageLayer(IVXLayerOwner* owner, std::unique_ptr<TVXBitmap> bitmap)
    : TVXLayer(owner, vxlkImage), bitmap_(std::move(bitmap)) {
  if (!bitmap_) {
    bitmap_ = std::make_unique<TVXBitmap>();
    // A layer made without an image starts with a 1 × 1 one.
    bitmap_->Allocate(1, 1, vx24RGB);
  }
  RestoreDefaults();
  EndUpdating();
}

TVXImageLayer::~TVXImageLayer() = default;

TVXBitmap* TVXImageLayer::Bitmap() {
  // A mask image layer gives the gray of its image, not the image itself.
  if (isMask_ && bitmap_) return MaskGrayFrom(*bitmap_);
  return bitmap_.get();
}

void TVXImageLayer::RestoreDefaults() {
  TVXLayer::RestoreDefaults();
  // Image layers show no border by default, unlike the common default of black.
  borderColor_ = clNone;
  borderWidth_ = 1;
  resampleFilter_ = rfFastLinear;
  useResampleFilter_ = false;
}

int TVXImageLayer::Width() const {
  // A width that rounds to 0 stands for the image's own width, so a width_ of 0.4 gives the
  // bitmap's width.
  return Rnd(width_) == 0 && bitmap_ ? bitmap_->Width() : TVXLayer::Width();
}
int TVXImageLayer::Height() const {
  return Rnd(height_) == 0 && bitmap_ ? bitmap_->Height() : TVXLayer::Height();
}

namespace {

// An image at width x height through a filter, with its alpha when asked.
bool DrawImageAtSize(TVXBitmap& image, TVXBitmap* target, int width, int height, bool useAlpha,
                     TResampleFilter filter) {
  if (image.IsEmpty() || width < 1 || height < 1) return false;
  // The target is 24-bit; the alpha is added as a separate channel afterwards.
  if (!target->Allocate(width, height, vx24RGB)) return false;
  TVXBitmap source(&image);
  if (source.PixelFormat() != vx24RGB) source.SetPixelFormat(vx24RGB);
  ResampleBitmap(&source, target, filter);
  if (useAlpha && image.AlphaChannelOrNull()) {
    // The alpha is resampled on its own with fast linear filtering, whatever filter the colour
    // used.
    TVXBitmap* alpha = image.AlphaChannelAtSize(width, height, rfFastLinear);
    target->AlphaChannel()->Assign(alpha);
  }
  return true;
}

// Past this many pixels an image layer is drawn without its flip and
// effects: they work on a copy at screen size, which must stay bounded.
constexpr int64_t kMaxImageEffectPixels = int64_t(1) << 24;

}   // namespace

bool TVXImageLayer::PaintToBitmap(TVXBitmap* target, int width, int height, bool useAlpha, bool) {
  if (!bitmap_) return false;
  return DrawImageAtSize(*bitmap_, target, width, height, useAlpha, resampleFilter_);
}

void TVXImageLayer::PaintToView(TVXBitmap* dest, const TVXLayerPaintContext& context) {
  // Image layers draw from the image at every paint, with no kept drawing.
  if (!bitmap_ || bitmap_->IsEmpty()) return;
  if (isMask_ && owner_) return;
  const bool useAlpha = context.EnableAlpha && bitmap_->AlphaChannelOrNull() != nullptr;
  TVXStretchDrawParams p;
  p.Filter = context.Filter;
  p.Transparency = transparency_;
  p.Opacity = opacity_;
  p.Operation = operation_;
  p.UseAlpha = useAlpha;
  p.Clip = &context.Clip;
  CalcLayerRect();
  // The application may draw on what is shown, never on the image itself.
  std::unique_ptr<TVXBitmap> shown;
  TVXBitmap* source = bitmap_.get();
  if (owner_ && owner_->HandlesBeforeDrawLayer()) {
    shown = std::make_unique<TVXBitmap>(source);
    source = shown.get();
    RaiseBeforeDrawLayer(source);
  }
  // In plain mode the view supplies the visible source window, its screen place and the column and
  // row maps. Cropping, flip, mask and effects are not applied.
  if (context.PlainMode) {
    p.ColumnMap = context.ColumnMap;
    p.RowMap = context.RowMap;
    const TRect destRect{context.DrawOffsetX, context.DrawOffsetY,
                         context.DrawOffsetX + context.VisibleScreenWidth,
                         context.DrawOffsetY + context.VisibleScreenHeight};
    const TRect sourceRect{context.FirstCol, context.FirstRow,
                           context.FirstCol + context.VisibleCols,
                           context.FirstRow + context.VisibleRows};
    lastDraw_ = TDrawRects{destRect, sourceRect};
    source->StretchDrawTo(dest, destRect, sourceRect, p);
  } else if (!DrawWithEffects(source, dest, context)) {
    CalcDrawRects(source->Width(), source->Height());
    source->StretchDrawTo(dest, lastDraw_.Dest, lastDraw_.Source, p);
  }
  // The border is drawn over the image in either mode.
  DrawBorder(dest, context);
}

bool TVXImageLayer::DrawWithEffects(TVXBitmap* source, TVXBitmap* dest,
                                    const TVXLayerPaintContext& context) {
  const bool effects = WantsEffects(context);
  const bool masked = MaskAbove() != nullptr;
  // Returning false leaves the plain draw to the caller. That happens when there is nothing to
  // apply, the place is empty, or it is larger than kMaxImageEffectPixels; the flip, effects and
  // mask are then not applied.
  if (flip_ == 2 && !effects && !masked) return false;
  const int w = layerRect_.Right - layerRect_.Left, h = layerRect_.Bottom - layerRect_.Top;
  if (w < 1 || h < 1 || int64_t(w) * h > kMaxImageEffectPixels) return false;
  // The image at its screen size, like the drawing of any other kind, so
  // that the effects work in screen pixels.
  TVXBitmap shown;
  shown.SetLocation(vxMemory);
  if (!DrawImageAtSize(*source, &shown, w, h, context.EnableAlpha, resampleFilter_)) return false;
  // The drawing is at screen size, so source and dest match 1:1 before cropping.
  CalcDrawRects(w, h);
  if (flip_ != 2) shown.Flip(TVXFlipDirection(flip_));
  if (masked) RestrictByMaskAbove(shown, context);
  const bool applied =
      effects && ApplyEffects(shown, context, std::min(double(w) / Width(), double(h) / Height()));
  TVXBitmap* alpha = shown.AlphaChannelOrNull();
  Composite(&shown, dest, context, alpha != nullptr && (context.EnableAlpha || applied || masked));
  return true;
}

std::unique_ptr<TVXLayer> CreateLayer(int kind, IVXLayerOwner* owner) {
  switch (kind) {
    case vxlkImage: return std::make_unique<TVXImageLayer>(owner);
    case vxlkShape: return std::make_unique<TVXShapeLayer>(owner);
    case vxlkLine: return std::make_unique<TVXLineLayer>(owner);
    case vxlkPolyline: return std::make_unique<TVXPolylineLayer>(owner);
    case vxlkText: return std::make_unique<TVXTextLayer>(owner);
    case vxlkAngle: return std::make_unique<TVXAngleLayer>(owner);
    // Any other kind throws, with the kind named in the message.
    default: throw EVXException("Layer insertion error - Invalid Type: " + std::to_string(kind));
  }
}
