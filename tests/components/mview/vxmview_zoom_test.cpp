// The zoom keys' levels and the wheel's view levels.
#include "vxmview_zoom.h"

#include <gtest/gtest.h>

// Each row gives a zoom, a key direction and the level NextZoomLevel must return: 420.5 up lands
// on the next step, 500, while 500 up moves on to 750. Going down, 1 and 0.5 both give 1.
TEST(ThumbnailZoomLevels, KeysStepThroughPresetsThenHundredsThenQuarterThousands) {
  struct Case {
    double Zoom;
    bool Up;
    double Next;
  } cases[] = {
      {100, true, 150},   {10, true, 25},      {149, true, 150},   {150, true, 200},
      {420.5, true, 500}, {499.9, true, 500},  {500, true, 750},   {760, true, 1000},
      {100, false, 75},   {33, false, 25},     {1, false, 1},      {0.5, false, 1},
      {200, false, 150},  {200.5, false, 100}, {250, false, 200},  {500, false, 400},
      {600, false, 500},  {760, false, 750},   {1000, false, 750},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Zoom << (c.Up ? " up" : " down"));
    // The table's levels are whole numbers, so comparing the doubles exactly is sound.
    EXPECT_EQ(NextZoomLevel(c.Zoom, c.Up), c.Next);
  }
}

// In this table only vxmsLargeFlat's level moves with the zoom: 100 and 150 give 4, 250 and 299
// give 6, and 500 gives 11.
TEST(ThumbnailZoomLevels, ViewLevelsFollowTheStyleAndTheLargeZoom) {
  struct Case {
    TVXMStyle Style;
    double Zoom;
    int Level;
  } cases[] = {
      {vxmsColumns, 100, 0},   {vxmsFilenames, 100, 1}, {vxmsFlatAndWide, 100, 2},
      {vxmsFlat, 300, 3},      {vxmsLargeFlat, 100, 4}, {vxmsLargeFlat, 150, 4},
      {vxmsLargeFlat, 250, 6}, {vxmsLargeFlat, 299, 6}, {vxmsLargeFlat, 500, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.Style) << " at " << c.Zoom);
    EXPECT_EQ(ZoomViewLevel(c.Style, c.Zoom), c.Level);
  }
}
