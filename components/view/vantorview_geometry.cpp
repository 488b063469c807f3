// The image view's geometry: the extent, the automatic fit, zooming and
// scrolling, the layout of the image in the window, the mapping tables
// between screen and image columns and rows, the coordinate conversions and
// the Update sequence that recomputes all of it.
//
// Which of rnd, trunc and div (truncating toward zero) a formula uses
// matters: they differ by a pixel at many zooms. Screen coordinates reach
// tens of millions at the largest zoom: a coordinate times 100 is taken in
// double, never in int.
#include <algorithm>
#include <cmath>

#include "system_metrics.h"
#include "vantorview.h"
#include "vantorview_round.h"
#include "vxxBitmaps.h"

namespace {

using vantorview::Rnd;
using vantorview::Trunc;

// The lower limit when the value does not exceed it, the upper limit when
// the value is not below it, else the value.
int ClampView(int v, int lo, int hi) {
  // When lo exceeds hi the lower limit wins, because it is tested first: ClampView(5, 10, 3) gives
  // 10.
  if (v <= lo) return lo;
  if (v >= hi) return hi;
  return v;
}

}   // namespace

// ---- extent and fit ----------------------------------------------------------

bool TVantorView::UpdateExtent() {
  // Kept so that the result can tell whether the extent moved.
  const TRect old = extent_;
  TVXLayer* base = layers_[0].get();
  // The dynamic-canvas option bit: with it the extent grows to take in layers lying outside layer
  // 0, so the view can scroll to them.
  if ((layerOptions_ >> loDynamicCanvas) & 1) {
    // The bounding rectangle of every layer, cropped ones clipped to layer 0.
    const int bx = base->PosX(), by = base->PosY(), bw = base->Width(), bh = base->Height();
    // Layer 0's rectangle is the start, so the extent always holds it; the other layers can only
    // widen it. With layer 0 at 0,0 sized 100×80 and an uncropped layer at −20,10 sized 50×50, the
    // extent becomes −20,0,100,80.
    int left = bx, top = by, right = bx + bw, bottom = by + bh;
    for (size_t i = 1; i < layers_.size(); ++i) {
      TVXLayer* l = layers_[i].get();
      int l0 = l->PosX(), t0 = l->PosY(), r0 = l0 + l->Width(), b0 = t0 + l->Height();
      if (l->Cropped()) {
        l0 = std::max(l0, bx), t0 = std::max(t0, by), r0 = std::min(r0, bx + bw),
        b0 = std::min(b0, by + bh);
        // A cropped layer wholly outside layer 0 adds nothing.
        if (r0 <= l0 || b0 <= t0) continue;
      }
      left = std::min(left, l0), top = std::min(top, t0), right = std::max(right, r0),
      bottom = std::max(bottom, b0);
    }
    extent_ = TRect{left, top, right, bottom};
  } else {
    // Without the option the extent is layer 0's size placed at the origin, whatever its position.
    extent_ = TRect{0, 0, base->Width(), base->Height()};
  }
  return !(old == extent_);
}

void TVantorView::GetFrameMargins(bool horizontalFromSystem, bool verticalFromSystem, int& left,
                                  int& top, int& right, int& bottom) const {
  int h, v;
  // The cropped and shadow styles use a fixed frame; the others take it from the border style or
  // from the control's real border.
  switch (BackgroundStyle()) {
    case vxbsCropped:
      h = platform::GetSystemMetrics(platform::SM_CXEDGE);
      v = platform::GetSystemMetrics(platform::SM_CYEDGE);
      break;
    case vxbsCropShadow: h = v = 5; break;
    case vxbsSoftShadow: h = v = 9; break;
    default:
      // From the system, the border style decides the width; otherwise it is half the difference
      // between the control's width and its client width.
      if (horizontalFromSystem)
        h = BorderStyle() == platform::bsNone ? 0
            : Ctl3D()                         ? platform::GetSystemMetrics(platform::SM_CXEDGE)
                                              : platform::GetSystemMetrics(platform::SM_CXBORDER);
      else
        h = (Width() - ClientWidth()) / 2;
      if (verticalFromSystem)
        v = BorderStyle() == platform::bsNone ? 0
            : Ctl3D()                         ? platform::GetSystemMetrics(platform::SM_CYEDGE)
                                              : platform::GetSystemMetrics(platform::SM_CYBORDER);
      else
        v = (Height() - ClientHeight()) / 2;
      break;
  }
  // Each side adds its ruler, the frame and the outer margin.
  left = RulerLeft() + h + OuterMargin();
  right = RulerRight() + h + OuterMargin();
  top = RulerTop() + v + OuterMargin();
  bottom = RulerBottom() + v + OuterMargin();
}

