// The shape, line, polyline and angle layers drawn: each compared with the
// canvas drawing the same shape, or with pixels worked out from its points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "layers_support.h"
#include "vxgdiplus.h"
#include "vxxBitmaps.h"
#include "vxxLayers.h"

namespace {

constexpr TColor kBlue = 0xFF0000;   // blue in the window system's order
// kBlueRgb is the value PixelAt reports where kBlue was drawn.
constexpr Rgb kBlueRgb{0, 0, 255};
constexpr Rgb kWhite{255, 255, 255};

TEST(TVXShapeLayer, DrawsTheCanvasBoxShapeInItsBorderAndFill) {
  for (const TVXLayerShape shape : {vxsEllipse, vxsRectangle, vxsRoundRect})
    for (const int border : {1, 3}) {
      SCOPED_TRACE(testing::Message() << int(shape) << " border " << border);
      TVXShapeLayer l(nullptr);
      l.SetShape(shape);
      l.SetWidth(60);
      l.SetHeight(40);
      l.SetBorderColor(kBlue);
      l.SetBorderWidth(border);
      l.SetFillColor(clRed);
      TVXBitmap drawn;
      ASSERT_TRUE(l.PaintToBitmap(&drawn, 60, 40, false, false));
      TVXBitmap expected;
      // The reference starts white. Since every pixel must match, the layer's own drawing must
      // also leave white wherever the shape does not reach.
      MakeFilled(expected, 60, 40, 0xFFFFFF);
      // The canvas draws the same shape at full size with the layer's red fill and its kBlue
      // border of the same width, so both paths can be compared pixel by pixel.
      DrawBoxShape(*VXCanvasOf(expected), 0, 0, true, 20, shape, 1.0, gpgVertical, clNone, clRed,
                   1.0, border, kBlue, 40, 60);
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
          ASSERT_EQ(PixelAt(drawn, x, y), PixelAt(expected, x, y)) << x << "," << y;
      // The centre of a 60 × 40 shape lies inside each of the three shapes.
      EXPECT_EQ(PixelAt(drawn, 30, 20), (Rgb{255, 0, 0})) << "filled inside";
    }
}

// Whether a pixel is drawn: opaque enough in the drawing's alpha.
bool Inked(TVXBitmap& b, int x, int y) { return b.Alpha(x, y) > 128; }

TEST(TVXLineLayer, DrawsFromItsFirstPointToItsSecondInTheBorderColourAndWidth) {
  struct Case {
    TPoint from, to;
    int width;
    double scale;
  } cases[] = {{{0, 0}, {1000, 1000}, 1, 1.0},
               {{0, 500}, {1000, 500}, 3, 1.0},
               {{250, 0}, {250, 1000}, 2, 2.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.from.X << "," << k.from.Y << " scale " << k.scale);
    TVXLineLayer l(nullptr);
    l.SetWidth(100);
    l.SetHeight(60);
    l.SetPoints({k.from, k.to});
    l.SetBorderColor(kBlue);
    l.SetBorderWidth(k.width);
    // Points are in thousandths of the layer and are scaled to the output bitmap. At scale 2 the
    // output is 200 × 120, and point (250, 0) lands at x = 250·200/1000 = 50.
    const int w = int(100 * k.scale), h = int(60 * k.scale);
    TVXBitmap b;
    ASSERT_TRUE(l.PaintToBitmap(&b, w, h, true, false));
    ASSERT_TRUE(b.HasAlphaChannel());
    // Every pixel on the line is drawn in blue; pixels farther from it than
    // its (scaled) width are not drawn at all.
    const double x0 = k.from.X * w / 1000.0, y0 = k.from.Y * h / 1000.0;
    const double x1 = k.to.X * w / 1000.0, y1 = k.to.Y * h / 1000.0;
    const double len = std::hypot(x1 - x0, y1 - y0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // t is the pixel centre's position along the segment: 0 at the first point and 1 at the
        // second.
        const double t = ((x + 0.5 - x0) * (x1 - x0) + (y + 0.5 - y0) * (y1 - y0)) / (len * len);
        // dist is the perpendicular distance from the pixel centre to the line, found from the
        // cross product divided by the length.
        const double dist = std::abs((x + 0.5 - x0) * (y1 - y0) - (y + 0.5 - y0) * (x1 - x0)) / len;
        // Only pixels well inside the segment and within 0.3 px of the line must be solid blue.
        // This keeps end caps and antialiased edges out of the check.
        if (t > 0.05 && t < 0.95 && dist < 0.3) {
          ASSERT_TRUE(Inked(b, x, y)) << x << "," << y;
          ASSERT_EQ(PixelAt(b, x, y), kBlueRgb) << x << "," << y;
        }
        // The margin of width·scale + 1.5 allows for the stroke and its antialiasing.
        if (dist > k.width * k.scale + 1.5) {
          ASSERT_EQ(b.Alpha(x, y), 0) << x << "," << y;
        }
      }
  }
}

TEST(TVXLineLayer, LengthIsSetAlongItsDirection) {
  TVXLineLayer l(nullptr);
  l.SetWidth(300);
  l.SetHeight(400);
  // A 300 × 400 layer with its default points gives a length of 500, following the 3-4-5 triangle.
  EXPECT_DOUBLE_EQ(l.LineLength(), 500);
  l.SetLineLength(250);
  EXPECT_EQ(l.Points()[0], (TPoint{0, 0}));
  // Setting the length keeps the layer's size and direction and moves the end point to 500/1000.
  // Half of the 500-long diagonal gives 250.
  EXPECT_EQ(l.Points()[1], (TPoint{500, 500}));
  EXPECT_DOUBLE_EQ(l.LineLength(), 250);
}

TEST(TVXPolylineLayer, DrawsItsRunsAndFillsWhatIsClosed) {
  TVXPolylineLayer l(nullptr);
  l.SetWidth(100);
  l.SetHeight(100);
  l.SetBorderColor(kBlue);
  l.SetBorderWidth(2);
  l.SetFillColor(clRed);
  // A closed square on the left; an open bracket on the right.
  l.SetPoints({{100, 100},
               {400, 100},
               {400, 400},
               {100, 400},
               kPolylineClosed,
               {600, 100},
               {900, 100},
               {900, 400},
               kPolylineMoveTo,
               {600, 800},
               {900, 800}});
  TVXBitmap b;
  ASSERT_TRUE(l.PaintToBitmap(&b, 100, 100, true, false));
  // On a 100 × 100 output, points fall at tenths. The closed square spans pixels 10 to 40, so
  // (25,25) lies inside it.
  EXPECT_EQ(PixelAt(b, 25, 25), (Rgb{255, 0, 0})) << "the closed run is filled";
  EXPECT_EQ(PixelAt(b, 25, 10), kBlueRgb);
  // (10,25) lies on the closing edge from (10,40) back to (10,10).
  EXPECT_EQ(PixelAt(b, 10, 25), kBlueRgb) << "closed back to its start";
  EXPECT_EQ(b.Alpha(75, 25), 0) << "the open run is not filled";
  EXPECT_EQ(PixelAt(b, 75, 10), kBlueRgb);
  EXPECT_EQ(PixelAt(b, 90, 25), kBlueRgb);
  // (60,25) would lie on an edge from (60,10) to (60,40), which exists only if the bracket were
  // closed.
  EXPECT_EQ(b.Alpha(60, 25), 0) << "nor closed";
  EXPECT_EQ(PixelAt(b, 75, 80), kBlueRgb) << "a new run after MoveTo";
  EXPECT_EQ(b.Alpha(90, 60), 0) << "MoveTo draws no line to the new run";
  // Closing the whole list closes its last run.
  l.SetClosed(true);
  ASSERT_TRUE(l.PaintToBitmap(&b, 100, 100, true, false));
  // The last run has only two points, (60,80) and (90,80). Closing it adds no area, so (75,85)
  // stays clear.
  EXPECT_EQ(b.Alpha(75, 85), 0) << "two points make no area";
}

TEST(TVXAngleLayer, DrawsBothArmsAndTheAngleInItsLabel) {
  TVXAngleLayer l(nullptr);
  l.SetWidth(200);
  l.SetHeight(200);
  EXPECT_DOUBLE_EQ(l.Angle(), 90) << "the default arms";
  l.SetPoints({{100, 100}, {100, 900}, {900, 900}});
  EXPECT_EQ(l.Label(), "90\u00B0");
  TVXBitmap b;
  ASSERT_TRUE(l.PaintToBitmap(&b, 200, 200, true, false));
  // Arms from (20, 20) down to the vertex (20, 180) and across to (180, 180).
  EXPECT_TRUE(Inked(b, 20, 100));
  EXPECT_TRUE(Inked(b, 100, 180));
  // (100,100) lies between the arms, on neither of them.
  EXPECT_FALSE(Inked(b, 100, 100));
  int labelInk = 0;
  // The label is searched for in the corner near the vertex, between the arms.
  for (int y = 120; y < 190; ++y)
    for (int x = 10; x < 80; ++x) labelInk += Inked(b, x, y);
  EXPECT_GT(labelInk, 20) << "the label inside the angle";
  // Turning the second arm.
  struct Step {
    void (*apply)(TVXAngleLayer&);
    double angle;
  } steps[] = {{[](TVXAngleLayer& a) { a.SetAngle(45); }, 45},
               {[](TVXAngleLayer& a) { a.InvertAngle(); }, 45},
               {[](TVXAngleLayer& a) { a.SetArmDirection(false, 0); }, 90},
               {[](TVXAngleLayer& a) { a.SetArmDirection(true, 180); }, 180}};
  // The steps act in order on the same layer, each starting from the state the previous step left.
  for (const Step& s : steps) {
    s.apply(l);
    EXPECT_NEAR(l.Angle(), s.angle, 0.5);
  }
}

}   // namespace
