// The raster selection mask.
#include "vxmask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "bsvxdefs.h"
#include "gdi_bitmap.h"

// Any depth other than 8 becomes 1 bit per pixel. The size is refused when rowLen * height would
// overflow int64. No pixel memory is taken here; EnsureData allocates it on the first write. With
// resetBounds false, the old bounds and full flag stay.
bool TVXMask::AllocateMask(int width, int height, bool resetBounds, int bitsPerPixel) {
  FreeMask();
  const int64_t rowLen = VXRowLen(width, bitsPerPixel == 8 ? 8 : 1, 32);
  if (width < 0 || height < 0 || rowLen < 0 || (height > 0 && rowLen > INT64_MAX / height)) {
    width_ = height_ = 0;
    rowLen_ = 0;
    return false;
  }
  width_ = width;
  height_ = height;
  bitsPerPixel_ = bitsPerPixel == 8 ? 8 : 1;
  rowLen_ = rowLen;
  if (resetBounds) {
    EmptyBounds();
    full_ = false;
  }
  return true;
}

void TVXMask::FreeMask() { data_.reset(); }

// Allocates zero-filled memory, that is, nothing selected. Returns false for an empty mask or when
// the allocation fails.
bool TVXMask::EnsureData() {
  if (data_) return true;
  if (width_ <= 0 || height_ <= 0 || rowLen_ <= 0) return false;
  data_.reset(new (std::nothrow) uint8_t[size_t(rowLen_ * height_)]());
  return data_ != nullptr;
}

// Rows are stored bottom-up: with height 10, y 0 lies at offset 9 * rowLen_. Unlike MaskRowData,
// this allocates the data when it is missing.
uint8_t* TVXMask::MaskRow(int y) {
  if (y < 0 || y >= height_ || !EnsureData()) return nullptr;
  return data_.get() + int64_t(height_ - 1 - y) * rowLen_;
}

const uint8_t* TVXMask::MaskRowData(int y) const {
  if (!data_ || y < 0 || y >= height_) return nullptr;
  return data_.get() + int64_t(height_ - 1 - y) * rowLen_;
}

// Grows the bounds to include (x, y), then clamps them into the image. The max(…, 0) keeps the
// clamp range valid for zero width or height.
void TVXMask::ExtendBounds(int x, int y) {
  x1_ = std::clamp(std::min(x1_, x), 0, std::max(width_ - 1, 0));
  y1_ = std::clamp(std::min(y1_, y), 0, std::max(height_ - 1, 0));
  x2_ = std::clamp(std::max(x2_, x), 0, std::max(width_ - 1, 0));
  y2_ = std::clamp(std::max(y2_, y), 0, std::max(height_ - 1, 0));
}

// A 1-bit mask returns the bit itself rather than 1: x 0 gives 128 and x 7 gives 1. Callers should
// only test for non-zero.
int TVXMask::GetMaskPixel(int x, int y) const {
  const uint8_t* row = MaskRowData(y);
  if (!row || x < 0 || x >= width_) return 0;
  if (bitsPerPixel_ == 8) return row[x];
  return row[x >> 3] & (0x80 >> (x & 7));
}

// Bounds only grow here; clearing a pixel never shrinks them (RecomputeBounds does that). On an
// 8-bit mask, any value other than 255 ends the full flag.
void TVXMask::SetMaskPixel(int x, int y, int value) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* row = MaskRow(y);
  if (!row) return;
  if (value != 0) ExtendBounds(x, y);
  if (bitsPerPixel_ == 8) {
    if (full_ && value != 255) full_ = false;
    row[x] = uint8_t(value);
  } else if (value != 0) {
    row[x >> 3] |= uint8_t(0x80 >> (x & 7));
  } else {
    row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
    full_ = false;   // a cleared pixel is not at its maximum
  }
}

bool TVXMask::IsSelected(int x, int y) const { return data_ && GetMaskPixel(x, y) != 0; }

// x is clipped to the image, but y is clamped onto the nearest edge row. On a 1-bit mask only the
// value 1 sets bits and any other value clears them. Neither bounds nor the full flag change.
// Returns the number of pixels written.
int TVXMask::SetSpan(int value, int x1, int y, int x2) {
  if (height_ <= 0 || width_ <= 0) return 0;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, width_ - 1);
  y = std::clamp(y, 0, height_ - 1);
  if (x2 < x1) return 0;
  uint8_t* row = MaskRow(y);
  if (!row) return 0;
  if (bitsPerPixel_ == 8) {
    std::memset(row + x1, uint8_t(value), size_t(x2 - x1 + 1));
  } else {
    for (int x = x1; x <= x2; ++x) {
      if (value == 1)
        row[x >> 3] |= uint8_t(0x80 >> (x & 7));
      else
        row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
    }
  }
  return x2 - x1 + 1;
}

// Bounds are not touched; the full flag follows the filled value.
void TVXMask::FillMask(int value) {
  // On a 1-bit mask any non-zero value selects every pixel, zero none.
  const uint8_t byte = bitsPerPixel_ == 1 ? (value != 0 ? 0xFF : 0) : uint8_t(value);
  if (EnsureData()) std::memset(data_.get(), byte, size_t(rowLen_ * height_));
  full_ = bitsPerPixel_ == 1 ? value != 0 : value == 255;
}

