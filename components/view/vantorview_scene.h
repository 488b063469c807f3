// The fitted scene the image view keeps between paints: the back buffer as
// it stood after the background and layer 0 were drawn, with everything that
// drawing read. A repaint where only the layers above changed starts from
// this picture instead of resampling the image again. Private to the view.
#ifndef VANTORVIEW_SCENE_H
#define VANTORVIEW_SCENE_H

#include <cstdint>
#include <vector>

#include "bsvxdefs.h"
#include "vxtypes.h"

// Everything the scene's drawing reads: the view's geometry and background,
// and layer 0 with its image, each named by its change stamp. Doubles
// compare exactly: a zoom one ulp away is another scene.
struct TVXSceneKey {
  // The buffer and the view's geometry.
  int BufferWidth = 0, BufferHeight = 0;
  double ZoomX = 0, ZoomY = 0;
  int ViewX = 0, ViewY = 0;
  TRect Extent;
  int DrawOffsetX = 0, DrawOffsetY = 0;
  int ZoomedWidth = 0, ZoomedHeight = 0;
  int FirstCol = 0, FirstRow = 0, VisibleCols = 0, VisibleRows = 0;
  int VisibleScreenWidth = 0, VisibleScreenHeight = 0;
  // How layer 0 is drawn.
  TResampleFilter Filter = rfNone;
  bool Fast = false, PlainMode = false, Layered = false, EnableAlpha = false;
  // The background.
  TColor Background = 0, BackgroundOuter = 0, BackgroundColor2 = 0, GradientEndColor = 0;
  uint8_t BackgroundStyle = 0, GradientDir = 0, ChessboardBrush = 0;
  int ChessboardSize = 0;
  // Layer 0 and its image.
  uint64_t LayerStamp = 0, ImageStamp = 0;

  friend bool operator==(const TVXSceneKey&, const TVXSceneKey&) = default;
};

struct TVXKeptScene {
  TVXSceneKey Key;
  // The back buffer after layer 0, rows top-down, three bytes a pixel.
  std::vector<uint8_t> Picture;
};

// What the back buffer holds after its last drawing, for a drawing from the
// kept scene that redraws only what the layers changed: the scene with the
// layers above it (and their boxes) drawn over known rectangles, and where
// the buffer changed since the window last showed all of it. Between two
// match runs the scene is restored to the same pixels and the geometry
// stays, so only the old and the new labels' rectangles change.
struct TVXBufferContents {
  // The buffer is the kept scene but inside these rectangles.
  bool OverKeptScene = false;
  std::vector<TRect> DrawnOver;
  // Where the buffer differs from what the window shows: everywhere while
  // AllUnshown.
  bool AllUnshown = true;
  std::vector<TRect> Unshown;

  // Beyond this many rectangles one blit of everything is as cheap.
  static constexpr size_t kMaxUnshown = 64;

  // Drawn in some other way: nothing about the buffer is known.
  void Forget() {
    OverKeptScene = false;
    DrawnOver.clear();
    AllChanged();
  }
  void AllChanged() {
    AllUnshown = true;
    Unshown.clear();
  }
  void Changed(const TRect& r) {
    if (AllUnshown || r.Right <= r.Left || r.Bottom <= r.Top) return;
    if (Unshown.size() >= kMaxUnshown) return AllChanged();
    Unshown.push_back(r);
  }
  // The window shows all of the buffer.
  void Shown() {
    AllUnshown = false;
    Unshown.clear();
  }
};

#endif
