// TVantorView, the image view: one image (layer 0) and the layers above it,
// shown at a zoom inside a window that may be smaller or larger than the
// image. Geometry (zoom, fit, scroll position, mapping tables, conversions)
// lives in vantorview_geometry.cpp, the scroll bars and the wheel in
// vantorview_scroll.cpp, drawing into the back buffer and the blit in
// vantorview_render.cpp, the background styles in vxviewbackground.cpp (shared with the thumbnail
// view), the layer list in vantorview_layers.cpp.
#ifndef VANTORVIEW_H
#define VANTORVIEW_H

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "vantorio.h"
#include "vxlayerevents.h"
#include "vxlayerowner.h"
#include "vxview.h"
#include "vxxLayers.h"

class TVXBitmap;
class TVantorProc;
struct TVXKeptScene;
struct TVXSceneKey;
namespace platform {
class GdiDC;
class VclCanvas;
}   // namespace platform

enum TVXDisplayOptions : uint8_t {
  vxdoDisableAutoFitWhenZoom = 1,
  vxdoPaintWhenOffScreen = 2,
  vxdoMaintainAROnZoomSelect = 4,
};

enum TVXFastDrawing : uint8_t { vxfFast, vxfDelayed, vxfNormal };

// Layer options, one bit per option number.
enum TVXLayerOption : uint8_t {
  loAllowMultiSelect = 0,
  loAutoSelectMask = 1,
  loAutoUndoChangesByUser = 2,
  loAutoUndoChangesByCode = 3,
  loAutoPromptForImage = 4,
  loAutoFixBorders = 5,
  loAutoFixRotation = 6,
  loDynamicCanvas = 7,
  loKeyboardShortcuts = 8,
  loPreventLayerDelete = 23,
};
constexpr uint32_t kDefaultLayerOptions = 174895157;

// The keep sentinel of SetViewXY.
constexpr int kViewKeep = -99887766;

class TVantorView : public TVXView, public IVXAttachedView, public IVXLayerOwner {
 public:
  using TNotifyEvent = std::function<void(TVantorView* sender)>;
  using TImageChangeExEvent = std::function<void(TVantorView* sender, int source)>;
  using TDrawBackgroundEvent = std::function<void(TVantorView* sender, platform::GdiDC& canvas,
                                                  const TRect& rect, bool& handled)>;
  using TDrawLayerEvent =
      std::function<void(TVantorView* sender, TVXBitmap* dest, int index, const TRect& rect)>;
  // The layer's bitmap, just drawn, before its effects and compositing.
  using TBeforeDrawLayerEvent =
      std::function<void(TVantorView* sender, TVXBitmap* bitmap, int index)>;
  using TNewLayerEvent = std::function<void(TVantorView* sender, int index, TVXLayerKind kind)>;
  using TZoomEvent = std::function<void(TVantorView* sender, double& zoom)>;
  using TLayerNotifyEvent =
      std::function<void(TVantorView* sender, int index, TVXLayerEvent event)>;
  // Draws over what the window shows; `rect` is the whole client area.
  using TDrawCanvasEvent =
      std::function<void(TVantorView* sender, platform::VclCanvas& canvas, const TRect& rect)>;

  explicit TVantorView(platform::Control* parent);
  ~TVantorView() override;

  // --- the base's operations ------------------------------------------------
  void InitializeOnce() override {}
  void SetBackground(TColor value) override;
  TVXBitmap* VXBitmap() override;
  void MouseWheelStep(int direction, int x, int y) override;
  void PaintDesignTimePlaceholder() override {}
  void SetScrollBars(TScrollStyle value) override;
  double Zoom() const override { return zoomX_; }
  void SetZoom(double value) override { SetZoomKind(3, value, true); }
  int ViewX() const override { return viewX_; }
  void SetViewX(int value) override { SetViewXY(value, kViewKeep); }
  int ViewY() const override { return viewY_; }
  void SetViewY(int value) override { SetViewXY(kViewKeep, value); }
  void ImageChange(int source) override;
  void Update() override;

