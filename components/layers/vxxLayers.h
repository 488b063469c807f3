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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls.h"
#include "vxchangestamp.h"
#include "vxlayereffects.h"
#include "vxlayerowner.h"
#include "vxsettings.h"
#include "vxsoftshadow.h"
#include "vxtypes.h"

class TVXBitmap;
class TVXCanvas;

// trunc, held to the int range (a layer may lie far outside it).
int TruncToInt(double v);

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
  // The layer drawn at its own size; null when the kind draws nothing. A
  // mask layer gives its 8-bit gray (inverted when MaskInverted).
  virtual TVXBitmap* Bitmap();
  // Draws the layer into `target` at width x height; false when this kind has
  // no drawing. With useAlpha the target gets an alpha channel of coverage.
  virtual bool PaintToBitmap(TVXBitmap* target, int width, int height, bool useAlpha, bool fast);
  // Draws only the window's part (in pixels of the width x height drawing)
  // into `target`, with the same pixels there; false when this kind draws
  // only whole.
  virtual bool PaintWindowToBitmap(TVXBitmap* target, int width, int height, const TRect& window,
                                   bool useAlpha, bool fast);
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
  void SetGuid(const std::array<uint8_t, 16>& v) { guid_ = v; }

  // --- the layer property list: one "key=value" line per property ---------
  // Keys and value forms are those of vxlayerprops.h.
  void GetProperties(std::vector<std::string>& list);
  // Unknown keys and keys of other kinds are ignored; a value not of the
  // key's form raises.
  void SetProperty(const std::string& key, const std::string& value);

  // --- position and size ----------------------------------------------------
  // trunc of the stored position.
  int PosX() const { return TruncToInt(posX_); }
  int PosY() const { return TruncToInt(posY_); }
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
  void SetRotateCenterX(double v) {
    rotateCenterX_ = v;
    LayerChanged(true, true);
  }
  double RotateCenterY() const { return rotateCenterY_; }
  void SetRotateCenterY(double v) {
    rotateCenterY_ = v;
    LayerChanged(true, true);
  }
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
  uint8_t RulerMode() const { return rulerMode_; }
  void SetRulerMode(uint8_t v) {
    rulerMode_ = v;
    LayerChanged(true, true);
  }
  uint8_t RulerUnits() const { return rulerUnits_; }
  void SetRulerUnits(uint8_t v) {
    rulerUnits_ = v;
    LayerChanged(true, true);
  }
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
  // Tells the owner view that the layer's bitmap has just been drawn.
  void RaiseBeforeDrawLayer(TVXBitmap* bitmap);
  // Resolves the special position values against layer 0.
  double ResolvePosition(double value, bool horizontal) const;
  // Composites a layer bitmap (with its alpha when useAlpha) into dest.
  void Composite(TVXBitmap* source, TVXBitmap* dest, const TVXLayerPaintContext& context,
                 bool useAlpha);
  void DrawBorder(TVXBitmap* dest, const TVXLayerPaintContext& context);
  // A drawing of w x h placed pixel for pixel, without flip or effects, is
  // made and composited only where the destination shows it; false when
  // it has to be drawn whole.
  bool PaintShownPart(TVXBitmap* dest, const TVXLayerPaintContext& context, int w, int h);
  // The mask layer directly above this one, when this one is not a mask.
  TVXLayer* MaskAbove() const;
  // Restricts a drawing on layerRect_ by the mask above; false without one.
  bool RestrictByMaskAbove(TVXBitmap& drawn, const TVXLayerPaintContext& context);
  // The mask gray of a drawing, kept in maskGray_.
  TVXBitmap* MaskGrayFrom(TVXBitmap& drawing);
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
  uint8_t rulerMode_ = 0;
  uint8_t rulerUnits_ = 0;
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
  std::unique_ptr<TVXBitmap> maskGray_;
};

// An image layer: its own bitmap, drawn through the view's maps in plain mode.
class TVXImageLayer : public TVXLayer {
 public:
  // A new 1 x 1 24-bit bitmap, or the given one (owned).
  explicit TVXImageLayer(IVXLayerOwner* owner, std::unique_ptr<TVXBitmap> bitmap = nullptr);
  ~TVXImageLayer() override;

  TVXBitmap* Bitmap() override;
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

// The drawn kinds keep their points in design units: 0..1000 across the
// layer's box in each direction, so they follow its size.
constexpr int kDesignUnits = 1000;

// Marker points of a polyline's point list: a new run starts after MoveTo,
// Closed closes the run before it.
constexpr TPoint kPolylineMoveTo{INT32_MIN, 0};
constexpr TPoint kPolylineClosed{INT32_MIN, 1};

// A box in one of the box shapes (see DrawBoxShape), in the border and fill.
class TVXShapeLayer : public TVXLayer {
 public:
  explicit TVXShapeLayer(IVXLayerOwner* owner);
  void RestoreDefaults() override;
  bool PaintToBitmap(TVXBitmap* target, int width, int height, bool useAlpha, bool fast) override;

  TVXLayerShape Shape() const { return shape_; }
  void SetShape(TVXLayerShape v) {
    shape_ = v;
    LayerChanged(true, true);
  }
  // Free for shapes that take a parameter; the box shapes take none.
  int ShapeModifier() const { return shapeModifier_; }
  void SetShapeModifier(int v) {
    shapeModifier_ = v;
    LayerChanged(true, true);
  }

