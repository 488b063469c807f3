// The software device context: every call resolves logical coordinates
// through the viewport origin, limits itself to the clip and the bitmap, and
// writes 24- or 32-bit pixels in blue, green, red order.
#include "gdi_dc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace platform {

// Takes the larger left and top and the smaller right and bottom. Any empty result, including that
// of rectangles that do not meet, becomes the zero rectangle, so callers can test Empty or compare
// for equality. Example: (0,0,10,10) and (5,5,20,20) give (5,5,10,10); (0,0,4,4) and (6,0,9,4)
// give left 6 past right 4, so (0,0,0,0).
GdiRect IntersectRects(const GdiRect& a, const GdiRect& b) {
  GdiRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
  return r.Empty() ? GdiRect{} : r;
}

// Direct pixels are stored blue, green, red; a 32-bit pixel's fourth byte is ignored. Palette
// depths look the index up in the colour table; an index past its end, or any other depth, reads
// as 0.
COLORREF ReadBitmapPixel(const GdiBitmap& bitmap, int x, int y) {
  const uint8_t* row = bitmap.Row(y);
  switch (bitmap.BitsPerPixel()) {
    case 24:
    case 32: {
      const uint8_t* p = row + int64_t(x) * (bitmap.BitsPerPixel() / 8);
      return RGB(p[2], p[1], p[0]);
    }
    case 8:
    case 1: {
      // In 1-bit rows the leftmost pixel is the most significant bit: x = 10 reads byte 1, shifted
      // right by 7 - 2 = 5.
      const int index = bitmap.BitsPerPixel() == 8 ? row[x] : (row[x >> 3] >> (7 - (x & 7))) & 1;
      const auto& table = bitmap.ColorTable();
      if (size_t(index) >= table.size()) return 0;
      return RGB(table[index].red, table[index].green, table[index].blue);
    }
    default: return 0;
  }
}

GdiDC::GdiDC(GdiBitmap* bitmap) { SelectBitmap(bitmap); }

// The clip is dropped because clip_ holds device coordinates of the previous bitmap; origin, pen
// and brush stay as they were.
GdiBitmap* GdiDC::SelectBitmap(GdiBitmap* bitmap) {
  GdiBitmap* old = bitmap_;
  bitmap_ = bitmap;
  hasClip_ = false;
  return old;
}

// Yields an empty rectangle when nothing may be drawn. SetPixel, GetPixel, FillDeviceRect and
// StretchBlt all intersect with it, so every drawing call becomes a no-op for a missing bitmap or
// an unsupported depth.
GdiRect GdiDC::DeviceClip() const {
  if (bitmap_ == nullptr) return {};
  // Only 24- and 32-bit bitmaps are drawn into.
  if (bitmap_->BitsPerPixel() != 24 && bitmap_->BitsPerPixel() != 32) return {};
  GdiRect whole{0, 0, bitmap_->Width(), bitmap_->Height()};
  return hasClip_ ? IntersectRects(whole, clip_) : whole;
}

// The logical rectangle is moved to device coordinates with the current origin and intersected
// with the current clip. Example: origin (10,20) and rect (0,0,5,5) give device (10,20,15,25).
// Later origin changes do not move it. An empty result stays stored with hasClip_ set, so nothing
// draws until SelectClipRect.
void GdiDC::IntersectClipRect(const GdiRect& rect) {
  GdiRect device{rect.left + origin_.x, rect.top + origin_.y, rect.right + origin_.x,
                 rect.bottom + origin_.y};
  clip_ = IntersectRects(DeviceClip(), device);
  hasClip_ = true;
}

void GdiDC::SelectClipRect(const GdiRect* rect) {
  // Cleared first so the new rectangle intersects the whole bitmap rather than the old clip.
  hasClip_ = false;
  if (rect) IntersectClipRect(*rect);
}

GdiRect GdiDC::ClipBox() const {
  GdiRect d = DeviceClip();
  // An empty clip is reported as (0,0,0,0), not shifted by the origin.
  if (d.Empty()) return {};
  return {d.left - origin_.x, d.top - origin_.y, d.right - origin_.x, d.bottom - origin_.y};
}

