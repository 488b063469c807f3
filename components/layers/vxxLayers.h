// Layers: the common layer class TVXLayer with its properties and change
// notification, the image layer over a bitmap (layer 0 of a view holds the
// view's image), and the classes of the other kinds. A layer places itself on
// the screen through its owner view (IVXLayerOwner) and draws itself into the
// view's back buffer; kinds other than the image draw through PaintToBitmap,
// which each kind provides with its drawing.
#ifndef VXXLAYERS_H
#define VXXLAYERS_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "vxchangestamp.h"
#include "vxlayereffects.h"
#include "vxlayerowner.h"
#include "vxsoftshadow.h"
#include "vxtypes.h"

class TVXBitmap;

enum TVXLayerKind : uint8_t { vxlkImage, vxlkShape, vxlkLine, vxlkPolyline, vxlkText, vxlkAngle };

// Position values that place a layer relative to layer 0.
constexpr int32_t kLayerPosLeft = 2147483636;     // layer 0's left (top) edge
constexpr int32_t kLayerPosCenter = 2147483637;   // centred over layer 0
constexpr int32_t kLayerPosRight = 2147483638;    // layer 0's right (bottom) edge
constexpr int32_t kLayerPosSpecialFloor = 2147483635;

// Bit of the size flags: Width and Height are screen pixels.
constexpr uint8_t kLayerSizeInScreenPixels = 4;

// Glows and shadows are left out above this zoom (percent).
constexpr double kMaxEffectZoom = 500;

// What the view hands a layer that draws itself into the back buffer.
struct TVXLayerPaintContext {
  const int32_t* ColumnMap = nullptr;   // screen-to-image columns from the first visible one
  const int32_t* RowMap = nullptr;
  TRect Clip;
  int DrawOffsetX = 0;
  int DrawOffsetY = 0;
  int VisibleScreenWidth = 0;
  int VisibleScreenHeight = 0;
  int FirstCol = 0;
  int FirstRow = 0;
  int VisibleCols = 0;
  int VisibleRows = 0;
  TResampleFilter Filter = rfNone;
  bool Fast = false;
  // One image layer at (0, 0) without effects: drawn straight through the maps.
  bool PlainMode = false;
  bool EnableAlpha = true;
};

class TVXLayer {
 public:
  TVXLayer(IVXLayerOwner* owner, TVXLayerKind kind);
  virtual ~TVXLayer();
  TVXLayer(const TVXLayer&) = delete;
  TVXLayer& operator=(const TVXLayer&) = delete;

  // --- virtual operations, in slot order ----------------------------------
  // The layer drawn at its own size; null when the kind draws nothing.
  virtual TVXBitmap* Bitmap();
  // Draws the layer into `target` at width x height; false when this kind has
  // no drawing. With useAlpha the target gets an alpha channel of coverage.
  virtual bool PaintToBitmap(TVXBitmap* target, int width, int height, bool useAlpha, bool fast);
  // Draws into the view's back buffer.
  virtual void PaintToView(TVXBitmap* dest, const TVXLayerPaintContext& context);
  // Whether the layer keeps its drawing of w x h for the next paint: always
  // without a view or when forced; under a view only kinds that can tell
  // exactly when their drawing is still current.
  virtual bool KeepsDrawing(int w, int h) const;
  // Whether the kept drawing is what the layer would draw now at w x h.
  virtual bool KeptDrawingCurrent(int w, int h, const TVXLayerPaintContext& context);
  // Called by every view update.
  virtual void UpdateLayer() {}
  virtual void RestoreDefaults();

  // --- notification ---------------------------------------------------------
  void LayerChanged(bool invalidateCache, bool markModified);
  // Names the layer's present settings, its effects included: every change
  // takes a new stamp. An image layer's bitmap carries its own.
  uint64_t ChangeStamp() const { return changeStamp_; }
  bool Updating() const { return updating_ > 0; }
  void BeginUpdating() { ++updating_; }
  void EndUpdating() {
    if (updating_ > 0) --updating_;
  }

  // --- identity -------------------------------------------------------------
  TVXLayerKind Kind() const { return kind_; }
  IVXLayerOwner* Owner() const { return owner_; }
  int LayerIndex() const;
  bool IsSelected() const;
  const std::array<uint8_t, 16>& Guid() const { return guid_; }

