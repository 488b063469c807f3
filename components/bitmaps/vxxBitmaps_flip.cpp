// TVXBitmap::Flip: mirroring the pixels horizontally or vertically, the
// alpha channel with them.
#include <algorithm>
#include <cstring>
#include <vector>

#include "vxxBitmaps.h"

namespace {

uint8_t ReverseBits(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

void MirrorRow(const uint8_t* in, uint8_t* out, int width, TVXPixelFormat format, int bitCount) {
  if (format == vx1g) {
    // Reverse the bytes and the bits in each, then shift the row back into
    // place when the width leaves unused bits in the last byte.
    const int bytes = (width + 7) / 8;
    std::vector<uint8_t> reversed(size_t(bytes) + 1, 0);
    for (int i = 0; i < bytes; ++i) reversed[bytes - 1 - i] = ReverseBits(in[i]);
    const int shift = bytes * 8 - width;
    for (int i = 0; i < bytes; ++i)
      out[i] = shift ? uint8_t(reversed[i] << shift | reversed[i + 1] >> (8 - shift)) : reversed[i];
    return;
  }
  const int bpp = bitCount / 8;
  for (int x = 0; x < width; ++x)
    std::memcpy(out + int64_t(width - 1 - x) * bpp, in + int64_t(x) * bpp, size_t(bpp));
}

}   // namespace

void TVXBitmap::Flip(TVXFlipDirection direction) {
  if (direction == vxfdNone || IsEmpty()) return;
  const int width = Width(), height = Height();
  TVXBitmap copy;
  copy.SetLocation(vxMemory);
  if (!copy.Allocate(width, height, PixelFormat())) return;
  const int64_t rowLen = std::min(RowLen(), copy.RowLen());
  const TVXPixelFormat format = PixelFormat();
  for (int y = 0; y < height; ++y) {
    if (direction == vxfdVertical) {
      std::memcpy(copy.Scanline(y), Scanline(height - 1 - y), size_t(rowLen));
    } else {
      MirrorRow(Scanline(y), copy.Scanline(y), width, format, BitCount());
    }
  }
  const bool full = Full();
  for (int y = 0; y < height; ++y) std::memcpy(Scanline(y), copy.Scanline(y), size_t(rowLen));
  SetFull(full);
  if (TVXBitmap* alpha = AlphaChannelOrNull()) alpha->Flip(direction);
  NotifyChanged();
}
