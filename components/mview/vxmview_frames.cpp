// Rounded frames through TVXCanvas, and the stamps that repeat them.
#include "vxmview_frames.h"

#include <cstring>

#include "vxgdiplus.h"
#include "vxxBitmaps.h"

namespace {

TVXCanvas* CanvasOf(TVXBitmap& target) {
  InstallVXBitmapCanvasHooks();
  return target.VXCanvas();
}

// A fill's anti-aliased edge may reach one pixel beyond its rectangle, an
// outline's half its pen width and one pixel more; one pixel to spare.
constexpr int kFillMargin = 2;
int OutlineMargin(int penWidth) { return penWidth / 2 + 3; }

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

std::vector<uint8_t> ReadArea(TVXBitmap& bitmap, int left, int top, int width, int height) {
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; ++y)
    std::memcpy(pixels.data() + size_t(y) * size_t(width) * 3, bitmap.Scanline(top + y) + left * 3,
                size_t(width) * 3);
  return pixels;
}

void WriteArea(TVXBitmap& bitmap, int left, int top, int width, int height,
               const std::vector<uint8_t>& pixels) {
  for (int y = 0; y < height; ++y)
    std::memcpy(bitmap.Scanline(top + y) + left * 3, pixels.data() + size_t(y) * size_t(width) * 3,
                size_t(width) * 3);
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
  stamps->Stamp(target, left - m, top - m, right - left + 2 * m, bottom - top + 2 * m,
                TVXFrameStamps::TShape{true, right - left, bottom - top, width, colour},
                [&](TVXBitmap& bitmap, int dx, int dy) {
                  DrawOutline(bitmap, left + dx, top + dy, right + dx, bottom + dy, width, colour);
                });
}

void TVXFrameStamps::Stamp(TVXBitmap& target, int left, int top, int areaWidth, int areaHeight,
                           const TShape& shape,
                           const std::function<void(TVXBitmap&, int, int)>& draw) {
  if (target.PixelFormat() != vx24RGB || areaWidth <= 0 || areaHeight <= 0 || left < 0 || top < 0 ||
      left + areaWidth > target.Width() || top + areaHeight > target.Height()) {
    // Cut by the edge: drawn where it is, as the cut decides what shows.
    ++drawn_;
    draw(target, 0, 0);
    return;
  }
  std::vector<uint8_t> before = ReadArea(target, left, top, areaWidth, areaHeight);
  for (auto it = stamps_.begin(); it != stamps_.end(); ++it) {
    if (it->Shape == shape && it->AreaWidth == areaWidth && it->AreaHeight == areaHeight &&
        it->Before == before) {
      stamps_.splice(stamps_.begin(), stamps_, it);
      WriteArea(target, left, top, areaWidth, areaHeight, stamps_.front().After);
      ++pasted_;
      return;
    }
  }
  // Drawn on a bitmap of the area alone, so that what is kept is exactly
  // what a later paste puts back.
  TVXBitmap area;
  area.SetLocation(vxTBitmap);
  area.Allocate(areaWidth, areaHeight, vx24RGB);
  WriteArea(area, 0, 0, areaWidth, areaHeight, before);
  draw(area, -left, -top);
  TStamp made{shape, areaWidth, areaHeight, std::move(before),
              ReadArea(area, 0, 0, areaWidth, areaHeight)};
  WriteArea(target, left, top, areaWidth, areaHeight, made.After);
  stamps_.push_front(std::move(made));
  while (stamps_.size() > limit_) stamps_.pop_back();
  ++drawn_;
}