  // --- geometry -------------------------------------------------------------
  double ZoomX() const override { return zoomX_; }
  double ZoomY() const override { return zoomY_; }
  void SetZoomX(double value) { SetZoomKind(1, value, true); }
  void SetZoomY(double value) { SetZoomKind(2, value, true); }
  // kind 1 horizontal, 2 vertical, 3 both; with notify the hand-zoom sequence.
  void SetZoomKind(int kind, double zoom, bool notify);
  void SetViewXY(int x, int y);
  void ZoomAt(int x, int y, double zoom, bool centre);
  bool Center() const { return hPlacement_ == 1 && vPlacement_ == 1; }
  void SetCenter(bool value);
  bool AutoShrink() const { return autoShrink_; }
  void SetAutoShrink(bool value);
  bool AutoStretch() const { return autoStretch_; }
  void SetAutoStretch(bool value);
  uint8_t FitMode() const { return fitMode_; }
  void SetFitMode(uint8_t value) {
    if (value == fitMode_) return;
    fitMode_ = value;
    Update();
  }
  double FitBias() const { return fitBias_; }
  void SetFitBias(double value) {
    if (value == fitBias_) return;
    fitBias_ = value;
    Update();
  }
  bool AutoFitSuspended() const { return autoFitSuspended_; }
  uint8_t DisplayOptions() const { return displayOptions_; }
  void SetDisplayOptions(uint8_t value) { displayOptions_ = value; }
  uint32_t LayerOptions() const { return layerOptions_; }
  void SetLayerOptions(uint32_t value) { layerOptions_ = value; }
  double FitZoom(double bias);

  TRect ExtentRect() const { return extent_; }   // left, top, right, bottom
  int DrawOffsetX() const { return drawOffsetX_; }
  int DrawOffsetY() const { return drawOffsetY_; }
  int ZoomedWidth() const { return zoomedWidth_; }
  int ZoomedHeight() const { return zoomedHeight_; }
  int ShownWidth() const { return shownWidth_; }
  int ShownHeight() const { return shownHeight_; }
  int FirstCol() const { return firstCol_; }
  int FirstRow() const { return firstRow_; }
  int VisibleCols() const { return visibleCols_; }
  int VisibleRows() const { return visibleRows_; }
  int VisibleScreenWidth() const { return visibleScreenWidth_; }
  int VisibleScreenHeight() const { return visibleScreenHeight_; }
  double HScrollScale() const { return hScrollScale_; }
  double VScrollScale() const { return vScrollScale_; }
  void GetMaxViewXY(int& mx, int& my);
  void GetMinViewXY(int& mx, int& my) const;

  int XBmp2Scr(int x) const override;
  int YBmp2Scr(int y) const override;
  int XScr2Bmp(int x) const override;
  int YScr2Bmp(int y) const override;

  // --- rendering ------------------------------------------------------------
  TResampleFilter ZoomFilter() const { return zoomFilter_; }
  void SetZoomFilter(TResampleFilter value);
  bool DelayZoomFilter() const { return delayZoomFilter_; }
  void SetDelayZoomFilter(bool value) { delayZoomFilter_ = value; }
  TVXFastDrawing LayersFastDrawing() const { return layersFastDrawing_; }
  void SetLayersFastDrawing(TVXFastDrawing value) { layersFastDrawing_ = value; }
  bool EnableAlphaChannel() const { return enableAlphaChannel_; }
  void SetEnableAlphaChannel(bool value) {
    if (value == enableAlphaChannel_) return;
    enableAlphaChannel_ = value;
    Update();
  }
  TColor BackgroundOuter() const { return backgroundOuter_; }
  void SetBackgroundOuter(TColor value) {
    if (value == backgroundOuter_) return;
    backgroundOuter_ = value;
    Update();
  }
  TVXBitmap* BackBuffer() const { return backBuffer_.get(); }
  bool RedrawNeeded() const { return redrawNeeded_; }
  bool FullRepaint() const { return fullRepaint_; }
  int QualityCountdown() const { return qualityCountdown_; }
  int FastCountdown() const { return fastCountdown_; }
  bool LayeredMode() const;
  bool FastLayerDrawing() const;
  void StartDelayedQuality(bool zoomVariant);
  void EndDelayedQuality();

