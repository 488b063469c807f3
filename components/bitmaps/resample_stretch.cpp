// Unfiltered resampling (rfNone): each destination pixel is a copy of the
// source pixel its position maps to, trunc(x * sw / dw); a destination row
// that maps to the same source row as the previous one is a copy of it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "resample_core.h"

namespace vxresample {

void CopyRows(const TVXPixelRows& src, const TVXPixelRows& dst) {
  int64_t bytes = std::min(src.PixelBytes(), dst.PixelBytes());
  int32_t height = std::min(src.Height, dst.Height);
  std::vector<uint8_t> row(size_t(std::max<int64_t>(bytes, 0)));
  for (int32_t y = 0; y < height; ++y) {
    // Through a buffer: on file storage two row addresses are not valid at once.
    std::memcpy(row.data(), src.Row(y), row.size());
    std::memcpy(dst.Row(y), row.data(), row.size());
  }
}

void Stretch(const TVXPixelRows& src, const TVXPixelRows& dst, const TRect* clip) {
  if (src.Empty() || dst.Empty()) return;
  TRect area{0, 0, dst.Width, dst.Height};
  if (clip)
    area = TRect{std::max(0, clip->Left), std::max(0, clip->Top), std::min(dst.Width, clip->Right),
                 std::min(dst.Height, clip->Bottom)};
  if (area.Right <= area.Left || area.Bottom <= area.Top) return;
  const bool bits = src.Sample == TVXSampleType::Bit1;
  const int64_t bpp = bits ? 0 : int64_t(src.Channels) * src.BytesPerSample();
  std::vector<int32_t> columns(size_t(dst.Width));
  for (int32_t x = 0; x < dst.Width; ++x)
    columns[x] = int32_t(std::min<int64_t>(int64_t(x) * src.Width / dst.Width, src.Width - 1));
  std::vector<uint8_t> line(size_t(dst.PixelBytes()));
  std::vector<uint8_t> source(size_t(src.PixelBytes()));
  int32_t previous = -1;
  for (int32_t y = area.Top; y < area.Bottom; ++y) {
    auto sy = int32_t(std::min<int64_t>(int64_t(y) * src.Height / dst.Height, src.Height - 1));
    uint8_t* out = dst.Row(y);
    if (sy != previous) {
      std::memcpy(source.data(), src.Row(sy), source.size());
      std::memcpy(line.data(), out, line.size());
      for (int32_t x = area.Left; x < area.Right; ++x) {
        int32_t sx = columns[x];
        if (bits) {
          bool set = source[sx >> 3] & (0x80 >> (sx & 7));
          if (set)
            line[x >> 3] |= uint8_t(0x80 >> (x & 7));
          else
            line[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
        } else {
          std::memcpy(line.data() + x * bpp, source.data() + sx * bpp, size_t(bpp));
        }
      }
      previous = sy;
      std::memcpy(out, line.data(), line.size());
    } else {
      // Same source row: the bytes outside the clip are this row's own.
      if (bits) {
        for (int32_t x = area.Left; x < area.Right; ++x) {
          bool set = line[x >> 3] & (0x80 >> (x & 7));
          if (set)
            out[x >> 3] |= uint8_t(0x80 >> (x & 7));
          else
            out[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
        }
      } else {
        std::memcpy(out + area.Left * bpp, line.data() + area.Left * bpp,
                    size_t((area.Right - area.Left) * bpp));
      }
    }
  }
}

}   // namespace vxresample