  // --- position and size ----------------------------------------------------
  // trunc of the stored position.
  int PosX() const { return int(posX_); }
  int PosY() const { return int(posY_); }
  double PosXD() const { return posX_; }
  double PosYD() const { return posY_; }
  void SetPosX(double value);
  void SetPosY(double value);
  // max(1, rnd(stored)); an image layer with stored size 0 reports its bitmap's.
  virtual int Width() const;
  virtual int Height() const;
  double WidthD() const { return width_; }
  double HeightD() const { return height_; }
  void SetWidth(double value);
  void SetHeight(double value);
  uint8_t SizeFlags() const { return sizeFlags_; }
  void SetSizeFlags(uint8_t value);

  // Where the layer lies on the screen (computed by CalcLayerRect).
  const TRect& LayerRect() const { return layerRect_; }
  TRect CalcLayerRect();
  // Destination and source of the last draw: x, y, width, height each.
  struct TDrawRects {
    TRect Dest;
    TRect Source;
  };
  TDrawRects CalcDrawRects(int sourceWidth, int sourceHeight);
  const TDrawRects& LastDrawRects() const { return lastDraw_; }

  // --- common properties ----------------------------------------------------
  bool IsMask() const { return isMask_; }
  void SetIsMask(bool v) {
    isMask_ = v;
    LayerChanged(true, true);
  }
  bool MaskInverted() const { return maskInverted_; }
  void SetMaskInverted(bool v) {
    maskInverted_ = v;
    LayerChanged(true, true);
  }
  double Rotate() const { return rotate_; }
  void SetRotate(double v) {
    rotate_ = v;
    LayerChanged(true, true);
  }
  double RotateCenterX() const { return rotateCenterX_; }
  double RotateCenterY() const { return rotateCenterY_; }
  uint8_t Flip() const { return flip_; }
  void SetFlip(uint8_t v) {
    flip_ = v;
    LayerChanged(true, true);
  }
  bool AntiAlias() const { return antiAlias_; }
  void SetAntiAlias(bool v) {
    antiAlias_ = v;
    LayerChanged(true, true);
  }
  bool AspectRatioLocked() const { return aspectRatioLocked_; }
  void SetAspectRatioLocked(bool v) {
    aspectRatioLocked_ = v;
    LayerChanged(false, true);
  }
  TColor BorderColor() const { return borderColor_; }
  virtual void SetBorderColor(TColor v) {
    borderColor_ = v;
    LayerChanged(true, true);
  }
  int BorderWidth() const { return borderWidth_; }
  virtual void SetBorderWidth(int v) {
    borderWidth_ = v;
    LayerChanged(true, true);
  }
  TColor FillColor() const { return fillColor_; }
  virtual void SetFillColor(TColor v) {
    fillColor_ = v;
    LayerChanged(true, true);
  }
  TColor FillColor2() const { return fillColor2_; }
  void SetFillColor2(TColor v) {
    fillColor2_ = v;
    LayerChanged(true, true);
  }
  uint8_t FillGradient() const { return fillGradient_; }
  void SetFillGradient(uint8_t v) {
    fillGradient_ = v;
    LayerChanged(true, true);
  }
  double FillOpacity() const { return fillOpacity_; }
  void SetFillOpacity(double v) {
    fillOpacity_ = v;
    LayerChanged(true, true);
  }
  bool Modified() const { return modified_; }
  void SetModified(bool v) { modified_ = v; }
  double ModificationTime() const { return modificationTime_; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& v) {
    name_ = v;
    LayerChanged(false, true);
  }
  bool DrawOuter() const { return drawOuter_; }
  void SetDrawOuter(bool v) {
    drawOuter_ = v;
    LayerChanged(true, true);
  }
  int32_t Tag() const { return tag_; }
  void SetTag(int32_t v) { tag_ = v; }
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& v) { hint_ = v; }
  const std::string& URL() const { return url_; }
  void SetURL(const std::string& v) { url_ = v; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v) {
    visible_ = v;
    LayerChanged(false, true);
  }
  bool VisibleBox() const { return visibleBox_; }
  void SetVisibleBox(bool v) {
    visibleBox_ = v;
    LayerChanged(false, true);
  }
  int Transparency() const { return transparency_; }
  void SetTransparency(int v) {
    transparency_ = v;
    LayerChanged(false, true);
  }
  double Opacity() const { return opacity_; }
  void SetOpacity(double v) {
    opacity_ = v;
    LayerChanged(false, true);
  }
  int AlphaEdgeFeathering() const { return alphaEdgeFeathering_; }
  void SetAlphaEdgeFeathering(int v) {
    alphaEdgeFeathering_ = v;
    LayerChanged(false, true);
  }
  bool Cropped() const { return cropped_; }
  void SetCropped(bool v) {
    cropped_ = v;
    LayerChanged(false, true);
  }
  bool Locked() const { return locked_; }
  void SetLocked(bool v) {
    locked_ = v;
    LayerChanged(false, true);
  }
  bool Selectable() const { return selectable_; }
  void SetSelectable(bool v) {
    selectable_ = v;
    LayerChanged(false, true);
  }
  int Operation() const { return operation_; }
  void SetOperation(int v) {
    operation_ = v;
    LayerChanged(false, true);
  }
  bool Selected() const { return selected_; }
  void SetSelected(bool v) { selected_ = v; }
  int32_t GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int32_t v) { groupIndex_ = v; }
  bool ForceCache() const { return forceCache_; }
  void SetForceCache(bool v) { forceCache_ = v; }
  // The settings are changed through these without a call of their own:
  // handing them out counts as a change.
  TVXVSoftShadow& SoftShadow() {
    changeStamp_ = VXNewChangeStamp();
    return *softShadow_;
  }
  TVXVSoftShadow& InnerGlow() {
    changeStamp_ = VXNewChangeStamp();
    return *innerGlow_;
  }

 protected:
  // Line and polyline layers start alike: a black 1-pixel line, white fill.
  void RestoreLineDefaults();
  // Tells the owner view that the layer's bitmap has just been drawn.
  void RaiseBeforeDrawLayer(TVXBitmap* bitmap);
  // Resolves the special position values against layer 0.
  double ResolvePosition(double value, bool horizontal) const;
  // Composites a layer bitmap (with its alpha when useAlpha) into dest.
  void Composite(TVXBitmap* source, TVXBitmap* dest, const TVXLayerPaintContext& context,
                 bool useAlpha);
  void DrawBorder(TVXBitmap* dest, const TVXLayerPaintContext& context);
  // Whether feathering, glows or the shadow apply to this drawing.
  bool WantsEffects(const TVXLayerPaintContext& context) const;
  bool GlowsAllowed(const TVXLayerPaintContext& context) const;
  bool HasOutlineGlow() const;
  // Feathering, inner glow, soft shadow and outline glow, in that order, on
  // the layer's bitmap drawn at `scale` bitmap pixels per image pixel; grows
  // the last draw rectangles by what the shadow and the glow add. True when
  // any effect was applied.
  bool ApplyEffects(TVXBitmap& bitmap, const TVXLayerPaintContext& context, double scale,
                    TVXEffectGrowth* grown = nullptr);
  void GrowDrawRects(const TVXEffectGrowth& growth);
  // Everything the effects on a kept drawing are made from: the shadow and
  // glow settings change without notification, so they are compared whole.
  struct TEffectKey {
    uint64_t Drawing = 0;   // which drawing of the render cache
    uint8_t Flip = 2;
    int Feathering = 0;
    uint32_t Skipped = 0;
    bool GlowsAllowed = false;
    double Scale = 0;
    TVXVSoftShadow Shadow, Glow;
  };
  TEffectKey EffectKeyFor(const TVXLayerPaintContext& context, double scale) const;
  static bool SameEffects(const TEffectKey& a, const TEffectKey& b);
  // The kept drawing with its flip and effects, from the effect cache when
  // it still holds; null when nothing is to be done to the drawing.
  TVXBitmap* KeptDrawingWithEffects(const TVXLayerPaintContext& context, double scale,
                                    bool& effectsApplied);

  uint8_t updating_ = 0;
  std::unique_ptr<TVXBitmap> renderCache_;
  bool cacheValid_ = false;
  bool cacheFast_ = false;
  uint64_t drawings_ = 0;   // drawings made into the render cache
  std::unique_ptr<TVXBitmap> effectCache_;
  bool effectCacheValid_ = false;
  TEffectKey effectKey_;
  TVXEffectGrowth effectGrowth_;
  bool effectCacheApplied_ = false;
  TVXLayerKind kind_;
  bool isMask_ = false;
  bool maskInverted_ = false;
  double rotate_ = 0;
  double rotateCenterX_ = 0.5;
  double rotateCenterY_ = 0.5;
  uint8_t flip_ = 2;
  bool antiAlias_ = true;
  double posX_ = 0;
  double posY_ = 0;
  bool aspectRatioLocked_ = false;
  TColor borderColor_ = clBlack;
  int borderWidth_ = 1;
  TColor fillColor_ = clWhite;
  TColor fillColor2_ = clNone;
  uint8_t fillGradient_ = 2;
  double fillOpacity_ = 1.0;
  uint8_t sizeFlags_ = 0;
  bool modified_ = false;
  double modificationTime_ = 0;
  std::string name_;
  bool drawOuter_ = false;
  std::array<uint8_t, 16> guid_{};
  int32_t tag_ = 0;
  std::string hint_;
  std::string url_;
  bool visible_ = true;
  bool visibleBox_ = true;
  int transparency_ = 255;
  double opacity_ = 1.0;
  int alphaEdgeFeathering_ = 0;
  bool cropped_ = false;
  bool locked_ = false;
  bool selectable_ = true;
  int operation_ = 0;
  IVXLayerOwner* owner_;
  bool selected_ = false;
  TRect layerRect_;
  int32_t groupIndex_ = 0;
  double width_ = 0;
  double height_ = 0;
  TDrawRects lastDraw_;
  int lastSourceWidth_ = 0;
  int lastSourceHeight_ = 0;
  bool forceCache_ = false;
  uint64_t changeStamp_ = VXNewChangeStamp();
  std::unique_ptr<TVXVSoftShadow> softShadow_;
  std::unique_ptr<TVXVSoftShadow> innerGlow_;
};

