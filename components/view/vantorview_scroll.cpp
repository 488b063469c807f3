// The image view's window scroll bars (shown while the image does not fit,
// positions scaled to the bars' 0..65535 range), the scroll messages and the
// mouse wheel.
#include <algorithm>
#include <cmath>

#include "vantorview.h"
#include "vantorview_round.h"

namespace {
using vantorview::Rnd;
using vantorview::Trunc;
// The bars always span 0..kBarRange, and a scale turns view pixels into bar units. With viewport
// 800 and maximum 1200 the scale is 2000/65535, the page is Trunc(800/scale) = 26214, and viewX
// 600 gives position 19660.
constexpr int kBarRange = 65535;
}   // namespace

// The scroll position is pulled back first when the new maximum lies below it. Each pulled-back
// value passes through OnViewChanging, and one ViewChange(0) follows for both axes. After that
// each allowed bar is hidden or set and shown.
void TVantorView::UpdateScrollBars() {
  const int oldWidth = ClientWidth(), oldHeight = ClientHeight();
  int mx, my;
  GetMaxViewXY(mx, my);
  bool changed = false;
  // Only a maximum below the current position moves the view; a position within range stays.
  if (mx < viewX_) {
    viewX_ = Rnd(ViewChanging(0, mx));
    changed = true;
  }
  if (my < viewY_) {
    viewY_ = Rnd(ViewChanging(1, my));
    changed = true;
  }
  if (changed) ViewChange(0);
  // Setting the bars cannot fail here; the window keeps whatever it can.
  if (HBarAllowed()) {
    // A maximum below 1 means the image fits along this axis, so the bar goes.
    if (mx < 1) {
      hScrollBarShown_ = false;
      ShowScrollBar(platform::SB_HORZ, false);
    } else {
      hScrollScale_ = double(ViewportWidth() + mx) / kBarRange;
      SetScrollInfo(platform::SB_HORZ, {0, kBarRange, Trunc(ViewportWidth() / hScrollScale_),
                                        Trunc(viewX_ / hScrollScale_)});
      hScrollBarShown_ = true;
      ShowScrollBar(platform::SB_HORZ, true);
    }
  }
  if (VBarAllowed()) {
    if (my < 1) {
      vScrollBarShown_ = false;
      ShowScrollBar(platform::SB_VERT, false);
    } else {
      vScrollScale_ = double(ViewportHeight() + my) / kBarRange;
      SetScrollInfo(platform::SB_VERT, {0, kBarRange, Trunc(ViewportHeight() / vScrollScale_),
                                        Trunc(viewY_ / vScrollScale_)});
      vScrollBarShown_ = true;
      ShowScrollBar(platform::SB_VERT, true);
    }
  }
  // Showing or hiding a bar changes the client size, so Update runs again only when that size
  // moved.
  if (ClientWidth() != oldWidth || ClientHeight() != oldHeight) Update();
}

// Returns early when the style is unchanged. Otherwise the base stores it, bars no longer allowed
// are hidden, and Update runs with reason vxurResize.
void TVantorView::SetScrollBars(TScrollStyle value) {
  if (value == ScrollBars()) return;
  TVXView::SetScrollBars(value);
  // Bars no longer allowed go first.
  if (!HBarAllowed() && hScrollBarShown_) {
    hScrollBarShown_ = false;
    ShowScrollBar(platform::SB_HORZ, false);
  }
  if (!VBarAllowed() && vScrollBarShown_) {
    vScrollBarShown_ = false;
    ShowScrollBar(platform::SB_VERT, false);
  }
  updateReason_ = vxurResize;
  Update();
}