// The zoom in percent that fits the whole extent into the control; 0 for an empty extent.
double TVantorView::FitZoom(double bias) {
  const int W = extent_.Right - extent_.Left, H = extent_.Bottom - extent_.Top;
  if (W == 0 || H == 0) return 0;
  int left, top, right, bottom;
  GetFrameMargins(true, true, left, top, right, bottom);
  // With a bias, the system size of each allowed scroll bar is taken from the room as well.
  if (bias != 0) {
    if (HBarAllowed()) left += platform::GetSystemMetrics(platform::SM_CYHSCROLL);
    if (VBarAllowed()) bottom += platform::GetSystemMetrics(platform::SM_CXVSCROLL);
  }
  // The whole control is used: bars shown at the moment do not count.
  const double zw = (Width() - left - right) / (W / 100.0);
  const double zh = (Height() - top - bottom) / (H / 100.0);
  double z = std::min(zw, zh);
  // A positive bias moves from the smaller fit toward the larger by that fraction, never below the
  // plain fit: zw 49.5, zh 75 and bias 0.5 give 49.5 + 25.5 × 0.5 = 62.25.
  if (bias > 0) z = std::max(FitZoom(0), z + (std::max(zw, zh) - std::min(zw, zh)) * bias);
  return z;
}

// Like FitZoom without bias, but with viewport true it measures the viewport rather than the whole
// control; both results are 0 for an empty extent.
void TVantorView::FitZoomWH(bool viewport, double& zw, double& zh) const {
  const int W = extent_.Right - extent_.Left, H = extent_.Bottom - extent_.Top;
  zw = zh = 0;
  if (W == 0 || H == 0) return;
  int left, top, right, bottom;
  GetFrameMargins(true, true, left, top, right, bottom);
  const int w = viewport ? ViewportWidth() : Width();
  const int h = viewport ? ViewportHeight() : Height();
  zw = (w - left - right) / (W / 100.0);
  zh = (h - top - bottom) / (H / 100.0);
}

// Mode 1 fits the width, mode 2 the height, mode 0 whichever axis limits; any other mode gives
// 100.
double TVantorView::ComputeAutoFitZoom(bool stretch, bool shrink, int mode) {
  int left, top, right, bottom;
  GetFrameMargins(false, false, left, top, right, bottom);
  const int aw = ClientWidth() - left - right, ah = ClientHeight() - top - bottom;
  const int W = extent_.Right - extent_.Left, H = extent_.Bottom - extent_.Top;
  // A client area under one pixel or an extent under two pixels keeps 100%.
  if (aw < 1 || ah < 1 || W < 2 || H < 2) return 100;
  double result = 100;
  // Mode 0 takes the width path when the width is the tighter axis: W 800 in aw 400 (ratio 2)
  // against H 300 in ah 300 (ratio 1).
  if (mode == 1 || (mode == 0 && double(W) / aw > double(H) / ah)) {
    double zw, zh;
    FitZoomWH(true, zw, zh);
    const double z = mode == 1 ? zw : FitZoom(fitBias_);
    // Shrink applies only to an image larger than the area on that axis, stretch only to one that
    // is not; with neither allowed the result stays 100.
    if (aw < W) {
      if (shrink) result = z;
    } else if (stretch) {
      result = z;
    }
    return result;
  }
  // Only mode 0 with the height as the tighter axis, and mode 2, reach the height path.
  if (mode != 0 && mode != 2) return 100;
  double zw, zh;
  FitZoomWH(true, zw, zh);
  const double z = mode == 2 ? zh : FitZoom(fitBias_);
  if (H > ah) {
    if (shrink) result = z;
  } else if (stretch) {
    result = z;
  }
  return result;
}

// ---- zoom and scroll ---------------------------------------------------------

void TVantorView::StoreZoom(double zx, double zy) {
  zoomX_ = zx;
  zoomY_ = zy;
}

