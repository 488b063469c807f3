// The drawing surface's clip and saved-state stack over its device context.
#include "drawing_surface.h"

namespace platform {

// The device context keeps its clip in logical coordinates, so the origin is taken off each device
// edge: with origin (10, 5), device 10,5..50,25 becomes logical 0,0..40,20.
void DrawingSurface::IntersectClip(const SurfaceRect& device) {
  dc_.IntersectClipRect(GdiRect{device.left - OriginX(), device.top - OriginY(),
                                device.right - OriginX(), device.bottom - OriginY()});
}

SurfaceRect DrawingSurface::DrawableRect() const {
  const GdiRect box = dc_.ClipBox();
  if (box.Empty()) return {};
  // The box comes back logical; adding the origin turns it into device pixels again.
  return SurfaceRect{box.left + OriginX(), box.top + OriginY(), box.right + OriginX(),
                     box.bottom + OriginY()};
}

int DrawingSurface::Save() {
  saved_.push_back(State{dc_.ViewportOrg(), DrawableRect(), font_});
  return int(saved_.size());
}

bool DrawingSurface::Restore(int index) {
  const int depth = int(saved_.size());
  // With three states saved, -1 selects 3 and -3 selects 1; 0, 4 and -4 select none.
  const int target = index < 0 ? depth + index + 1 : index;
  if (target < 1 || target > depth) return false;
  const State& s = saved_[size_t(target - 1)];
  dc_.SetViewportOrg(s.origin.x, s.origin.y);
  // The clip is rebuilt after the origin is set, because IntersectClip converts through the
  // current origin.
  dc_.SelectClipRect(nullptr);
  if (Bitmap() && !(s.clip == SurfaceRect{0, 0, Bitmap()->Width(), Bitmap()->Height()}))
    IntersectClip(s.clip);
  font_ = s.font;
  // The restored state goes too, so the next Save numbers it again.
  saved_.resize(size_t(target - 1));
  return true;
}

}   // namespace platform