void TVXMask::ClearMask() {
  if (data_) std::memset(data_.get(), 0, size_t(rowLen_ * height_));
  EmptyBounds();
}

// Selected pixels become 0 and unselected ones become value: on an 8-bit mask, 40 turns into 0 and
// 0 turns into value. The bounds are rebuilt during the same pass.
void TVXMask::InvertMask(int value) {
  if (IsEmpty() || !data_) return;
  EmptyBounds();
  for (int y = 0; y < height_; ++y) {
    uint8_t* row = MaskRow(y);
    for (int x = 0; x < width_; ++x) {
      const bool set = bitsPerPixel_ == 8 ? row[x] != 0 : (row[x >> 3] & (0x80 >> (x & 7))) != 0;
      const int newValue = set ? 0 : value;
      if (bitsPerPixel_ == 8) {
        row[x] = uint8_t(newValue);
      } else if (newValue != 0) {
        row[x >> 3] |= uint8_t(0x80 >> (x & 7));
      } else {
        row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
      }
      if (newValue != 0) ExtendBounds(x, y);
    }
  }
  full_ = false;
}

// A full scan that gives the tight box of every non-zero pixel.
void TVXMask::RecomputeBounds() {
  EmptyBounds();
  if (!data_) return;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      if (GetMaskPixel(x, y)) ExtendBounds(x, y);
}

// The depth is kept. If the allocation fails, nothing changes. A zero width or height drops the
// data. The bounds are cut to the new size but not recomputed.
void TVXMask::ResizeMask(int width, int height) {
  const int64_t rowLen = VXRowLen(width, bitsPerPixel_, 32);
  if (width < 0 || height < 0 || rowLen < 0 || (height > 0 && rowLen > INT64_MAX / height)) return;
  if (data_) {
    std::unique_ptr<uint8_t[]> block;
    if (width > 0 && height > 0) {
      block.reset(new (std::nothrow) uint8_t[size_t(rowLen * height)]());
      if (!block) return;
      // Rows are copied from the top so that the top-left corner stays.
      const int rows = std::min(height, height_);
      const int64_t bytes = std::min(rowLen, rowLen_);
      for (int y = 0; y < rows; ++y)
        std::memcpy(block.get() + int64_t(height - 1 - y) * rowLen,
                    data_.get() + int64_t(height_ - 1 - y) * rowLen_, size_t(bytes));
    }
    data_ = std::move(block);
  }
  width_ = width;
  height_ = height;
  rowLen_ = rowLen;
  if (!IsEmpty()) {
    x1_ = std::min(x1_, std::max(width - 1, 0));
    x2_ = std::min(x2_, std::max(width - 1, 0));
    y1_ = std::min(y1_, std::max(height - 1, 0));
    y2_ = std::min(y2_, std::max(height - 1, 0));
  }
}

