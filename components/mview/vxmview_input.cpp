// Selection, mouse, keyboard, wheel and scroll-bar input of the thumbnail
// view. OnImageSelect is raised only while the view handles the user's input.
#include <algorithm>
#include <cmath>

#include "vxmview.h"

namespace {

// Marks the view as handling the user's input for one handler.
class TUserAction {
 public:
  // Sets the flag for the handler's scope and clears it on every exit, early returns included; it
  // cannot be copied, so only one object clears it.
  explicit TUserAction(bool& flag) : flag_(flag) { flag_ = true; }
  ~TUserAction() { flag_ = false; }
  TUserAction(const TUserAction&) = delete;
  TUserAction& operator=(const TUserAction&) = delete;

 private:
  bool& flag_;
};

}   // namespace

int TVXCustomMView::ImageAtPos(int x, int y, bool strict) {
  int index = selectedIndex_;
  if (settings_.DisplayMode != mdSingle) {
    // Outside single mode, IndexAtPoint gives a position among the shown entries, which shown_
    // maps to a store index; a hit outside gives -1. In single mode the answer is always the
    // current selection.
    const int k = IndexAtPoint(layout_, x, y, viewX_, viewY_, strict);
    index = k >= 0 && k < int(shown_.size()) ? shown_[size_t(k)] : -1;
  }
  if (OnImageAtPos) OnImageAtPos(this, index, x, y);
  return index;
}

int TVXCustomMView::MultiSelectedImages(int position) const {
  // Any position outside the multi-selection gives -1.
  return position >= 0 && position < int(multiSelection_.size()) ? multiSelection_[size_t(position)]
                                                                 : -1;
}

bool TVXCustomMView::AllowSelection(int index) {
  bool allow = true;
  // OnSelectionChanging can veto by clearing allow.
  if (OnSelectionChanging) OnSelectionChanging(this, index, allow);
  return allow;
}

void TVXCustomMView::AfterEvent(TVXMViewEvent kind) {
  if (OnAfterEvent) OnAfterEvent(this, kind);
}

void TVXCustomMView::DeselectAll() {
  for (int index : multiSelection_) {
    InvalidateEntry(index);
    // OnImageDeselect is raised only while user input is handled, and not during destruction.
    if (userAction_ && !destroying_ && OnImageDeselect) OnImageDeselect(this, index);
  }
  multiSelection_.clear();
}

void TVXCustomMView::SelectIndex(int index, bool toggle, bool rangeOrKey) {
  // Rejects indexes out of range or hidden; -1 is allowed and clears the focused entry.
  if (index < -1 || index >= ImageCount() || (index >= 0 && !IsShown(index))) return;
  if (selectedIndex_ >= 0 && !enableMultiSelect_) InvalidateEntry(selectedIndex_);
  if (enableMultiSelect_) {
    if (!toggle) {
      // A plain select replaces the whole multi-selection.
      DeselectAll();
    } else if (auto it = std::find(multiSelection_.begin(), multiSelection_.end(), index);
               it != multiSelection_.end()) {
      // With vxmoLeaveOneSelected the last selected entry cannot be toggled off.
      const bool keep =
          (multiSelectionOptions_ & vxmoLeaveOneSelected) && multiSelection_.size() == 1;
      if (!keep) {
        multiSelection_.erase(it);
        InvalidateEntry(index);
        if (userAction_ && !destroying_ && OnImageDeselect) OnImageDeselect(this, index);
        // A toggle from a click clears the focused entry and stops here; range and key calls go
        // on.
        if (!rangeOrKey) {
          selectedIndex_ = -1;
          CallChangeListeners(vxccView);
          if (userAction_ && !destroying_ && OnImageSelect) OnImageSelect(this, -1);
          return;
        }
      }
    }
    // Appended once only; the list never holds duplicates.
    if (index >= 0 &&
        std::find(multiSelection_.begin(), multiSelection_.end(), index) == multiSelection_.end())
      multiSelection_.push_back(index);
  }
  // Clearing raises no OnImageSelect.
  if (index == -1) {
    selectedIndex_ = -1;
    CallChangeListeners(vxccView);
    return;
  }
  if (visibleSelection_) InvalidateEntry(index);
  selectedIndex_ = index;
  CallChangeListeners(vxccView);
  if (userAction_ && !destroying_ && OnImageSelect) OnImageSelect(this, index);
}

