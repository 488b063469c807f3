// The image view's layer list: adding, the current layer, clearing and
// indexes outside the list; the boxes and grips of selected layers, and the
// application's look at each layer's drawing.
#include <gtest/gtest.h>

#include <vector>

#include "vantorview.h"
#include "view_support.h"
#include "vxexception.h"
#include "vxlayerbox.h"
#include "vxxBitmaps.h"

namespace {

// One view per test; LayersAdd returns the new layer's index, here 1 because the loaded scene is
// layer 0, and the added layer becomes current.
TEST(TVantorViewLayers, AddingATextLayerMakesItCurrent) {
  auto f = DemoView(400, 300);
  TVantorView& v = *f.View;
  LoadScene(v, 300, 200);
  std::vector<std::pair<int, int>> added;
  // OnNewLayer fires once per added layer with its index and kind, so the vector records every
  // call in order.
  v.OnNewLayer = [&](TVantorView*, int index, TVXLayerKind kind) {
    added.push_back({index, int(kind)});
  };
  const int index = v.LayersAdd(vxlkText, TRect{10, 20, 110, 45});
  EXPECT_EQ(index, 1);
  EXPECT_EQ(v.LayersCount(), 2);
  EXPECT_EQ(v.LayersCurrent(), 1);
  TVXLayer* layer = v.CurrentLayer();
  EXPECT_EQ(layer->Kind(), vxlkText);
  EXPECT_EQ(layer->PosX(), 10);
  EXPECT_EQ(layer->PosY(), 20);
  // The rectangle's right and bottom are exclusive: 110 − 10 gives width 100 and 45 − 20 gives
  // height 25.
  EXPECT_EQ(layer->Width(), 100);
  EXPECT_EQ(layer->Height(), 25);
  // One call only, holding index 1 and the integer value of vxlkText.
  EXPECT_EQ(added, (std::vector<std::pair<int, int>>{{1, 4}}));
  // The image stays the view's bitmap while a text layer is current.
  EXPECT_EQ(v.VXBitmap(), v.Layers(0)->Bitmap());
  // A kind value the view does not accept throws instead of adding a layer.
  EXPECT_THROW(v.LayersAdd(9, TRect{0, 0, 1, 1}), EVXException);
}

TEST(TVantorViewLayers, ClearingKeepsTheImageUnlessAskedToResetIt) {
  auto f = DemoView(400, 300);
  TVantorView& v = *f.View;
  LoadScene(v, 300, 200);
  // Byte 9 of row 7 belongs to pixel 3 (three bytes per pixel), so it checks that the image data
  // survives the clear.
  const uint8_t before = v.VXBitmap()->Scanline(7)[9];
  for (int i = 0; i < 3; ++i) v.LayersAdd(vxlkText, TRect{i * 10, 0, i * 10 + 50, 20});
  // LayersClear(false) drops every added layer but keeps layer 0 with its bitmap unchanged in
  // content and size.
  v.LayersClear(false);
  EXPECT_EQ(v.LayersCount(), 1);
  EXPECT_EQ(v.LayersCurrent(), 0);
  EXPECT_EQ(v.VXBitmap()->Scanline(7)[9], before);
  EXPECT_EQ(v.VXBitmap()->Width(), 300);
  // Opacity and background are changed first so the checks below can tell that the reset happened.
  v.Layers(0)->SetOpacity(0.5);
  v.SetBackground(clRed);
  // LayersClear(true) also resets the image layer: opacity 1, no visible box, locked, and pixels
  // filled with the background colour.
  v.LayersClear(true);
  EXPECT_EQ(v.Layers(0)->Opacity(), 1.0);
  EXPECT_FALSE(v.Layers(0)->VisibleBox());
  EXPECT_TRUE(v.Layers(0)->Locked());
  const uint8_t* p = v.VXBitmap()->Scanline(100);
  // Bytes are stored blue, green, red, so the red background reads as 255 in byte 2 and 0 in bytes
  // 1 and 0.
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[0], 0);
}

TEST(TVantorViewLayers, IndexesOutsideTheListAreRefused) {
  // No scene is loaded, yet layer 0 still exists, so the added shape is index 1 and the list holds
  // two layers.
  auto f = DemoView(200, 200);
  TVantorView& v = *f.View;
  v.LayersAdd(vxlkShape, TRect{0, 0, 10, 10});
  try {
    v.Layers(5);
    FAIL();
  } catch (const EVXException& e) {
    // The message carries the refused index in brackets.
    EXPECT_STREQ(e.what(), "Index out of bounds (5)");
  }
  EXPECT_THROW(v.Layers(-1), EVXException);
  // Removing index 0 does nothing, while removing 1 leaves only the image and moves the current
  // layer back to 0.
  v.LayersRemove(0);
  EXPECT_EQ(v.LayersCount(), 2) << "layer 0 stays";
  v.LayersRemove(1);
  EXPECT_EQ(v.LayersCount(), 1);
  EXPECT_EQ(v.LayersCurrent(), 0);
}

// Background and layers of the view drawn into a bitmap of client size.
void DrawInto(TVantorView& v, TVXBitmap& b) {
  // The bitmap lives in memory and is allocated as 24-bit RGB at client size before DrawLayers
  // fills the whole client rectangle.
  b.SetLocation(vxMemory);
  ASSERT_TRUE(b.Allocate(v.ClientWidth(), v.ClientHeight(), vx24RGB));
  v.DrawLayers(&b, TRect{0, 0, v.ClientWidth(), v.ClientHeight()}, true, true);
}