 private:
  TVXLayerShape shape_ = vxsEllipse;
  int shapeModifier_ = 0;
};

// What line, polyline and angle layers share: design-unit points drawn as
// lines in the border colour and width, and a font for their labels.
class TVXPointsLayer : public TVXLayer {
 public:
  TVXPointsLayer(IVXLayerOwner* owner, TVXLayerKind kind) : TVXLayer(owner, kind) {}
  const std::vector<TPoint>& Points() const { return points_; }
  void SetPoints(const std::vector<TPoint>& points) {
    points_ = points;
    LayerChanged(true, true);
  }
  const platform::TFont& Font() const { return font_; }
  void SetFont(const platform::TFont& font) {
    font_ = font;
    LayerChanged(true, true);
  }
  uint8_t LineStyle() const { return lineStyle_; }
  void SetLineStyle(uint8_t v) {
    lineStyle_ = v;
    LayerChanged(true, true);
  }

 protected:
  // Draws on a white, clear bitmap of w x h through `draw`, with the
  // canvas's pen in the border colour and width at the drawing's scale.
  bool PaintLines(TVXBitmap* target, int w, int h, bool useAlpha, bool fast,
                  const std::function<void(TVXCanvas&, double scaleX, double scaleY)>& draw);
  void RestorePointsDefaults(std::vector<TPoint> points);
  // A design-unit point in bitmap pixels of a drawing at the given scales
  // (bitmap pixels per image pixel).
  TPoint Scaled(const TPoint& p, double scaleX, double scaleY) const;

  std::vector<TPoint> points_;
  platform::TFont font_{"Arial", -16, clBlack, 0};   // 12 points at 96 dpi
  uint8_t lineStyle_ = 0;
};

// A line from its first point to its second, with an optional label at its
// middle. End shapes and curves are kept as properties, drawn plainly.
class TVXLineLayer : public TVXPointsLayer {
 public:
  explicit TVXLineLayer(IVXLayerOwner* owner);
  void RestoreDefaults() override;
  bool PaintToBitmap(TVXBitmap* target, int width, int height, bool useAlpha, bool fast) override;
  // The line colour and width are the border's, the line fill the fill.

  const std::string& LabelText() const { return labelText_; }
  void SetLabelText(const std::string& v) {
    labelText_ = v;
    LayerChanged(true, true);
  }
  struct TLineShape {
    uint8_t LabelAlignment = 2, LabelPosition = 2, LabelShape = 4;
    uint8_t StartShape = 0, EndShape = 0;
    int ShapeSize = 20;
    int Curve = 0;
    bool AutoCurving = false;
    int LabelWidth = 0;
    TColor LabelColor = clBlack;
  };
  TLineShape& LineShape() { return lineShape_; }
  // The length of the line in image pixels; setting it keeps the start and
  // the direction.
  double LineLength() const;
  void SetLineLength(double length);

 private:
  std::string labelText_;
  TLineShape lineShape_;
};

// Runs of lines through its points (kPolylineMoveTo starts a new run,
// kPolylineClosed closes one); a closed polyline is filled.
class TVXPolylineLayer : public TVXPointsLayer {
 public:
  explicit TVXPolylineLayer(IVXLayerOwner* owner);
  void RestoreDefaults() override;
  bool PaintToBitmap(TVXBitmap* target, int width, int height, bool useAlpha, bool fast) override;

  bool Closed() const { return closed_; }
  void SetClosed(bool v) {
    closed_ = v;
    LayerChanged(true, true);
  }
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v) { autoSize_ = v; }

 private:
  bool closed_ = false;
  bool autoSize_ = true;
};

// Two arms from a vertex (points 0 - 1 - 2) and a label with the angle
// between them in whole degrees in place of "%s".
class TVXAngleLayer : public TVXPointsLayer {
 public:
  explicit TVXAngleLayer(IVXLayerOwner* owner);
  void RestoreDefaults() override;
  bool PaintToBitmap(TVXBitmap* target, int width, int height, bool useAlpha, bool fast) override;

  const std::string& LabelText() const { return labelText_; }
  void SetLabelText(const std::string& v) {
    labelText_ = v;
    LayerChanged(true, true);
  }
  uint8_t AngleMode() const { return angleMode_; }
  void SetAngleMode(uint8_t v) {
    angleMode_ = v;
    LayerChanged(true, true);
  }
  // The angle at the vertex in degrees (0..180), in image pixels.
  double Angle() const;
  // The label as drawn.
  std::string Label() const;
  // Turns the second arm to make the angle `degrees`; Increase and Decrease
  // turn it by a step, Invert mirrors it to the other side of the first arm.
  void SetAngle(double degrees);
  void InvertAngle();
  // Turns the first (start) or second (end) arm to a direction in degrees,
  // counter-clockwise from the positive x axis.
  void SetArmDirection(bool start, double degrees);

 private:
  std::string labelText_;
  uint8_t angleMode_ = 0;
};

// A new layer of a kind 0..5; raises "Layer insertion error - Invalid Type: "
// with the number for any other kind.
std::unique_ptr<TVXLayer> CreateLayer(int kind, IVXLayerOwner* owner);

#endif
