// A text layer's box: the demonstration's label, the overflow rules, the
// label's scale at small zooms, measuring, and bad input.
#include "vxxTextBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "demo_label.h"
#include "layers_support.h"

namespace {

// Width and height the box drawing measures a text at, with a canvas of its
// own: the expectations below are worked out from these.
TVXSize Measure(const std::string& text, const platform::TFont& font) {
  TVXBitmap scratch;
  MakeFilled(scratch, 4, 4, 0xFFFFFF);
  TVXCanvas& c = *VXCanvasOf(scratch);
  c.SetFont(font);
  return c.MeasureText(text, TRect{0, 0, 10000, 10000}, 0);
}

std::vector<int> Drawn(TVXBitmap& b);

bool IsWhite(TVXBitmap& b, int x, int y) { return PixelAt(b, x, y) == (Rgb{255, 255, 255}); }

TEST(TextBox, DemoLabelIsARedFrameWithTheTextCentredAtTheTop) {
  for (const bool useAlpha : {false, true}) {
    TVXBitmap bmp;
    const int W = 120, H = 50;
    const TVXTextBoxResult r =
        PaintTextBoxToBitmap(bmp, DemoLabel(), W, H, W, H, vxtdDraw, useAlpha, true, 0);
    ASSERT_EQ(bmp.Width(), W);
    ASSERT_EQ(bmp.PixelFormat(), vx24RGB);
    EXPECT_EQ(r.DrawnText, "#1 97%");
    EXPECT_EQ(r.FontHeight, 21);
    EXPECT_EQ(bmp.HasAlphaChannel(), useAlpha);
    const int q = 5;   // rnd((2 + 3) × 1)
    int inkLeft = W, inkRight = -1, inkTop = H, inkBottom = -1;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const bool border = x < 2 || x >= W - 2 || y < 2 || y >= H - 2;
        const Rgb p = PixelAt(bmp, x, y);
        if (border) {
          ASSERT_EQ(p, (Rgb{255, 0, 0})) << x << "," << y;
          if (useAlpha) {
            ASSERT_EQ(bmp.Alpha(x, y), 255);
          }
          continue;
        }
        if (useAlpha) {
          // Where nothing was drawn the label is transparent; drawn pixels
          // carry the text colour at their coverage.
          if (bmp.Alpha(x, y) == 0) continue;
          ASSERT_EQ(p, (Rgb{255, 0, 0})) << x << "," << y;
        } else {
          if (p == (Rgb{255, 255, 255})) continue;
          ASSERT_EQ(p.r, 255);
          ASSERT_EQ(p.g, p.b);
        }
        inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
        inkTop = std::min(inkTop, y), inkBottom = std::max(inkBottom, y);
      }
    ASSERT_LE(inkLeft, inkRight) << "no text drawn";
    EXPECT_NEAR(inkLeft, W - 1 - inkRight, 3);
    const TVXSize m = Measure("#1 97%", DemoLabel().Font);
    EXPECT_GE(inkTop, q);
    EXPECT_LE(inkBottom, q + m.cy);
    EXPECT_EQ(r.ContentRect, (TRect{0, 0, W + 1, H + 1}));
  }
}

TEST(TextBox, ShrinkingFindsTheLargestFittingHeightOrHidesTheText) {
  struct Case {
    int W, H;
  } cases[] = {{120, 50}, {60, 30}, {45, 20}, {30, 12}, {12, 40}};
  for (const Case& k : cases) {
    TVXBitmap bmp;
    const TVXTextBoxStyle s = DemoLabel();
    const TVXTextBoxResult r =
        PaintTextBoxToBitmap(bmp, s, k.W, k.H, k.W, k.H, vxtdDraw, false, true, 0);
    // Expected: the first height from 21 down whose text fits in the width
    // left of the two insets (q = 5) and in the height; none at 7 or below.
    int expected = 0;
    for (int h = 21; h >= 8; --h) {
      platform::TFont f = s.Font;
      f.Height = h;
      const TVXSize m = Measure(s.Text, f);
      if (m.cx <= k.W - 10 && m.cy <= k.H) {
        expected = h;
        break;
      }
    }
    if (expected) {
      EXPECT_EQ(r.FontHeight, expected) << k.W << "x" << k.H;
      EXPECT_EQ(r.DrawnText, s.Text);
    } else {
      EXPECT_EQ(r.DrawnText, "") << k.W << "x" << k.H;
      EXPECT_LE(std::abs(r.FontHeight), 7);
      // Only the frame is drawn.
      for (int y = 2; y < k.H - 2; ++y)
        for (int x = 2; x < k.W - 2; ++x) ASSERT_TRUE(IsWhite(bmp, x, y)) << x << "," << y;
    }
  }
}

