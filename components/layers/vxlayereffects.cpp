// Feathering and glows of layer bitmaps; the blur is the soft shadow's.
#include "vxlayereffects.h"

#include <algorithm>
#include <cmath>

#include "vxsoftshadow.h"
#include "vxxBitmaps.h"

namespace {

// One line of the blur: `count` samples `stride` apart, padded with `outside`.
void BlurLine(uint8_t* samples, int count, size_t stride, const std::vector<int32_t>& kernel,
              uint8_t outside, std::vector<uint8_t>& padded) {
  // The padded copy holds `reach` samples of `outside` on each side, so the window for output i
  // covers inputs i - reach to i + reach with no bounds checks. With a 5-tap kernel, reach is 2,
  // and a line of 4 samples pads to 8.
  const int reach = int(kernel.size() / 2);
  padded.assign(size_t(count) + 2 * size_t(reach), outside);
  // The line is copied before any output is written, because results go back into `samples` in
  // place and every later sum must still read the original values.
  for (int i = 0; i < count; ++i) padded[size_t(reach + i)] = samples[size_t(i) * stride];
  for (int i = 0; i < count; ++i) {
    int64_t sum = 0;
    const uint8_t* window = padded.data() + i;
    for (size_t k = 0; k < kernel.size(); ++k) sum += int64_t(kernel[k]) * window[k];
    // The kernel is treated as fixed point with 16 fraction bits: dividing by 65536 after adding
    // 32768 rounds a non-negative sum to the nearest byte, and the clamp catches anything beyond 0
    // to 255.
    samples[size_t(i) * stride] = uint8_t(std::clamp<int64_t>((sum + 32768) / 65536, 0, 255));
  }
}

}   // namespace

// The extra size is split with the odd pixel on the right and bottom. For example, a size of 7
// gives 3 on the left and top and 4 on the right and bottom.
TVXEffectGrowth SoftShadowGrowth(int offsetX, int offsetY, double radius) {
  const int size = SoftShadowSize(offsetX, offsetY, radius);
  return TVXEffectGrowth{size / 2, size / 2, size - size / 2, size - size / 2};
}

void BlurPlane(std::vector<uint8_t>& plane, int width, int height, double radius, uint8_t outside) {
  // Because the test is !(radius > 0), a NaN radius also returns without blurring.
  if (width <= 0 || height <= 0 || !(radius > 0)) return;
  const std::vector<int32_t> kernel = SoftShadowKernel(radius);
  std::vector<uint8_t> padded;
  // Rows are blurred first, then columns, which makes the result a 2D separable blur. One padded
  // buffer is reused for every line.
  for (int y = 0; y < height; ++y)
    BlurLine(plane.data() + size_t(y) * size_t(width), width, 1, kernel, outside, padded);
  for (int x = 0; x < width; ++x)
    BlurLine(plane.data() + x, height, size_t(width), kernel, outside, padded);
}

void FeatherAlphaEdge(TVXBitmap& bitmap, int width) {
  const int w = bitmap.Width(), h = bitmap.Height();
  if (width <= 0 || w <= 0 || h <= 0) return;
  TVXBitmap* alpha = bitmap.AlphaChannel();   // created opaque when missing
  if (alpha == nullptr) return;
  alpha->SetFull(false);
  // Steps to the nearest transparent pixel, counted only up to the feather
  // width; two chamfer passes, the outside of the bitmap being transparent.
  const int cap = width + 1;
  std::vector<int> dist(size_t(w) * size_t(h));
  // Anything outside the bitmap reads as distance 0, so a pixel on the border is at most 1 step
  // from transparency.
  auto at = [&](int x, int y) {
    return x < 0 || y < 0 || x >= w || y >= h ? 0 : dist[size_t(y) * size_t(w) + size_t(x)];
  };
  for (int y = 0; y < h; ++y) {
    const uint8_t* a = alpha->Scanline(y);
    for (int x = 0; x < w; ++x) {
      // Transparent pixels start at 0 and all others at cap. This forward pass takes the left and
      // upper neighbours, and the backward pass below takes the rest. Together they give a
      // chessboard distance that never exceeds cap.
      int d = a[x] == 0 ? 0 : cap;
      if (d > 0)
        d = std::min(
            {d, at(x - 1, y) + 1, at(x - 1, y - 1) + 1, at(x, y - 1) + 1, at(x + 1, y - 1) + 1});
      dist[size_t(y) * size_t(w) + size_t(x)] = d;
    }
  }
  for (int y = h - 1; y >= 0; --y)
    for (int x = w - 1; x >= 0; --x) {
      int& d = dist[size_t(y) * size_t(w) + size_t(x)];
      if (d > 0)
        d = std::min(
            {d, at(x + 1, y) + 1, at(x + 1, y + 1) + 1, at(x, y + 1) + 1, at(x - 1, y + 1) + 1});
    }
  for (int y = 0; y < h; ++y) {
    uint8_t* a = alpha->Scanline(y);
    for (int x = 0; x < w; ++x) {
      const int d = dist[size_t(y) * size_t(w) + size_t(x)];
      // Only pixels nearer than cap fade. For example, with width 2 (cap 3), a border pixel of
      // alpha 255 has d 1 and becomes 85; at d 3 or more it is unchanged.
      if (d < cap) a[x] = uint8_t(a[x] * d / cap);
    }
  }
  bitmap.NotifyChanged();
}

void InnerGlowEffect(TVXBitmap& bitmap, int offsetX, int offsetY, TRGB color, int intensity,
                     double radius) {
  const int w = bitmap.Width(), h = bitmap.Height();
  if (w <= 0 || h <= 0 || bitmap.PixelFormat() != vx24RGB) return;
  TVXBitmap* alpha = bitmap.AlphaChannel();
  if (alpha == nullptr) return;
  std::vector<uint8_t> inverse(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y) {
    const uint8_t* a = alpha->Scanline(y);
    for (int x = 0; x < w; ++x) inverse[size_t(y) * size_t(w) + size_t(x)] = uint8_t(255 - a[x]);
  }
  BlurPlane(inverse, w, h, radius, 255);
  // Intensity 0 gives a divisor of 3, 50 gives 2, and 100 gives 1, so a stronger intensity makes a
  // stronger glow.
  const double divisor = 3 - 2 * std::clamp(intensity, 0, 100) / 100.0;
  const uint8_t glow[3] = {color.b, color.g, color.r};
  for (int y = 0; y < h; ++y) {
    const uint8_t* a = alpha->Scanline(y);
    uint8_t* p = bitmap.Scanline(y);
    const int fromY = y - offsetY;
    for (int x = 0; x < w; ++x, p += 3) {
      // Transparent pixels are skipped, so the glow only tints what the layer actually covers.
      if (a[x] == 0) continue;
      const int fromX = x - offsetX;
      // What the offsets uncover lies outside the picture: fully transparent.
      const int g = fromX < 0 || fromY < 0 || fromX >= w || fromY >= h
                        ? 255
                        : inverse[size_t(fromY) * size_t(w) + size_t(fromX)];
      // For example, g 200 with divisor 2 gives a strength of 100. At divisor 1, g is used
      // unchanged.
      const int strength = divisor != 1 ? int(std::trunc(g / divisor)) : g;
      if (strength == 0) continue;
      for (int c = 0; c < 3; ++c)
        p[c] = uint8_t((p[c] * (255 - strength) + glow[c] * strength) / 255);
    }
  }
  bitmap.NotifyChanged();
}
