// The image view's construction, its components (input/output, undo), the
// image-change notification, the settings that run Update, and the messages
// the window receives.
#include "vantorview.h"

#include "vantorproc.h"
#include "vantorview_scene.h"
#include "vxxBitmaps.h"

namespace {
constexpr int kTimerInterval = 210;
}

TVantorView::TVantorView(platform::Control* parent) : TVXView(parent) {
  SetTabStop(false);
  MouseWheelParams().Action = vxmwZoom;
  MouseWheelParamsAlt().Action = vxmwNone;
  auto layer0 = std::make_unique<TVXImageLayer>(this);
  layer0->BeginUpdating();
  layer0->SetVisibleBox(false);
  layer0->SetLocked(true);
  layer0->EndUpdating();
  layers_.push_back(std::move(layer0));
  backBuffer_ = std::make_unique<TVXBitmap>();
  backBuffer_->SetLocation(vxTBitmap);
  backBuffer_->Allocate(10, 10, vx24RGB);
  SetTimer(kTimerInterval, false);
  SetBounds(Left(), Top(), 105, 105);
}

TVantorView::~TVantorView() {
  destroying_ = true;
  // The components let go of the view before the layers (and the bitmap
  // they borrow) go.
  proc_.reset();
  io_.reset();
}

TVXBitmap* TVantorView::VXBitmap() {
  TVXLayer* layer = layersCurrent_ >= 0 && layersCurrent_ < LayersCount()
                        ? layers_[size_t(layersCurrent_)].get()
                        : layers_[0].get();
  if (layer->Kind() != vxlkImage) layer = layers_[0].get();
  return layer->Bitmap();
}

void TVantorView::SetBackground(TColor value) {
  if (value == Background()) return;
  TVXView::SetBackground(value);
  blurredImageStale_ = true;
  Update();
}

void TVantorView::ImageChange(int source) {
  if (OnImageChange) OnImageChange(this);
  if (OnImageChangeEx) OnImageChangeEx(this, source);
  if (source == 0) autoFitSuspended_ = false;
  // Anything but the layer list changed the image: a kept drawing of it is
  // stale, whether or not its bitmap was told.
  if (source != 3) VXBitmap()->SetChangeStamp(VXNewChangeStamp());
  redrawNeeded_ = true;
  blurredImageStale_ = true;
  CallChangeListeners(vxccImage);
}

void TVantorView::SetZoomFilter(TResampleFilter value) {
  zoomFilter_ = value;
  effectiveFilter_ = value;
  Update();
}

void TVantorView::SetCenter(bool value) {
  const uint8_t placement = value ? 1 : 0;
  if (hPlacement_ != placement) {
    hPlacement_ = placement;
    updateReason_ = vxurAlignment;
    Update();
  }
  if (vPlacement_ != placement) {
    vPlacement_ = placement;
    updateReason_ = vxurAlignment;
    Update();
  }
}

void TVantorView::SetAutoShrink(bool value) {
  if (value == autoShrink_ && !autoFitSuspended_) return;
  autoShrink_ = value;
  autoFitSuspended_ = false;
  // At run time the new value takes effect at the next Update, unless a
  // hand zoom switches fitting off altogether.
  if (displayOptions_ & vxdoDisableAutoFitWhenZoom) {
    if (value)
      Update();
    else if (zoomX_ < 100)
      SetZoomKind(3, 100, true);
  }
}

void TVantorView::SetAutoStretch(bool value) {
  if (value == autoStretch_ && !autoFitSuspended_) return;
  autoStretch_ = value;
  autoFitSuspended_ = false;
  if (displayOptions_ & vxdoDisableAutoFitWhenZoom) {
    if (value)
      Update();
    else if (zoomX_ > 100)
      SetZoomKind(3, 100, true);
  }
}

TVantorIO& TVantorView::IO() {
  if (!io_) {
    io_ = std::make_unique<TVantorIO>();
    io_->SetAttachedVantor(this);
  }
  return *io_;
}

TVantorProc& TVantorView::Proc() {
  if (!proc_) {
    proc_ = std::make_unique<TVantorProc>(true);
    proc_->SetAttachedVantor(this);
  }
  return *proc_;
}

void TVantorView::IOStartWork(void*, int kind) {
  if (kind == 0 && OnBeforeLoadImage) OnBeforeLoadImage(this);
}

void TVantorView::IOFinishWork(void*, int kind) {
  if (kind == 1 && OnImageLoaded) OnImageLoaded(this);
}

void TVantorView::Resize() {
  if (updating_ || destroying_) return;
  redrawNeeded_ = true;
  updateReason_ = vxurResize;
  Update();
}

void TVantorView::TimerTick() {
  if (!Visible() || !HasParentWindow()) return;
  if (qualityCountdown_ > 0 && --qualityCountdown_ == 0) Update();
  if (fastCountdown_ > 0) --fastCountdown_;
  // Nothing else needs the timer while both countdowns are spent.
  if (qualityCountdown_ == 0 && fastCountdown_ == 0) SetTimer(kTimerInterval, false);
}

void TVantorView::StartDelayedQuality(bool /*zoomVariant*/) {
  const bool delayFilter =
      delayZoomFilter_ && effectiveFilter_ != rfNone && (zoomX_ != 100 || zoomY_ != 100);
  if (delayFilter || layersFastDrawing_ == vxfDelayed) qualityCountdown_ = qualityDelay_;
  fastCountdown_ = fastDelay_;
  if (HasParentWindow()) SetTimer(kTimerInterval, true);
}

void TVantorView::EndDelayedQuality() {
  fastCountdown_ = 0;
  if (qualityCountdown_ > 0) {
    qualityCountdown_ = 0;
    Update();
  }
}

void TVantorView::MessageReceived(uint32_t message, intptr_t, intptr_t) {
  // VXM_UPDATED serves the automatic tool bars, which this system does not
  // have.
  if (message == VXM_IMAGECHANGED) Update();
}
