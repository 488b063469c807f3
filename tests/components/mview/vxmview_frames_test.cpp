// Rounded thumbnail frames: a frame pasted from a stamp has exactly the
// pixels the canvas draws, and only the same shape over the same pixels is
// pasted.
#include "vxmview_frames.h"

#include <gtest/gtest.h>

#include "mview_support.h"
#include "vxxBitmaps.h"

namespace {

constexpr TColor kBackground = 0xF0F0F0;

// A bitmap of the background with one pattern square under each frame
// position; `seeds` chooses each square's pattern.
void MakeScene(TVXBitmap& bitmap, const std::vector<TPoint>& at, const std::vector<int>& seeds) {
  bitmap.SetLocation(vxTBitmap);
  bitmap.Allocate(320, 300, vx24RGB);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 320; ++x) bitmap.SetPixels24(x, y, TRGB{0xF0, 0xF0, 0xF0});
  for (size_t i = 0; i < at.size(); ++i)
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 50; ++x) {
        const int px = at[i].X + 100 + x, py = at[i].Y + 90 + y;
        if (seeds[i] >= 0 && px >= 0 && py >= 0 && px < 320 && py < 300)
          bitmap.SetPixels24(px, py, PatternPixel(seeds[i], x, y));
      }
}

}   // namespace

TEST(FrameStamps, PastedFramesEqualFramesDrawnByTheCanvas) {
  // Positions: the first frame, one over the same pixels (pasted), one over
  // another pattern that crosses its edge (drawn), one cut by the left edge
  // (drawn in place).
  const std::vector<TPoint> at{{10, 10}, {170, 10}, {170, 160}, {-5, 160}};
  const std::vector<int> seeds{1, 1, 2, -1};
  struct Case {
    bool Outline;
    int Pen;
    TColor Colour;
  } cases[] = {
      {false, 0, kBackground}, {false, 0, 0x3050F0}, {true, 1, 0x0000FF}, {true, 3, 0x00A000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Outline) * 10 + c.Pen);
    TVXBitmap direct, stamped;
    MakeScene(direct, at, seeds);
    MakeScene(stamped, at, seeds);
    TVXFrameStamps stamps;
    for (const TPoint& p : at) {
      const int w = c.Pen;
      if (c.Outline) {
        OutlineRoundFrame(direct, p.X - w / 2, p.Y - w / 2, p.X + 120 + w / 2, p.Y + 120 + w / 2, w,
                          c.Colour);
        OutlineRoundFrame(stamped, p.X - w / 2, p.Y - w / 2, p.X + 120 + w / 2, p.Y + 120 + w / 2,
                          w, c.Colour, &stamps);
      } else {
        FillRoundFrame(direct, p.X, p.Y, p.X + 121, p.Y + 121, c.Colour);
        FillRoundFrame(stamped, p.X, p.Y, p.X + 121, p.Y + 121, c.Colour, &stamps);
      }
    }
    EXPECT_EQ(stamps.Pasted(), 1);
    EXPECT_EQ(stamps.Drawn(), 3);
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 320; ++x)
        ASSERT_EQ(stamped.Pixels24(x, y), direct.Pixels24(x, y)) << x << "," << y;
    // The canvas drew what the test compares (a fill covers the patterns
    // under it even in the background's colour).
    TVXBitmap before;
    MakeScene(before, at, seeds);
    int changed = 0;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 320; ++x) changed += direct.Pixels24(x, y) != before.Pixels24(x, y);
    EXPECT_GT(changed, 400);
  }
}

TEST(FrameStamps, AnOutlineTouchesNothingInsideItsRing) {
  // The outline's stamp keeps only a ring along the area's edges: the
  // canvas must leave every pixel inside it alone, at every pen width and
  // in the rounded corners. Patterned pixels show any touch.
  for (int pen = 1; pen <= 8; ++pen) {
    SCOPED_TRACE(pen);
    TVXBitmap bitmap;
    bitmap.SetLocation(vxTBitmap);
    bitmap.Allocate(200, 200, vx24RGB);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) bitmap.SetPixels24(x, y, PatternPixel(3, x, y));
    const int left = 40 - pen / 2, top = 40 - pen / 2, right = 161 + pen / 2,
              bottom = 161 + pen / 2;
    OutlineRoundFrame(bitmap, left, top, right, bottom, pen, 0x0000FF);
    // The area and its ring as the stamp sees them.
    const int margin = pen / 2 + 3, ring = 2 * margin + 1;
    const int x0 = left - margin + ring, y0 = top - margin + ring;
    const int x1 = right + margin - ring, y1 = bottom + margin - ring;
    int changed = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) {
        const bool touched = bitmap.Pixels24(x, y) != PatternPixel(3, x, y);
        changed += touched;
        if (x >= x0 && x < x1 && y >= y0 && y < y1) {
          ASSERT_FALSE(touched) << x << "," << y;
        }
      }
    EXPECT_GT(changed, 4 * 120 * pen / 2);
  }
}

TEST(FrameStamps, AnOutlineOverAnotherInsideIsPastedWithTheCanvasPixels) {
  // Two frames over the same background with different pictures inside:
  // the second outline is pasted from the first one's ring, and both equal
  // what the canvas draws.
  for (int pen : {1, 3, 6}) {
    SCOPED_TRACE(pen);
    TVXBitmap direct, stamped;
    for (TVXBitmap* b : {&direct, &stamped}) {
      b->SetLocation(vxTBitmap);
      b->Allocate(360, 180, vx24RGB);
      for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 360; ++x)
          b->SetPixels24(x, y,
                         x >= 45 && x < 135 && y >= 45 && y < 135    ? PatternPixel(1, x, y)
                         : x >= 215 && x < 305 && y >= 45 && y < 135 ? PatternPixel(2, x, y)
                                                                     : TRGB{0xF0, 0xF0, 0xF0});
    }
    TVXFrameStamps stamps;
    for (int left : {30, 200}) {
      const int l = left - pen / 2, t = 30 - pen / 2, r = left + 121 + pen / 2, b = 151 + pen / 2;
      OutlineRoundFrame(direct, l, t, r, b, pen, 0x2040C0);
      OutlineRoundFrame(stamped, l, t, r, b, pen, 0x2040C0, &stamps);
    }
    EXPECT_EQ(stamps.Pasted(), 1);
    for (int y = 0; y < 180; ++y)
      for (int x = 0; x < 360; ++x)
        ASSERT_EQ(stamped.Pixels24(x, y), direct.Pixels24(x, y)) << x << "," << y;
  }
}

TEST(FrameStamps, OnlyTheLimitIsKeptAndOtherShapesAreDrawn) {
  TVXBitmap bitmap;
  MakeScene(bitmap, {}, {});
  TVXFrameStamps stamps(2);
  FillRoundFrame(bitmap, 10, 10, 131, 131, 0x102030, &stamps);
  FillRoundFrame(bitmap, 10, 150, 131, 251, 0x102030, &stamps);   // another height
  FillRoundFrame(bitmap, 170, 10, 291, 131, 0x102031, &stamps);   // another colour
  EXPECT_EQ(stamps.Drawn(), 3);
  EXPECT_EQ(stamps.Pasted(), 0);
  EXPECT_EQ(stamps.Count(), 2u);
  stamps.Clear();
  EXPECT_EQ(stamps.Count(), 0u);
  EXPECT_EQ(stamps.Drawn(), 0);
}