TEST(TextBox, ShorteningEndsWithDotsAndNoBlankBeforeThem) {
  const platform::TFont font{"Arial", -16, clBlack, 0};
  // A long text too: it is shortened to what the walk below finds.
  std::string longText;
  for (int i = 0; longText.size() < 300; ++i)
    longText += "word" + std::to_string(i) + (i % 3 ? " " : "  ");
  for (const std::string& text : {std::string("Hello wide world"), std::string("ab cd ef gh"),
                                  std::string("Fits"), longText}) {
    for (int W : {40, 60, 90, 400, 1500}) {
      TVXTextBoxStyle s;
      s.Font = font;
      s.WordWrap = false;
      s.TextOverflow = 0;
      s.Text = text;
      TVXBitmap bmp;
      const TVXTextBoxResult r =
          PaintTextBoxToBitmap(bmp, s, W, 30, W, 30, vxtdDraw, false, true, 0);
      // No outline: q = 0, d = rnd(2 - 0) = 2 on both sides.
      const int room = W;
      auto fits = [&](const std::string& t) { return Measure(t, font).cx + 4 <= room; };
      if (fits(text)) {
        EXPECT_EQ(r.DrawnText, text) << W;
        continue;
      }
      // Expected: the longest prefix (blanks trimmed) that fits with "...".
      std::string expected;
      for (size_t n = text.size(); n-- > 0;) {
        std::string p = text.substr(0, n);
        while (!p.empty() && p.back() == ' ') p.pop_back();
        if (p.empty() || fits(p + "...")) {
          expected = p.empty() ? "" : p + "...";
          break;
        }
      }
      EXPECT_EQ(r.DrawnText, expected) << text << " in " << W;
      EXPECT_EQ(r.DrawnText.find(" ..."), std::string::npos);
    }
  }
}

// Font heights beyond any box: every one of them starts shrinking at the
// box's height, so each draws exactly as a merely too tall font does.
TEST(TextBox, HugeFontHeightsShrinkLikeAnyTooTallFont) {
  struct Case {
    int fontHeight, tooTall;
    double layerW, layerH;   // drawn at 120 × 50
  } cases[] = {{INT32_MIN, -1000, 120, 50},
               {-2000000000, -1000, 60, 25},   // at 200 %
               {INT32_MAX, 1000, 120, 50}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fontHeight);
    TVXTextBoxStyle s = DemoLabel(), tall = DemoLabel();
    s.Font.Height = k.fontHeight;
    tall.Font.Height = k.tooTall;
    TVXBitmap bmp, reference;
    const TVXTextBoxResult r =
        PaintTextBoxToBitmap(bmp, s, k.layerW, k.layerH, 120, 50, vxtdDraw, true, true, 0);
    const TVXTextBoxResult expected =
        PaintTextBoxToBitmap(reference, tall, k.layerW, k.layerH, 120, 50, vxtdDraw, true, true, 0);
    ASSERT_EQ(expected.DrawnText, "#1 97%");
    EXPECT_EQ(r.DrawnText, expected.DrawnText);
    EXPECT_EQ(r.FontHeight, expected.FontHeight);
    EXPECT_EQ(Drawn(bmp), Drawn(reference));
  }
}