  void Paint(const platform::GdiRect& clip) override;
  void PaintToCanvas(const TRect& rect);
  // Draws background and layers into a vx24RGB bitmap of client size.
  void DrawLayers(TVXBitmap* dest, const TRect& clip, bool drawBackground, bool drawBoxes);
  void PaintBackground(TVXBitmap* dest, const TRect& clip, bool inner, TColor color,
                       bool alphaCase);

  // --- layers ---------------------------------------------------------------
  int LayersCount() const override { return int(layers_.size()); }
  TVXLayer* Layers(int index) const;
  TVXLayer* LayerAt(int index) const override { return Layers(index); }
  // Word-wrapped text layers size themselves within the view's client width.
  int OwnerClientWidth() const override { return ClientWidth(); }
  int LayerIndexOf(const TVXLayer* layer) const override;
  int LayersCurrent() const override { return layersCurrent_; }
  void SetLayersCurrent(int index) override { SetLayersCurrentEx(index, false, true, false); }
  TVXLayer* CurrentLayer() const { return Layers(layersCurrent_); }
  int LayersAdd(TVXLayerKind kind, const TRect& rect);
  int LayersAdd(int kind, const TRect& rect);
  int LayersInsert(int index, int kind, const TRect& rect);
  void LayersClear(bool resetBackground);
  void LayersRemove(int index);
  bool AllowMultiSelect() const override { return (layerOptions_ >> loAllowMultiSelect) & 1; }
  // While on, selected layers show their box and, unless locked, their grips.
  bool LayerEditingMode() const { return layerEditingMode_; }
  void SetLayerEditingMode(bool value) {
    layerEditingMode_ = value;
    Update();
  }
  void BeforeDrawLayer(TVXBitmap* bitmap, int index) override {
    if (OnBeforeDrawLayer) OnBeforeDrawLayer(this, bitmap, index);
  }
  bool HandlesBeforeDrawLayer() const override { return bool(OnBeforeDrawLayer); }
  TColor Background() const override { return TVXView::Background(); }
  void SetLayersChanged() override { layersChanged_ = true; }
  bool LayersChanged() const { return layersChanged_; }
  // Reports a layer event to OnLayerNotify and OnLayerNotifyEx, then the
  // image change or the selection change it makes (vxlayerevents.h).
  void LayerNotify(int index, TVXLayerEvent event);
  // The topmost visible layer under a client point; -1 outside every layer.
  int LayerAtPoint(int x, int y);

  // --- the user's input on layers (vantorview_layerinput.cpp) --------------
  void MouseDown(platform::TMouseButton button, platform::TShiftState shift, int x, int y) override;
  void MouseMove(platform::TShiftState shift, int x, int y) override;
  void DblClick(platform::TShiftState shift, int x, int y) override;
  void KeyDown(uint16_t& key, platform::TShiftState shift) override;

  // --- components -----------------------------------------------------------
  // Created on first use and attached to the view.
  TVantorIO& IO();
  TVantorProc& Proc();
  bool Modified() const { return modified_; }

  // --- the input/output component's view ------------------------------------
  TVXBitmap* IOBitmap() override { return VXBitmap(); }
  void IOStartWork(void* sender, int kind) override;
  void IOFinishWork(void* sender, int kind) override;
  void SetUpdateReason(int reason) override { updateReason_ = uint8_t(reason); }
  void SetModified(bool value) override { modified_ = value; }
  bool IsParented() const override { return HasParentWindow(); }

  // --- window messages ------------------------------------------------------
  void Resize() override;
  void ScrollMessage(int bar, int code, int pos) override;
  void TimerTick() override;
  void MessageReceived(uint32_t message, intptr_t wparam, intptr_t lparam) override;

