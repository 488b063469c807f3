// The base view: locks, listeners, client size rules, the wheel message and
// the background settings that both views store.
#include "vxview.h"

#include <algorithm>

#include "gdi_bitmap.h"
#include "vxxBitmaps.h"

// Every parameter block is allocated here, so their accessors dereference without a check.
TVXView::TVXView(platform::Control* parent)
    : platform::ViewControl(parent),
      mouseWheelParams_(std::make_unique<TVXMouseWheelParams>()),
      mouseWheelParamsAlt_(std::make_unique<TVXMouseWheelParams>()),
      hScrollBarParams_(std::make_unique<TVXScrollBarParams>()),
      vScrollBarParams_(std::make_unique<TVXScrollBarParams>()) {
  // The alternate wheel settings start without an action, so Ctrl uses the main ones until they
  // are set.
  mouseWheelParamsAlt_->Action = vxmwNone;
  SetTabStop(true);
}

TVXView::~TVXView() { CallChangeListeners(vxccDestroyed); }

void TVXView::SetBackground(TColor value) { background_ = value; }

// Always returns a bitmap; it stays empty when there is no image or the image is empty.
std::unique_ptr<platform::GdiBitmap> TVXView::LegacyBitmap() {
  auto result = std::make_unique<platform::GdiBitmap>();
  if (TVXBitmap* image = VXBitmap(); image && !image->IsEmpty())
    image->ExportToGraphic(*result, false);
  return result;
}

TVXBitmap* TVXView::VXBitmap() { return nullptr; }

void TVXView::Gesture() {
  if (OnVantorGesture) OnVantorGesture(this);
}

void TVXView::SetScrollBars(TScrollStyle value) { scrollBars_ = value; }

void TVXView::ViewChange(int kind) {
  if (OnViewChange) OnViewChange(this, kind);
}

void TVXView::LockPaint() { ++paintLockCount_; }

// The count never drops below zero, and Update runs each time the count is zero after the call,
// including an unlock that had nothing to release. UnlockPaintNoUpdate releases the lock without
// that Update.
void TVXView::UnlockPaint() {
  if (paintLockCount_ > 0) --paintLockCount_;
  if (paintLockCount_ == 0) Update();
}

void TVXView::UnlockPaintNoUpdate() {
  if (paintLockCount_ > 0) --paintLockCount_;
}

void TVXView::LockUpdate() { ++updateLockCount_; }

void TVXView::UnlockUpdate() {
  if (updateLockCount_ > 0) --updateLockCount_;
  if (updateLockCount_ == 0) Update();
}

void TVXView::ImageChange(int) {}

void TVXView::CallChangeListeners(int code) {
  // A listener may remove itself while being called.
  const auto listeners = changeListeners_;
  // Iterates the copy, so a listener removed during the loop still gets this call.
  for (const auto& [callback, userData] : listeners) callback(userData, code);
}

void TVXView::AddChangeListener(TChangeListener callback, void* userData) {
  // Null callbacks are ignored. A pair added twice is stored twice, and RemoveChangeListener
  // erases every equal pair.
  if (callback) changeListeners_.emplace_back(callback, userData);
}

void TVXView::RemoveChangeListener(TChangeListener callback, void* userData) {
  std::erase(changeListeners_, std::pair<TChangeListener, void*>(callback, userData));
}

bool TVXView::HasParentWindow() const { return HasParentControl(); }

int TVXView::ClientWidth() const {
  if (HasParentWindow()) return WindowClientWidth();
  // Without a parent window and without off-screen painting, the size falls back to 50.
  return PaintWhenOffScreen() ? Width() : 50;
}

int TVXView::ClientHeight() const {
  if (HasParentWindow()) return WindowClientHeight();
  return PaintWhenOffScreen() ? Height() : 50;
}

int TVXView::ViewportWidth() const {
  // Client size minus the margin on both sides and the rulers, never below 0; client 300 with
  // margin 10 gives 280.
  return std::max(0, ClientWidth() - 2 * outerMargin_ - RulerLeft() - RulerRight());
}

int TVXView::ViewportHeight() const {
  return std::max(0, ClientHeight() - 2 * outerMargin_ - RulerTop() - RulerBottom());
}

void TVXView::SetOuterMargin(int value) {
  if (outerMargin_ == value) return;
  // A negative margin is stored as 0.
  outerMargin_ = std::max(0, value);
  Update();
}

bool TVXView::MouseWheel(int delta, platform::TShiftState shift, int x, int y) {
  wheelShift_ = shift;
  // Positive delta, the wheel turned away from the user, becomes direction −1.
  MouseWheelStep(delta > 0 ? -1 : 1, x, y);
  return true;
}

double TVXView::ViewChanging(int kind, double value) {
  // The handler takes the value by reference and may change it; the changed value is returned.
  if (OnViewChanging) OnViewChanging(this, kind, value);
  return value;
}

void TVXView::SetBackgroundStyle(TVXBackgroundStyle value) {
  if (backgroundStyle_ == value) return;
  backgroundStyle_ = value;
  // Style and second colour also invalidate the window before Update; the other setters only call
  // Update.
  Invalidate();
  Update();
}

void TVXView::SetGradientDir(TVXGradientDirection value) {
  if (gradientDir_ == value) return;
  gradientDir_ = value;
  Update();
}

void TVXView::SetGradientEndColor(TColor value) {
  if (gradientEndColor_ == value) return;
  gradientEndColor_ = value;
  Update();
}

void TVXView::SetBackgroundColor2(TColor value) {
  if (backgroundColor2_ == value) return;
  backgroundColor2_ = value;
  Invalidate();
  Update();
}

void TVXView::SetChessboardStyle(int size, platform::TBrushStyle brushStyle, TColor color1,
                                 TColor color2) {
  // The square size is at least 1. A colour of clNone keeps the current one, and nothing is
  // repainted here.
  chessboardSize_ = std::max(1, size);
  chessboardBrushStyle_ = brushStyle;
  if (color1 != clNone) background_ = color1;
  if (color2 != clNone) backgroundColor2_ = color2;
}

void TVXView::SetWallpaper(TVXBitmap* picture) {
  // A null or empty picture clears the wallpaper; otherwise the view keeps its own copy.
  if (picture && !picture->IsEmpty()) {
    auto copy = std::make_unique<TVXBitmap>();
    copy->Assign(picture);
    wallpaper_ = std::move(copy);
  } else {
    wallpaper_.reset();
  }
  Update();
}

void TVXView::SetWallpaperStyle(TVXWallpaperStyle value) {
  if (wallpaperStyle_ == value) return;
  wallpaperStyle_ = value;
  Update();
}
