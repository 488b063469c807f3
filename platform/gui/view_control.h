// The window control under the image and thumbnail views: a client area
// inside an optional border, the window's own scroll bars, mouse, wheel,
// keyboard and focus input, painting with a clip rectangle and the blit of a
// memory bitmap to the window, a timer and messages posted to the control.
//
// Input arrives through virtual handlers that the views override; they are
// public so that a caller (or a test) can deliver an event the way the window
// system would. Coordinates are client pixels.
#ifndef PLATFORM_GUI_VIEW_CONTROL_H
#define PLATFORM_GUI_VIEW_CONTROL_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls.h"
#include "gdi_bitmap.h"
#include "gdi_dc.h"

namespace platform {

enum TBorderStyle : uint8_t { bsNone, bsSingle };

// Keyboard and mouse state of an input event.
using TShiftState = uint8_t;
enum TShiftStateBits : uint8_t {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32,
  ssDouble = 64
};

enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

// Virtual-key codes; letters and digits are their upper-case ASCII codes.
enum TVirtualKey : uint16_t {
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_INSERT = 0x2D,
  VK_DELETE = 0x2E,
  VK_ADD = 0x6B,
  VK_SUBTRACT = 0x6D,
};

// The two window scroll bars and the classic scroll notification codes.
enum TScrollBarKind : int { SB_HORZ = 0, SB_VERT = 1 };
enum TScrollCode : int {
  SB_LINEUP = 0,
  SB_LINEDOWN = 1,
  SB_PAGEUP = 2,
  SB_PAGEDOWN = 3,
  SB_THUMBPOSITION = 4,
  SB_THUMBTRACK = 5,
  SB_TOP = 6,
  SB_BOTTOM = 7,
  SB_ENDSCROLL = 8,
};

struct TScrollInfo {
  int Min = 0;
  int Max = 100;
  int Page = 0;
  int Pos = 0;
};

class ViewControl : public Control {
 public:
  explicit ViewControl(Control* parent);
  ~ViewControl() override;

