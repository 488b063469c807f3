// Layers without a view window: defaults by kind, change notification into
// the owner, special positions, the screen rectangle and cropping.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "vxexception.h"
#include "vxxBitmaps.h"
#include "vxxLayers.h"
#include "vxxTextLayer.h"

namespace {

// An owner at a fixed zoom with layer 0 of a given size; conversions follow
// the zoom with the image drawn at (ox, oy).
class FakeOwner : public IVXLayerOwner {
 public:
  double zoom = 100;
  int ox = 0, oy = 0;
  int changed = 0;
  std::vector<std::unique_ptr<TVXLayer>> layers;

  double ZoomX() const override { return zoom; }
  double ZoomY() const override { return zoom; }
  int XBmp2Scr(int x) const override { return int(std::nearbyint(x * zoom / 100)) + ox; }
  int YBmp2Scr(int y) const override { return int(std::nearbyint(y * zoom / 100)) + oy; }
  int XScr2Bmp(int x) const override { return int((x - ox) * 100 / zoom); }
  int YScr2Bmp(int y) const override { return int((y - oy) * 100 / zoom); }
  int LayersCount() const override { return int(layers.size()); }
  TVXLayer* LayerAt(int i) const override { return layers[size_t(i)].get(); }
  int LayerIndexOf(const TVXLayer* l) const override {
    for (size_t i = 0; i < layers.size(); ++i)
      if (layers[i].get() == l) return int(i);
    return -1;
  }
  int LayersCurrent() const override { return 0; }
  bool AllowMultiSelect() const override { return false; }
  TColor Background() const override { return clWhite; }
  void SetLayersChanged() override { ++changed; }
  void Update() override {}
};

TEST(TVXLayer, KindsCarryTheirDefaults) {
  struct Case {
    int kind;
    TColor border, fill;
    bool aspectLocked;
  } cases[] = {
      {vxlkImage, clNone, clWhite, false}, {vxlkShape, clBlack, clRed, false},  {vxlkLine, clBlack, clWhite, false},
      {vxlkPolyline, clBlack, clWhite, false}, {vxlkText, clNone, clNone, false},   {vxlkAngle, clBlack, clWhite, true},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TVXLayer> layer = CreateLayer(c.kind, nullptr);
    EXPECT_EQ(int(layer->Kind()), c.kind);
    EXPECT_EQ(layer->BorderColor(), c.border) << c.kind;
    EXPECT_EQ(layer->FillColor(), c.fill) << c.kind;
    EXPECT_EQ(layer->AspectRatioLocked(), c.aspectLocked) << c.kind;
    EXPECT_EQ(layer->Transparency(), 255);
    EXPECT_EQ(layer->Opacity(), 1.0);
    EXPECT_EQ(layer->Flip(), 2);
    EXPECT_TRUE(layer->Visible());
    EXPECT_FALSE(layer->Modified()) << "construction does not mark the layer modified";
    EXPECT_EQ(layer->LayerIndex(), -1);
  }
  EXPECT_NE(CreateLayer(vxlkText, nullptr)->Guid(), CreateLayer(vxlkText, nullptr)->Guid());
  try {
    CreateLayer(6, nullptr);
    FAIL();
  } catch (const EVXException& e) {
    EXPECT_STREQ(e.what(), "Layer insertion error - Invalid Type: 6");
  }
}

TEST(TVXLayer, ChangesNotifyTheOwnerAndPositionsOnlyWhenTheyMoveAPixel) {
  FakeOwner owner;
  owner.layers.push_back(std::make_unique<TVXImageLayer>(&owner));
  auto text = std::make_unique<TVXTextLayer>(&owner);
  TVXLayer& t = *text;
  owner.layers.push_back(std::move(text));
  owner.changed = 0;
  t.SetOpacity(0.5);
  t.SetOpacity(0.5);
  EXPECT_EQ(owner.changed, 2) << "no comparison before storing";
  EXPECT_TRUE(t.Modified());
  t.SetPosX(10.2);
  EXPECT_EQ(owner.changed, 3);
  t.SetPosX(10.4);
  EXPECT_EQ(owner.changed, 3) << "less than half a pixel away";
  EXPECT_DOUBLE_EQ(t.PosXD(), 10.4);
  EXPECT_EQ(t.PosX(), 10);
  t.SetWidth(99.6);
  EXPECT_EQ(t.Width(), 100);
  t.SetHeight(0.2);
  EXPECT_EQ(t.Height(), 1);
}

TEST(TVXLayer, SpecialPositionsPlaceAgainstLayerZero) {
  FakeOwner owner;
  auto base = std::make_unique<TVXImageLayer>(&owner);
  base->Bitmap()->Allocate(200, 100, vx24RGB);
  owner.layers.push_back(std::move(base));
  auto shape = std::make_unique<TVXShapeLayer>(&owner);
  TVXLayer& s = *shape;
  owner.layers.push_back(std::move(shape));
  s.SetWidth(50);
  s.SetHeight(30);
  struct Case {
    int32_t value;
    int x, y;
  } cases[] = {{kLayerPosLeft, 0, 0}, {kLayerPosCenter, (200 - 50) / 2, (100 - 30) / 2}, {kLayerPosRight, 150, 70}};
  for (const Case& c : cases) {
    s.SetPosX(c.value);
    s.SetPosY(c.value);
    EXPECT_EQ(s.PosX(), c.x);
    EXPECT_EQ(s.PosY(), c.y);
  }
  s.SetPosX(2147483640.0);
  EXPECT_EQ(s.PosX(), 150) << "other values above the floor are ignored";
  TVXShapeLayer alone(nullptr);
  alone.SetPosX(kLayerPosCenter);
  EXPECT_EQ(alone.PosX(), 0);
}

TEST(TVXLayer, TheScreenRectangleFollowsTheZoomAndCroppingCutsTheSource) {
  FakeOwner owner;
  owner.zoom = 50;
  owner.ox = 10;
  auto base = std::make_unique<TVXImageLayer>(&owner);
  base->Bitmap()->Allocate(200, 100, vx24RGB);
  owner.layers.push_back(std::move(base));
  owner.layers[0]->CalcLayerRect();
  auto shape = std::make_unique<TVXShapeLayer>(&owner);
  TVXLayer& s = *shape;
  owner.layers.push_back(std::move(shape));
  s.SetPosX(-40);
  s.SetPosY(20);
  s.SetWidth(80);
  s.SetHeight(40);
  const TRect r = s.CalcLayerRect();
  EXPECT_EQ(r, (TRect{owner.XBmp2Scr(-40), owner.YBmp2Scr(20), owner.XBmp2Scr(40), owner.YBmp2Scr(60)}));
  s.SetCropped(true);
  const TVXLayer::TDrawRects d = s.CalcDrawRects(40, 20);
  // 40 image pixels hang over the left edge: the source moves by 40 * 40 / 80.
  EXPECT_EQ(d.Source.Left, 40 * 40 / 80);
  EXPECT_EQ(d.Dest.Left, owner.layers[0]->LayerRect().Left);
  EXPECT_EQ(d.Dest.Right, r.Right);
}

}  // namespace
