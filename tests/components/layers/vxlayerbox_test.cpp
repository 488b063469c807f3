// The selection box and grips of a layer: where the grips lie, which one a
// point hits, and the pixels of box and grips.
#include "vxlayerbox.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "layers_support.h"
#include "vxxBitmaps.h"

namespace {

TEST(LayerGrips, SitOnTheCornersAndTheMiddlesOfTheEdges) {
  const TRect box{10, 20, 51, 41};   // outermost pixels 10..50 and 20..40
  const std::array<TRect, 8> g = LayerGripRects(box);
  struct Case {
    TVXLayerGrip grip;
    int cx, cy;
  } cases[] = {{vxgTopLeft, 10, 20},    {vxgTopRight, 50, 20}, {vxgBottomRight, 50, 40},
               {vxgBottomLeft, 10, 40}, {vxgTop, 30, 20},      {vxgRight, 50, 30},
               {vxgBottom, 30, 40},     {vxgLeft, 10, 30}};
  for (const Case& c : cases) {
    const TRect& r = g[size_t(c.grip)];
    EXPECT_EQ(r.Right - r.Left, kLayerGripSize);
    EXPECT_EQ(r.Bottom - r.Top, kLayerGripSize);
    EXPECT_EQ(r.Left + kLayerGripSize / 2, c.cx) << c.grip;
    EXPECT_EQ(r.Top + kLayerGripSize / 2, c.cy) << c.grip;
    EXPECT_EQ(LayerGripAt(box, c.cx, c.cy), c.grip);
    EXPECT_EQ(LayerGripAt(box, r.Left, r.Top), c.grip);
    EXPECT_EQ(LayerGripAt(box, r.Right - 1, r.Bottom - 1), c.grip);
  }
  EXPECT_EQ(LayerGripAt(box, 30, 30), vxgNone);
  EXPECT_EQ(LayerGripAt(box, 10 - kLayerGripSize, 20), vxgNone);
  // In a box too small to keep them apart a corner wins over an edge.
  const TRect tiny{0, 0, 4, 4};
  EXPECT_EQ(LayerGripAt(tiny, 1, 1), vxgTopLeft);
}

TEST(DrawLayerBox, DashesTheOutlineAndFramesWhiteGrips) {
  constexpr uint32_t kGrey = 0x808080;
  const TRect box{6, 5, 40, 30};
  for (const bool grips : {false, true}) {
    TVXBitmap b;
    MakeFilled(b, 50, 40, kGrey);
    DrawLayerBox(&b, box, grips, TRect{0, 0, 50, 40});
    const std::array<TRect, 8> g = LayerGripRects(box);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 50; ++x) {
        Rgb expected{128, 128, 128};
        const bool onOutline =
            ((x == box.Left || x == box.Right - 1) && y >= box.Top && y < box.Bottom) ||
            ((y == box.Top || y == box.Bottom - 1) && x >= box.Left && x < box.Right);
        if (onOutline) {
          const int v = ((x + y) / kLayerBoxDash) % 2 == 0 ? 0 : 255;
          expected = Rgb{v, v, v};
        }
        if (grips)
          for (const TRect& r : g)
            if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) {
              const bool frame = x == r.Left || y == r.Top || x == r.Right - 1 || y == r.Bottom - 1;
              expected = frame ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
            }
        ASSERT_EQ(PixelAt(b, x, y), expected) << grips << " at " << x << "," << y;
      }
  }
}

TEST(DrawLayerBox, StaysInsideTheClipAndTheBitmap) {
  TVXBitmap b;
  MakeFilled(b, 30, 30, 0x808080);
  // A box reaching far outside, and a clip that leaves only the left half.
  DrawLayerBox(&b, TRect{-100000, 3, 100000, 20}, true, TRect{0, 0, 15, 30});
  for (int y = 0; y < 30; ++y)
    for (int x = 15; x < 30; ++x)
      ASSERT_EQ(PixelAt(b, x, y), (Rgb{128, 128, 128})) << x << "," << y;
  EXPECT_NE(PixelAt(b, 5, 3), (Rgb{128, 128, 128})) << "the top edge is drawn inside the clip";
  // Empty boxes draw nothing.
  TVXBitmap c;
  MakeFilled(c, 10, 10, 0x808080);
  DrawLayerBox(&c, TRect{5, 5, 5, 9}, true, TRect{0, 0, 10, 10});
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(PixelAt(c, x, y), (Rgb{128, 128, 128}));
}

}   // namespace
