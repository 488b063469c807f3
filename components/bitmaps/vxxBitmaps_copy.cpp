// TVXBitmap::CopyRectTo and Crop: copying a rectangle between bitmaps, with
// clipping against both, optionally with the alpha channel and optionally
// only the ellipse inscribed in the rectangle.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "vxxBitmaps.h"
#include "vxxBitmaps_access.h"

namespace {

bool GetBit(const uint8_t* row, int x) { return row[x >> 3] & (0x80 >> (x & 7)); }
void PutBit(uint8_t* row, int x, bool on) {
  if (on)
    row[x >> 3] |= uint8_t(0x80 >> (x & 7));
  else
    row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
}

// Columns [first, last) of row j (of `height`) inside the ellipse inscribed
// in a width x height rectangle, centred.
void EllipseSpan(int width, int height, int j, int& first, int& last) {
  double dy = (j + 0.5 - height / 2.0) / (height / 2.0);
  double half = width / 2.0 * std::sqrt(std::max(0.0, 1 - dy * dy));
  first = std::clamp(int(std::lround(width / 2.0 - half)), 0, width);
  last = std::clamp(int(std::lround(width / 2.0 + half)), first, width);
}

bool PaletteIsBlank(const TVXBitmap& b) {
  for (const TRGB& c : b.Palette())
    if (c.r || c.g || c.b) return false;
  return true;
}

}   // namespace

void TVXBitmap::CopyRectTo(TVXBitmap* target, int sx, int sy, int tx, int ty, int width, int height,
                           bool withAlpha, bool elliptical) {
  if (!target || width < 1 || height < 1) return;
  // Clip against both bitmaps: a start outside either moves both starts and
  // shortens the rectangle.
  if (tx < 0) sx -= tx, width += tx, tx = 0;
  if (ty < 0) sy -= ty, height += ty, ty = 0;
  if (sx < 0) tx -= sx, width += sx, sx = 0;
  if (sy < 0) ty -= sy, height += sy, sy = 0;
  const int sw = Width(), sh = Height(), tw = target->Width(), th = target->Height();
  width = std::min({width, sw - sx, tw - tx});
  height = std::min({height, sh - sy, th - ty});
  if (width < 1 || height < 1) return;

  if (withAlpha && AlphaChannelOrNull() && !IsAlphaChannel() && !target->IsAlphaChannel()) {
    TVXBitmap* sourceAlpha = AlphaChannelAtSize(sw, sh);
    TVXBitmap* targetAlpha = target->AlphaChannel();
    if (sourceAlpha && targetAlpha) {
      bool bothFull = sourceAlpha->Full() && targetAlpha->Full();
      sourceAlpha->CopyRectTo(targetAlpha, sx, sy, tx, ty, width, height, false, elliptical);
      targetAlpha->SetFull(bothFull);
    }
  }

  const TVXPixelFormat from = PixelFormat(), to = target->PixelFormat();
  const bool self = target == this;
  // Rows move through a buffer, so one bitmap may be both source and target
  // (and file storage never needs two rows at once); overlapping rows of a
  // self-copy are taken in the order that reads each row before it is
  // overwritten.
  const bool upwards = self && ty > sy;
  std::vector<uint8_t> line(size_t(std::max<int64_t>(RowLen(), 0)));
  auto forRows = [&](auto&& body) {
    for (int i = 0; i < height; ++i) body(upwards ? height - 1 - i : i);
  };

  if (target->IsVirtual() && target->OnRowRequest() && from == vx24RGB) {
    TVXBitmap* t = target;
    forRows([&](int j) {
      std::memcpy(line.data(), Scanline(sy + j), line.size());
      for (int i = 0; i < width; ++i)
        t->OnRowRequest()(t, tx + i, line.data() + int64_t(sx + i) * 3, ty + j);
    });
  } else if (from == vx1g && to == vx1g) {
    forRows([&](int j) {
      std::memcpy(line.data(), Scanline(sy + j), line.size());
      uint8_t* out = target->Scanline(ty + j);
      int first = 0, last = width;
      if (elliptical) EllipseSpan(width, height, j, first, last);
      for (int i = first; i < last; ++i) PutBit(out, tx + i, GetBit(line.data(), sx + i));
    });
    if (target->Full()) target->SetFull(false);
  } else if (from == vx1g && to == vx24RGB) {
    forRows([&](int j) {
      std::memcpy(line.data(), Scanline(sy + j), line.size());
      uint8_t* out = target->Scanline(ty + j);
      int first = 0, last = width;
      if (elliptical) EllipseSpan(width, height, j, first, last);
      for (int i = first; i < last; ++i)
        std::memset(out + int64_t(tx + i) * 3, GetBit(line.data(), sx + i) ? 255 : 0, 3);
    });
    target->SetFull(false);
  } else if (from == to && from != vxNull) {
    const int64_t bpp = BitCount() / 8;
    forRows([&](int j) {
      std::memcpy(line.data(), Scanline(sy + j), line.size());
      uint8_t* out = target->Scanline(ty + j);
      int first = 0, last = width;
      if (elliptical) EllipseSpan(width, height, j, first, last);
      if (last > first)
        std::memcpy(out + (tx + first) * bpp, line.data() + (sx + first) * bpp,
                    size_t((last - first) * bpp));
    });
    target->SetFull(target->Full() && Full());
    bool whole = sx == 0 && sy == 0 && width == sw && height == sh;
    if (to == vx8p && !self && (whole || PaletteIsBlank(*target))) CopyPaletteTo(target);
  } else {
    return;
  }
  target->NotifyChanged();
}

void TVXBitmap::Crop(int x1, int y1, int x2, int y2) {
  const int w = Width(), h = Height();
  if (IsEmpty() || x2 < x1 || y2 < y1) return;
  if (x1 == 0 && y1 == 0 && x2 == w - 1 && y2 == h - 1) return;
  // Only the part of the rectangle inside the image can be kept.
  x1 = std::max(x1, 0), y1 = std::max(y1, 0);
  x2 = std::min(x2, w - 1), y2 = std::min(y2, h - 1);
  if (x2 < x1 || y2 < y1) return;
  TVXBitmap part;
  part.SetLocation(Location() == vxTBitmap ? vxTBitmap : vxMemory);
  if (!part.Allocate(x2 - x1 + 1, y2 - y1 + 1, PixelFormat())) return;
  CopyPaletteTo(&part);
  CopyRectTo(&part, x1, y1, 0, 0, x2 - x1 + 1, y2 - y1 + 1, true, false);
  part.SetFull(Full());
  TVXBitmapStorageAccess::ReplaceStorage(*this, part);
  NotifyChanged();
}
