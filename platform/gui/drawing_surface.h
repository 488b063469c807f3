// A drawing surface: the software device context over a memory bitmap
// (selected bitmap, viewport origin, clip), plus what the canvases keep with
// it: the selected font, and a save and restore stack that lets a canvas undo
// its changes when it is done.
#ifndef PLATFORM_GUI_DRAWING_SURFACE_H
#define PLATFORM_GUI_DRAWING_SURFACE_H

#include <vector>

#include "controls.h"
#include "gdi_bitmap.h"
#include "gdi_dc.h"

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
  explicit DrawingSurface(GdiBitmap* bitmap = nullptr) : dc_(bitmap) {}

  // The device context for the plain drawing calls.
  GdiDC& DC() { return dc_; }
  const GdiDC& DC() const { return dc_; }

  GdiBitmap* Bitmap() const { return dc_.Bitmap(); }
  void SelectBitmap(GdiBitmap* bitmap) { dc_.SelectBitmap(bitmap); }

  // Logical point (0, 0) lands on device pixel (OriginX, OriginY).
  int OriginX() const { return dc_.ViewportOrg().x; }
  int OriginY() const { return dc_.ViewportOrg().y; }
  void SetViewportOrigin(int x, int y) { dc_.SetViewportOrg(x, y); }
  void OffsetViewportOrigin(int dx, int dy) { dc_.SetViewportOrg(OriginX() + dx, OriginY() + dy); }

  // Narrows the clip to a device rectangle; ResetClip opens the whole bitmap.
  void IntersectClip(const SurfaceRect& device);
  void ResetClip() { dc_.SelectClipRect(nullptr); }
  // The drawable device rectangle: the bitmap bounds cut by the clip.
  SurfaceRect DrawableRect() const;

  const TFont& Font() const { return font_; }
  void SelectFont(const TFont& font) { font_ = font; }

  // Pushes origin, clip and font; returns the new depth (1 for the first).
  int Save();
  // Returns to the state that Save numbered `index`; negative counts back
  // from the top (-1 the last saved). False when no such state exists.
  bool Restore(int index);

 private:
  struct State {
    GdiPoint origin;
    SurfaceRect clip;
    TFont font;
  };
  GdiDC dc_;
  TFont font_{"Arial", -12, 0, 0};
  std::vector<State> saved_;
};

}   // namespace platform

#endif
