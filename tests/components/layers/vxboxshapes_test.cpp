// Kept box shapes: a label whose box comes from the kept drawing is the same
// bytes, colour and alpha, as one drawn from scratch, whatever was drawn in
// between; the memory kept stays bounded.
#include "vxboxshapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "demo_label.h"
#include "layers_support.h"
#include "vxxTextBox.h"

namespace {

// Every byte of the drawing: the colour rows, then the alpha rows if any.
std::vector<uint8_t> Bytes(TVXBitmap& b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.Scanline(y);
    out.insert(out.end(), row, row + 3 * b.Width());
  }
  out.push_back(b.HasAlphaChannel() ? 1 : 0);
  if (b.HasAlphaChannel())
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) out.push_back(uint8_t(b.Alpha(x, y)));
  return out;
}

struct Label {
  const char* name;
  std::function<void(TVXTextBoxStyle&)> style;
};

// The demonstration's label and its neighbours: overflow rules, word wrap,
// the box shapes, fills and their transparency, and text without a box.
const Label kLabels[] = {
    {"demo", [](TVXTextBoxStyle&) {}},
    {"shorten", [](TVXTextBoxStyle& s) { s.TextOverflow = 0; }},
    {"hide", [](TVXTextBoxStyle& s) { s.TextOverflow = 2; }},
    {"word wrap",
     [](TVXTextBoxStyle& s) {
       s.WordWrap = true;
       s.Text += " of a long label that wraps";
     }},
    {"round box filled",
     [](TVXTextBoxStyle& s) {
       s.BorderShape = vxsRoundRect;
       s.FillColor = TColor(0x00FFFF);
       s.FillOpacity = 0.5;
     }},
    {"ellipse", [](TVXTextBoxStyle& s) { s.BorderShape = vxsEllipse; }},
    {"star gradient",
     [](TVXTextBoxStyle& s) {
       s.BorderShape = vxsStar;
       s.FillColor = TColor(0xFF0000);
       s.FillColor2 = TColor(0x00FF00);
       s.FillGradient = gpgDiagonal;
     }},
    {"wide translucent border",
     [](TVXTextBoxStyle& s) {
       s.BorderWidth = 5;
       s.FillColor = clWhite;
       s.FillOpacity = 0.3;
     }},
    {"fixed outline", [](TVXTextBoxStyle& s) { s.SizeFlags = vxsfFixedOutline; }},
    {"text only", [](TVXTextBoxStyle& s) { s.BorderColor = clNone; }},
    {"no border",
     [](TVXTextBoxStyle& s) {
       s.BorderColor = clNone;
       s.FillColor = TColor(0xFFFF00);
     }},
};

// Each label of the table at each zoom, on both surfaces: drawn with nothing
// kept, and again after every label of the table, with other text, kept its
// own box in one store (a key that mixed two labels up shows here).
TEST(BoxShapes, KeptShapesDrawTheSameBytesAsFreshOnes) {
  const int W = 126, H = 94;
  for (const double zoom : {1.0, 25.0, 100.0, 400.0})
    for (const bool useAlpha : {false, true}) {
      const int w = std::max(1, int(std::nearbyint(W * zoom / 100))),
                h = std::max(1, int(std::nearbyint(H * zoom / 100)));
      auto draw = [&](const Label& l, const std::string& text) {
        TVXTextBoxStyle s = DemoLabel(text);
        l.style(s);
        TVXBitmap b;
        PaintTextBoxToBitmap(b, s, W, H, w, h, vxtdDraw, useAlpha, true, 0);
        return Bytes(b);
      };
      std::vector<std::vector<uint8_t>> fresh;
      for (const Label& label : kLabels) {
        ForgetBoxShapes();
        fresh.push_back(draw(label, "#1 97%"));
      }
      ForgetBoxShapes();
      for (const Label& label : kLabels) draw(label, "#12 64%");
      for (size_t i = 0; i < std::size(kLabels); ++i) {
        SCOPED_TRACE(testing::Message()
                     << kLabels[i].name << " zoom " << zoom << " alpha " << useAlpha);
        EXPECT_EQ(draw(kLabels[i], "#1 97%"), fresh[i]);
      }
    }
  ForgetBoxShapes();
}

TEST(BoxShapes, OnlyAShapeOfTheSameKeyAndSizeIsRestored) {
  ForgetBoxShapes();
  TVXBitmap drawn;
  MakeFilled(drawn, 20, 10, 0x123456);
  const TVXBoxShapeKey key{20, 10, false, true, 1.0, clRed, 2};
  KeepBoxShape(key, drawn);
  TVXBitmap target;
  MakeFilled(target, 20, 10, 0xFFFFFF);
  TVXBoxShapeKey other = key;
  other.BorderWidth = 3;
  EXPECT_FALSE(RestoreBoxShape(other, target));
  EXPECT_EQ(PixelAt(target, 5, 5), (Rgb{255, 255, 255}));
  TVXBitmap larger;
  MakeFilled(larger, 21, 10, 0xFFFFFF);
  EXPECT_FALSE(RestoreBoxShape(key, larger));
  ASSERT_TRUE(RestoreBoxShape(key, target));
  EXPECT_EQ(PixelAt(target, 5, 5), (Rgb{0x12, 0x34, 0x56}));
  ForgetBoxShapes();
  EXPECT_FALSE(RestoreBoxShape(key, target));
}

TEST(BoxShapes, LargeDrawingsAreNotKeptAndOldOnesMakeRoom) {
  ForgetBoxShapes();
  // A box of more than a megabyte is drawn each time.
  TVXBitmap big;
  MakeFilled(big, 1000, 400, 0);
  const TVXBoxShapeKey bigKey{1000, 400};
  KeepBoxShape(bigKey, big);
  EXPECT_FALSE(RestoreBoxShape(bigKey, big));
  // Many sizes: the first ones kept give way, the last one stays.
  TVXBitmap b;
  for (int i = 1; i <= 200; ++i) {
    MakeFilled(b, i, 8, 0);
    KeepBoxShape(TVXBoxShapeKey{i, 8}, b);
  }
  MakeFilled(b, 1, 8, 0);
  EXPECT_FALSE(RestoreBoxShape(TVXBoxShapeKey{1, 8}, b));
  MakeFilled(b, 200, 8, 0);
  EXPECT_TRUE(RestoreBoxShape(TVXBoxShapeKey{200, 8}, b));
  ForgetBoxShapes();
}

}   // namespace