// Packs the blue, green, red bytes of pixel (x, y) into 0xRRGGBB, so 0xFFFFFF is white and 0 is
// black.
uint32_t RgbAt(TVXBitmap& b, int x, int y) {
  const uint8_t* p = b.Scanline(y) + 3 * x;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

TEST(TVantorViewLayers, SelectedLayersShowBoxAndGripsOnlyWhileEditingLayers) {
  struct Case {
    bool editing, locked, visibleBox, current;
    bool box, grips;
  } cases[] = {
      {false, false, true, true, false, false},   // the demonstration's labels show no grips
      {true, false, true, true, true, true},
      {true, true, true, true, true, false},   // a locked layer cannot be resized
      {true, false, false, true, false, false},
      {true, false, true, false, false, false},   // not selected
  };
  // Each case builds a fresh view, so lock, box and selection settings never carry over between
  // cases.
  for (const Case& c : cases) {
    auto f = DemoView(400, 300);
    TVantorView& v = *f.View;
    LoadScene(v, 300, 200);
    v.LayersAdd(vxlkText, TRect{40, 30, 140, 90});
    TVXLayer* layer = v.CurrentLayer();
    layer->SetLocked(c.locked);
    layer->SetVisibleBox(c.visibleBox);
    if (!c.current) {
      // Multi-selection is on by default: the layer's own flag counts.
      v.SetLayersCurrent(0);
      layer->SetSelected(false);
    }
    TVXBitmap plain, drawn;
    // The plain drawing is taken before editing mode is set, giving the pixels that appear when
    // neither box nor grips are drawn.
    DrawInto(v, plain);
    v.SetLayerEditingMode(c.editing);
    DrawInto(v, drawn);
    const TRect r = layer->LayerRect();
    const std::array<TRect, 8> grips = LayerGripRects(r);
    // Inside a grip away from the outline: white; on the outline between grips: the dash.
    const int gx = grips[vxgTopLeft].Left + 1, gy = grips[vxgTopLeft].Top + 1;
    const int ox = r.Left + 10, oy = r.Top;
    // The outline dash changes colour every kLayerBoxDash pixels along x + y; an even step count
    // gives black, an odd one white.
    const uint32_t dash = ((ox + oy) / kLayerBoxDash) % 2 == 0 ? 0x000000u : 0xFFFFFFu;
    EXPECT_EQ(RgbAt(drawn, gx, gy), c.grips ? 0xFFFFFFu : RgbAt(plain, gx, gy))
        << c.editing << c.locked;
    // The right grip's left column two rows down is expected black where grips are drawn.
    EXPECT_EQ(RgbAt(drawn, grips[vxgRight].Left, grips[vxgRight].Top + 2),
              c.grips ? 0u : RgbAt(plain, grips[vxgRight].Left, grips[vxgRight].Top + 2));
    // Ten pixels along the top edge lies between the grips, so only the dashed outline can change
    // it.
    EXPECT_EQ(RgbAt(drawn, ox, oy), c.box ? dash : RgbAt(plain, ox, oy))
        << c.editing << c.locked << c.visibleBox;
    EXPECT_EQ(RgbAt(drawn, r.Left + 20, r.Top + 20), RgbAt(plain, r.Left + 20, r.Top + 20))
        << "inside stays";
  }
}

// The fill colour gives the text layer something visible to blend over the image.
TEST(TVantorViewLayers, TheApplicationDrawsOnWhatIsShownNotOnTheImage) {
  auto f = DemoView(400, 300);
  TVantorView& v = *f.View;
  LoadScene(v, 300, 200);
  v.LayersAdd(vxlkText, TRect{40, 30, 140, 90});
  v.CurrentLayer()->SetFillColor(TColor(0xFF0000));
  const TRGB before = v.VXBitmap()->Pixels24(0, 0);
  TVXBitmap plain;
  DrawInto(v, plain);
  std::vector<int> seen;
  // The hook receives the bitmap about to be drawn for each layer and marks its pixel (0, 0)
  // green.
  v.OnBeforeDrawLayer = [&](TVantorView* sender, TVXBitmap* bitmap, int index) {
    EXPECT_EQ(sender, &v);
    seen.push_back(index);
    bitmap->SetPixels24(0, 0, TRGB{.b = 0, .g = 255, .r = 0});
  };
  TVXBitmap drawn;
  DrawInto(v, drawn);
  // Called once per layer, image first, then the text layer.
  EXPECT_EQ(seen, (std::vector<int>{0, 1}));
  EXPECT_EQ(v.VXBitmap()->Pixels24(0, 0), before) << "the image itself is untouched";
  // DrawOffsetX/Y is where image pixel (0, 0) lands, so the image's mark shows fully green there
  // while the image's own pixel above stayed unchanged.
  EXPECT_EQ(RgbAt(drawn, v.DrawOffsetX(), v.DrawOffsetY()), 0x00FF00u);
  // The text layer blends through its alpha: d + (255 × (s − d)) shr 8.
  const auto over = [](uint32_t s, uint32_t d) {
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
      const int sv = int(s >> shift & 0xFF), dv = int(d >> shift & 0xFF);
      out |= uint32_t(dv + ((255 * (sv - dv)) >> 8)) << shift;
    }
    return out;
  };
  const TRect r = v.CurrentLayer()->LayerRect();
  // The text layer's own pixel (0, 0) is at its rectangle's top-left and shows the green mark
  // blended over the plain drawing.
  EXPECT_EQ(RgbAt(drawn, r.Left, r.Top), over(0x00FF00u, RgbAt(plain, r.Left, r.Top)));
  EXPECT_EQ(RgbAt(drawn, r.Left + 1, r.Top), RgbAt(plain, r.Left + 1, r.Top))
      << "the rest as drawn";
}

}   // namespace
