// The software device context, checked pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gdi_dc.h"

namespace {

using namespace platform;

constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255);

// A bitmap filled with one colour.
void Filled(GdiBitmap& b, int w, int h, COLORREF c, int bits = 24) {
  ASSERT_TRUE(b.Reset(w, h, bits));
  GdiDC dc(&b);
  dc.FillRect({0, 0, w, h}, GdiBrush{bsSolid, c});
}

// Which pixels of the bitmap have the colour, as rows of '#' and '.'.
std::string Mask(const GdiBitmap& b, COLORREF c) {
  std::string s;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) s += ReadBitmapPixel(b, x, y) == c ? '#' : '.';
    s += '\n';
  }
  return s;
}

// Rectangles exclude their right and bottom edges, so {1,1,3,3} covers 2 x 2 pixels. The viewport
// origin moves logical 0 to that device pixel, and the clip is given in logical units, so with
// origin (1,1) the clip {0,0,1,1} lets only device pixel (1,1) through.
TEST(GdiDC, FillRectHonoursOriginClipAndBitmapEdge) {
  struct Case {
    const char* name;
    GdiPoint origin;
    GdiRect clip;   // logical; empty = none
    GdiRect fill;
    const char* expected;
  } cases[] = {
      {"plain", {0, 0}, {}, {1, 1, 3, 3}, "....\n.##.\n.##.\n....\n"},
      {"beyond the edge", {0, 0}, {}, {2, 2, 9, 9}, "....\n....\n..##\n..##\n"},
      {"origin moves", {1, 0}, {}, {0, 0, 1, 2}, ".#..\n.#..\n....\n....\n"},
      {"clipped", {0, 0}, {0, 0, 2, 4}, {0, 0, 4, 1}, "##..\n....\n....\n....\n"},
      {"clip follows origin", {1, 1}, {0, 0, 1, 1}, {-5, -5, 5, 5}, "....\n.#..\n....\n....\n"},
  };
  for (const Case& c : cases) {
    GdiBitmap b;
    Filled(b, 4, 4, kWhite);
    GdiDC dc(&b);
    dc.SetViewportOrg(c.origin.x, c.origin.y);
    if (!c.clip.Empty()) dc.IntersectClipRect(c.clip);
    dc.FillRect(c.fill, GdiBrush{bsSolid, kRed});
    EXPECT_EQ(Mask(b, kRed), c.expected) << c.name;
  }
}

// With origin (2,1) on a 10 x 8 bitmap, the whole bitmap in logical units is {-2,-1,8,7}. Each
// IntersectClipRect only narrows the box, and SelectClipRect(nullptr) brings back the whole
// bitmap. A pixel outside the bitmap reads 0xFFFFFFFF.
TEST(GdiDC, ClipBoxIsLogicalAndSelectResets) {
  GdiBitmap b;
  Filled(b, 10, 8, kWhite);
  GdiDC dc(&b);
  dc.SetViewportOrg(2, 1);
  EXPECT_EQ(dc.ClipBox(), (GdiRect{-2, -1, 8, 7}));
  dc.IntersectClipRect({0, 0, 3, 3});
  EXPECT_EQ(dc.ClipBox(), (GdiRect{0, 0, 3, 3}));
  dc.IntersectClipRect({1, 1, 9, 9});
  EXPECT_EQ(dc.ClipBox(), (GdiRect{1, 1, 3, 3}));
  dc.SelectClipRect(nullptr);
  EXPECT_EQ(dc.ClipBox(), (GdiRect{-2, -1, 8, 7}));
  EXPECT_EQ(dc.GetPixel(-3, 0), 0xFFFFFFFFu);
}

