// The image view's layer list: adding, the current layer, clearing and
// indexes outside the list.
#include <gtest/gtest.h>

#include <vector>

#include "vantorview.h"
#include "view_support.h"
#include "vxexception.h"
#include "vxxBitmaps.h"

namespace {

TEST(TVantorViewLayers, AddingATextLayerMakesItCurrent) {
  auto f = DemoView(400, 300);
  TVantorView& v = *f.View;
  LoadScene(v, 300, 200);
  std::vector<std::pair<int, int>> added;
  v.OnNewLayer = [&](TVantorView*, int index, TVXLayerKind kind) { added.push_back({index, int(kind)}); };
  const int index = v.LayersAdd(vxlkText, TRect{10, 20, 110, 45});
  EXPECT_EQ(index, 1);
  EXPECT_EQ(v.LayersCount(), 2);
  EXPECT_EQ(v.LayersCurrent(), 1);
  TVXLayer* layer = v.CurrentLayer();
  EXPECT_EQ(layer->Kind(), vxlkText);
  EXPECT_EQ(layer->PosX(), 10);
  EXPECT_EQ(layer->PosY(), 20);
  EXPECT_EQ(layer->Width(), 100);
  EXPECT_EQ(layer->Height(), 25);
  EXPECT_EQ(added, (std::vector<std::pair<int, int>>{{1, 4}}));
  // The image stays the view's bitmap while a text layer is current.
  EXPECT_EQ(v.VXBitmap(), v.Layers(0)->Bitmap());
  EXPECT_THROW(v.LayersAdd(9, TRect{0, 0, 1, 1}), EVXException);
}

TEST(TVantorViewLayers, ClearingKeepsTheImageUnlessAskedToResetIt) {
  auto f = DemoView(400, 300);
  TVantorView& v = *f.View;
  LoadScene(v, 300, 200);
  const uint8_t before = v.VXBitmap()->Scanline(7)[9];
  for (int i = 0; i < 3; ++i) v.LayersAdd(vxlkText, TRect{i * 10, 0, i * 10 + 50, 20});
  v.LayersClear(false);
  EXPECT_EQ(v.LayersCount(), 1);
  EXPECT_EQ(v.LayersCurrent(), 0);
  EXPECT_EQ(v.VXBitmap()->Scanline(7)[9], before);
  EXPECT_EQ(v.VXBitmap()->Width(), 300);
  v.Layers(0)->SetOpacity(0.5);
  v.SetBackground(clRed);
  v.LayersClear(true);
  EXPECT_EQ(v.Layers(0)->Opacity(), 1.0);
  EXPECT_FALSE(v.Layers(0)->VisibleBox());
  EXPECT_TRUE(v.Layers(0)->Locked());
  const uint8_t* p = v.VXBitmap()->Scanline(100);
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[0], 0);
}

TEST(TVantorViewLayers, IndexesOutsideTheListAreRefused) {
  auto f = DemoView(200, 200);
  TVantorView& v = *f.View;
  v.LayersAdd(vxlkShape, TRect{0, 0, 10, 10});
  try {
    v.Layers(5);
    FAIL();
  } catch (const EVXException& e) {
    EXPECT_STREQ(e.what(), "Index out of bounds (5)");
  }
  EXPECT_THROW(v.Layers(-1), EVXException);
  v.LayersRemove(0);
  EXPECT_EQ(v.LayersCount(), 2) << "layer 0 stays";
  v.LayersRemove(1);
  EXPECT_EQ(v.LayersCount(), 1);
  EXPECT_EQ(v.LayersCurrent(), 0);
}

}  // namespace