  // --- events ---------------------------------------------------------------
  TNotifyEvent OnImageChange;
  TImageChangeExEvent OnImageChangeEx;
  TNotifyEvent OnBeforeLoadImage;
  TNotifyEvent OnImageLoaded;
  TNotifyEvent OnPaint;
  TNotifyEvent OnDrawBackBuffer;
  TDrawBackgroundEvent OnDrawBackground;
  // Raised at every paint, over a copy of the back buffer: what it draws
  // reaches the window but never the buffer the view draws into.
  TDrawCanvasEvent OnDrawCanvas;
  TBeforeDrawLayerEvent OnBeforeDrawLayer;
  TDrawLayerEvent OnDrawLayer;
  TNewLayerEvent OnNewLayer;
  TNotifyEvent OnLayerSelectionChange;
  TLayerNotifyEvent OnLayerNotify;
  TLayerNotifyEvent OnLayerNotifyEx;
  TZoomEvent OnZoomIn;
  TZoomEvent OnZoomOut;

  // Bounds of the zoom, in percent.
  static constexpr double kMinZoom = 0.01;
  static constexpr double kMaxZoom = 10000;

 protected:
  bool PaintWhenOffScreen() const override { return displayOptions_ & vxdoPaintWhenOffScreen; }

 private:
  // The tests' and benchmarks' view of the kept scene.
  friend class TVantorViewProbe;

  // Geometry steps (vantorview_geometry.cpp).
  bool UpdateExtent();
  void GetFrameMargins(bool horizontalFromSystem, bool verticalFromSystem, int& left, int& top,
                       int& right, int& bottom) const;
  void FitZoomWH(bool viewport, double& zw, double& zh) const;
  double ComputeAutoFitZoom(bool stretch, bool shrink, int mode);
  void ApplyZoom(int kind, double zoom);
  void StoreZoom(double zx, double zy);
  void UpdateLayout();
  void UpdateVisibleRect();
  void BuildMappingTables();
  int CorrectedViewX() const;
  int CorrectedViewY() const;
  void RunUpdate();
  void UpdateScrollBars();
  bool HBarAllowed() const { return ScrollBars() == ssHorizontal || ScrollBars() == ssBoth; }
  bool VBarAllowed() const { return ScrollBars() == ssVertical || ScrollBars() == ssBoth; }
  void SetLayersCurrentEx(int index, bool notify, bool update, bool deselect);
  bool LayerMayShowUnder(TVXLayer* layer) const;
  // Layer 0 covers what lies under its rectangle: fully opaque, blended
  // normally, with no alpha of its own that the drawing honours.
  bool Layer0HidesBackground() const;
  // Whether layer `index` is drawn at all.
  bool LayerDrawn(size_t index) const;
  // Background and layers in list order, layer 0 from the kept scene where
  // it may; false when no layer was drawn.
  bool DrawEachLayer(TVXBitmap* dest, const TRect& clip, bool drawBackground);
  void DrawSelectedBoxes(TVXBitmap* dest, const TRect& clip);
  // The background style with the wallpaper on top, the blurred style from
  // this view's image.
  void PaintViewBackground(TVXBitmap* target, TVXBackgroundStyle style, TColor color, TColor color2,
                           const TRect& imageRect, const TRect& area, const TRect& clip);
  // The blurred copy of layer 0's picture at the given size, built again
  // when stale (vantorview_blurred.cpp); null for the empty view.
  TVXBitmap* BlurredImage(int width, int height);
  // What layer `index` is handed for drawing into the back buffer.
  TVXLayerPaintContext LayerPaintContext(size_t index, const TRect& clip, bool layered) const;
  // The kept scene (vantorview_scene.cpp).
  bool SceneKeepable(TVXBitmap* dest, const TRect& clip, bool drawBackground);
  TVXSceneKey SceneKey(const TVXLayerPaintContext& context);
  bool SceneMatches(const TVXLayerPaintContext& context);
  bool RestoreKeptScene(TVXBitmap* dest, const TVXLayerPaintContext& context);
  void KeepScene(TVXBitmap* dest, const TVXLayerPaintContext& context);