// Each hatch repeats every 8 pixels, counted from pixel 0, and 17 pixels cover more than two
// periods. In OPAQUE mode the pixels off the pattern take the background colour; in TRANSPARENT
// mode they keep what was there. bsClear paints nothing.
TEST(GdiDC, HatchBrushesDrawEightPixelPatternsOverTheBackground) {
  struct Case {
    TBrushStyle style;
    bool (*on)(int x, int y);
  } cases[] = {
      {bsHorizontal, [](int, int y) { return y % 8 == 7; }},
      {bsVertical, [](int x, int) { return x % 8 == 7; }},
      {bsFDiagonal, [](int x, int y) { return x % 8 == y % 8; }},
      {bsBDiagonal, [](int x, int y) { return x % 8 == 7 - y % 8; }},
      {bsCross, [](int x, int y) { return x % 8 == 7 || y % 8 == 7; }},
      {bsDiagCross, [](int x, int y) { return x % 8 == y % 8 || x % 8 == 7 - y % 8; }},
  };
  for (const Case& c : cases) {
    for (GdiBkMode mode : {OPAQUE, TRANSPARENT}) {
      GdiBitmap b;
      Filled(b, 17, 17, kWhite);
      GdiDC dc(&b);
      dc.SetBkColor(kBlue);
      dc.SetBkMode(mode);
      dc.FillRect({0, 0, 17, 17}, GdiBrush{c.style, kRed});
      for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 17; ++x) {
          const COLORREF want = c.on(x, y) ? kRed : (mode == OPAQUE ? kBlue : kWhite);
          ASSERT_EQ(ReadBitmapPixel(b, x, y), want) << int(c.style) << " at " << x << "," << y;
        }
    }
  }
  GdiBitmap b;
  Filled(b, 3, 3, kWhite);
  GdiDC dc(&b);
  dc.FillRect({0, 0, 3, 3}, GdiBrush{bsClear, kRed});
  EXPECT_EQ(Mask(b, kWhite), "###\n###\n###\n");
}

// Lines leave out their end point: (0,1) to (4,1) sets x 0 to 3. So in the polyline, (0,3) is
// drawn only by the second segment. A 3-pixel pen sets a 3 x 3 square around each point it passes.
// Outlines and polygon fills stay inside the right and bottom edges.
TEST(GdiDC, FramesLinesRectanglesAndPolygons) {
  struct Case {
    const char* name;
    void (*draw)(GdiDC& dc);
    const char* expected;
  } cases[] = {
      {"frame",
       [](GdiDC& dc) {
         dc.FrameRect({0, 0, 4, 3}, GdiBrush{bsSolid, kRed});
       },
       "####.\n#..#.\n####.\n.....\n.....\n"},
      {"line leaves its end point",
       [](GdiDC& dc) {
         dc.MoveTo(0, 1);
         dc.LineTo(4, 1);
       },
       ".....\n####.\n.....\n.....\n.....\n"},
      {"diagonal",
       [](GdiDC& dc) {
         dc.MoveTo(0, 0);
         dc.LineTo(4, 4);
       },
       "#....\n.#...\n..#..\n...#.\n.....\n"},
      {"polyline",
       [](GdiDC& dc) {
         dc.Polyline({{0, 0}, {0, 3}, {3, 3}});
       },
       "#....\n#....\n#....\n###..\n.....\n"},
      {"wide pen",
       [](GdiDC& dc) {
         dc.SetPen(GdiPen{psSolid, kRed, 3});
         dc.MoveTo(2, 2);
         dc.LineTo(3, 2);
       },
       ".....\n.###.\n.###.\n.###.\n.....\n"},
      {"rectangle outline",
       [](GdiDC& dc) {
         dc.SetBrush(GdiBrush{bsClear, 0});
         dc.Rectangle(1, 1, 5, 4);
       },
       ".....\n.####\n.#..#\n.####\n.....\n"},
      {"polygon",
       [](GdiDC& dc) {
         dc.SetPen(GdiPen{psClear, 0, 1});
         dc.SetBrush(GdiBrush{bsSolid, kRed});
         dc.Polygon({{1, 1}, {4, 1}, {4, 3}, {1, 3}});
       },
       ".....\n.###.\n.###.\n.....\n.....\n"},
  };
  for (const Case& c : cases) {
    GdiBitmap b;
    Filled(b, 5, 5, kWhite);
    GdiDC dc(&b);
    // Each case starts with a 1-pixel red pen, which the draw function may replace.
    dc.SetPen(GdiPen{psSolid, kRed, 1});
    c.draw(dc);
    EXPECT_EQ(Mask(b, kRed), c.expected) << c.name;
  }
  // A filled rectangle: the outline in the pen colour, the inside in the brush's.
  GdiBitmap b;
  Filled(b, 5, 5, kWhite);
  GdiDC dc(&b);
  dc.SetPen(GdiPen{psSolid, kRed, 1});
  dc.SetBrush(GdiBrush{bsSolid, kBlue});
  // The pen takes the 1-pixel border, leaving only the inner 3 x 3 square to the blue brush.
  dc.Rectangle(0, 0, 5, 5);
  EXPECT_EQ(Mask(b, kBlue), ".....\n.###.\n.###.\n.###.\n.....\n");
}

