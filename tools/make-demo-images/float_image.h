// A floating-point RGB working image (0..255 per channel) for painting the scene's
// backdrop and light, with conversions to and from Qt images.
#pragma once

#include <QImage>

#include <cstddef>
#include <vector>

namespace demo_images {

struct Rgb {
  double r = 0, g = 0, b = 0;
};

inline Rgb Mix(const Rgb& a, const Rgb& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
inline Rgb Scale(const Rgb& a, double k) { return {a.r * k, a.g * k, a.b * k}; }

struct FloatImage {
  int width = 0;
  int height = 0;
  std::vector<float> rgb;

  FloatImage(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w) * h * 3) {}

  Rgb Get(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  void Set(int x, int y, const Rgb& c) {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    rgb[i] = static_cast<float>(c.r);
    rgb[i + 1] = static_cast<float>(c.g);
    rgb[i + 2] = static_cast<float>(c.b);
  }
};

// Rounded and clamped to 8 bits, as an opaque RGB32 image.
QImage ToQImage(const FloatImage& image);
FloatImage FromQImage(const QImage& image);

}   // namespace demo_images
