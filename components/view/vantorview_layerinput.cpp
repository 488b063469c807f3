// The user's mouse and keys on an image view's layers, and the layer events
// they raise: a click picks the layer under the pointer and makes it
// current, hovering reports the layer under the pointer, and with keyboard
// shortcuts on, the arrow keys move the current layer and Delete removes it.
#include "vantorview.h"

namespace {

bool Contains(const TRect& r, int x, int y) {
  return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

}   // namespace

void TVantorView::LayerNotify(int index, TVXLayerEvent event) {
  if (index < 0 && IsPointerEvent(event)) return;
  if (OnLayerNotify && NotifiesPlainly(event)) OnLayerNotify(this, index, event);
  if (OnLayerNotifyEx) OnLayerNotifyEx(this, index, event);
  if (ChangesImage(event)) ImageChange(3);
  if (event == vxlSelected || event == vxlDeselected) CallChangeListeners(vxccLayerSelection);
}

int TVantorView::LayerAtPoint(int x, int y) {
  for (int i = LayersCount() - 1; i >= 0; --i) {
    TVXLayer* l = layers_[size_t(i)].get();
    if (!l->Visible() || l->IsMask()) continue;
    if (Contains(l->CalcLayerRect(), x, y)) return i;
  }
  return -1;
}

void TVantorView::MouseDown(platform::TMouseButton button, platform::TShiftState, int x, int y) {
  const int index = LayerAtPoint(x, y);
  if (index >= 0 && button != platform::mbMiddle && layers_[size_t(index)]->Selectable())
    SetLayersCurrentEx(index, true, true, true);
  if (button == platform::mbLeft) LayerNotify(index, vxlLeftClicked);
  if (button == platform::mbRight) LayerNotify(index, vxlRightClicked);
}

void TVantorView::MouseMove(platform::TShiftState, int x, int y) {
  const int index = LayerAtPoint(x, y);
  if (index == hoveredLayer_) return;
  hoveredLayer_ = index;
  LayerNotify(index, vxlMouseOver);
}

void TVantorView::DblClick(platform::TShiftState, int x, int y) {
  LayerNotify(LayerAtPoint(x, y), vxlDblClicked);
}

void TVantorView::KeyDown(uint16_t& key, platform::TShiftState shift) {
  if (!((layerOptions_ >> loKeyboardShortcuts) & 1)) return;
  const int index = layersCurrent_;
  // Layer 0 holds the image: it is neither moved nor removed by keys.
  if (index < 1 || index >= LayersCount()) return;
  TVXLayer* l = layers_[size_t(index)].get();
  if (key == platform::VK_DELETE) {
    if ((layerOptions_ >> loPreventLayerDelete) & 1) return;
    key = 0;
    LayersRemove(index);
    return;
  }
  int dx = 0, dy = 0;
  switch (key) {
    case platform::VK_LEFT: dx = -1; break;
    case platform::VK_RIGHT: dx = 1; break;
    case platform::VK_UP: dy = -1; break;
    case platform::VK_DOWN: dy = 1; break;
    default: return;
  }
  if (l->Locked()) return;
  // One image pixel a press; ten with Shift.
  const int step = shift & platform::ssShift ? 10 : 1;
  key = 0;
  l->SetPosX(l->PosXD() + dx * step);
  l->SetPosY(l->PosYD() + dy * step);
  LayerNotify(index, vxlMoved);
  Update();
}