// Margins and offsets of any size put the text somewhere, never overflow:
// far past the box they draw as ones merely far past it do.
TEST(TextBox, HugeMarginsAndOffsetsDrawAsFarOnes) {
  const double huge = 1e12, far = 1e5;
  struct Case {
    double horz, vert, offsetX, offsetY;
  } cases[] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {-1, -1, 0, 0}, {0, 0, 1, -1}};
  auto style = [](const Case& k, double size, uint8_t align) {
    TVXTextBoxStyle s = DemoLabel("Wide");
    s.TextOverflow = 2;
    s.WordWrap = false;
    s.TextAlignment = align;
    s.HorzMargin = k.horz * size;
    s.VertMargin = k.vert * size;
    s.TextOffsetX = k.offsetX * size;
    s.TextOffsetY = k.offsetY * size;
    return s;
  };
  for (const Case& k : cases)
    for (const uint8_t align : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
      SCOPED_TRACE(testing::Message()
                   << k.horz << " " << k.vert << " " << k.offsetX << " align " << int(align));
      TVXBitmap hugeDrawn, farDrawn;
      PaintTextBoxToBitmap(hugeDrawn, style(k, huge, align), 100, 40, 100, 40, vxtdDraw, true, true,
                           0);
      PaintTextBoxToBitmap(farDrawn, style(k, far, align), 100, 40, 100, 40, vxtdDraw, true, true,
                           0);
      EXPECT_EQ(Drawn(hugeDrawn), Drawn(farDrawn));
    }
  // Measuring for automatic sizing: a huge margin makes a huge box, not a
  // negative one.
  TVXBitmap bmp;
  MakeFilled(bmp, 10, 10, 0xFFFFFF);
  TVXTextBoxStyle s = style(Case{1, 1, 0, 0}, 1e9, 0);
  const TVXTextBoxResult m = DrawTextBox(*VXCanvasOf(bmp), s, 10, 10, 1, 1, 0, vxtdMeasure, false);
  const TVXSize text = Measure("Wide", s.Font);
  EXPECT_GT(m.Size.cx, 1000 * text.cx);
  EXPECT_GT(m.Size.cy, 1000 * text.cy);
}

// A turned text is drawn whole: its ink runs along the turned direction as
// far as the text measures, whatever the font, angle and box.
TEST(TextBox, TurnedTextDrawsEveryMeasuredWord) {
  struct Case {
    const char* text;
    int fontHeight;
    uint8_t style;
    int angle;
  } cases[] = {{"#1 97%", 16, platform::fsBold, 90},
               {"#1 97%", 16, platform::fsBold, 270},
               {"#12 100%", 21, platform::fsBold, 90},
               {"one two three", -13, 0, 90},
               {"#1 97%", 16, platform::fsBold, 180}};
  for (const Case& k : cases)
    for (const bool wrap : {true, false}) {
      SCOPED_TRACE(testing::Message() << k.text << " at " << k.angle << " wrap " << wrap);
      TVXTextBoxStyle s;
      s.Font = platform::TFont{"Arial", k.fontHeight, clBlack, k.style};
      s.Text = k.text;
      s.Rotate = k.angle;
      s.WordWrap = wrap;
      s.TextOverflow = 2;
      const TVXSize m = Measure(k.text, s.Font);
      const bool upright = k.angle % 180 != 0;
      const int W = upright ? m.cy + 20 : m.cx + 40, H = upright ? m.cx + 40 : m.cy + 20;
      TVXBitmap bmp;
      const TVXTextBoxResult r = PaintTextBoxToBitmap(bmp, s, W, H, W, H, vxtdDraw, false, true, 0);
      ASSERT_EQ(r.DrawnText, k.text);
      int lo = 1 << 30, hi = -1;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          if (!IsWhite(bmp, x, y)) {
            const int along = upright ? y : x;
            lo = std::min(lo, along), hi = std::max(hi, along);
          }
      ASSERT_GE(hi, lo) << "nothing drawn";
      EXPECT_GE(hi - lo + 1, m.cx - 3);
      EXPECT_LE(hi - lo + 1, m.cx + 3);
    }
}

