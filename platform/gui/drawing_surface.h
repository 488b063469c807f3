// A drawing surface over a memory bitmap: the device-context state that the
// canvases draw through (the selected bitmap, the viewport origin, a clip
// rectangle and the selected font), with the save and restore stack that
// lets a canvas undo its changes when it is done.
#ifndef PLATFORM_GUI_DRAWING_SURFACE_H
#define PLATFORM_GUI_DRAWING_SURFACE_H

#include <vector>

#include "controls.h"
#include "gdi_bitmap.h"

namespace platform {

// Device pixels, right and bottom exclusive.
struct SurfaceRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  friend bool operator==(const SurfaceRect&, const SurfaceRect&) = default;
};

class DrawingSurface {
 public:
  explicit DrawingSurface(GdiBitmap* bitmap = nullptr) : bitmap_(bitmap) {}

  GdiBitmap* Bitmap() const { return bitmap_; }
  void SelectBitmap(GdiBitmap* bitmap) { bitmap_ = bitmap; }

  // Logical point (0, 0) lands on device pixel (OriginX, OriginY).
  int OriginX() const { return state_.originX; }
  int OriginY() const { return state_.originY; }
  void SetViewportOrigin(int x, int y) { state_.originX = x, state_.originY = y; }
  void OffsetViewportOrigin(int dx, int dy) { state_.originX += dx, state_.originY += dy; }

  // Clip in device pixels; without one the whole bitmap is drawable.
  bool HasClip() const { return state_.clipped; }
  void IntersectClip(const SurfaceRect& device);
  void ResetClip() { state_.clipped = false; }
  // The drawable device rectangle: the bitmap bounds cut by the clip.
  SurfaceRect DrawableRect() const;

  const TFont& Font() const { return state_.font; }
  void SelectFont(const TFont& font) { state_.font = font; }

  // Pushes origin, clip and font; returns the new depth (1 for the first).
  int Save();
  // Returns to the state that Save numbered `index`; negative counts back
  // from the top (-1 the last saved). False when no such state exists.
  bool Restore(int index);

 private:
  struct State {
    int originX = 0;
    int originY = 0;
    bool clipped = false;
    SurfaceRect clip;
    TFont font{"Arial", -12, 0, 0};
  };
  GdiBitmap* bitmap_;
  State state_;
  std::vector<State> saved_;
};

}  // namespace platform

#endif
