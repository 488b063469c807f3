// Turning a decoded image upright as its EXIF orientation value asks: the
// value tells how the stored rows relate to the scene, and the inverse of
// that relation is applied to the pixels.
#include <cstring>
#include <vector>

#include "jpegfilt_internal.h"
#include "vxxBitmaps.h"

namespace {

// Source pixel of target pixel (x, y); w and h are the source's size.
struct SourceOf {
  int orientation;
  int w;
  int h;
  void operator()(int x, int y, int& sx, int& sy) const {
    switch (orientation) {
      case 2:
        sx = w - 1 - x;
        sy = y;
        break;   // horizontal flip
      case 3:
        sx = w - 1 - x;
        sy = h - 1 - y;
        break;   // half turn
      case 4:
        sx = x;
        sy = h - 1 - y;
        break;   // vertical flip
      case 5:
        sx = y;
        sy = x;
        break;   // transpose
      case 6:
        sx = y;
        sy = h - 1 - x;
        break;   // quarter turn clockwise
      case 7:
        sx = w - 1 - y;
        sy = h - 1 - x;
        break;   // transverse
      case 8:
        sx = w - 1 - y;
        sy = x;
        break;   // quarter turn counter-clockwise
      default:
        sx = x;
        sy = y;
        break;
    }
  }
};

}   // namespace

bool VXApplyEXIFOrientation(TVXBitmap& bitmap, int orientation) {
  if (orientation < 2 || orientation > 8 || bitmap.IsEmpty()) return true;
  const int bytes = bitmap.BitCount() / 8;
  if (bytes == 0 || bitmap.BitCount() % 8 != 0) return true;   // bit-packed images stay
  const int w = bitmap.Width();
  const int h = bitmap.Height();
  const size_t rowBytes = static_cast<size_t>(w) * static_cast<size_t>(bytes);
  std::vector<uint8_t> source(rowBytes * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) std::memcpy(&source[rowBytes * y], bitmap.Scanline(y), rowBytes);

  const bool swapped = orientation >= 5;
  const int tw = swapped ? h : w;
  const int th = swapped ? w : h;
  const TVXPixelFormat format = bitmap.PixelFormat();
  if (swapped) {
    // A new allocation drops the profile with the old storage.
    TVXICC profile;
    profile.Assign(bitmap.ColorProfile());
    if (!bitmap.Allocate(tw, th, format)) {
      if (bitmap.Allocate(w, h, format))
        for (int y = 0; y < h; ++y)
          std::memcpy(bitmap.Scanline(y), &source[rowBytes * y], rowBytes);
      bitmap.ColorProfile().Assign(profile);
      return false;
    }
    bitmap.ColorProfile().Assign(profile);
  }
  const SourceOf sourceOf{orientation, w, h};
  for (int y = 0; y < th; ++y) {
    uint8_t* row = bitmap.Scanline(y);
    for (int x = 0; x < tw; ++x) {
      int sx = 0;
      int sy = 0;
      sourceOf(x, y, sx, sy);
      std::memcpy(row + static_cast<size_t>(x) * bytes,
                  &source[rowBytes * sy + static_cast<size_t>(sx) * bytes],
                  static_cast<size_t>(bytes));
    }
  }
  bitmap.NotifyChanged();
  return true;
}