// Where the text lands in its box: by alignment (left, right, centre and
// justify, placed as centre), by layout (top, bottom, centre), pushed in by
// the margins and moved by the offsets. Worked out from the measured text
// and the box's inset q = rnd((border + 3) × 1) = 5.
TEST(TextBox, AlignmentLayoutMarginsAndOffsetsPlaceTheText) {
  const int W = 200, H = 100, q = 5;
  struct Case {
    uint8_t alignment, layout;
    double horzMargin, vertMargin, offsetX, offsetY;
  } cases[] = {
      {0, 0, 0, 0, 0, 0},       {1, 0, 0, 0, 0, 0},      {2, 0, 0, 0, 0, 0},
      {3, 0, 0, 0, 0, 0},       {0, 1, 0, 0, 0, 0},      {0, 2, 0, 0, 0, 0},
      {0, 0, 0.1, 0.1, 0, 0},   {1, 1, 0.05, 0.2, 0, 0}, {2, 2, 0, 0, 0.1, 0.2},
      {0, 0, 0, 0, -0.02, 0.3},
  };
  TVXTextBoxStyle base = DemoLabel("Wy");
  base.Font = platform::TFont{"Arial", -20, clBlack, 0};
  base.TextOverflow = 2;
  base.WordWrap = false;
  const TVXSize m = Measure("Wy", base.Font);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "align " << int(k.alignment) << " layout " << int(k.layout)
                                    << " margins " << k.horzMargin << "," << k.vertMargin
                                    << " offsets " << k.offsetX << "," << k.offsetY);
    TVXTextBoxStyle s = base;
    s.TextAlignment = k.alignment;
    s.TextLayout = k.layout;
    s.HorzMargin = k.horzMargin;
    s.VertMargin = k.vertMargin;
    s.TextOffsetX = k.offsetX;
    s.TextOffsetY = k.offsetY;
    TVXBitmap bmp;
    PaintTextBoxToBitmap(bmp, s, W, H, W, H, vxtdDraw, false, true, 0);
    int left = W, right = -1, top = H, bottom = -1;
    for (int y = 2; y < H - 2; ++y)
      for (int x = 2; x < W - 2; ++x)
        if (!IsWhite(bmp, x, y))
          left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
          bottom = std::max(bottom, y);
    ASSERT_LE(left, right) << "no text drawn";
    const int o = int(std::nearbyint(W * k.horzMargin)), t = int(std::nearbyint(H * k.vertMargin));
    const int ox = int(std::nearbyint(W * k.offsetX)), oy = int(std::nearbyint(H * k.offsetY));
    // The measured box of the text, where the rules put it.
    int boxLeft, boxTop;
    switch (k.alignment) {
      case 0: boxLeft = q + o; break;
      case 1: boxLeft = W - 2 * (q + o) - m.cx - 4; break;   // ends 2 (q + o) in, d = 2 each side
      default: boxLeft = (W - m.cx) / 2; break;
    }
    switch (k.layout) {
      case 0: boxTop = q + t; break;
      case 1: boxTop = H - m.cy - q - t; break;
      default: boxTop = (H - m.cy) / 2; break;
    }
    boxLeft += ox, boxTop += oy;
    // The ink lies within the measured box, filling most of its width.
    EXPECT_GE(left, boxLeft - 2);
    EXPECT_LE(right, boxLeft + m.cx + 6);
    EXPECT_GE(right - left + 1, m.cx - 4);
    EXPECT_GE(top, boxTop - 1);
    EXPECT_LE(bottom, boxTop + m.cy + 1);
  }
}

TEST(TextBox, HidingRuleDrawsAllOrNothing) {
  TVXTextBoxStyle s = DemoLabel();
  s.TextOverflow = 2;
  const TVXSize m = Measure(s.Text, s.Font);
  for (int W : {m.cx + 10, m.cx + 9}) {
    TVXBitmap bmp;
    const TVXTextBoxResult r = PaintTextBoxToBitmap(bmp, s, W, 40, W, 40, vxtdDraw, false, true, 0);
    EXPECT_EQ(r.DrawnText, W - 10 >= m.cx ? s.Text : "") << W;
    EXPECT_EQ(r.FontHeight, 21);
  }
}

