// What the application draws over the image view's window at each paint
// (OnDrawCanvas): it shows on the window, and the next paint starts again
// from the view's own drawing.
#include <gtest/gtest.h>

#include "gdi_dc.h"
#include "vantorview.h"
#include "vcl_canvas.h"
#include "view_support.h"
#include "vxxBitmaps.h"

namespace {

uint32_t ShownAt(TVantorView& v, int x, int y) {
  platform::GdiBitmap shown;
  EXPECT_TRUE(v.GrabClient(shown));
  return platform::ReadBitmapPixel(shown, x, y) & 0xFFFFFF;
}

uint32_t ImageAt(TVantorView& v, int x, int y) {
  const uint8_t* p = v.VXBitmap()->Scanline(y) + 3 * x;
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

TEST(TVantorViewOverlay, DrawingOnTheCanvasShowsButNeverStaysInTheBuffer) {
  auto f = DemoView(300, 200);
  TVantorView& v = *f.View;
  LoadScene(v, 400, 300);
  // Each paint marks one 4 x 4 square further right.
  int paints = 0;
  TRect seen{};
  v.OnDrawCanvas = [&](TVantorView* sender, platform::VclCanvas& canvas, const TRect& rect) {
    EXPECT_EQ(sender, &v);
    seen = rect;
    canvas.Brush.Color = 0x0000FF;   // red
    const int x = 10 + 20 * paints++;
    canvas.FillRect(x, 10, x + 4, 14);
  };
  EXPECT_EQ(ShownAt(v, 11, 11), 0x0000FFu);
  EXPECT_EQ(seen.Right, v.ClientWidth());
  EXPECT_EQ(seen.Bottom, v.ClientHeight());
  ASSERT_EQ(paints, 1);
  // The next paint puts the mark further on; the first one is gone, since
  // the view's own drawing below it was kept unmarked.
  EXPECT_EQ(ShownAt(v, 31, 11), 0x0000FFu);
  EXPECT_NE(ShownAt(v, 11, 11), 0x0000FFu);
  EXPECT_EQ(ShownAt(v, 5, 5), ImageAt(v, 5, 5));
  const uint8_t* kept = v.BackBuffer()->Scanline(11) + 3 * 11;
  EXPECT_EQ(uint32_t(kept[0]) << 16 | uint32_t(kept[1]) << 8 | kept[2], ImageAt(v, 11, 11));
  // Without a handler the window shows the view's drawing alone.
  v.OnDrawCanvas = nullptr;
  EXPECT_EQ(ShownAt(v, 11, 11), ImageAt(v, 11, 11));
}

}   // namespace
