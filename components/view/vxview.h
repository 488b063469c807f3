// TVXView, the window control that the image view and the thumbnail view
// share: client size and margins, scroll-bar style and step settings, the
// mouse wheel, paint and update locks, change listeners, view-change events
// and the background settings. The geometry itself (zoom, scroll position,
// Update) is each view's own, behind the abstract operations declared here.
#ifndef VXVIEW_H
#define VXVIEW_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "view_control.h"
#include "vxsettings.h"
#include "vxtypes.h"

class TVXBitmap;

enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };

enum TVXWallpaperStyle : uint8_t { vxwoNormal, vxwoStretch, vxwoTile };

// Gradient directions of the drawing canvas, by value; 2 is vertical.
using TVXGradientDirection = uint8_t;
constexpr TVXGradientDirection vxGradientVertical = 2;

// Colours the background resolves system colours through.
constexpr TColor clBtnShadow = 0xFF000010;

// Scroll steps of one window scroll bar; −1 means the default step.
struct TVXScrollBarParams {
  int LineStep = -1;
  int PageStep = -1;
  bool Tracking = true;
};

enum TVXMouseWheelParamsAction : uint8_t {
  vxmwNone,
  vxmwVScroll,
  vxmwZoom,
  vxmwNavigate,
  vxmwZoomView
};
enum TVXMouseWheelParamsVariation : uint8_t { vxmwAbsolute, vxmwPercentage };
enum TVXMouseWheelParamsZoomPosition : uint8_t { vxmwCenter, vxmwMouse };

struct TVXMouseWheelParams {
  bool InvertDirection = false;
  TVXMouseWheelParamsAction Action = vxmwZoom;
  TVXMouseWheelParamsVariation Variation = vxmwPercentage;
  int Value = 8;
  TVXMouseWheelParamsZoomPosition ZoomPosition = vxmwCenter;
};

// Why the running Update runs.
enum TVXUpdateReason : uint8_t {
  vxurNone = 0,
  vxurAlignment = 1,
  vxurZoom = 2,
  vxurResize = 4,
  vxurThumbnails = 6,
};

// Codes the change listeners receive.
enum TVXChangeCode : int {
  vxccDestroyed = 1,
  vxccImage = 2,
  vxccLayerSelection = 3,
  vxccView = 8,
  vxccCurrentLayer = 0
};

class TVXView : public platform::ViewControl {
 public:
  using TViewChangeEvent = std::function<void(TVXView* sender, int kind)>;
  using TViewChangingEvent = std::function<void(TVXView* sender, int kind, double& value)>;
  using TNotifyEvent = std::function<void(TVXView* sender)>;
  using TChangeListener = void (*)(void* userData, int code);

  explicit TVXView(platform::Control* parent);
  ~TVXView() override;

  // --- virtual operations, in slot order ----------------------------------
  // Runs the first time the window is created.
  virtual void InitializeOnce() = 0;
  virtual void SetBackground(TColor value);
  // A GDI bitmap copy of the image; empty when the view has no image.
  virtual std::unique_ptr<platform::GdiBitmap> LegacyBitmap();
  // The view's image; null when it has none.
  virtual TVXBitmap* VXBitmap();
  // A wheel step: direction −1 (wheel away from the user) or +1, client point.
  virtual void MouseWheelStep(int direction, int x, int y) = 0;
  virtual void Gesture();
  virtual void PaintDesignTimePlaceholder() = 0;
  virtual void SetScrollBars(TScrollStyle value);
  virtual double Zoom() const = 0;
  virtual void SetZoom(double value) = 0;
  virtual int ViewX() const = 0;
  virtual void SetViewX(int value) = 0;
  virtual int ViewY() const = 0;
  virtual void SetViewY(int value) = 0;
  virtual void ViewChange(int kind);
  virtual void LockPaint();
  virtual void UnlockPaint();
  virtual void UnlockPaintNoUpdate();
  virtual void LockUpdate();
  virtual void UnlockUpdate();
  virtual void ImageChange(int source);
  virtual void CallChangeListeners(int code);
  virtual bool HasParentWindow() const;
  // Recomputes the view's geometry and schedules a repaint.
  virtual void Update() = 0;

  // --- client size ----------------------------------------------------------
  // The window's client size when it lives in a parent window; otherwise the
  // control's own size when it paints off screen, else 50.
  virtual int ClientWidth() const;
  virtual int ClientHeight() const;
  int ViewportWidth() const;
  int ViewportHeight() const;
  // Rulers are not part of this system: their sizes are 0.
  int RulerLeft() const { return 0; }
  int RulerTop() const { return 0; }
  int RulerRight() const { return 0; }
  int RulerBottom() const { return 0; }