void TVXCustomMView::SetSelectedIndex(int value) {
  // OnImageSelect fires from here only if this is called from inside a user-input handler, since
  // only then is userAction_ set.
  if (value == selectedIndex_ || value < -1 || value >= ImageCount() ||
      (value >= 0 && !IsShown(value)))
    return;
  SelectIndex(value);
  UpdateLayout(true);
  Invalidate();
  if (OnSelectionChanged) OnSelectionChanged(this);
}

void TVXCustomMView::SelectByClick(int x, int y, platform::TShiftState shift) {
  const bool toggle = enableMultiSelect_ && ((shift & (platform::ssCtrl | platform::ssShift)) ||
                                             (multiSelectionOptions_ & vxmoForceCTRLKey));
  const int index = ImageAtPos(x, y, false);
  if (index < 0) return;
  // Shift with a focused entry adds every store index strictly between the focus and the click.
  // For focus 3 and a click on 7 that is 4, 5 and 6, while the call below adds 7; SelectIndex
  // refuses hidden ones.
  if (enableMultiSelect_ && (shift & platform::ssShift) && selectedIndex_ >= 0) {
    const int step = index > selectedIndex_ ? 1 : -1;
    for (int i = selectedIndex_ + step; i != index; i += step)
      if (std::find(multiSelection_.begin(), multiSelection_.end(), i) == multiSelection_.end())
        SelectIndex(i, true, true);
  }
  // Marked first: when OnImageSelect raises, the release of this press must
  // not take it for a click on the selected entry and raise it again.
  press_.Changed = true;
  SelectIndex(index, toggle, false);
  if (OnSelectionChanged) OnSelectionChanged(this);
}