  // One axis of the mapping tables with what they were built for.
  struct TAxisTables {
    std::vector<int32_t> ScrToBmp;
    std::vector<int32_t> BmpToScr;
    int ScrCount = 0;   // valid entries of ScrToBmp from the entry point
    int BmpCount = 0;   // valid entries of BmpToScr from the entry point
    int ScrEntry = 0;   // entry point of ScrToBmp (the corrected scroll position)
    int BmpEntry = 0;   // entry point of BmpToScr
    double Zoom = -1;
    int Visible = -1;
    int Extent = -1;
    bool Built() const { return !ScrToBmp.empty(); }
  };
  static void BuildAxis(TAxisTables& t, double zoom, int zoomed, int visible, int extent);
  static int CorrectedView(const TAxisTables& t, int view, int zoomed, double zoom, int extent);
  // One axis of the conversions: through the tables where they reach, else
  // computed from the zoom.
  static int AxisBmp2Scr(const TAxisTables& t, int v, int first, int corrected, double zoom,
                         int offset);
  static int AxisScr2Bmp(const TAxisTables& t, int v, int first, double zoom, int offset);

  // Layers.
  std::vector<std::unique_ptr<TVXLayer>> layers_;
  int layersCurrent_ = 0;
  bool currentIsImage_ = true;
  bool layersChanged_ = false;
  int cascadeOffset_ = 0;
  uint32_t layerOptions_ = kDefaultLayerOptions;
  int hoveredLayer_ = -1;   // the layer the pointer was last reported over
  int inPlaceLayer_ = -1;
  bool layerEditingMode_ = false;

  // Geometry.
  double zoomX_ = 100, zoomY_ = 100;
  int viewX_ = 0, viewY_ = 0;
  TRect extent_{0, 0, 1, 1};
  int drawOffsetX_ = 0, drawOffsetY_ = 0;
  int zoomedWidth_ = 0, zoomedHeight_ = 0;
  int shownWidth_ = 0, shownHeight_ = 0;
  int firstCol_ = 0, firstRow_ = 0;
  int visibleCols_ = 0, visibleRows_ = 0;
  int visibleScreenWidth_ = 0, visibleScreenHeight_ = 0;
  int correctedViewX_ = 0, correctedViewY_ = 0;
  uint8_t hPlacement_ = 1, vPlacement_ = 1;
  bool autoShrink_ = false, autoStretch_ = false;
  uint8_t fitMode_ = 0;
  double fitBias_ = 0;
  bool autoFitSuspended_ = false;
  TAxisTables colTables_, rowTables_;
  double hScrollScale_ = 1, vScrollScale_ = 1;
  uint8_t displayOptions_ = vxdoMaintainAROnZoomSelect;
  bool updating_ = false;
  int updateDepth_ = 0;
  bool destroying_ = false;
  int lastLayer0Width_ = -1, lastLayer0Height_ = -1;

  // Rendering.
  TResampleFilter zoomFilter_ = rfNone;
  TResampleFilter effectiveFilter_ = rfNone;
  bool delayZoomFilter_ = false;
  TVXFastDrawing layersFastDrawing_ = vxfDelayed;
  bool enableAlphaChannel_ = true;
  TColor backgroundOuter_ = clNone;
  std::unique_ptr<TVXBitmap> backBuffer_;
  bool redrawNeeded_ = true;
  bool fullRepaint_ = true;
  int qualityCountdown_ = 0;
  int fastCountdown_ = 0;
  int qualityDelay_ = 4;
  int fastDelay_ = 2;
  bool blurredImageStale_ = true;
  std::unique_ptr<TVXBitmap> blurredImage_;
  std::unique_ptr<TVXKeptScene> keptScene_;

  // Components.
  std::unique_ptr<TVantorIO> io_;
  std::unique_ptr<TVantorProc> proc_;
  bool modified_ = false;
};

#endif
