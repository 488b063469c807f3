// The drawing surface's clip and saved-state stack.
#include "drawing_surface.h"

#include <algorithm>

namespace platform {

void DrawingSurface::IntersectClip(const SurfaceRect& device) {
  if (!state_.clipped) {
    state_.clip = device;
    state_.clipped = true;
    return;
  }
  SurfaceRect& c = state_.clip;
  c.left = std::max(c.left, device.left);
  c.top = std::max(c.top, device.top);
  c.right = std::min(c.right, device.right);
  c.bottom = std::min(c.bottom, device.bottom);
}

SurfaceRect DrawingSurface::DrawableRect() const {
  SurfaceRect r;
  if (bitmap_) r = SurfaceRect{0, 0, bitmap_->Width(), bitmap_->Height()};
  if (state_.clipped) {
    r.left = std::max(r.left, state_.clip.left);
    r.top = std::max(r.top, state_.clip.top);
    r.right = std::min(r.right, state_.clip.right);
    r.bottom = std::min(r.bottom, state_.clip.bottom);
  }
  if (r.Empty()) r = SurfaceRect{};
  return r;
}

int DrawingSurface::Save() {
  saved_.push_back(state_);
  return int(saved_.size());
}

bool DrawingSurface::Restore(int index) {
  const int depth = int(saved_.size());
  const int target = index < 0 ? depth + index + 1 : index;
  if (target < 1 || target > depth) return false;
  state_ = saved_[size_t(target - 1)];
  saved_.resize(size_t(target - 1));
  return true;
}

}  // namespace platform