void TVXCustomMView::MouseDown(platform::TMouseButton button, platform::TShiftState shift, int x,
                               int y) {
  TUserAction action(userAction_);
  clickOnSelected_ = -1;
  // DblClick sets this flag, so exactly one press is swallowed, and the flag clears itself.
  if (ignoreNextPress_) {
    ignoreNextPress_ = false;
    return;
  }
  // Remembers a lone selected entry hit by a plain press.
  if (multiSelection_.size() == 1 && !(shift & (platform::ssCtrl | platform::ssShift)))
    clickOnSelected_ = selectedIndex_;
  SetFocus();
  // Resetting press_ keeps flags from the last press from carrying over. Position and scroll are
  // recorded for drag scrolling in MouseMove and MouseUp.
  press_ = TPress{};
  press_.X = x;
  press_.Y = y;
  press_.ScrollX = viewX_;
  press_.ScrollY = viewY_;
  press_.Index = ImageAtPos(x, y, false);
  const int strict = ImageAtPos(x, y, true);
  // WasSelected uses the strict hit test, while Index uses the loose one.
  press_.WasSelected = strict >= 0 && strict == selectedIndex_;
  const bool modifiers = (shift & (platform::ssCtrl | platform::ssShift)) ||
                         (multiSelectionOptions_ & vxmoForceCTRLKey);
  // MouseUp with vxmoOptimizeForDragging collapses the selection to KeepOnly when the press
  // changed nothing.
  if (press_.WasSelected && !modifiers) press_.KeepOnly = press_.Index;
  press_.Pressed = true;
  // With vxmoSelectOnRightClick, a right press on an unselected entry acts as a left press.
  if ((multiSelectionOptions_ & vxmoSelectOnRightClick) && button == platform::mbRight &&
      !press_.WasSelected)
    button = platform::mbLeft;
  // Selection happens on press unless vxmoSelectOnMouseUp defers it to MouseUp.
  if (button == platform::mbLeft && !(multiSelectionOptions_ & vxmoSelectOnMouseUp) &&
      (mouseInteract_ & mmiSelect)) {
    const int index = ImageAtPos(x, y, false);
    if (index >= 0 && AllowSelection(index)) {
      const bool listed =
          std::find(multiSelection_.begin(), multiSelection_.end(), index) != multiSelection_.end();
      if ((shift & platform::ssShift) && enableMultiSelect_) {
        // A Shift press replaces the selection with the range from the anchor (0 if none) to the
        // clicked entry, by store index. Anchor 2 and a click on 5 select 2, 3, 4, then 5. Range
        // and Changed stop MouseUp from selecting again.
        const int from = anchor_ >= 0 ? anchor_ : 0;
        DeselectAll();
        const int step = index >= from ? 1 : -1;
        for (int i = from; i != index; i += step) SelectIndex(i, true, true);
        SelectIndex(index, true, true);
        press_.Range = true;
        press_.Changed = true;
        if (OnSelectionChanged) OnSelectionChanged(this);
      } else if (index == selectedIndex_ || listed) {
        const bool ctrl = (shift & platform::ssCtrl) || (multiSelectionOptions_ & vxmoForceCTRLKey);
        // Pressing an already selected entry keeps the selection for dragging. Only Ctrl with
        // vxmoOptimizeForDragging, when several entries are selected, toggles it off at once.
        if (enableMultiSelect_ && ctrl && (multiSelectionOptions_ & vxmoOptimizeForDragging) &&
            multiSelection_.size() > 1) {
          SelectIndex(index, true, false);
          press_.Changed = true;
        } else {
          anchor_ = index;
        }
      } else {
        anchor_ = index;
        SelectByClick(x, y, shift);
      }
    }
  }
  // Cleared before AfterEvent, so selections made in OnAfterEvent raise no OnImageSelect; the
  // guard clears it again on exit.
  userAction_ = false;
  AfterEvent(vxmeMouseDown);
}

void TVXCustomMView::MouseUp(platform::TMouseButton button, platform::TShiftState shift, int x,
                             int y) {
  {
    // The block ends the guard before AfterEvent runs.
    TUserAction action(userAction_);
    if (press_.Pressed) {
      press_.Pressed = false;
      if ((multiSelectionOptions_ & vxmoSelectOnRightClick) && button == platform::mbRight &&
          !press_.WasSelected)
        button = platform::mbLeft;
      if (button == platform::mbLeft) {
        if (multiSelectionOptions_ & vxmoSelectOnMouseUp) {
          const int index = ImageAtPos(x, y, false);
          // A deferred selection is skipped when the press already selected a Shift range.
          if (!press_.Range && (mouseInteract_ & mmiSelect) && index >= 0 &&
              AllowSelection(index)) {
            anchor_ = index;
            SelectByClick(x, y, shift);
          }
        } else if ((mouseInteract_ & mmiSelect) && !press_.Changed) {
          // A press on a selected entry that changed nothing now collapses the selection to that
          // entry; otherwise the click selects.
          if (press_.WasSelected && (multiSelectionOptions_ & vxmoOptimizeForDragging)) {
            DeselectAll();
            if (press_.KeepOnly != -1) SelectIndex(press_.KeepOnly);
          } else {
            const int index = ImageAtPos(x, y, false);
            if (index >= 0 && AllowSelection(index)) SelectByClick(x, y, shift);
          }
        }
        // Scrolls by the drag distance. A press at y 100 with viewY 0, released at y 40, gives
        // viewY 60.
        if (mouseInteract_ & mmiScroll)
          SetViewXY(press_.ScrollX + press_.X - x, press_.ScrollY + press_.Y - y, true, true);
      }
    }
  }
  AfterEvent(vxmeMouseUp);
}

