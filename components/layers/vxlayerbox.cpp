// Selection box and grips of a layer.
#include "vxlayerbox.h"

#include <algorithm>
#include <cstdint>

#include "vxxBitmaps.h"

namespace {

// Writes one grey value to all three channels of a 24-bit pixel, only where the pixel lies inside
// both the clip and the bitmap; for example, a clip Right of 500 on a 400-wide bitmap stops
// writing at x 399.
void Put(TVXBitmap* dest, const TRect& clip, int x, int y, uint8_t value) {
  if (x < std::max(0, clip.Left) || y < std::max(0, clip.Top) ||
      x >= std::min(dest->Width(), clip.Right) || y >= std::min(dest->Height(), clip.Bottom))
    return;
  uint8_t* p = dest->Scanline(y) + int64_t(x) * 3;
  p[0] = p[1] = p[2] = value;
}

// Alternates black and white runs of kLayerBoxDash pixels along the diagonals x + y. The division
// floors, so runs keep their length below zero: with a dash of 4, a sum of -1 gives run -1 and
// white, not run 0.
uint8_t DashAt(int x, int y) {
  const int64_t sum = int64_t(x) + y;
  const int64_t run =
      sum >= 0 ? sum / kLayerBoxDash : -((-sum + kLayerBoxDash - 1) / kLayerBoxDash);
  return (run & 1) == 0 ? 0 : 255;
}

}   // namespace

// Grips come as the four corners clockwise from top-left, then the top, right, bottom and left
// midpoints; the index is the TVXLayerGrip value.
std::array<TRect, 8> LayerGripRects(const TRect& box) {
  const int l = box.Left, t = box.Top, r = box.Right - 1, b = box.Bottom - 1;
  const int mx = l + (r - l) / 2, my = t + (b - t) / 2;
  const TPoint centres[8] = {{l, t}, {r, t}, {r, b}, {l, b}, {mx, t}, {r, my}, {mx, b}, {l, my}};
  constexpr int half = kLayerGripSize / 2;
  std::array<TRect, 8> rects;
  for (size_t i = 0; i < rects.size(); ++i)
    rects[i] = TRect{centres[i].X - half, centres[i].Y - half, centres[i].X - half + kLayerGripSize,
                     centres[i].Y - half + kLayerGripSize};
  return rects;
}

// Where grips overlap on a small box, the first one in grip order wins.
TVXLayerGrip LayerGripAt(const TRect& box, int x, int y) {
  const std::array<TRect, 8> rects = LayerGripRects(box);
  for (size_t i = 0; i < rects.size(); ++i)
    if (x >= rects[i].Left && x < rects[i].Right && y >= rects[i].Top && y < rects[i].Bottom)
      return TVXLayerGrip(i);
  return vxgNone;
}

void DrawLayerBox(TVXBitmap* dest, const TRect& box, bool grips, const TRect& clip) {
  // Nothing is drawn on a bitmap that is not 24-bit, or for an empty box.
  if (dest == nullptr || dest->PixelFormat() != vx24RGB || box.Right <= box.Left ||
      box.Bottom <= box.Top)
    return;
  const int l = box.Left, t = box.Top, r = box.Right - 1, b = box.Bottom - 1;
  // Only the stretch of the outline that can land in the bitmap is walked.
  const int x0 = std::max(l, -1), x1 = std::min(r, dest->Width());
  const int y0 = std::max(t, -1), y1 = std::min(b, dest->Height());
  for (int x = x0; x <= x1; ++x) {
    Put(dest, clip, x, t, DashAt(x, t));
    Put(dest, clip, x, b, DashAt(x, b));
  }
  for (int y = y0; y <= y1; ++y) {
    Put(dest, clip, l, y, DashAt(l, y));
    Put(dest, clip, r, y, DashAt(r, y));
  }
  if (!grips) return;
  // Grips are drawn after the outline, so they cover it: a black one-pixel frame with white
  // inside.
  for (const TRect& g : LayerGripRects(box))
    for (int y = g.Top; y < g.Bottom; ++y)
      for (int x = g.Left; x < g.Right; ++x) {
        const bool frame = x == g.Left || y == g.Top || x == g.Right - 1 || y == g.Bottom - 1;
        Put(dest, clip, x, y, frame ? 0 : 255);
      }
}