TEST(TextBox, LabelAtHalfZoomUsesTheTruncatedScaledFont) {
  // 63 × 47 image pixels at zoom 50 % are drawn into rnd(31.5) × rnd(23.5).
  const int w = int(std::nearbyint(31.5)), h = int(std::nearbyint(23.5));
  ASSERT_EQ(w, 32);
  ASSERT_EQ(h, 24);
  const double fs = std::min(32.0 / 63, 24.0 / 47);
  TVXTextBoxStyle s = DemoLabel("1");
  TVXBitmap bmp;
  const TVXTextBoxResult r = PaintTextBoxToBitmap(bmp, s, 63, 47, w, h, vxtdDraw, false, true, 0);
  EXPECT_EQ(r.FontHeight, int(21 * fs));
  EXPECT_EQ(r.DrawnText, "1");
  // The frame is max(1, rnd(2 × fs)) = 1 pixel wide.
  const int bw = std::max(1, int(std::nearbyint(2 * fs)));
  EXPECT_EQ(PixelAt(bmp, 0, 12), (Rgb{255, 0, 0}));
  EXPECT_EQ(PixelAt(bmp, w - 1, 12), (Rgb{255, 0, 0}));
  EXPECT_TRUE(IsWhite(bmp, bw, 20));
  // The full label shrinks on from there: to the first height that fits the
  // 32 - 2 × rnd(5 × fs) pixels between the insets and the 24 rows.
  const int q = int(std::nearbyint(5 * fs));
  int expected = 0;
  for (int height = int(21 * fs); height >= 8 && !expected; --height) {
    platform::TFont f = DemoLabel().Font;
    f.Height = height;
    const TVXSize m = Measure("#1 97%", f);
    if (m.cx <= w - 2 * q && m.cy <= h) expected = height;
  }
  TVXBitmap full;
  const TVXTextBoxResult fr =
      PaintTextBoxToBitmap(full, DemoLabel(), 63, 47, w, h, vxtdDraw, false, true, 0);
  EXPECT_EQ(fr.DrawnText, expected ? "#1 97%" : "");
  if (expected) {
    EXPECT_EQ(fr.FontHeight, expected);
  }
}

TEST(TextBox, TinyAndEmptyBoxesDrawWithoutFault) {
  // At zoom 1 % the 63 × 47 layer is rnd(0.63) × rnd(0.47) = 1 × 0: the
  // height below 1 falls back to the layer's own, the font scale is 1/63.
  struct Case {
    double layerW, layerH;
    int w, h;
    int expectedW, expectedH;
  } cases[] = {{63, 47, 1, 0, 1, 47},
               {63, 47, 2, 2, 2, 2},
               {1, 1, 1, 1, 1, 1},
               {0, 0, 0, 0, 1, 1},
               {-5, 1e300, 3, 3, 3, 3}};
  for (const Case& k : cases) {
    TVXBitmap bmp;
    const TVXTextBoxResult r = PaintTextBoxToBitmap(bmp, DemoLabel(), k.layerW, k.layerH, k.w, k.h,
                                                    vxtdDraw, true, true, 0);
    EXPECT_EQ(bmp.Width(), k.expectedW);
    EXPECT_EQ(bmp.Height(), k.expectedH);
    EXPECT_EQ(r.DrawnText, "") << k.w << "x" << k.h;
  }
  // Empty text and no box: nothing drawn and no content.
  TVXTextBoxStyle s;
  s.Text = "";
  TVXBitmap bmp;
  const TVXTextBoxResult r = PaintTextBoxToBitmap(bmp, s, 50, 20, 50, 20, vxtdDraw, false, true, 0);
  EXPECT_EQ(r.ContentRect, (TRect{-99999, -99999, -99999, -99999}));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_TRUE(IsWhite(bmp, x, y));
}