// Does no bounds check: callers pass device coordinates already limited to DeviceClip. The fourth
// byte of a 32-bit pixel is left untouched.
void GdiDC::PutDevice(int dx, int dy, COLORREF color) {
  uint8_t* p = bitmap_->Row(dy) + int64_t(dx) * (bitmap_->BitsPerPixel() / 8);
  p[0] = GetBValue(color);
  p[1] = GetGValue(color);
  p[2] = GetRValue(color);
}

void GdiDC::SetPixel(int x, int y, COLORREF color) {
  const GdiRect c = DeviceClip();
  const int dx = x + origin_.x, dy = y + origin_.y;
  if (dx >= c.left && dx < c.right && dy >= c.top && dy < c.bottom) PutDevice(dx, dy, color);
}

COLORREF GdiDC::GetPixel(int x, int y) const {
  const GdiRect c = DeviceClip();
  const int dx = x + origin_.x, dy = y + origin_.y;
  // ReadBitmapPixel builds its colours with RGB, which never sets the high byte, so this value
  // cannot be mistaken for a pixel.
  if (dx < c.left || dx >= c.right || dy < c.top || dy >= c.bottom) return 0xFFFFFFFF;
  return ReadBitmapPixel(*bitmap_, dx, dy);
}

bool GdiDC::HatchOn(TBrushStyle style, int dx, int dy) const {
  // Device coordinates inside the bitmap are never negative, so & 7 is the position within the 8 x
  // 8 cell. Example: bsFDiagonal at device (9,1) gives x = 1, y = 1, which is on.
  const int x = dx & 7, y = dy & 7;
  switch (style) {
    case bsHorizontal: return y == 7;
    case bsVertical: return x == 7;
    case bsFDiagonal: return x == y;
    case bsBDiagonal: return x == 7 - y;
    case bsCross: return x == 7 || y == 7;
    case bsDiagCross: return x == y || x == 7 - y;
    // bsSolid and any unlisted style count as fully on.
    default: return true;
  }
}

void GdiDC::FillDeviceRect(const GdiRect& device, const GdiBrush& brush) {
  if (brush.style == bsClear) return;
  const GdiRect r = IntersectRects(device, DeviceClip());
  if (r.Empty()) return;
  const int bpp = bitmap_->BitsPerPixel() / 8;
  if (brush.style == bsSolid) {
    const uint8_t b = GetBValue(brush.color), g = GetGValue(brush.color),
                  rd = GetRValue(brush.color);
    if (bpp == 3) {
      // A view's background fills most of a large buffer: the first row is
      // laid out once and copied into the others.
      const size_t span = size_t(r.Width()) * 3;
      uint8_t* first = bitmap_->Row(r.top) + int64_t(r.left) * 3;
      for (size_t i = 0; i < span; i += 3) first[i] = b, first[i + 1] = g, first[i + 2] = rd;
      for (int y = r.top + 1; y < r.bottom; ++y)
        std::memcpy(bitmap_->Row(y) + int64_t(r.left) * 3, first, span);
      return;
    }
    // 32-bit pixels step four bytes and keep their fourth byte.
    for (int y = r.top; y < r.bottom; ++y) {
      uint8_t* p = bitmap_->Row(y) + int64_t(r.left) * bpp;
      for (int x = r.left; x < r.right; ++x, p += bpp) {
        p[0] = b;
        p[1] = g;
        p[2] = rd;
      }
    }
    return;
  }
  // Hatched brushes go pixel by pixel: pattern pixels take the brush colour, the others bkColor_
  // in OPAQUE mode or stay untouched in TRANSPARENT mode.
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      if (HatchOn(brush.style, x, y))
        PutDevice(x, y, brush.color);
      else if (bkMode_ == OPAQUE)
        PutDevice(x, y, bkColor_);
    }
}

void GdiDC::FillRect(const GdiRect& rect, const GdiBrush& brush) {
  // Converts to device coordinates; empty or off-bitmap rectangles vanish in FillDeviceRect's
  // intersection with the clip.
  FillDeviceRect({rect.left + origin_.x, rect.top + origin_.y, rect.right + origin_.x,
                  rect.bottom + origin_.y},
                 brush);
}