void TVXCustomMView::DblClick(platform::TShiftState shift, int x, int y) {
  ignoreNextPress_ = true;
  clickOnSelected_ = -1;
  // OnDblClick runs before the press handling below.
  if (OnDblClick) OnDblClick(this);
  // The window system delivers the second press of a double click as this
  // message alone; the press that follows it in the component set's order
  // is delivered here, and is the one the flag above swallows.
  MouseDown(platform::mbLeft, shift | platform::ssDouble, x, y);
}

void TVXCustomMView::MouseMove(platform::TShiftState shift, int x, int y) {
  TUserAction action(userAction_);
  // Hover tracking works only with a hover colour in grid mode. It starts only after the pointer
  // moves more than 10 pixels from where it was first seen. Key moves reset the reference, so a
  // resting pointer does not take the hover back.
  if (thumbsBackgroundHover_ != clNone && settings_.DisplayMode == mdGrid) {
    if (!hoverReferenceSet_) {
      hoverReferenceSet_ = true;
      hoverReference_ = TPoint{x, y};
    } else if (std::abs(x - hoverReference_.X) > 10 || std::abs(y - hoverReference_.Y) > 10) {
      const int index = ImageAtPos(x, y, true);
      if (index != hoverIndex_) {
        // Both the old and the new hovered entry are repainted.
        InvalidateEntry(hoverIndex_);
        hoverIndex_ = index;
        InvalidateEntry(hoverIndex_);
      }
    }
  }
  // Drag scrolling goes on while the left button stays down after a press in the view.
  if ((mouseInteract_ & mmiScroll) && press_.Pressed && (shift & platform::ssLeft))
    SetViewXY(press_.ScrollX + press_.X - x, press_.ScrollY + press_.Y - y, true, true);
}

void TVXCustomMView::MouseLeave() {
  // A pointer that left the control hovers over no thumbnail.
  if (hoverIndex_ == -1) return;
  InvalidateEntry(hoverIndex_);
  hoverIndex_ = -1;
}

void TVXCustomMView::FocusChanged(bool) {
  // Focus changes repaint the view only when the selection is hidden on defocus.
  if (hideSelectionOnDefocus_) Invalidate();
}

