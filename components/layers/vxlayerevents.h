// Layer events: what a view reports about its layers to the application
// through OnLayerNotify and OnLayerNotifyEx, and which of them change the
// image or the selection.
#ifndef VXLAYEREVENTS_H
#define VXLAYEREVENTS_H

#include <cstdint>

enum TVXLayerEvent : uint8_t {
  vxlSelected,
  vxlMoved,
  vxlResized,
  vxlMoving,
  vxlResizing,
  vxlRotating,
  vxlRotated,
  vxlBeginResizing,
  vxlBeginRotating,
  vxlBeginMoving,
  vxlDeselected,
  vxlEdited,
  vxlBeginCreating,
  vxlCreating,
  vxlCreated,
  vxlAction,
  vxlLeftClicked,
  vxlRightClicked,
  vxlDblClicked,
  vxlMouseOver,
  vxlEditedPoints,
  vxlAddedPoint,
  vxlMovedPoint,
  vxlArranged,
  vxlBeforeRemove,
  vxlRemoved,
  vxlEditedProps,
  vxlTextEditorClick,
  vxlTextEditorChange,
  vxlNewLayer,
  vxlMerged,
};

// OnLayerNotify leaves out the beginnings of a change and the removal
// events; OnLayerNotifyEx gets every event.
constexpr bool NotifiesPlainly(TVXLayerEvent e) {
  return e != vxlBeginResizing && e != vxlBeginRotating && e != vxlBeginMoving &&
         e != vxlBeginCreating && e != vxlBeforeRemove && e != vxlRemoved;
}

// Clicks and hovering: only raised for a layer, never for the space
// outside every layer (a negative index).
constexpr bool IsPointerEvent(TVXLayerEvent e) {
  return e == vxlLeftClicked || e == vxlRightClicked || e == vxlDblClicked || e == vxlMouseOver;
}

// The events after which what the view shows has changed: moves, sizes,
// turns, edits, points, order, removal and merging, once they are done.
constexpr bool ChangesImage(TVXLayerEvent e) {
  switch (e) {
    case vxlMoved:
    case vxlResized:
    case vxlRotated:
    case vxlEdited:
    case vxlCreated:
    case vxlEditedPoints:
    case vxlAddedPoint:
    case vxlMovedPoint:
    case vxlArranged:
    case vxlRemoved:
    case vxlEditedProps:
    case vxlTextEditorChange:
    case vxlMerged: return true;
    default: return false;
  }
}

#endif