void TVantorView::ApplyZoom(int kind, double zoom) {
  // The new scale factor; the centre point below is taken with the old zoom and offsets, so it
  // must be computed before StoreZoom.
  const double f = zoom / 100;
  const int cx = ViewportWidth() / 2, cy = ViewportHeight() / 2;
  // The image point at the viewport's centre stays there (old zoom factors).
  const int bx = Rnd((RulerLeft() + cx + viewX_ + OuterMargin() - drawOffsetX_) * 100.0 / zoomX_);
  const int by = Rnd((RulerTop() + cy + viewY_ + OuterMargin() - drawOffsetY_) * 100.0 / zoomY_);
  // An unknown kind changes nothing.
  if (kind < 1 || kind > 3) return;
  const bool horizontal = kind != 2, vertical = kind != 1;
  StoreZoom(horizontal ? zoom : zoomX_, vertical ? zoom : zoomY_);
  int minX, minY, maxX, maxY;
  GetMinViewXY(minX, minY);
  GetMaxViewXY(maxX, maxY);
  // The limits are read after StoreZoom, so they use the new zoom. With bx 200, a new zoom of 200%
  // (f 2) and cx 150, viewX becomes 400 − 150 = 250 before clamping.
  if (horizontal) viewX_ = ClampView(Trunc(bx * f - cx), minX, maxX);
  if (vertical) viewY_ = ClampView(Trunc(by * f - cy), minY, maxY);
}

void TVantorView::SetZoomKind(int kind, double zoom, bool notify) {
  // The quiet path only stores the zoom and the view: no hook, no fit suspension, no Update.
  if (!notify) {
    if (std::isfinite(zoom) && zoom > 0) ApplyZoom(kind, std::clamp(zoom, kMinZoom, kMaxZoom));
    return;
  }
  // The value ViewChanging returns replaces the requested zoom.
  zoom = ViewChanging(2, zoom);
  // A zoom of 0 or less (or not a number) is ignored.
  if (!std::isfinite(zoom) || !(zoom > 0)) return;
  // 50000 becomes 10000, 0.001 becomes 0.01.
  zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
  // For both axes a change on either one counts.
  const bool differs = kind == 1   ? zoom != zoomX_
                       : kind == 2 ? zoom != zoomY_
                                   : (zoom != zoomX_ || zoom != zoomY_);
  if (!differs) return;
  // With the option a hand zoom turns automatic fitting off; without it fitting is only suspended
  // until ImageChange(0), SetAutoShrink or SetAutoStretch clears the mark.
  if (displayOptions_ & vxdoDisableAutoFitWhenZoom) {
    autoShrink_ = false;
    autoStretch_ = false;
  } else {
    autoFitSuspended_ = true;
  }
  StartDelayedQuality(true);
  LockPaint();
  ApplyZoom(kind, zoom);
  // The reason is set before each run because Update resets it to none on exit.
  for (int i = 0; i < 2; ++i) {
    updateReason_ = vxurZoom;
    Update();
  }
  UpdateVisibleRect();
  UnlockPaintNoUpdate();
  Invalidate();
  ViewChange(1);
}

void TVantorView::GetMinViewXY(int& mx, int& my) const {
  mx = my = 0;
  // With layer 0 alone the view never goes below 0; with more layers it may reach the extent's
  // negative left and top, for example −20.
  if (layers_.size() > 1) {
    mx = std::min(0, extent_.Left);
    my = std::min(0, extent_.Top);
  }
}