void TVXCustomMView::KeyDown(uint16_t& key, platform::TShiftState shift) {
  {
    TUserAction action(userAction_);
    // Moves count over the shown entries only.
    const int count = ShownCount();
    // At least 1, so up and down always have a step.
    const int columns = std::max(layout_.Columns, 1);
    const bool navigation = key == platform::VK_PRIOR || key == platform::VK_NEXT ||
                            key == platform::VK_END || key == platform::VK_HOME ||
                            key == platform::VK_LEFT || key == platform::VK_UP ||
                            key == platform::VK_RIGHT || key == platform::VK_DOWN;
    if ((keyInteract_ & mkiMoveSelected) && navigation && count > 0) {
      const int vm = VerticalMargin(CurrentSettings());
      // The rows that fit: the height minus margins and border, divided by the pitch, and at least
      // 1. Height 600, vm 10, border 4 and pitch 150 give 3; with 4 columns a page is 12.
      const int rowsFit = layout_.PitchHeight > 0
                              ? std::max(1, (layout_.ClientHeight - 2 * vm - settings_.VertBorder) /
                                                layout_.PitchHeight)
                              : 1;
      const int page = columns * rowsFit;
      // With GridWidth 0, up and down move one entry, as left and right do.
      const int row = settings_.GridWidth == 0 ? 1 : columns;
      const int from = ShownPosition(selectedIndex_);
      int target = -1;
      bool found = true;
      switch (key) {
        case platform::VK_LEFT:
          target = from - 1;
          // With nothing selected (from -1), left, up and page-up find nothing, while right gives
          // 0.
          found = from >= 0;
          break;
        case platform::VK_RIGHT: target = from + 1; break;
        case platform::VK_UP:
          target = from - row;
          found = from >= 0;
          break;
        case platform::VK_DOWN: target = from + row; break;
        case platform::VK_HOME: target = 0; break;
        case platform::VK_END: target = count - 1; break;
        case platform::VK_PRIOR:
          target = from - page;
          found = from >= 0;
          break;
        case platform::VK_NEXT: target = from + page; break;
        default: found = false;
      }
      hoverIndex_ = -1;
      hoverReferenceSet_ = false;
      // Targets are shown positions. One off either end, such as Down on the last row, is dropped
      // rather than clamped; a valid one is mapped to its store index.
      if (found && target >= 0 && target < count && target != from)
        target = shown_[size_t(target)];
      else
        target = -1;
      if (target >= 0 && AllowSelection(target)) {
        // The range start is taken before SelectIndex replaces the selection: the anchor, else the
        // old focus.
        const int rangeStart = (shift & platform::ssShift) && enableMultiSelect_
                                   ? (anchor_ >= 0 ? anchor_ : selectedIndex_)
                                   : -1;
        SelectIndex(target);
        if (rangeStart >= 0) {
          const int lo = std::min(rangeStart, target);
          const int hi = std::max(rangeStart, target);
          // Every shown store index from lo to hi, both ends included, is added.
          for (int i = lo; i <= hi; ++i)
            if (IsShown(i) && std::find(multiSelection_.begin(), multiSelection_.end(), i) ==
                                  multiSelection_.end())
              multiSelection_.push_back(i);
        }
        // A plain move clears the anchor; a Shift move keeps it, so the next one extends from the
        // same start.
        anchor_ = rangeStart;
        if (OnSelectionChanged) OnSelectionChanged(this);
        const TRect r = ThumbnailRect(target);
        // Scrolls only when the thumbnail is not wholly inside the client area; Home goes back to
        // the origin.
        const bool inside = r.Left >= 0 && r.Top >= 0 && r.Right <= layout_.ClientWidth &&
                            r.Bottom <= layout_.ClientHeight;
        if (!inside) {
          if (key == platform::VK_HOME)
            SetViewXY(0, 0, true, true);
          else
            ScrollToReveal(target);
        }
      }
      // The key is consumed even when no entry moved.
      key = 0;
    } else if ((keyInteract_ & mkiLetterNavigation) &&
               !(shift & (platform::ssCtrl | platform::ssAlt | platform::ssShift)) &&
               LetterNavigation(key)) {
      key = 0;
    } else if ((keyInteract_ & mkiScrollView) && navigation) {
      const int line = layout_.PitchHeight;
      const int page = layout_.ClientHeight;
      switch (key) {
        case platform::VK_UP: SetViewXY(viewX_, viewY_ - line, false, true); break;
        case platform::VK_DOWN: SetViewXY(viewX_, viewY_ + line, false, true); break;
        case platform::VK_PRIOR: SetViewXY(viewX_, viewY_ - page, false, true); break;
        case platform::VK_NEXT: SetViewXY(viewX_, viewY_ + page, false, true); break;
        case platform::VK_HOME: SetViewXY(0, 0, true, true); break;
        case platform::VK_END: SetViewXY(viewX_, layout_.ScrollRangeY, false, true); break;
        case platform::VK_LEFT: SetViewXY(viewX_ - layout_.PitchWidth, viewY_, true, false); break;
        case platform::VK_RIGHT: SetViewXY(viewX_ + layout_.PitchWidth, viewY_, true, false); break;
        default: break;
      }
      key = 0;
    }
  }
  AfterEvent(vxmeKeyDown);
}

