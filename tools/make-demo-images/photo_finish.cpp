// Daylight, vignette and grain for the demo scene.
#include "photo_finish.h"

#include <algorithm>
#include <cmath>

#include "procedural_noise.h"

namespace demo_images {
namespace {

// Rounds to the nearest integer, then clamps to 0..255, so grain that overshoots saturates instead
// of wrapping.
std::uint8_t Byte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}   // namespace

void ApplyDaylight(FloatImage& image, const StreetGeometry& s) {
  // The vignette is centred at the middle column, 45% of the way down. Both offsets are divided by
  // half the width, so the falloff is circular. At the top-left corner of a 1000x600 image, dx =
  // -1 and dy = -0.54, so vignette = 1 - 0.16 * 1.29 ≈ 0.79.
  const double cx = image.width / 2.0;
  const double cy = image.height * 0.45;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const double dx = (x - cx) / cx;
      const double dy = (y - cy) / cx;
      const double vignette = 1.0 - 0.16 * (dx * dx + dy * dy);
      // The sun term is 1 at the sun and falls to 1/e at 650 px. It lifts red by up to 7% and
      // green by up to 3.5%, and lowers blue by 2%.
      const double sun = std::exp(-std::hypot(x - s.sunX, y - s.sunY) / 650.0);
      Rgb c = image.Get(x, y);
      c = {c.r * vignette * (1.0 + 0.07 * sun), c.g * vignette * (1.0 + 0.035 * sun),
           c.b * vignette * (1.0 - 0.02 * sun)};
      image.Set(x, y, c);
    }
}

MatchImage AddGrain(const FloatImage& image, double lumaSigma, double chromaSigma,
                    std::uint32_t seed) {
  GaussianSource noise(seed);
  MatchImage out;
  out.width = image.width;
  out.height = image.height;
  out.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const Rgb c = image.Get(x, y);
      // Grain is stronger in the shadows, as on a real sensor.
      const double luma = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
      // Strength is 1.25 at black and falls to 0.75 at white.
      const double strength = 1.25 - 0.5 * std::min(1.0, luma / 255.0);
      // The shared term moves all three channels together, as luminance grain does. The
      // per-channel terms add colour grain. Each pixel draws four samples in a fixed order, so the
      // output depends only on the seed and the image.
      const double common = lumaSigma * strength * noise.Next();
      const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 3;
      out.rgb[i] = Byte(c.r + common + chromaSigma * noise.Next());
      out.rgb[i + 1] = Byte(c.g + common + chromaSigma * noise.Next());
      out.rgb[i + 2] = Byte(c.b + common + chromaSigma * noise.Next());
    }
  return out;
}

// Pixels are read without clipping, so the rectangle must lie inside the image.
MatchImage CropRgb(const FloatImage& image, int x, int y, int width, int height) {
  MatchImage out;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  for (int v = 0; v < height; ++v)
    for (int u = 0; u < width; ++u) {
      const Rgb c = image.Get(x + u, y + v);
      const std::size_t i = (static_cast<std::size_t>(v) * width + u) * 3;
      out.rgb[i] = Byte(c.r);
      out.rgb[i + 1] = Byte(c.g);
      out.rgb[i + 2] = Byte(c.b);
    }
  return out;
}

}   // namespace demo_images