void TVantorView::GetMaxViewXY(int& mx, int& my) {
  const int ew = extent_.Right - extent_.Left, eh = extent_.Bottom - extent_.Top;
  // The zoomed size, truncated: an extent 1000 wide at 50% gives 500.
  int a = Trunc(ew * zoomX_ / 100), b = Trunc(eh * zoomY_ / 100);
  const int vw = ViewportWidth(), vh = ViewportHeight();
  // When the zoomed image overruns the viewport by more than 10 pixels one extra image pixel is
  // counted, so the last column can be scrolled fully in; with equal zooms only when both axes
  // overrun and scroll bars are allowed.
  if (zoomX_ != zoomY_) {
    if (a > vw + 10) a = Trunc((ew + 1) * zoomX_ / 100);
    if (b > vh + 10) b = Trunc((eh + 1) * zoomY_ / 100);
  } else if (a > vw + 10 && b > vh + 10 && ScrollBars() != ssNone) {
    a = Trunc((ew + 1) * zoomX_ / 100);
    b = Trunc((eh + 1) * zoomY_ / 100);
  }
  mx = my = 0;
  if (a < 1 || b < 1) return;
  mx = a - vw;
  my = b - vh;
  // No scrolling on an axis whose overrun is negative or maps to image column 0.
  if (mx < 0 || XScr2Bmp(mx) == 0) mx = 0;
  if (my < 0 || YScr2Bmp(my) == 0) my = 0;
  // Room in the whole control, less margins and rulers, also cancels scrolling; with equal zooms
  // both axes must fit.
  const bool wideEnough = Width() - 2 * OuterMargin() - RulerLeft() - RulerRight() >= a;
  const bool highEnough = Height() - 2 * OuterMargin() - RulerTop() - RulerBottom() >= b;
  if (zoomX_ != zoomY_) {
    if (wideEnough) mx = 0;
    if (highEnough) my = 0;
  } else if (wideEnough && highEnough) {
    mx = my = 0;
  }
}

void TVantorView::SetViewXY(int x, int y) {
  // kViewKeep leaves that axis as it is and skips its hook.
  const bool hasX = x != kViewKeep, hasY = y != kViewKeep;
  if (hasX) x = Rnd(ViewChanging(0, x));
  if (hasY) y = Rnd(ViewChanging(1, y));
  if (!hasX) x = viewX_;
  if (!hasY) y = viewY_;
  // Checked before clamping and again after, so neither an unchanged request nor one clamped back
  // to the current view repaints.
  if (x == viewX_ && y == viewY_) return;
  int minX, minY, maxX, maxY;
  GetMinViewXY(minX, minY);
  GetMaxViewXY(maxX, maxY);
  const int nx = ClampView(x, minX, maxX), ny = ClampView(y, minY, maxY);
  if (nx == viewX_ && ny == viewY_) return;
  viewX_ = nx;
  viewY_ = ny;
  StartDelayedQuality(false);
  redrawNeeded_ = true;
  fullRepaint_ = true;
  UpdateLayout();
  UpdateVisibleRect();
  Invalidate();
  // The bar position is the view divided by the scroll scale: view 3000 at scale 10 gives 300;
  // only axes asked for and bars shown are moved.
  if (HBarAllowed() && hasX && hScrollBarShown_)
    SetScrollPos(platform::SB_HORZ, Trunc(viewX_ / hScrollScale_));
  if (VBarAllowed() && hasY && vScrollBarShown_)
    SetScrollPos(platform::SB_VERT, Trunc(viewY_ / vScrollScale_));
  ViewChange(0);
}

void TVantorView::ZoomAt(int x, int y, double zoom, bool centre) {
  // Paint stays locked until the zoom and the scroll both land.
  LockPaint();
  x = Rnd(ViewChanging(0, x));
  y = Rnd(ViewChanging(1, y));
  // The image point under the client point, taken at the old zoom.
  const int bx = XScr2Bmp(x), by = YScr2Bmp(y);
  SetZoom(zoom);
  // Zoom() gives the horizontal zoom as stored, after clamping or the hook.
  const double f = Zoom() / 100;
  // With centre the point goes to the viewport's middle: bx 100, f 2 and a viewport 300 wide give
  // 200 − 150 = 50.
  if (centre)
    SetViewXY(Trunc(bx * f - ViewportWidth() / 2), Trunc(by * f - ViewportHeight() / 2));
  else
    SetViewXY(Trunc(f + RulerLeft() + bx * f - x + OuterMargin()),
              Trunc(f + RulerTop() + by * f - y + OuterMargin()));
  UnlockPaint();
  UpdateVisibleRect();
}

// ---- layout and mapping tables -----------------------------------------------