  // --- frame and client area ----------------------------------------------
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle value);
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool value);
  // Border width on each side: 0 without border, the system edge with Ctl3D,
  // the one-pixel window border without.
  int BorderWidth() const;
  // The window's client size: inside the border, without shown scroll bars.
  int WindowClientWidth() const;
  int WindowClientHeight() const;
  // True while the control lives inside another window.
  bool HasParentControl() const;
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool value);
  bool Focused() const;
  void SetFocus();

  // --- scroll bars --------------------------------------------------------
  // A shown bar takes its system size from the client area.
  void ShowScrollBar(int bar, bool show);
  bool ScrollBarVisible(int bar) const { return bars_[bar & 1].visible; }
  void SetScrollInfo(int bar, const TScrollInfo& info);
  TScrollInfo ScrollInfo(int bar) const { return bars_[bar & 1].info; }
  // Moves the scroll box only.
  void SetScrollPos(int bar, int pos);
  int ScrollPos(int bar) const { return bars_[bar & 1].info.Pos; }

  // --- painting -----------------------------------------------------------
  void Invalidate();
  void InvalidateRect(const GdiRect& rect);
  // Paints what is invalid now.
  void UpdateWindow();
  // Only inside Paint: copies a rectangle of a 24- or 32-bit bitmap to the
  // same client position in one step. False outside Paint or for another depth.
  bool Blit(const GdiBitmap& bitmap, const GdiRect& rect);
  // The client area as the window shows it, painted now, as a 24-bit bitmap.
  bool GrabClient(GdiBitmap& target);
  // The client area as the window system shows it now, without painting it
  // again: what the earlier paints left in the window. False while hidden.
  bool GrabShownClient(GdiBitmap& target);

  // --- timer and posted messages ------------------------------------------
  void SetTimer(int intervalMs, bool enabled);
  bool TimerEnabled() const;
  int TimerInterval() const;
  void PostMessage(uint32_t message, intptr_t wparam = 0, intptr_t lparam = 0);

  // --- input sent by the program ------------------------------------------
  // A press and release of a mouse button at a client point, delivered
  // through the window system's event dispatch as a user's click is (the
  // control takes the focus as it would).
  void SendMouseClick(TMouseButton button, int x, int y, TShiftState shift = 0);
  // One wheel step of `delta` (120 per notch, positive away from the user)
  // with the pointer at a client point, delivered the same way.
  void SendMouseWheel(int delta, int x, int y, TShiftState shift = 0);
  // The pointer moving to a client point with no button held, and the
  // pointer leaving the control, delivered the same way.
  void SendMouseMove(int x, int y, TShiftState shift = 0);
  void SendMouseLeave();
  // A key press and release with a virtual-key code, delivered the same way.
  void SendKey(uint16_t virtualKey, TShiftState shift = 0);
  // A press at the first point, moves with the button held in a few steps to
  // the second, and the release there.
  void SendMouseDrag(TMouseButton button, int x0, int y0, int x1, int y1, TShiftState shift = 0);
  // Files dragged in from a file manager and dropped at a client point, as the
  // window system delivers them; true when the control took the drop.
  bool SendFileDrop(const std::vector<std::string>& files, int x, int y);

  // --- files dropped on the control ------------------------------------------
  // Only while set does the control take files dragged onto it.
  bool AcceptFiles() const { return acceptFiles_; }
  void SetAcceptFiles(bool value);

  // --- rubber band -------------------------------------------------------------
  // A dashed frame through two opposite corner pixels (in any order), drawn
  // over the painted client area until hidden; it never touches what the
  // control paints into its own buffers.
  void ShowRubberBand(int x0, int y0, int x1, int y1);
  void HideRubberBand();
  bool RubberBandShown() const { return rubberBandShown_; }
  // The pixels the band encloses, its frame included.
  GdiRect RubberBand() const { return rubberBand_; }

  // --- handlers -----------------------------------------------------------
  // An error a handler raises is shown by the application (see
  // ReportHandlerError) and never crosses the window system's event loop.
  virtual void Paint(const GdiRect& clip);
  // The client size changed (also when a scroll bar appeared or vanished).
  virtual void Resize() {}
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void DblClick(TShiftState shift, int x, int y);
  // The pointer left the client area.
  virtual void MouseLeave();
  // delta: 120 per notch, positive away from the user. True when handled.
  virtual bool MouseWheel(int delta, TShiftState shift, int x, int y);
  // The handler may set key to 0 to mark it handled.
  virtual void KeyDown(uint16_t& key, TShiftState shift);
  virtual void FocusChanged(bool focused);
  virtual void ScrollMessage(int bar, int code, int pos);
  virtual void TimerTick() {}
  virtual void MessageReceived(uint32_t message, intptr_t wparam, intptr_t lparam);

  // Raised first thing in the destructor, while the control is still whole.
  std::function<void(ViewControl* sender)> OnDestroy;

  // --- events of the window's input ---------------------------------------
  // Mouse events follow the control's own handler.
  std::function<void(ViewControl* sender, TMouseButton button, TShiftState shift, int x, int y)>
      OnMouseDown;
  std::function<void(ViewControl* sender, TMouseButton button, TShiftState shift, int x, int y)>
      OnMouseUp;
  std::function<void(ViewControl* sender, TShiftState shift, int x, int y)> OnMouseMove;
  // Runs before the control's own key handler; setting key to 0 keeps the
  // key from it.
  std::function<void(ViewControl* sender, uint16_t& key, TShiftState shift)> OnKeyDown;
  // Local files (full names, in the order dragged) dropped at a client point.
  std::function<void(ViewControl* sender, const std::vector<std::string>& files, int x, int y)>
      OnDropFiles;

  struct Impl;

 private:
  void Layout();

  std::unique_ptr<Impl> impl_;
  TBorderStyle borderStyle_ = bsSingle;
  bool ctl3D_ = false;
  bool tabStop_ = true;
  bool acceptFiles_ = false;
  bool rubberBandShown_ = false;
  GdiRect rubberBand_{};
  struct Bar {
    bool visible = false;
    TScrollInfo info;
  } bars_[2];
};

}   // namespace platform

#endif