TEST(TextBox, InsetsFollowTheAlignment) {
  // Left-aligned text in a box with a 2-pixel outline starts 5 pixels in;
  // right-aligned text ends 2 × (q + o) before the right edge.
  TVXTextBoxStyle s = DemoLabel("Wy");
  s.TextOverflow = 2;
  s.Font.Color = clBlack;
  for (const uint8_t align : {uint8_t(0), uint8_t(1)}) {
    s.TextAlignment = align;
    TVXBitmap bmp;
    const TVXTextBoxResult r =
        PaintTextBoxToBitmap(bmp, s, 100, 40, 100, 40, vxtdDraw, false, true, 0);
    if (align == 0)
      EXPECT_EQ(r.TextRect.Left, 5);
    else
      EXPECT_EQ(r.TextRect.Right, 100 - 2 * 5);
    int inkLeft = 100, inkRight = -1;
    for (int y = 2; y < 38; ++y)
      for (int x = 2; x < 98; ++x)
        if (!IsWhite(bmp, x, y)) inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
    if (align == 0) {
      EXPECT_GE(inkLeft, 5);
      EXPECT_LE(inkLeft, 8);
    } else {
      EXPECT_LE(inkRight, 90);
      EXPECT_GE(inkRight, 86);
    }
  }
}

TEST(TextBox, MeasuringGivesTheBoxAroundTheText) {
  TVXTextBoxStyle s;
  s.Font = platform::TFont{"Arial", -20, clBlack, 0};
  s.Text = "Measured";
  TVXBitmap bmp;
  MakeFilled(bmp, 10, 10, 0xFFFFFF);
  const TVXTextBoxResult r = DrawTextBox(*VXCanvasOf(bmp), s, 10, 10, 1, 1, 0, vxtdMeasure, false);
  const TVXSize m = Measure(s.Text, s.Font);
  // d = rnd(2 × 1) on both sides, no outline, no margins.
  EXPECT_EQ(r.Size, (TVXSize{m.cx + 4 + 1, m.cy + 1}));
  // Nothing is drawn while measuring.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_TRUE(IsWhite(bmp, x, y));
}

// Colour and alpha of every pixel, and whether there is alpha at all.
std::vector<int> Drawn(TVXBitmap& b) {
  std::vector<int> out{b.Width(), b.Height(), int(b.PixelFormat()), b.HasAlphaChannel() ? 1 : 0};
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const Rgb p = PixelAt(b, x, y);
      out.insert(out.end(), {p.r, p.g, p.b, b.HasAlphaChannel() ? b.Alpha(x, y) : 255});
    }
  return out;
}

// A bitmap drawn again (as a layer's kept drawing is) ends as a new one would:
// after a drawing of the same size, of another size, and without alpha.
TEST(TextBox, DrawingAgainIntoTheSameBitmapEqualsAFreshDrawing) {
  struct Before {
    int w, h;
    bool useAlpha;
    const char* text;
  };
  const Before cases[] = {
      {80, 40, true, "#2 50%"},
      {60, 30, true, "#2 50%"},
      {80, 40, false, "#2 50%"},
      {80, 40, true, ""},
  };
  for (const Before& before : cases)
    for (const bool useAlpha : {true, false}) {
      SCOPED_TRACE(testing::Message() << before.w << "x" << before.h << " alpha " << before.useAlpha
                                      << " then " << useAlpha);
      TVXBitmap fresh, again;
      PaintTextBoxToBitmap(fresh, DemoLabel(), 80, 40, 80, 40, vxtdDraw, useAlpha, true, 0);
      PaintTextBoxToBitmap(again, DemoLabel(before.text), 80, 40, before.w, before.h, vxtdDraw,
                           before.useAlpha, true, 0);
      PaintTextBoxToBitmap(again, DemoLabel(), 80, 40, 80, 40, vxtdDraw, useAlpha, true, 0);
      EXPECT_EQ(Drawn(again), Drawn(fresh));
    }
}

}   // namespace