// The line step is zoom/100 truncated, at least 1, times LineStep when that is set; zoom 250 with
// LineStep 3 gives 2 * 3 = 6. The page step is built the same way from PageStep, else it is the
// viewport size. The target goes to SetViewXY unclamped.
void TVantorView::ScrollMessage(int bar, int code, int pos) {
  const bool horizontal = bar == platform::SB_HORZ;
  const TVXScrollBarParams& params = horizontal ? HScrollBarParams() : VScrollBarParams();
  const double factor = horizontal ? zoomX_ / 100 : zoomY_ / 100;
  const int current = horizontal ? viewX_ : viewY_;
  int line = std::max(Trunc(factor), 1);
  if (params.LineStep != -1) line *= params.LineStep;
  const int page = params.PageStep != -1 ? std::max(Trunc(factor), 1) * params.PageStep
                                         : (horizontal ? ViewportWidth() : ViewportHeight());
  int mn, mnY, mx, my;
  GetMinViewXY(mn, mnY);
  GetMaxViewXY(mx, my);
  int target = current;
  switch (code) {
    case platform::SB_LINEUP: target = current - line; break;
    case platform::SB_LINEDOWN: target = current + line; break;
    case platform::SB_PAGEUP: target = current - page; break;
    case platform::SB_PAGEDOWN: target = current + page; break;
    case platform::SB_TOP: target = horizontal ? mn : mnY; break;
    case platform::SB_BOTTOM: target = horizontal ? mx : my; break;
    case platform::SB_THUMBTRACK:
      // Without tracking, dragging the thumb moves nothing; only the release (SB_THUMBPOSITION)
      // moves the view.
      if (!params.Tracking) return;
      // Bar units go back to pixels: 19660 times the scale 2000/65535 is about 600.0, which rounds
      // to 600.
      target = Rnd(pos * (horizontal ? hScrollScale_ : vScrollScale_));
      break;
    case platform::SB_THUMBPOSITION:
      target = Rnd(pos * (horizontal ? hScrollScale_ : vScrollScale_));
      break;
    default: return;
  }
  if (horizontal)
    SetViewXY(target, kViewKeep);
  else
    SetViewXY(kViewKeep, target);
}

void TVantorView::MouseWheelStep(int direction, int x, int y) {
  const platform::TShiftState shift = WheelShift();
  const bool ctrl = shift & platform::ssCtrl, alt = shift & platform::ssAlt;
  // Ctrl picks the alternate settings only when they have an action; otherwise the main ones
  // apply.
  TVXMouseWheelParams& params =
      ctrl && MouseWheelParamsAlt().Action != vxmwNone ? MouseWheelParamsAlt() : MouseWheelParams();
  if (params.Action == vxmwNone) return;
  if (params.InvertDirection) direction = -direction;
  switch (params.Action) {
    case vxmwVScroll: {
      int mx, my;
      GetMaxViewXY(mx, my);
      const bool bothVScroll =
          MouseWheelParams().Action == vxmwVScroll && MouseWheelParamsAlt().Action == vxmwVScroll;
      // Scrolls horizontally when only that axis can scroll, or when Alt differs from (Ctrl with
      // both settings on vxmwVScroll). So Alt alone scrolls horizontally, Ctrl alone does too when
      // both are VScroll, and Ctrl+Alt then scrolls vertically.
      const bool horizontal = (mx > 0 && my <= 0) || (alt != (ctrl && bothVScroll));
      const int viewport = horizontal ? ViewportWidth() : ViewportHeight();
      const double factor = horizontal ? zoomX_ / 100 : zoomY_ / 100;
      // A percentage step of 8 on a 600-pixel viewport is Rnd(48.0) = 48. An absolute step is
      // Value times the truncated zoom factor, taken as at least 1.
      const int step = params.Variation == vxmwPercentage
                           ? std::max(Rnd(viewport * params.Value / 100.0), 1)
                           : std::max(Trunc(factor), 1) * params.Value;
      if (horizontal)
        SetViewXY(direction * step + viewX_, kViewKeep);
      else
        SetViewXY(kViewKeep, direction * step + viewY_);
      break;
    }
    case vxmwZoom:
    case vxmwZoomView: {
      // A relative step at zoom 100 with Value 8 adds or removes 8. At zoom 5 it is Rnd(0.4) = 0,
      // raised to 1.
      double zoom = params.Variation == vxmwAbsolute
                        ? Zoom() + direction * params.Value
                        : Zoom() + direction * std::max(Rnd(Zoom() * params.Value / 100), 1);
      // A step to 0 or below is no zoom at all (raising it to the smallest
      // zoom would shrink the image to nothing): the zoom stays.
      zoom = std::min(zoom, kMaxZoom);
      // The zoom events fire before the check below, so they also run when the zoom then stays.
      if (direction > 0 && OnZoomIn) OnZoomIn(this, zoom);
      if (direction < 0 && OnZoomOut) OnZoomOut(this, zoom);
      // Written as a negation so that a NaN zoom also stops here.
      if (!(zoom > 0)) break;
      if (params.ZoomPosition == vxmwMouse)
        ZoomAt(x, y, zoom, false);
      else
        SetZoom(zoom);
      break;
    }
    default: break;
  }
}
