// The image view's layer list where it places and removes layers: inserting
// at a mask, cascading layers without a place, and removing the selected
// layers or every layer.
#include <gtest/gtest.h>

#include <vector>

#include "vantorview.h"
#include "view_support.h"
#include "vxxBitmaps.h"
#include "vxxLayers.h"

namespace {

TEST(TVantorViewLayerList, InsertingAtAMaskKeepsItAboveItsLayer) {
  auto f = DemoView(400, 300);
  TVantorView& v = *f.View;
  LoadScene(v, 300, 200);
  v.LayersAdd(vxlkShape, TRect{10, 10, 50, 50});   // 1
  v.LayersAdd(vxlkShape, TRect{10, 10, 50, 50});   // 2, the mask of 1
  v.Layers(2)->SetIsMask(true);
  TVXLayer* masked = v.Layers(1);
  TVXLayer* mask = v.Layers(2);
  struct Case {
    int at, kind, placed;
  } cases[] = {{2, vxlkText, 3}, {0, vxlkShape, 1}, {99, vxlkLine, -1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.at);
    const int count = v.LayersCount();
    const int index = v.LayersInsert(k.at, k.kind, TRect{0, 0, 20, 20});
    // -1: past the end, appended.
    EXPECT_EQ(index, k.placed < 0 ? count : k.placed);
    EXPECT_EQ(v.Layers(index)->Kind(), k.kind);
    // The mask is still directly above the layer it masks.
    EXPECT_EQ(v.LayerIndexOf(mask), v.LayerIndexOf(masked) + 1);
  }
  EXPECT_EQ(v.Layers(0)->Kind(), vxlkImage) << "nothing goes below the image";
}

// Layers added without a place (left or top -1) step down and right by 40
// image pixels from 40, and start again at 40 before they would leave the
// window; a layer too large for that keeps its default place.
TEST(TVantorViewLayerList, LayersWithoutAPlaceCascade) {
  auto f = DemoView(400, 300);
  TVantorView& v = *f.View;
  LoadScene(v, 300, 200);
  const double windowW = v.ClientWidth() / (v.ZoomX() / 100),
               windowH = v.ClientHeight() / (v.ZoomY() / 100);
  int offset = 0;
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const int index = v.LayersAdd(vxlkShape, TRect{-1, -1, 59, 49});   // 60 x 50
    offset += 40;
    if (60 + offset + 50 > windowW || 50 + offset + 50 > windowH) offset = 40;
    EXPECT_EQ(v.Layers(index)->PosX(), offset);
    EXPECT_EQ(v.Layers(index)->PosY(), offset);
  }
  const int big = v.LayersAdd(vxlkShape, TRect{-1, 5, int(windowW), 45});
  EXPECT_EQ(v.Layers(big)->PosX(), 0) << "too wide to cascade";
  EXPECT_EQ(v.Layers(big)->PosY(), 0);
}

TEST(TVantorViewLayerList, RemovingTheSelectedOrEveryLayer) {
  auto f = DemoView(400, 300);
  TVantorView& v = *f.View;
  LoadScene(v, 300, 200);
  ASSERT_TRUE(v.AllowMultiSelect());
  for (int i = 0; i < 4; ++i) v.LayersAdd(vxlkShape, TRect{i * 10, 0, i * 10 + 20, 20});
  // Layers 1 and 3 selected (4, the last added, is deselected).
  for (int i = 1; i <= 4; ++i) v.Layers(i)->SetSelected(i == 1 || i == 3);
  TVXLayer* second = v.Layers(2);
  TVXLayer* fourth = v.Layers(4);
  v.LayersRemove(-2);
  ASSERT_EQ(v.LayersCount(), 3);
  EXPECT_EQ(v.Layers(1), second);
  EXPECT_EQ(v.Layers(2), fourth);
  v.Layers(0)->SetOpacity(0.5);
  v.LayersRemove(-3);
  EXPECT_EQ(v.LayersCount(), 1);
  EXPECT_EQ(v.LayersCurrent(), 0);
  EXPECT_EQ(v.Layers(0)->Opacity(), 1.0) << "the image layer back to its defaults";
  EXPECT_TRUE(v.Layers(0)->Locked());
}

}   // namespace