void TVantorView::UpdateLayout() {
  const int ew = extent_.Right - extent_.Left, eh = extent_.Bottom - extent_.Top;
  // Rounded here, where GetMaxViewXY truncates.
  zoomedWidth_ = Rnd(ew * zoomX_ / 100);
  zoomedHeight_ = Rnd(eh * zoomY_ / 100);
  const int vw = ViewportWidth(), vh = ViewportHeight();
  shownWidth_ = std::min(zoomedWidth_, vw);
  shownHeight_ = std::min(zoomedHeight_, vh);
  // Placement 1 centres an image smaller than the viewport, 2 puts it at the far side short of the
  // far ruler and margin, 0 at the near side; the extent's origin is subtracted so a negative
  // extent left still starts at the edge.
  auto offset = [&](uint8_t placement, int viewport, int zoomed, int shown, int origin,
                    int farRuler) {
    const bool smaller = zoomed < viewport;
    switch (placement) {
      case 1: return smaller ? (viewport - shown) / 2 - origin : -origin;
      case 2: return smaller ? std::min(viewport - zoomed, viewport - OuterMargin() - farRuler) : 0;
      default: return 0;
    }
  };
  // Viewport 500 and zoomed 300, centred with origin 0, give an offset of 100 plus the left ruler
  // and margin.
  drawOffsetX_ = offset(hPlacement_, vw, zoomedWidth_, shownWidth_, extent_.Left, RulerRight()) +
                 RulerLeft() + OuterMargin();
  drawOffsetY_ = offset(vPlacement_, vh, zoomedHeight_, shownHeight_, extent_.Top, RulerBottom()) +
                 RulerTop() + OuterMargin();
}

int TVantorView::CorrectedView(const TAxisTables& t, int view, int zoomed, double zoom,
                               int extent) {
  // Snapped to the first screen column of the image column under it, with
  // tables built for the current zoom and extent only.
  if (view >= 0 && view < zoomed && t.Built() && t.Zoom == zoom && t.Extent == extent &&
      size_t(view) < t.ScrToBmp.size()) {
    // At 300%, screen column 7 maps to image column 2, whose first screen column is 6, so a view
    // of 7 becomes 6.
    const int32_t image = t.ScrToBmp[size_t(view)];
    if (image >= 0 && size_t(image) < t.BmpToScr.size()) return t.BmpToScr[size_t(image)];
  }
  // Outside the image or without matching tables the view is used as is, with a negative one
  // raised to 0.
  return std::max(0, view);
}

int TVantorView::CorrectedViewX() const {
  return CorrectedView(colTables_, viewX_, zoomedWidth_, zoomX_, extent_.Right - extent_.Left);
}

int TVantorView::CorrectedViewY() const {
  return CorrectedView(rowTables_, viewY_, zoomedHeight_, zoomY_, extent_.Bottom - extent_.Top);
}

void TVantorView::UpdateVisibleRect() {
  // Cleared first, so a zero zoomed size leaves every count 0.
  firstCol_ = firstRow_ = visibleCols_ = visibleRows_ = 0;
  visibleScreenWidth_ = visibleScreenHeight_ = 0;
  const int ew = extent_.Right - extent_.Left, eh = extent_.Bottom - extent_.Top;
  correctedViewX_ = CorrectedViewX();
  correctedViewY_ = CorrectedViewY();
  // g is image pixels per screen pixel; the first column and the count come from the corrected
  // view and the shown size.
  auto axis = [](int v, int extent, int zoomed, int shown, double zoom, int& first, int& count,
                 int& screen) {
    if (zoomed != 0) {
      const double g = double(extent) / zoomed;
      first = Rnd(v * g);
      count = Rnd(g * shown);
      // One column fewer when the count would pass the extent's end.
      if (first + count > extent) --count;
    }
    // Above 100% a rounded-down count can cover less than the shown width, so a partial column is
    // added: extent 100, 300%, shown 199 gives 66 columns covering 198 pixels, then 67 covering
    // 201.
    if (zoom > 100) {
      screen = Trunc(count * zoom / 100);
      if (screen < shown && first + count < extent) {
        ++count;
        screen = Trunc(count * zoom / 100);
      }
    } else {
      // At 100% or less the screen span is the shown size.
      screen = std::max(0, shown);
    }
  };
  axis(correctedViewX_, ew, zoomedWidth_, shownWidth_, zoomX_, firstCol_, visibleCols_,
       visibleScreenWidth_);
  axis(correctedViewY_, eh, zoomedHeight_, shownHeight_, zoomY_, firstRow_, visibleRows_,
       visibleScreenHeight_);
  BuildMappingTables();
}