void GdiDC::FrameRect(const GdiRect& rect, const GdiBrush& brush) {
  if (rect.Empty()) return;
  // Four one-pixel strips inside the rectangle; corners are painted twice with identical results.
  // Example: (0,0,4,3) paints rows 0 and 2 and columns 0 and 3.
  FillRect({rect.left, rect.top, rect.right, rect.top + 1}, brush);
  FillRect({rect.left, rect.bottom - 1, rect.right, rect.bottom}, brush);
  FillRect({rect.left, rect.top, rect.left + 1, rect.bottom}, brush);
  FillRect({rect.right - 1, rect.top, rect.right, rect.bottom}, brush);
}

void GdiDC::PenDot(int x, int y) {
  // Widths of zero or less draw as one pixel.
  const int w = std::max(1, pen_.width);
  if (w == 1) {
    SetPixel(x, y, pen_.color);
    return;
  }
  // The square is centred on the point, leaning up and left for even widths: w = 4 covers x - 2 to
  // x + 1. It goes through FillRect, so origin and clip apply.
  const int half = w / 2;
  FillRect({x - half, y - half, x - half + w, y - half + w}, GdiBrush{bsSolid, pen_.color});
}

void GdiDC::LineTo(int x, int y) {
  const GdiPoint from = current_;
  // Updated before the early return, so the position still advances with a clear pen or no bitmap.
  current_ = {x, y};
  if (pen_.style == psClear || bitmap_ == nullptr) return;
  // Bresenham over the whole line; the end point is left out.
  int x0 = from.x, y0 = from.y;
  const int dx = std::abs(x - x0), dy = -std::abs(y - y0);
  const int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
  int err = dx + dy;
  // The end point is reached but not plotted, and a zero-length line plots nothing. Example (0,0)
  // to (3,1): dx 3, dy -1, err 2; it plots (0,0), (1,0) and (2,1), then stops at (3,1).
  while (x0 != x || y0 != y) {
    PenDot(x0, y0);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

void GdiDC::Polyline(const std::vector<GdiPoint>& points) {
  if (points.empty()) return;
  // The current position is restored afterwards, so Polyline does not move it as LineTo does. A
  // single point draws nothing.
  const GdiPoint keep = current_;
  MoveTo(points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) LineTo(points[i].x, points[i].y);
  current_ = keep;
}

void GdiDC::Rectangle(int left, int top, int right, int bottom) {
  if (right <= left || bottom <= top) return;
  const bool outlined = pen_.style != psClear;
  // The fill shrinks by the pen width, and that many nested one-pixel frames fill the border.
  // Example: (0,0,10,10) with width 2 fills (2,2,8,8) and frames (0,0,10,10) and (1,1,9,9).
  const int inset = outlined ? std::max(1, pen_.width) : 0;
  FillRect({left + inset, top + inset, right - inset, bottom - inset}, brush_);
  if (outlined) {
    const GdiBrush penBrush{bsSolid, pen_.color};
    for (int i = 0; i < inset; ++i) FrameRect({left + i, top + i, right - i, bottom - i}, penBrush);
  }
}

void GdiDC::Polygon(const std::vector<GdiPoint>& points) {
  // Two points draw only the outline.
  if (points.size() < 2 || bitmap_ == nullptr) return;
  if (brush_.style != bsClear && points.size() >= 3) {
    int top = points[0].y, bottom = points[0].y;
    for (const GdiPoint& p : points) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    std::vector<double> xs;
    for (int y = top; y < bottom; ++y) {
      // Each scanline is sampled at the pixel centre, y + 0.5.
      const double cy = y + 0.5;
      xs.clear();
      for (size_t i = 0; i < points.size(); ++i) {
        const GdiPoint& a = points[i];
        const GdiPoint& b = points[(i + 1) % points.size()];
        // An edge counts only when exactly one end lies at or above cy. Horizontal edges therefore
        // never count, a vertex shared by two edges counts once, and a.y never equals b.y in the
        // division.
        if ((a.y <= cy) != (b.y <= cy))
          xs.push_back(a.x + (cy - a.y) * (b.x - a.x) / double(b.y - a.y));
      }
      std::sort(xs.begin(), xs.end());
      for (size_t i = 0; i + 1 < xs.size(); i += 2) {
        // Sorted crossings pair into even-odd spans. Pixel x is filled when its centre x + 0.5
        // lies in [xs[i], xs[i+1]). Crossings 2.0 and 5.0 give ceil(1.5) = 2 and ceil(4.5) = 5, so
        // pixels 2 to 4.
        const int x0 = int(std::ceil(xs[i] - 0.5)), x1 = int(std::ceil(xs[i + 1] - 0.5));
        FillRect({x0, y, x1, y + 1}, brush_);
      }
    }
  }
  std::vector<GdiPoint> closed = points;
  // Appending the first point makes Polyline draw the closing edge. That edge's omitted end point
  // is the first vertex, which the first segment already drew.
  closed.push_back(points[0]);
  Polyline(closed);
}

bool GdiDC::BitBlt(int x, int y, int width, int height, const GdiDC& source, int sourceX,
                   int sourceY) {
  // Equal sizes send it down StretchBlt's copy path.
  return StretchBlt(x, y, width, height, source, sourceX, sourceY, width, height);
}

bool GdiDC::StretchBlt(int x, int y, int width, int height, const GdiDC& source, int sourceX,
                       int sourceY, int sourceWidth, int sourceHeight) {
  if (bitmap_ == nullptr || source.bitmap_ == nullptr) return false;
  if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return false;
  const GdiBitmap& src = *source.bitmap_;
  // The source's origin applies, but only the destination's clip limits the transfer.
  const int sx0 = sourceX + source.origin_.x, sy0 = sourceY + source.origin_.y;
  const int dx0 = x + origin_.x, dy0 = y + origin_.y;
  const GdiRect r = IntersectRects({dx0, dy0, dx0 + width, dy0 + height}, DeviceClip());
  // A transfer clipped away entirely still counts as success.
  if (r.Empty()) return true;
  const int bpp = bitmap_->BitsPerPixel() / 8;
  const bool inside = sx0 >= 0 && sy0 >= 0 && sx0 + sourceWidth <= src.Width() &&
                      sy0 + sourceHeight <= src.Height();
  // Source pixels outside the source bitmap read as black.
  auto read = [&](int sx, int sy) -> COLORREF {
    if (sx < 0 || sy < 0 || sx >= src.Width() || sy >= src.Height()) return 0;
    return ReadBitmapPixel(src, sx, sy);
  };
  if (sourceWidth == width && sourceHeight == height) {
    // The row copy needs the whole source inside its bitmap, equal depths and two distinct
    // bitmaps; anything else, including palette sources, reads pixel by pixel.
    if (inside && src.BitsPerPixel() == bitmap_->BitsPerPixel() && &src != bitmap_) {
      for (int dy = r.top; dy < r.bottom; ++dy)
        std::memcpy(bitmap_->Row(dy) + int64_t(r.left) * bpp,
                    src.Row(sy0 + dy - dy0) + int64_t(sx0 + r.left - dx0) * bpp,
                    size_t(r.Width()) * bpp);
      return true;
    }
    // Through a copy when source and destination are one bitmap.
    std::vector<COLORREF> row(size_t(r.Width()));
    for (int dy = r.top; dy < r.bottom; ++dy) {
      for (int dx = r.left; dx < r.right; ++dx)
        row[dx - r.left] = read(sx0 + dx - dx0, sy0 + dy - dy0);
      for (int dx = r.left; dx < r.right; ++dx) PutDevice(dx, dy, row[dx - r.left]);
    }
    return true;
  }
  // Scaling within one bitmap is refused.
  if (&src == bitmap_) return false;
  // Source pixels per destination pixel: 200 source columns into 100 gives fx = 2.
  const double fx = double(sourceWidth) / width, fy = double(sourceHeight) / height;
  if (stretchMode_ != HALFTONE) {
    for (int dy = r.top; dy < r.bottom; ++dy) {
      // The destination pixel's centre is scaled and truncated: with fx = 2, columns 0 and 1 read
      // source 1 and 3; with fx = 0.5, columns 0, 1 and 2 read 0, 0 and 1.
      const int sy = sy0 + int(((dy - dy0) + 0.5) * fy);
      for (int dx = r.left; dx < r.right; ++dx)
        PutDevice(dx, dy, read(sx0 + int(((dx - dx0) + 0.5) * fx), sy));
    }
    return true;
  }
  for (int dy = r.top; dy < r.bottom; ++dy) {
    // Destination pixel i covers source [i·f, (i+1)·f). Example: fx = 1.5, column 1 spans 1.5 to
    // 3.0, so source 1 weighs 0.5 and source 2 weighs 1.0.
    const double ya = (dy - dy0) * fy, yb = ya + fy;
    for (int dx = r.left; dx < r.right; ++dx) {
      const double xa = (dx - dx0) * fx, xb = xa + fx;
      double acc[3] = {0, 0, 0}, total = 0;
      for (int sy = int(ya); sy < yb; ++sy) {
        const double wy = std::min<double>(sy + 1, yb) - std::max<double>(sy, ya);
        if (wy <= 0) continue;
        for (int sx = int(xa); sx < xb; ++sx) {
          const double wx = std::min<double>(sx + 1, xb) - std::max<double>(sx, xa);
          if (wx <= 0) continue;
          // Reads outside the source bitmap count as black at full weight.
          const COLORREF c = read(sx0 + sx, sy0 + sy);
          const double w = wx * wy;
          acc[0] += w * GetRValue(c);
          acc[1] += w * GetGValue(c);
          acc[2] += w * GetBValue(c);
          total += w;
        }
      }
      // A pixel with no covered area is left untouched.
      if (total <= 0) continue;
      PutDevice(dx, dy,
                RGB(uint8_t(std::lround(acc[0] / total)), uint8_t(std::lround(acc[1] / total)),
                    uint8_t(std::lround(acc[2] / total))));
    }
  }
  return true;
}

bool GdiDC::GradientFill(const std::vector<TriVertex>& vertices,
                         const std::vector<std::pair<int, int>>& rects, GdiGradientMode mode) {
  if (bitmap_ == nullptr) return false;
  // The first out-of-range index pair returns false; pairs before it are already drawn.
  for (const auto& [i1, i2] : rects) {
    if (i1 < 0 || i2 < 0 || size_t(i1) >= vertices.size() || size_t(i2) >= vertices.size())
      return false;
    const TriVertex& a = vertices[size_t(i1)];
    const TriVertex& b = vertices[size_t(i2)];
    // Corners are normalised, so either vertex may come first; the colour still runs from a at the
    // left or top edge to b.
    const GdiRect rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                       std::max(a.y, b.y)};
    const int n = mode == GRADIENT_FILL_RECT_H ? rect.Width() : rect.Height();
    if (n <= 0) continue;
    auto channel = [n](uint16_t c1, uint16_t c2, int i) {
      // Uses the high byte of each 16-bit channel, with integer division. Example: 0x0000 to
      // 0xFF00 over n = 4 gives 0, 63, 127, 191; i never reaches n, so b's colour itself is not
      // drawn.
      return uint8_t((int64_t(c1 >> 8) * n + (int64_t(c2 >> 8) - int64_t(c1 >> 8)) * i) / n);
    };
    for (int i = 0; i < n; ++i) {
      const GdiBrush brush{bsSolid, RGB(channel(a.red, b.red, i), channel(a.green, b.green, i),
                                        channel(a.blue, b.blue, i))};
      // One-pixel strips go through FillRect, so vertex coordinates are logical and the clip
      // applies.
      if (mode == GRADIENT_FILL_RECT_H)
        FillRect({rect.left + i, rect.top, rect.left + i + 1, rect.bottom}, brush);
      else
        FillRect({rect.left, rect.top + i, rect.right, rect.top + i + 1}, brush);
    }
  }
  return true;
}

}   // namespace platform
