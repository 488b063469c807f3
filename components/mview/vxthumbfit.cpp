// The thumbnail fit.
#include "vxthumbfit.h"

#include <algorithm>
#include <cmath>

namespace {

int Rnd(double v) { return int(std::nearbyint(v)); }

// The fit with the first axis the relatively longer one.
void FitAlong(double longSide, double shortSide, int longBox, int shortBox, int clipping,
              int& longOut, int& shortOut, int& longCrop, int& shortCrop) {
  if (clipping <= 0) {
    const double f = longBox / longSide;
    longOut = Rnd(longSide * f);
    shortOut = Rnd(shortSide * f);
    longCrop = longOut;
    shortCrop = shortOut;
    return;
  }
  // Example: 400 x 300 into 100 x 100. Clipping 0 gives f 0.25 and 100 x 75. Clipping 20 lets the
  // long side reach 100 / 0.8, giving f 0.3125 and 125 x 94, cropped to 100 x 94. At 100 the
  // factor is huge, so the next line caps it by the short side: 133 x 100, cropped to 100 x 100.
  double f = clipping >= 100 ? 1000.0 : longBox / ((100 - clipping) * longSide / 100);
  if (Rnd(shortSide * f) > shortBox) f = shortBox / shortSide;
  longOut = Rnd(longSide * f);
  shortOut = Rnd(shortSide * f);
  longCrop = std::min(longBox, longOut);
  shortCrop = std::min(shortBox, shortOut);
}

}   // namespace

TVXThumbFit FitThumbnail(int width, int height, int boxWidth, int boxHeight, int shadow,
                         int clipping) {
  TVXThumbFit fit;
  const int w = boxWidth - shadow;
  const int h = boxHeight - shadow;
  if (width <= 0 || height <= 0 || w <= 0 || h <= 0) return fit;
  clipping = std::clamp(clipping, 0, 100);
  // Comparing the size-to-box ratios picks the side that limits the fit. A 400 x 300 source in a
  // 100 x 100 box is led by its width.
  if (double(width) / w > double(height) / h)
    FitAlong(width, height, w, h, clipping, fit.Width, fit.Height, fit.CropWidth, fit.CropHeight);
  else
    FitAlong(height, width, h, w, clipping, fit.Height, fit.Width, fit.CropHeight, fit.CropWidth);
  // A side that rounds to 0, such as 1000 x 1 fitted 100 wide, gives the all-zero fit.
  if (fit.Width <= 0 || fit.Height <= 0) fit = TVXThumbFit{};
  return fit;
}
