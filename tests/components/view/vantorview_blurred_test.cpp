// The blurred-image background on the window: the picture's own colours,
// blurred, fill the margins around it, and follow a new picture.
#include <gtest/gtest.h>

#include <vector>

#include "gdi_dc.h"
#include "vantorview.h"
#include "view_support.h"
#include "vxxBitmaps.h"

namespace {

// Red (the lowest byte) of a row of the window, as shown.
std::vector<int> ShownRow(TVantorView& v, int y) {
  platform::GdiBitmap shown;
  EXPECT_TRUE(v.GrabClient(shown));
  std::vector<int> row(size_t(shown.Width()));
  for (int x = 0; x < shown.Width(); ++x)
    row[size_t(x)] = int(platform::ReadBitmapPixel(shown, x, y) & 0xFF);
  return row;
}

// Black on the left half, white on the right.
void LoadHalves(TVantorView& v, uint8_t left, uint8_t right) {
  TVXBitmap& b = *v.VXBitmap();
  b.Allocate(120, 80, vx24RGB);
  for (int y = 0; y < 80; ++y) {
    uint8_t* row = b.Scanline(y);
    for (int x = 0; x < 120; ++x)
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = x < 60 ? left : right;
  }
  v.Update();
  v.ImageChange(0);
}

TEST(TVantorViewBlurredBackground, TheMarginsShowThePictureBlurred) {
  auto f = DemoView(402, 302);
  TVantorView& v = *f.View;
  v.SetBackground(0x00FF00);
  v.SetBackgroundStyle(vxbsBlurredImage);
  LoadHalves(v, 0, 255);
  ASSERT_GT(v.DrawOffsetY(), 20);
  // A row above the image: dark on the left, light on the right, and a
  // gradual change between, not the background colour nor a hard edge.
  const std::vector<int> above = ShownRow(v, 5);
  EXPECT_LT(above[10], 40);
  EXPECT_GT(above[390], 215);
  int steps = 0;
  for (size_t x = 1; x < above.size(); ++x) {
    ASSERT_GE(above[x] + 2, above[x - 1]) << x;   // never darker to the right
    ASSERT_LE(above[x] - above[x - 1], 32) << x;
    steps += above[x] != above[x - 1];
  }
  EXPECT_GT(steps, 20);
  // A new picture brings its own colours.
  LoadHalves(v, 255, 0);
  const std::vector<int> after = ShownRow(v, 5);
  EXPECT_GT(after[10], 215);
  EXPECT_LT(after[390], 40);
}

TEST(TVantorViewBlurredBackground, AnEmptyViewShowsTheBackgroundColour) {
  auto f = DemoView(102, 102);
  TVantorView& v = *f.View;
  v.SetBackground(0x0000C0);
  v.SetBackgroundStyle(vxbsBlurredImage);
  const std::vector<int> row = ShownRow(v, 50);
  for (int x = 0; x < 100; ++x) ASSERT_EQ(row[size_t(x)], 0xC0) << x;
}

}   // namespace