void TVXCustomMView::MouseWheelStep(int direction, int x, int y) {
  (void)x;
  (void)y;
  TUserAction action(userAction_);
  const bool ctrl = (WheelShift() & platform::ssCtrl) != 0;
  // Ctrl uses the alternate wheel settings when they define an action.
  TVXMouseWheelParams& p =
      ctrl && MouseWheelParamsAlt().Action != vxmwNone ? MouseWheelParamsAlt() : MouseWheelParams();
  if (p.Action == vxmwNone) return;
  const int d = p.InvertDirection ? -direction : direction;
  switch (p.Action) {
    case vxmwVScroll: {
      // Wheel scrolling is sideways only with GridWidth 0, zoom 100 and screen scale 1.
      const bool horizontal =
          settings_.GridWidth == 0 && zoom_ == 100 && CurrentSettings().ScreenScale == 1;
      const int pitch = horizontal ? layout_.PitchWidth : layout_.PitchHeight;
      const int step =
          p.Variation == vxmwAbsolute ? p.Value : int(std::trunc(pitch / 8.0 * p.Value));
      if (horizontal)
        SetViewXY(viewX_ + d * step, viewY_, true, false);
      else
        SetViewXY(viewX_, viewY_ + d * step, false, true);
      ViewChange(0);
      break;
    }
    case vxmwZoom: {
      const double z = p.Variation == vxmwAbsolute
                           ? zoom_ + d * p.Value
                           : zoom_ + d * std::max(std::nearbyint(zoom_ * p.Value / 100), 1.0);
      SetZoom(z);
      ViewChange(1);
      break;
    }
    case vxmwNavigate: {
      // Moves one shown entry. With nothing selected, forward gives position 0 and backward gives
      // -2, which is dropped.
      const int k = ShownPosition(selectedIndex_) + (d < 0 ? -1 : 1);
      const int target = k >= 0 && k < ShownCount() ? shown_[size_t(k)] : -1;
      if (target >= 0 && AllowSelection(target)) {
        SelectIndex(target);
        ScrollToReveal(target);
        if (OnSelectionChanged) OnSelectionChanged(this);
      }
      break;
    }
    default: break;
  }
}

void TVXCustomMView::ScrollMessage(int bar, int code, int pos) {
  TUserAction action(userAction_);
  const bool vertical = bar == platform::SB_VERT;
  TVXScrollBarParams& params = vertical ? VScrollBarParams() : HScrollBarParams();
  const int current = vertical ? viewY_ : viewX_;
  const int range = vertical ? layout_.ScrollRangeY : layout_.ScrollRangeX;
  const int client = vertical ? layout_.ClientHeight : layout_.ClientWidth;
  const int line = params.LineStep != -1 ? params.LineStep
                                         : (vertical ? layout_.PitchHeight : layout_.PitchWidth);
  const int page = params.PageStep != -1 ? params.PageStep : client;
  // Scales 16-bit thumb positions back to pixels. Client 500 and range 200000 give about 3.06, so
  // thumb position 1000 maps to 3059.
  const double factor = std::max(1.0, (client + range - 1) / 65535.0);
  int value = current;
  switch (code) {
    case platform::SB_LINEUP: value = current - line; break;
    case platform::SB_LINEDOWN: value = current + line; break;
    case platform::SB_PAGEUP: value = current - page; break;
    case platform::SB_PAGEDOWN: value = current + page; break;
    case platform::SB_TOP: value = 0; break;
    case platform::SB_BOTTOM: value = range; break;
    case platform::SB_THUMBPOSITION: value = int(std::trunc(pos * factor)); break;
    case platform::SB_THUMBTRACK:
      // The view follows the thumb while it is dragged only when Tracking is set.
      if (params.Tracking) value = int(std::trunc(pos * factor));
      break;
    default: break;
  }
  const int before = current;
  if (vertical)
    SetViewXY(viewX_, value, false, true);
  else
    SetViewXY(value, viewY_, true, false);
  // Raises ViewChange and vxmeScroll only when SetViewXY left a different position.
  if ((vertical ? viewY_ : viewX_) != before) {
    ViewChange(0);
    AfterEvent(vxmeScroll);
  }
}