void TVantorView::BuildAxis(TAxisTables& t, double zoom, int zoomed, int visible, int extent) {
  // Tables are kept while zoom, visible span and extent are unchanged.
  if (t.Zoom == zoom && t.Visible == visible && t.Extent == extent) return;
  t.ScrToBmp.clear();
  t.BmpToScr.clear();
  t.Zoom = zoom;
  t.Visible = visible;
  t.Extent = extent;
  // Empty tables make the conversions compute from the zoom.
  if (visible <= 0 || extent <= 0 || zoom <= 0) return;
  // The screen table covers the zoomed size plus one viewport of slack: zoomed 300 and visible 200
  // give 500; at 300% the image table then has 501 × 100 / 300 = 167 entries.
  const int64_t K = int64_t(zoomed) + visible;
  const int64_t imageEntries = int64_t((K + 1) * 100 / zoom);
  t.ScrToBmp.assign(size_t(K + 2), 0);
  t.BmpToScr.assign(size_t(imageEntries + 2), 0);
  const int32_t last = std::max(extent - 1, 0);
  // Descending, so that the lowest index wins where several map to one entry.
  if (zoom > 100) {
    for (int64_t i = K; i >= 0; --i) {
      // At 300% screen 6, 7 and 8 map to image 2, and descending order leaves BmpToScr[2] at 6.
      const int64_t s = int64_t(i * 100 / zoom);
      t.BmpToScr[size_t(s)] = int32_t(i);
      // Screen entries past the image end map to its last column.
      t.ScrToBmp[size_t(i)] = int32_t(std::min<int64_t>(s, last));
    }
  } else {
    // At 100% or less each image column gives its screen column: at 50% image 6 and 7 both land on
    // screen 3, which keeps 6.
    for (int64_t j = imageEntries; j >= 0; --j) {
      const int64_t s = int64_t(j * zoom / 100);
      t.BmpToScr[size_t(j)] = int32_t(s);
      // Skipped where the screen column falls outside the screen table.
      if (size_t(s) < t.ScrToBmp.size())
        t.ScrToBmp[size_t(s)] = int32_t(std::min<int64_t>(j, last));
    }
  }
}

void TVantorView::BuildMappingTables() {
  const int ew = extent_.Right - extent_.Left, eh = extent_.Bottom - extent_.Top;
  BuildAxis(colTables_, zoomX_, zoomedWidth_, visibleScreenWidth_, ew);
  BuildAxis(rowTables_, zoomY_, zoomedHeight_, visibleScreenHeight_, eh);
  auto entries = [](TAxisTables& t, int v, int first, int visible, double zoom) {
    if (!t.Built()) {
      t.ScrCount = t.BmpCount = t.ScrEntry = t.BmpEntry = 0;
      return;
    }
    // The lookups start at the corrected view, clamped into the screen table.
    t.ScrEntry = std::clamp(v, 0, int(t.ScrToBmp.size()) - 1);
    t.BmpEntry = std::max(0, t.ScrToBmp[size_t(t.ScrEntry)] - first);
    // The counts bound the table lookups; past them the conversions compute from the zoom.
    t.ScrCount = std::min<int64_t>(visible, int64_t(t.ScrToBmp.size()) - t.ScrEntry);
    t.BmpCount = int(std::min<int64_t>(int64_t(visible * 100.0 / zoom),
                                       int64_t(t.BmpToScr.size()) - t.BmpEntry));
  };
  entries(colTables_, correctedViewX_, firstCol_, visibleScreenWidth_, zoomX_);
  entries(rowTables_, correctedViewY_, firstRow_, visibleScreenHeight_, zoomY_);
}

// ---- coordinate conversions --------------------------------------------------

int TVantorView::AxisBmp2Scr(const TAxisTables& t, int v, int first, int corrected, double zoom,
                             int offset) {
  const int d = v - first;
  // Inside the counts the table gives the screen column, moved by the draw offset.
  if (t.Built() && d >= 0 && d < t.BmpCount) return t.BmpToScr[size_t(t.BmpEntry + d)] + offset;
  // Outside them: corrected 0, zoom 200%, column 10 and offset 5 give 20 + 5 = 25.
  const int c = Rnd(-corrected * 100.0 / zoom) + v;
  return Rnd(c * zoom / 100 + offset);
}

