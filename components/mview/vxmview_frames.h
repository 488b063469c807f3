// Rounded thumbnail frames drawn with the anti-aliased canvas of a bitmap.
// Kept apart from the view's own units, which draw with the software GDI.
#ifndef VX_MVIEW_VXMVIEW_FRAMES_H
#define VX_MVIEW_VXMVIEW_FRAMES_H

#include <cstdint>
#include <functional>
#include <list>
#include <vector>

#include "vxtypes.h"

class TVXBitmap;
class TVXFrameStamps;

// Fills the rounded rectangle (left, top)-(right, bottom) with 4 x 4 corners, no pen.
void FillRoundFrame(TVXBitmap& target, int left, int top, int right, int bottom, TColor fill,
                    TVXFrameStamps* stamps = nullptr);
// Outlines it with a pen `width` pixels wide, no fill.
void OutlineRoundFrame(TVXBitmap& target, int left, int top, int right, int bottom, int width,
                       TColor colour, TVXFrameStamps* stamps = nullptr);

// The frames of a grid repeat: the same rounded rectangle over the same
// pixels (the view's background, or the same thumbnail) gives the same
// pixels again. A stamp keeps the pixels of the area a frame may touch
// before and after one drawing through the canvas; a later frame of the same
// shape over the same pixels is pasted instead of drawn again, which spares
// the canvas its painter set-up and rasterising. Anything else (another
// shape, other pixels under it, an area cut by the bitmap's edge) is drawn
// through the canvas as before and becomes a stamp itself.
class TVXFrameStamps {
 public:
  explicit TVXFrameStamps(size_t limit = 64) : limit_(limit) {}

  // The most recently used stamps are kept, up to the limit: a paint needs
  // about two for each visible thumbnail.
  size_t Count() const { return stamps_.size(); }
  void SetLimit(size_t limit) {
    limit_ = limit;
    while (stamps_.size() > limit_) stamps_.pop_back();
  }
  void Clear() {
    stamps_.clear();
    pasted_ = drawn_ = 0;
  }
  // How many frames were pasted and how many drawn since the last clear.
  int Pasted() const { return pasted_; }
  int Drawn() const { return drawn_; }

  struct TShape {
    bool Outline = false;
    int Width = 0, Height = 0, PenWidth = 0;
    TColor Colour = 0;
    bool operator==(const TShape&) const = default;
  };

  // Draws the shape whose area (every pixel it may touch) starts at (left,
  // top) of target. draw(bitmap, dx, dy) draws it through the canvas of
  // `bitmap` moved by (dx, dy). A shape that touches only a band `ring`
  // pixels wide along the area's edges (an outline) gives that ring: the
  // pixels inside it are neither compared, kept nor pasted.
  void Stamp(TVXBitmap& target, int left, int top, int areaWidth, int areaHeight,
             const TShape& shape, const std::function<void(TVXBitmap&, int, int)>& draw,
             int ring = 0);

 private:
  struct TStamp {
    TShape Shape;
    int AreaWidth = 0, AreaHeight = 0, Ring = 0;
    std::vector<uint8_t> Before, After;   // the ring's pixels, row by row
  };

  size_t limit_;
  std::list<TStamp> stamps_;
  int pasted_ = 0;
  int drawn_ = 0;
};

#endif
