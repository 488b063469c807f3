// The 1-bit projections (rfProjectBW, rfProjectWB): shrinking line art
// without losing thin strokes. Each destination bit covers a block of source
// pixels and keeps a dark (or light) pixel if any pixel of the block has one.
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "resample_core.h"

namespace vxresample {

void Project(const TVXPixelRows& src, const TVXPixelRows& dst, bool keepDark) {
  if (src.Empty() || dst.Empty()) return;
  if (src.Sample != TVXSampleType::U8 || src.Channels < 3 || dst.Sample != TVXSampleType::Bit1)
    throw std::invalid_argument("projection: needs 8-bit colour in and 1-bit out");
  const int ch = src.Channels;
  // Column k covers source columns m[k] .. m[k + 1] with m[k] = trunc(sw / dw
  // * k), the end clamped to the image, so that every source column is seen
  // (the last block of columns included) and thin lines at block borders
  // reach both neighbours.
  std::vector<int32_t> from(size_t(dst.Width)), to(size_t(dst.Width));
  double sx = double(src.Width) / dst.Width, sy = double(src.Height) / dst.Height;
  auto clampX = [&](double v) { return std::clamp(int32_t(v), 0, src.Width - 1); };
  auto clampY = [&](double v) { return std::clamp(int32_t(v), 0, src.Height - 1); };
  for (int32_t k = 0; k < dst.Width; ++k) {
    from[k] = clampX(sx * k);
    to[k] = clampX(sx * (k + 1));
  }
  std::vector<uint8_t> bits(size_t(dst.PixelBytes()));
  std::vector<uint8_t> hit(size_t(dst.Width));
  for (int32_t j = 0; j < dst.Height; ++j) {
    int32_t r0 = clampY(sy * j);
    int32_t r1 = clampY(sy * (j + 1));
    std::fill(hit.begin(), hit.end(), 0);
    for (int32_t r = r0; r <= r1; ++r) {
      const uint8_t* p = src.Row(r);
      for (int32_t k = 0; k < dst.Width; ++k) {
        if (hit[k]) continue;
        for (int32_t c = from[k]; c <= to[k]; ++c) {
          const uint8_t* px = p + int64_t(c) * ch;
          bool match = keepDark ? (px[0] < 128 && px[1] < 128 && px[2] < 128)
                                : (px[0] > 128 && px[1] > 128 && px[2] > 128);
          if (match) {
            hit[k] = 1;
            break;
          }
        }
      }
    }
    std::fill(bits.begin(), bits.end(), keepDark ? 0xFF : 0x00);
    for (int32_t k = 0; k < dst.Width; ++k) {
      if (!hit[k]) continue;
      uint8_t mask = uint8_t(0x80 >> (k & 7));
      if (keepDark)
        bits[k >> 3] &= uint8_t(~mask);
      else
        bits[k >> 3] |= mask;
    }
    std::copy(bits.begin(), bits.end(), dst.Row(j));
  }
}

}   // namespace vxresample
