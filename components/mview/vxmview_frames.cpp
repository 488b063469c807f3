// Rounded frames through TVXCanvas, and the stamps that repeat them.
#include "vxmview_frames.h"

#include <cstring>

#include "vxgdiplus.h"
#include "vxxBitmaps.h"

namespace {

TVXCanvas* CanvasOf(TVXBitmap& target) { return VXCanvasOf(target); }

// A fill's anti-aliased edge may reach one pixel beyond its rectangle, an
// outline's half its pen width and one pixel more; one pixel to spare.
constexpr int kFillMargin = 2;
int OutlineMargin(int penWidth) { return penWidth / 2 + 3; }
// Inside its rectangle an outline reaches no deeper than it reaches outside
// (a 4 x 4 corner bends in by less than a pixel): the area's inside beyond
// this ring keeps its pixels, one more pixel to spare.
int OutlineRing(int penWidth) { return 2 * OutlineMargin(penWidth) + 1; }

void DrawFill(TVXBitmap& target, int left, int top, int right, int bottom, TColor fill) {
  TVXCanvas* canvas = CanvasOf(target);
  if (!canvas) return;
  canvas->Pen().SetStyle(platform::psClear);
  canvas->Brush().SetStyle(platform::bsSolid);
  canvas->Brush().SetColor(fill);
  canvas->RoundRect(left, top, right, bottom, 4, 4);
}

void DrawOutline(TVXBitmap& target, int left, int top, int right, int bottom, int width,
                 TColor colour) {
  TVXCanvas* canvas = CanvasOf(target);
  if (!canvas) return;
  canvas->Pen().SetStyle(platform::psSolid);
  canvas->Pen().SetColor(colour);
  canvas->Pen().SetWidth(float(width));
  canvas->Brush().SetStyle(platform::bsClear);
  canvas->RoundRect(left, top, right, bottom, 4, 4);
}

// The runs of an area's pixels that a stamp keeps: every row in full, or
// with a ring only the `ring` pixels along each edge.
template <typename Run>
void ForEachRun(int width, int height, int ring, Run run) {
  if (ring <= 0 || 2 * ring >= width || 2 * ring >= height) ring = 0;
  for (int y = 0; y < height; ++y) {
    if (ring == 0 || y < ring || y >= height - ring) {
      run(y, 0, width);
    } else {
      run(y, 0, ring);
      run(y, width - ring, ring);
    }
  }
}

std::vector<uint8_t> ReadArea(TVXBitmap& bitmap, int left, int top, int width, int height,
                              int ring) {
  std::vector<uint8_t> pixels;
  pixels.reserve(size_t(width) * size_t(height) * 3);
  ForEachRun(width, height, ring, [&](int y, int x, int n) {
    const uint8_t* from = bitmap.Scanline(top + y) + (left + x) * 3;
    pixels.insert(pixels.end(), from, from + size_t(n) * 3);
  });
  return pixels;
}

void WriteArea(TVXBitmap& bitmap, int left, int top, int width, int height, int ring,
               const std::vector<uint8_t>& pixels) {
  const uint8_t* from = pixels.data();
  ForEachRun(width, height, ring, [&](int y, int x, int n) {
    std::memcpy(bitmap.Scanline(top + y) + (left + x) * 3, from, size_t(n) * 3);
    from += size_t(n) * 3;
  });
}

}   // namespace

void FillRoundFrame(TVXBitmap& target, int left, int top, int right, int bottom, TColor fill,
                    TVXFrameStamps* stamps) {
  if (!stamps) {
    DrawFill(target, left, top, right, bottom, fill);
    return;
  }
  const int m = kFillMargin;
  stamps->Stamp(target, left - m, top - m, right - left + 2 * m, bottom - top + 2 * m,
                TVXFrameStamps::TShape{false, right - left, bottom - top, 0, fill},
                [&](TVXBitmap& bitmap, int dx, int dy) {
                  DrawFill(bitmap, left + dx, top + dy, right + dx, bottom + dy, fill);
                });
}

void OutlineRoundFrame(TVXBitmap& target, int left, int top, int right, int bottom, int width,
                       TColor colour, TVXFrameStamps* stamps) {
  if (!stamps) {
    DrawOutline(target, left, top, right, bottom, width, colour);
    return;
  }
  const int m = OutlineMargin(width);
  stamps->Stamp(
      target, left - m, top - m, right - left + 2 * m, bottom - top + 2 * m,
      TVXFrameStamps::TShape{true, right - left, bottom - top, width, colour},
      [&](TVXBitmap& bitmap, int dx, int dy) {
        DrawOutline(bitmap, left + dx, top + dy, right + dx, bottom + dy, width, colour);
      },
      OutlineRing(width));
}

void TVXFrameStamps::Stamp(TVXBitmap& target, int left, int top, int areaWidth, int areaHeight,
                           const TShape& shape,
                           const std::function<void(TVXBitmap&, int, int)>& draw, int ring) {
  if (target.PixelFormat() != vx24RGB || areaWidth <= 0 || areaHeight <= 0 || left < 0 || top < 0 ||
      left + areaWidth > target.Width() || top + areaHeight > target.Height()) {
    // Cut by the edge: drawn where it is, as the cut decides what shows.
    ++drawn_;
    draw(target, 0, 0);
    return;
  }
  std::vector<uint8_t> before = ReadArea(target, left, top, areaWidth, areaHeight, ring);
  for (auto it = stamps_.begin(); it != stamps_.end(); ++it) {
    if (it->Shape == shape && it->AreaWidth == areaWidth && it->AreaHeight == areaHeight &&
        it->Ring == ring && it->Before == before) {
      stamps_.splice(stamps_.begin(), stamps_, it);
      WriteArea(target, left, top, areaWidth, areaHeight, ring, stamps_.front().After);
      ++pasted_;
      return;
    }
  }
  // Drawn on a bitmap of the area alone, so that what is kept is exactly
  // what a later paste puts back.
  TVXBitmap area;
  area.SetLocation(vxTBitmap);
  area.Allocate(areaWidth, areaHeight, vx24RGB);
  WriteArea(area, 0, 0, areaWidth, areaHeight, ring, before);
  draw(area, -left, -top);
  TStamp made{shape, areaWidth,         areaHeight,
              ring,  std::move(before), ReadArea(area, 0, 0, areaWidth, areaHeight, ring)};
  WriteArea(target, left, top, areaWidth, areaHeight, ring, made.After);
  stamps_.push_front(std::move(made));
  while (stamps_.size() > limit_) stamps_.pop_back();
  ++drawn_;
}