// Nearest-neighbour: with width_ 100 scaled to 50, x 10 reads source x 20. The bounds are scaled
// the same way, so x2_ 99 becomes 49. A size AllocateMask refuses gives back an empty mask.
std::unique_ptr<TVXMask> TVXMask::ScaledCopy(int width, int height) const {
  auto copy = std::make_unique<TVXMask>();
  if (!copy->AllocateMask(width, height, true, bitsPerPixel_)) return copy;
  if (data_ && width > 0 && height > 0) {
    for (int y = 0; y < height; ++y) {
      const int sy = int(int64_t(y) * height_ / height);
      for (int x = 0; x < width; ++x) {
        const int sx = int(int64_t(x) * width_ / width);
        const int v = GetMaskPixel(sx, sy);
        if (v) {
          uint8_t* row = copy->MaskRow(y);
          if (bitsPerPixel_ == 8)
            row[x] = uint8_t(v);
          else
            row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
      }
    }
  }
  if (!IsEmpty() && width_ > 0 && height_ > 0) {
    copy->x1_ = int(int64_t(x1_) * width / width_);
    copy->x2_ = int(int64_t(x2_) * width / width_);
    copy->y1_ = int(int64_t(y1_) * height / height_);
    copy->y2_ = int(int64_t(y2_) * height / height_);
  }
  copy->full_ = full_;
  return copy;
}

void TVXMask::AssignMask(const TVXMask& source) {
  if (&source == this) return;
  FreeMask();
  width_ = source.width_;
  height_ = source.height_;
  bitsPerPixel_ = source.bitsPerPixel_;
  rowLen_ = source.rowLen_;
  if (source.data_) {
    data_.reset(new (std::nothrow) uint8_t[size_t(rowLen_ * height_)]);
    if (data_) std::memcpy(data_.get(), source.data_.get(), size_t(rowLen_ * height_));
  }
  x1_ = source.x1_;
  y1_ = source.y1_;
  x2_ = source.x2_;
  y2_ = source.y2_;
  full_ = source.full_;
}

// Recomputes the full flag by scanning. Whole bytes are compared at once, and the remaining bits
// one by one: width 13 checks byte 0, then bits 8 to 12, so row padding is never tested.
bool TVXMask::IsFullMask() {
  full_ = true;
  for (int y = 0; y < height_ && full_; ++y) {
    const uint8_t* row = MaskRowData(y);
    if (!row) {
      full_ = false;
      break;
    }
    if (bitsPerPixel_ == 8) {
      for (int x = 0; x < width_; ++x)
        if (row[x] != 255) {
          full_ = false;
          break;
        }
    } else {
      const int wholeBytes = width_ / 8;
      for (int i = 0; i < wholeBytes && full_; ++i)
        if (row[i] != 255) full_ = false;
      for (int x = wholeBytes * 8; x < width_ && full_; ++x)
        if (!(row[x >> 3] & (0x80 >> (x & 7)))) full_ = false;
    }
  }
  return full_;
}

// Works only for 1-bit masks on 24- or 32-bit canvases. Each canvas pixel maps back to a mask
// pixel by nearest neighbour and, where that pixel is selected, its first three bytes are
// inverted. Because this is XOR, drawing twice restores the canvas.
void TVXMask::DrawMask(platform::GdiBitmap& canvas, const TRect& source, const TRect& dest) {
  if (bitsPerPixel_ != 1 || IsEmpty() || !data_) return;
  const int bpp = canvas.BitsPerPixel() / 8;
  if (bpp != 3 && bpp != 4) return;
  const int dw = dest.Right - dest.Left, dh = dest.Bottom - dest.Top;
  const int sw = source.Right - source.Left, sh = source.Bottom - source.Top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  for (int y = std::max(dest.Top, 0); y < std::min(dest.Bottom, canvas.Height()); ++y) {
    const int my = source.Top + int(int64_t(y - dest.Top) * sh / dh);
    uint8_t* out = canvas.Row(y);
    for (int x = std::max(dest.Left, 0); x < std::min(dest.Right, canvas.Width()); ++x) {
      const int mx = source.Left + int(int64_t(x - dest.Left) * sw / dw);
      if (GetMaskPixel(mx, my))
        for (int c = 0; c < 3; ++c) out[x * bpp + c] ^= 0xFF;
    }
  }
}

// Points are split at vxPolygonSeparator, and polygons with fewer than 3 points are skipped. Each
// row is sampled at its centre y + 0.5, and the sorted edge crossings are filled in pairs, which
// gives even-odd filling.
void TVXMask::FillPolygons(const std::vector<TPoint>& points, int value) {
  if (width_ <= 0 || height_ <= 0) return;
  // Split into polygons at the separators.
  std::vector<std::vector<TPoint>> polygons(1);
  for (const TPoint& p : points) {
    if (p == vxPolygonSeparator)
      polygons.emplace_back();
    else
      polygons.back().push_back(p);
  }
  for (const auto& polygon : polygons) {
    if (polygon.size() < 3) continue;
    int top = INT32_MAX, bottom = INT32_MIN;
    for (const TPoint& p : polygon) {
      top = std::min(top, p.Y);
      bottom = std::max(bottom, p.Y);
    }
    top = std::max(top, 0);
    bottom = std::min(bottom, height_ - 1);
    std::vector<double> crossings;
    for (int y = top; y <= bottom; ++y) {
      const double cy = y + 0.5;
      crossings.clear();
      for (size_t i = 0; i < polygon.size(); ++i) {
        const TPoint& a = polygon[i];
        const TPoint& b = polygon[(i + 1) % polygon.size()];
        // Counts only edges whose ends lie on opposite sides of the scanline, so horizontal edges
        // are skipped and a vertex on the line counts once.
        if ((a.Y <= cy) == (b.Y <= cy)) continue;
        crossings.push_back(a.X + (cy - a.Y) * double(b.X - a.X) / double(b.Y - a.Y));
      }
      std::sort(crossings.begin(), crossings.end());
      // For crossings 2.3 and 5.7, from is ceil(1.8) = 2 and to is ceil(5.2) - 1 = 5. This fills
      // pixels 2 to 5, whose centres 2.5 to 5.5 lie in [2.3, 5.7). Clamping to [-1, width] keeps
      // the int conversion in range.
      for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
        // Pixels whose centre x + 0.5 lies in [first crossing, second crossing).
        const double from = std::clamp(std::ceil(crossings[i] - 0.5), -1.0, double(width_));
        const double to = std::clamp(std::ceil(crossings[i + 1] - 0.5) - 1, -1.0, double(width_));
        int x1 = int(from);
        int x2 = int(to);
        if (x2 < x1) continue;
        x1 = std::max(x1, 0);
        x2 = std::min(x2, width_ - 1);
        if (bitsPerPixel_ == 8)
          SetSpan(value, x1, y, x2);
        else
          SetSpan(value != 0 ? 1 : 0, x1, y, x2);
        // Only spans that select extend the bounds; clearing leaves them as they are.
        if (value != 0) {
          ExtendBounds(x1, y);
          ExtendBounds(x2, y);
        }
      }
    }
  }
}
