// The fit of a picture into a picture box, with and without clipping.
#include "vxthumbfit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

int Rnd(double v) { return int(std::nearbyint(v)); }

}   // namespace

TEST(ThumbFit, FitsTheRelativelyLongerSide) {
  struct Case {
    int W, H, BoxW, BoxH, Shadow;
    int Width, Height;
  } cases[] = {
      {60, 40, 120, 120, 21, 99, Rnd(40 * 99.0 / 60)},   // the demonstration's template
      {40, 60, 120, 120, 21, Rnd(40 * 99.0 / 60), 99},
      {640, 480, 120, 120, 0, 120, 90},
      {4, 1, 10, 10, 0, 10, 2},   // 2.5 rounds to even
      {1, 4, 10, 10, 0, 2, 10},
      {100, 100, 120, 80, 0, 80, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.W * 1000 + c.H);
    const TVXThumbFit fit = FitThumbnail(c.W, c.H, c.BoxW, c.BoxH, c.Shadow, 0);
    EXPECT_EQ(fit.Width, c.Width);
    EXPECT_EQ(fit.Height, c.Height);
    EXPECT_EQ(fit.CropWidth, fit.Width);
    EXPECT_EQ(fit.CropHeight, fit.Height);
  }
}

TEST(ThumbFit, ClippingEnlargesAndCropsTheLongerSide) {
  // 200 x 100 into 120 x 120 with 20 %: f = 120 / (80 % of 200).
  const double f = 120 / (80 * 200 / 100.0);
  TVXThumbFit fit = FitThumbnail(200, 100, 120, 120, 0, 20);
  EXPECT_EQ(fit.Width, Rnd(200 * f));
  EXPECT_EQ(fit.Height, Rnd(100 * f));
  EXPECT_EQ(fit.CropWidth, 120);
  EXPECT_EQ(fit.CropHeight, Rnd(100 * f));

  // 100 %: the factor 1000 overflows the short side, which then decides.
  fit = FitThumbnail(200, 100, 120, 120, 0, 100);
  EXPECT_EQ(fit.Height, 120);
  EXPECT_EQ(fit.Width, 240);
  EXPECT_EQ(fit.CropWidth, 120);
  EXPECT_EQ(fit.CropHeight, 120);

  // Portrait with clipping: the roles of the sides exchange.
  const double g = 100 / (50 * 300 / 100.0);
  fit = FitThumbnail(100, 300, 200, 100, 0, 50);
  EXPECT_EQ(fit.Height, Rnd(300 * g));
  EXPECT_EQ(fit.Width, Rnd(100 * g));
  EXPECT_EQ(fit.CropHeight, 100);
}

TEST(ThumbFit, ZeroSizesGiveZeros) {
  const TVXThumbFit cases[] = {
      FitThumbnail(0, 10, 100, 100, 0, 0),  FitThumbnail(10, 0, 100, 100, 0, 0),
      FitThumbnail(10, 10, 21, 100, 21, 0), FitThumbnail(10, 10, 100, 0, 0, 0),
      FitThumbnail(1000, 1, 10, 10, 0, 0),   // the short side rounds to 0
  };
  for (const auto& fit : cases) {
    EXPECT_EQ(fit.Width, 0);
    EXPECT_EQ(fit.Height, 0);
    EXPECT_EQ(fit.CropWidth, 0);
    EXPECT_EQ(fit.CropHeight, 0);
  }
}
