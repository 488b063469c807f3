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

#endif
