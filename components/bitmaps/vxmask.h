// The raster selection mask: 1 or 8 bits per pixel, rows bottom-up, with the
// bounding box of its set pixels kept up to date by pixel writes.
#ifndef VXMASK_H
#define VXMASK_H

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "vxtypes.h"

namespace platform {
class GdiBitmap;
}

// Separates the polygons in the point list of TVXMask::FillPolygons.
constexpr TPoint vxPolygonSeparator{INT32_MIN, INT32_MIN};

class TVXMask {
 public:
  TVXMask() = default;
  TVXMask(const TVXMask&) = delete;
  TVXMask& operator=(const TVXMask&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitsPerPixel() const { return bitsPerPixel_; }
  int64_t RowLen() const { return rowLen_; }
  bool HasData() const { return data_ != nullptr; }
  bool Full() const { return full_; }
  void SetFull(bool value) { full_ = value; }
  // Bounding box of the set pixels, inclusive; X1 = Y1 = INT32_MAX, X2 = Y2 = 0 when empty.
  int X1() const { return x1_; }
  int Y1() const { return y1_; }
  int X2() const { return x2_; }
  int Y2() const { return y2_; }
  void SetBounds(int x1, int y1, int x2, int y2) {
    x1_ = x1;
    y1_ = y1;
    x2_ = x2;
    y2_ = y2;
  }

  // Records size and depth (1 or 8) without allocating; the rows are
  // allocated, zeroed, on first access. False when the size does not fit.
  bool AllocateMask(int width, int height, bool resetBounds, int bitsPerPixel);
  void FreeMask();
  void ResizeMask(int width, int height);
  std::unique_ptr<TVXMask> ScaledCopy(int width, int height) const;
  void AssignMask(const TVXMask& source);

  int GetMaskPixel(int x, int y) const;
  void SetMaskPixel(int x, int y, int value);
  bool IsSelected(int x, int y) const;
  // Sets x1..x2 of row y; the number of pixels written.
  int SetSpan(int value, int x1, int y, int x2);
  // Address of row y (allocating the rows when needed); null when empty.
  uint8_t* MaskRow(int y);
  // Address of row y, or null while the rows are not allocated.
  const uint8_t* MaskRowData(int y) const;
  void FillMask(int value);
  bool IsEmpty() const { return x1_ == INT32_MAX; }
  void ClearMask();
  void InvertMask(int value);
  void RecomputeBounds();
  bool IsFullMask();
  // Exclusive-or of a 1-bit mask onto a 24-bit or 32-bit bitmap, stretched
  // from `source` (mask pixels) to `dest` (bitmap pixels); drawing twice
  // restores the bitmap.
  void DrawMask(platform::GdiBitmap& canvas, const TRect& source, const TRect& dest);
  // Fills polygons (points separated by vxPolygonSeparator) with a value;
  // even-odd rule, pixel centres inside are set.
  void FillPolygons(const std::vector<TPoint>& points, int value);

 private:
  bool EnsureData();
  void ExtendBounds(int x, int y);
  void EmptyBounds() {
    x1_ = INT32_MAX;
    y1_ = INT32_MAX;
    x2_ = 0;
    y2_ = 0;
  }

  int width_ = 0;
  int height_ = 0;
  int bitsPerPixel_ = 1;
  int64_t rowLen_ = 0;
  int x1_ = INT32_MAX;
  std::unique_ptr<uint8_t[]> data_;
  int y1_ = INT32_MAX;
  int x2_ = 0;
  int y2_ = 0;
  bool full_ = false;
};

#endif