  // --- stored settings ------------------------------------------------------
  int OuterMargin() const { return outerMargin_; }
  void SetOuterMargin(int value);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  bool HScrollBarShown() const { return hScrollBarShown_; }
  bool VScrollBarShown() const { return vScrollBarShown_; }
  TVXScrollBarParams& HScrollBarParams() { return *hScrollBarParams_; }
  TVXScrollBarParams& VScrollBarParams() { return *vScrollBarParams_; }
  TVXMouseWheelParams& MouseWheelParams() { return *mouseWheelParams_; }
  TVXMouseWheelParams& MouseWheelParamsAlt() { return *mouseWheelParamsAlt_; }
  int PaintLockCount() const { return paintLockCount_; }
  int UpdateLockCount() const { return updateLockCount_; }
  uint8_t UpdateReason() const { return updateReason_; }
  void SetUpdateReasonValue(uint8_t value) { updateReason_ = value; }

  void AddChangeListener(TChangeListener callback, void* userData);
  void RemoveChangeListener(TChangeListener callback, void* userData);

  // --- background -----------------------------------------------------------
  TColor Background() const { return background_; }
  TVXBackgroundStyle BackgroundStyle() const { return backgroundStyle_; }
  void SetBackgroundStyle(TVXBackgroundStyle value);
  TVXGradientDirection GradientDir() const { return gradientDir_; }
  void SetGradientDir(TVXGradientDirection value);
  TColor GradientEndColor() const { return gradientEndColor_; }
  void SetGradientEndColor(TColor value);
  TColor BackgroundColor2() const { return backgroundColor2_; }
  void SetBackgroundColor2(TColor value);
  int ChessboardSize() const { return chessboardSize_; }
  platform::TBrushStyle ChessboardBrushStyle() const { return chessboardBrushStyle_; }
  // Stores the square size and brush style, and each colour that is not
  // clNone; draws nothing.
  void SetChessboardStyle(int size, platform::TBrushStyle brushStyle, TColor color1, TColor color2);
  // The wallpaper picture (owned); null when there is none.
  TVXBitmap* Wallpaper() const { return wallpaper_.get(); }
  // Copies the picture into the view's own (none: no wallpaper).
  void SetWallpaper(TVXBitmap* picture);
  TVXWallpaperStyle WallpaperStyle() const { return wallpaperStyle_; }
  void SetWallpaperStyle(TVXWallpaperStyle value);

  // --- caption --------------------------------------------------------------
  // The control's caption text; the window does not draw it. With
  // DrawVersion on, a view puts its position in it when it paints.
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& value) { caption_ = value; }
  bool DrawVersion() const { return drawVersion_; }
  void SetDrawVersion(bool value) { drawVersion_ = value; }

  // --- events ---------------------------------------------------------------
  TViewChangeEvent OnViewChange;
  TViewChangingEvent OnViewChanging;
  TNotifyEvent OnVantorGesture;

  // The window's wheel message becomes a step of the view's wheel handler.
  bool MouseWheel(int delta, platform::TShiftState shift, int x, int y) override;
  // Paint lock aside, the shift state of the last wheel message.
  platform::TShiftState WheelShift() const { return wheelShift_; }

 protected:
  // Whether the view lays out and paints without a parent window.
  virtual bool PaintWhenOffScreen() const { return false; }
  // Runs InitializeOnce the first time; the views call it when their window
  // first paints.
  void EnsureInitialized() {
    if (initialized_) return;
    initialized_ = true;
    InitializeOnce();
  }
  // Passes a value through OnViewChanging.
  double ViewChanging(int kind, double value);

  uint8_t updateReason_ = vxurNone;
  bool hScrollBarShown_ = false;
  bool vScrollBarShown_ = false;
  int paintLockCount_ = 0;
  int updateLockCount_ = 0;

 private:
  std::vector<std::pair<TChangeListener, void*>> changeListeners_;
  std::unique_ptr<TVXMouseWheelParams> mouseWheelParams_;
  std::unique_ptr<TVXMouseWheelParams> mouseWheelParamsAlt_;
  int outerMargin_ = 0;
  TScrollStyle scrollBars_ = ssBoth;
  std::unique_ptr<TVXScrollBarParams> hScrollBarParams_;
  std::unique_ptr<TVXScrollBarParams> vScrollBarParams_;
  platform::TShiftState wheelShift_ = 0;
  bool initialized_ = false;

  TColor background_ = clBtnFace;
  TVXBackgroundStyle backgroundStyle_ = vxbsSolid;
  TVXGradientDirection gradientDir_ = vxGradientVertical;
  TColor gradientEndColor_ = clBtnShadow;
  TColor backgroundColor2_ = clNone;
  int chessboardSize_ = 16;
  platform::TBrushStyle chessboardBrushStyle_ = platform::bsSolid;
  std::unique_ptr<TVXBitmap> wallpaper_;
  TVXWallpaperStyle wallpaperStyle_ = vxwoNormal;
  std::string caption_;
  bool drawVersion_ = false;
};

#endif
