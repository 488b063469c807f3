// Conversions between the working image and Qt's 8-bit images.
#include "float_image.h"

#include <algorithm>
#include <cmath>

namespace demo_images {

QImage ToQImage(const FloatImage& image) {
  QImage out(image.width, image.height, QImage::Format_RGB32);
  // lround rounds halves away from zero and the clamp keeps 0..255, so -3.2 becomes 0, 127.5
  // becomes 128 and 300 becomes 255.
  auto byte = [](double v) { return static_cast<int>(std::clamp(std::lround(v), 0L, 255L)); };
  for (int y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < image.width; ++x) {
      const Rgb c = image.Get(x, y);
      row[x] = qRgb(byte(c.r), byte(c.g), byte(c.b));
    }
  }
  return out;
}

FloatImage FromQImage(const QImage& image) {
  // Converting to RGB32 first gives every source format the same 32-bit row layout; alpha is
  // dropped, and each channel arrives as a whole number from 0 to 255.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  FloatImage out(rgb.width(), rgb.height());
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x)
      out.Set(x, y, {double(qRed(row[x])), double(qGreen(row[x])), double(qBlue(row[x]))});
  }
  return out;
}

}   // namespace demo_images