int TVantorView::AxisScr2Bmp(const TAxisTables& t, int v, int first, double zoom, int offset) {
  const int d = v - offset;
  // A table hit returns the image column directly.
  if (t.Built() && d >= 0 && d < t.ScrCount) return t.ScrToBmp[size_t(t.ScrEntry + d)];
  // Truncated toward zero: one screen pixel left of the image at 200% gives −0.5, so column 0.
  return Trunc(d * 100.0 / zoom + first);
}

int TVantorView::XBmp2Scr(int x) const {
  return AxisBmp2Scr(colTables_, x, firstCol_, correctedViewX_, zoomX_, drawOffsetX_);
}

int TVantorView::YBmp2Scr(int y) const {
  return AxisBmp2Scr(rowTables_, y, firstRow_, correctedViewY_, zoomY_, drawOffsetY_);
}

int TVantorView::XScr2Bmp(int x) const {
  return AxisScr2Bmp(colTables_, x, firstCol_, zoomX_, drawOffsetX_);
}

int TVantorView::YScr2Bmp(int y) const {
  return AxisScr2Bmp(rowTables_, y, firstRow_, zoomY_, drawOffsetY_);
}

// ---- the Update sequence -----------------------------------------------------

void TVantorView::Update() {
  // Nothing runs under an update lock, during destruction, or without layers.
  if (updateLockCount_ > 0 || destroying_ || layers_.empty()) return;
  // One nested run is allowed: when a scroll bar appears or vanishes the
  // client size changes and the sequence runs once more.
  if (updateDepth_ > 1) return;
  ++updateDepth_;
  // Restored on exit, so a nested run does not clear the outer run's mark.
  const bool wasUpdating = updating_;
  updating_ = true;
  RunUpdate();
  // Posted on every exit of the sequence, with the marks cleared.
  PostMessage(VXM_UPDATED);
  updateReason_ = vxurNone;
  updating_ = wasUpdating;
  --updateDepth_;
}

void TVantorView::RunUpdate() {
  // Each layer updates itself before the extent is measured.
  for (auto& layer : layers_) layer->UpdateLayer();
  if (layersChanged_) {
    layersChanged_ = false;
    // Source 3 reports the layer-list change without restamping the bitmap.
    ImageChange(3);
  }
  UpdateExtent();
  const int ew = extent_.Right - extent_.Left, eh = extent_.Bottom - extent_.Top;
  // Automatic fitting also waits while a layer is edited in place.
  if ((autoStretch_ || autoShrink_) && !autoFitSuspended_ && ew != 0 && eh != 0 &&
      inPlaceLayer_ < 0) {
    ViewChanging(2, zoomX_);
    double z = ComputeAutoFitZoom(autoStretch_, autoShrink_, fitMode_);
    // A zoom not finite or below the minimum becomes the minimum.
    if (!std::isfinite(z) || z < kMinZoom) z = kMinZoom;
    ApplyZoom(3, std::min(z, kMaxZoom));
    UpdateLayout();
    UpdateVisibleRect();
    ViewChange(0);
    // For thumbnails with a bias, the view is recentred on layer 0's zoomed bitmap rather than on
    // the extent.
    if (updateReason_ == vxurThumbnails && fitBias_ != 0 && Center()) {
      TVXBitmap* image = layers_[0]->Bitmap();
      SetViewXY(Trunc((image->Width() * zoomX_ / 100 - ViewportWidth()) / 2),
                Trunc((image->Height() * zoomY_ / 100 - ClientHeight()) / 2));
    }
    // A fitted image is drawn filtered at once.
    qualityCountdown_ = 0;
    fastCountdown_ = 0;
  }
  // Layer 0's size as of this run.
  lastLayer0Width_ = layers_[0]->Width();
  lastLayer0Height_ = layers_[0]->Height();
  // The scroll bars can change the viewport, so the layout and the visible rectangle are worked
  // out after them.
  if (HasParentWindow()) UpdateScrollBars();
  UpdateLayout();
  UpdateVisibleRect();
  redrawNeeded_ = true;
  fullRepaint_ = true;
  // A paint lock holds the invalidation back; SetZoomKind invalidates itself after unlocking.
  if (HasParentWindow() && paintLockCount_ == 0) Invalidate();
}
