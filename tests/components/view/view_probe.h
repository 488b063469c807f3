// What the tests and benchmarks see of the image view's kept scene, which
// the view keeps to itself: whether the next whole drawing of the back
// buffer starts from it, and a mark in the kept picture that shows when a
// drawing does.
#ifndef VIEW_PROBE_H
#define VIEW_PROBE_H

#include <cstring>

#include "vantorview.h"
#include "vantorview_scene.h"
#include "vxxBitmaps.h"

class TVantorViewProbe {
 public:
  // Whether the back buffer's next whole drawing may start from the kept
  // scene: the drawing's own test, taken before it.
  static bool KeptSceneCurrent(TVantorView& v) {
    if (!v.keptScene_) return false;
    const TRect whole{0, 0, v.backBuffer_->Width(), v.backBuffer_->Height()};
    v.UpdateExtent();
    v.UpdateLayout();
    v.UpdateVisibleRect();
    if (!v.SceneKeepable(v.backBuffer_.get(), whole, true)) return false;
    return v.SceneMatches(v.LayerPaintContext(0, whole, v.LayeredMode()));
  }

  // Writes three bytes into the kept picture at (x, y); false when nothing
  // is kept.
  static bool MarkKeptScene(TVantorView& v, int x, int y, const uint8_t (&bytes)[3]) {
    if (!v.keptScene_) return false;
    const size_t at = (size_t(y) * size_t(v.backBuffer_->Width()) + size_t(x)) * 3;
    if (at + 3 > v.keptScene_->Picture.size()) return false;
    std::memcpy(v.keptScene_->Picture.data() + at, bytes, 3);
    return true;
  }
};

#endif