// Source bytes are stored blue, green, red, so the pixel at source (x, y) reads RGB(10x + y, y,
// x). The clip ends at row 3, so of the blit placed at (1,1) only destination rows 1 and 2 change.
// For example, destination (2,1) comes from source (1,0) and reads RGB(10, 0, 1).
TEST(GdiDC, BitBltCopiesAnyDepthIntoTheClip) {
  GdiBitmap src;
  ASSERT_TRUE(src.Reset(4, 3, 24));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = src.Row(y) + x * 3;
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(10 * x + y);
    }
  for (int bits : {24, 32}) {
    GdiBitmap dst;
    Filled(dst, 5, 5, kWhite, bits);
    GdiDC d(&dst), s(&src);
    d.IntersectClipRect({0, 0, 5, 3});
    ASSERT_TRUE(d.BitBlt(1, 1, 4, 3, s, 0, 0));
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x) {
        const bool copied = x >= 1 && y >= 1 && y < 3;
        const COLORREF want =
            copied ? RGB(uint8_t(10 * (x - 1) + (y - 1)), uint8_t(y - 1), uint8_t(x - 1)) : kWhite;
        ASSERT_EQ(ReadBitmapPixel(dst, x, y), want) << bits << " at " << x << "," << y;
      }
  }
  // An indexed source goes through its colour table.
  GdiBitmap gray;
  // A new 8-bit bitmap has a gray ramp table, so index 7 draws as RGB(7,7,7).
  ASSERT_TRUE(gray.Reset(2, 1, 8));
  gray.Row(0)[0] = 7;
  gray.Row(0)[1] = 200;
  GdiBitmap dst;
  Filled(dst, 2, 1, kWhite);
  GdiDC d(&dst), s(&gray);
  ASSERT_TRUE(d.BitBlt(0, 0, 2, 1, s, 0, 0));
  EXPECT_EQ(ReadBitmapPixel(dst, 0, 0), RGB(7, 7, 7));
  EXPECT_EQ(ReadBitmapPixel(dst, 1, 0), RGB(200, 200, 200));
  // A zero-width blit is refused.
  EXPECT_FALSE(d.BitBlt(0, 0, 0, 1, s, 0, 0));
}

// Nearest-pixel stretching from 3 x 2 to 6 x 4 doubles every source pixel, so destination (x, y)
// takes source (x/2, y/2).
TEST(GdiDC, StretchBltNearestAndHalftoneAreaAverages) {
  // Source 3 x 1: red channel 0, 90, 240.
  GdiBitmap src;
  ASSERT_TRUE(src.Reset(3, 2, 24));
  const int values[3] = {0, 90, 240};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) src.Row(y)[x * 3 + 2] = uint8_t(values[x] + y);
  GdiDC s(&src);
  {
    GdiBitmap dst;
    Filled(dst, 6, 4, kWhite);
    GdiDC d(&dst);
    ASSERT_TRUE(d.StretchBlt(0, 0, 6, 4, s, 0, 0, 3, 2));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x)
        ASSERT_EQ(GetRValue(ReadBitmapPixel(dst, x, y)), values[x / 2] + y / 2) << x << "," << y;
  }
  {
    // Halftone 3 -> 2 columns, 2 -> 1 row: each destination pixel covers 1.5
    // source columns and both rows.
    GdiBitmap dst;
    Filled(dst, 2, 1, kWhite);
    GdiDC d(&dst);
    d.SetStretchBltMode(HALFTONE);
    ASSERT_TRUE(d.StretchBlt(0, 0, 2, 1, s, 0, 0, 3, 2));
    // The left pixel weighs column 0 fully and half of column 1, averaged over both rows: (0.5 +
    // 0.5 x 90.5) / 1.5 = 30.5, which rounds to 31. The right pixel gives 190.5, which rounds to
    // 191.
    const double left = (1.0 * (0 + 1) / 2 + 0.5 * (90 + 91) / 2) / 1.5;
    const double right = (0.5 * (90 + 91) / 2 + 1.0 * (240 + 241) / 2) / 1.5;
    EXPECT_EQ(GetRValue(ReadBitmapPixel(dst, 0, 0)), std::lround(left));
    EXPECT_EQ(GetRValue(ReadBitmapPixel(dst, 1, 0)), std::lround(right));
  }
}

