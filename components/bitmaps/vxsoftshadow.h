// The soft shadow under thumbnail pictures: its settings, its size, and the
// effect that blurs, shifts and composites a bitmap's alpha channel in place.
// The effect composites 24-bit and 1-bit pictures; other formats keep the
// blurred, shifted alpha channel and their colours as they are.
#ifndef VX_BITMAPS_VXSOFTSHADOW_H
#define VX_BITMAPS_VXSOFTSHADOW_H

#include <cstdint>
#include <vector>

#include "bsvxdefs.h"

class TVXBitmap;
class TVXStream;

class TVXVSoftShadow {
 public:
  // Offsets are stored as given and used as whole pixels (nearest, ties to even).
  double OffsetX() const { return offsetX_; }
  void SetOffsetX(double v) { offsetX_ = v; }
  double OffsetY() const { return offsetY_; }
  void SetOffsetY(double v) { offsetY_ = v; }
  int OffsetXPixels() const;
  int OffsetYPixels() const;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { enabled_ = v; }
  double Radius() const { return radius_; }
  void SetRadius(double v) { radius_ = v; }
  int32_t Intensity() const { return intensity_; }
  void SetIntensity(int32_t v) { intensity_ = v; }
  TRGB Color() const { return color_; }
  void SetColor(TRGB v) { color_ = v; }

  // How many pixels the shadow adds to a picture in each direction.
  int Size() const;

  // Enabled 1 byte, Radius 8, offsets as two 8-byte floats or two 4-byte
  // integers, then optionally Intensity 4 and Color 3.
  void SaveToStream(TVXStream& stream, bool floatOffsets, bool withColor) const;
  // Without the colour part Intensity becomes 100 and Color black.
  bool LoadFromStream(TVXStream& stream, bool floatOffsets, bool withColor);

 private:
  double offsetX_ = 3;
  double offsetY_ = 3;
  bool enabled_ = false;
  double radius_ = 3.0;
  int32_t intensity_ = 100;
  TRGB color_{0, 0, 0};
};

// max(2 * max(|offsetX|, |offsetY|) + trunc(5 * radius), 1).
int SoftShadowSize(int offsetX, int offsetY, double radius);

// Whether a picture box of that height has room for a shadow of size s.
inline bool SoftShadowFitsBox(int boxHeight, int shadowSize) {
  return boxHeight / 2 >= shadowSize || boxHeight >= 50;
}

// The integer Gaussian weights (sum about 65536) of standard deviation
// `radius`, from -K to K where K is the largest distance with a non-zero weight.
std::vector<int32_t> SoftShadowKernel(double radius);

// Adds the shadow to the bitmap. With enlarge the canvas grows by the shadow
// size with the picture centred, the new area transparent. A bitmap without
// an alpha channel counts as fully opaque.
void SoftShadowEffect(TVXBitmap& bitmap, int offsetX, int offsetY, bool enlarge, TRGB color,
                      int intensity, double radius, int alphaThreshold);

#endif