// An image layer: its own bitmap, drawn through the view's maps in plain mode.
class TVXImageLayer : public TVXLayer {
 public:
  // A new 1 x 1 24-bit bitmap, or the given one (owned).
  explicit TVXImageLayer(IVXLayerOwner* owner, std::unique_ptr<TVXBitmap> bitmap = nullptr);
  ~TVXImageLayer() override;

  TVXBitmap* Bitmap() override { return bitmap_.get(); }
  bool PaintToBitmap(TVXBitmap* target, int width, int height, bool useAlpha, bool fast) override;
  void PaintToView(TVXBitmap* dest, const TVXLayerPaintContext& context) override;
  void RestoreDefaults() override;
  int Width() const override;
  int Height() const override;

  TResampleFilter ResampleFilter() const { return resampleFilter_; }
  void SetResampleFilter(TResampleFilter v) {
    resampleFilter_ = v;
    LayerChanged(true, true);
  }
  bool UseResampleFilter() const { return useResampleFilter_; }
  void SetUseResampleFilter(bool v) {
    useResampleFilter_ = v;
    LayerChanged(true, true);
  }

 private:
  // Drawn through a copy at screen size when flipped or with effects; false
  // when the plain drawing is to be used.
  bool DrawWithEffects(TVXBitmap* source, TVXBitmap* dest, const TVXLayerPaintContext& context);

  std::unique_ptr<TVXBitmap> bitmap_;
  TResampleFilter resampleFilter_ = rfFastLinear;
  bool useResampleFilter_ = false;
};

// The kinds whose drawing lives with the drawing canvas.
class TVXShapeLayer : public TVXLayer {
 public:
  explicit TVXShapeLayer(IVXLayerOwner* owner);
  void RestoreDefaults() override;
};

class TVXLineLayer : public TVXLayer {
 public:
  explicit TVXLineLayer(IVXLayerOwner* owner);
  void RestoreDefaults() override;
};

class TVXPolylineLayer : public TVXLayer {
 public:
  explicit TVXPolylineLayer(IVXLayerOwner* owner);
  void RestoreDefaults() override;
};

class TVXAngleLayer : public TVXLayer {
 public:
  explicit TVXAngleLayer(IVXLayerOwner* owner);
  void RestoreDefaults() override;
};

// A new layer of a kind 0..5; raises "Layer insertion error - Invalid Type: "
// with the number for any other kind.
std::unique_ptr<TVXLayer> CreateLayer(int kind, IVXLayerOwner* owner);

#endif