// Channels are 16-bit, and only their high byte reaches the pixel. Vertices at x 1 and 6 fill
// columns 1 to 5, leaving columns 0 and 6 white. In horizontal mode, x = 3 gives i = 2, so red is
// floor(255 - 235 x 2 / 5) = 161, green is floor(16 + 128 x 2 / 5) = 67 and blue is 102.
TEST(GdiDC, GradientFillRectanglesBothDirections) {
  for (GdiGradientMode mode : {GRADIENT_FILL_RECT_H, GRADIENT_FILL_RECT_V}) {
    GdiBitmap dst;
    Filled(dst, 7, 5, kWhite);
    GdiDC d(&dst);
    std::vector<TriVertex> v(2);
    v[0] = TriVertex{1, 0, 0xFF00, 0x1000, 0, 0};
    v[1] = TriVertex{6, 5, 0x1400, 0x9000, 0xFF00, 0};
    ASSERT_TRUE(d.GradientFill(v, {{0, 1}}, mode));
    const int n = mode == GRADIENT_FILL_RECT_H ? 5 : 5;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) {
        if (x < 1 || x >= 6) {
          ASSERT_EQ(ReadBitmapPixel(dst, x, y), kWhite);
          continue;
        }
        const int i = mode == GRADIENT_FILL_RECT_H ? x - 1 : y;
        auto ch = [&](int c1, int c2) { return int(std::floor(c1 + double(c2 - c1) * i / n)); };
        const COLORREF got = ReadBitmapPixel(dst, x, y);
        ASSERT_EQ(GetRValue(got), ch(0xFF, 0x14)) << int(mode) << " " << x << "," << y;
        ASSERT_EQ(GetGValue(got), ch(0x10, 0x90));
        ASSERT_EQ(GetBValue(got), ch(0, 0xFF));
      }
  }
  GdiBitmap dst;
  Filled(dst, 2, 2, kWhite);
  GdiDC d(&dst);
  // A rectangle that names vertex 3, when only one vertex is given, is refused.
  EXPECT_FALSE(d.GradientFill({TriVertex{}}, {{0, 3}}, GRADIENT_FILL_RECT_V));
}

}   // namespace

namespace {

// Drawing calls write three colour bytes per pixel; an indexed bitmap has one
// byte or one bit per pixel, so it must be left exactly as it was (and no
// byte outside its block may be touched, which the sanitizer build sees).
TEST(GdiDC, IndexedDestinationsAreNeverWritten) {
  GdiBitmap source;
  Filled(source, 9, 5, kRed);
  GdiDC from(&source);
  for (int bits : {1, 8}) {
    SCOPED_TRACE(bits);
    GdiBitmap target;
    ASSERT_TRUE(target.Reset(9, 5, bits));
    const int64_t bytes = target.RowLength() * target.Height();
    // Every byte starts as 0x5A, so any write at all changes the copy compared below.
    std::memset(target.Bits(), 0x5A, size_t(bytes));
    const std::vector<uint8_t> before(target.Bits(), target.Bits() + bytes);

    GdiDC dc(&target);
    dc.FillRect({0, 0, 9, 5}, GdiBrush{bsSolid, kBlue});
    // With an opaque background, the hatch would paint every pixel: the pattern in the brush
    // colour and the rest in the background colour.
    dc.SetBkMode(OPAQUE);
    dc.FillRect({0, 0, 9, 5}, GdiBrush{bsDiagCross, kBlue});
    dc.SetPixel(8, 4, kWhite);
    dc.SetPen(GdiPen{psSolid, kWhite, 3});
    dc.MoveTo(0, 0);
    dc.LineTo(8, 4);
    // Both blits read from a 24-bit source into the indexed target.
    dc.BitBlt(0, 0, 9, 5, from, 0, 0);
    dc.StretchBlt(0, 0, 9, 5, from, 0, 0, 3, 2);

    EXPECT_EQ(std::vector<uint8_t>(target.Bits(), target.Bits() + bytes), before);
    // Reading a pixel of an indexed bitmap through the context gives 0xFFFFFFFF, the same value as
    // a pixel outside the bitmap.
    EXPECT_EQ(dc.GetPixel(0, 0), COLORREF(0xFFFFFFFF));
  }
}

}   // namespace
