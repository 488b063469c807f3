// The image view's drawing, checked in its back buffer and on the window:
// the fast linear shrink, unfiltered drawing at zoom 100, layer blending,
// the empty view, the delayed switch to filtered drawing and the blit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "colors.h"
#include "gdi_dc.h"
#include "vantorview.h"
#include "view_support.h"
#include "vxexception.h"
#include "vxxBitmaps.h"

namespace {

// One pixel's channels as plain ints, comparable and printable in assertion messages.
struct Rgb {
  int r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// 24-bit rows store blue, green, red, so the bytes are read in reverse order.
Rgb At(TVXBitmap& b, int x, int y) {
  const uint8_t* p = b.Scanline(y) + 3 * x;
  return {p[2], p[1], p[0]};
}

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << c.r << "," << c.g << "," << c.b;
}

// The shrinking fast linear filter from its formulas over a source rectangle:
// integer averages along each source row, then of those down the rows.
std::vector<Rgb> FastLinearShrink(TVXBitmap& src, int sx, int sy, int sw, int sh, int dw, int dh) {
  // Scale factors below 1 when shrinking; for 2000 columns onto 877, ex = 0.4385.
  const double ex = double(dw) / sw, ey = double(dh) / sh;
  std::vector<int> start(dw), end(dw);
  for (int i = 0; i < dw; ++i) {
    // Each destination column averages source columns start..end; with ex = 0.4385, column 0 spans
    // 0..int(2.2805) − 1 = 1.
    start[i] = std::min(int(i / ex), sw - 1);
    // The 1e-10 keeps an exact quotient from truncating one column short; the last column uses i
    // rather than i + 1, so its end falls below start and max leaves that single source column.
    end[i] = std::max(start[i], int(std::min(i + 1, dw - 1) / ex + 1e-10) - 1);
  }
  // Horizontal pass: sh source rows, each reduced to dw columns with truncating integer averages.
  std::vector<Rgb> inter(size_t(sh) * dw);
  for (int r = 0; r < sh; ++r)
    for (int i = 0; i < dw; ++i) {
      int s[3] = {0, 0, 0};
      for (int j = start[i]; j <= end[i]; ++j) {
        const Rgb c = At(src, sx + j, sy + r);
        s[0] += c.r, s[1] += c.g, s[2] += c.b;
      }
      const int n = end[i] - start[i] + 1;
      inter[size_t(r) * dw + i] = {s[0] / n, s[1] / n, s[2] / n};
    }
  std::vector<Rgb> out(size_t(dh) * dw);
  for (int w = 0; w < dh; ++w) {
    // Rows are grouped the same way, without the epsilon, and averaged down each column of the
    // horizontal result.
    const int r0 = int(w / ey), r1 = std::max(r0, int(std::min(w + 1, dh - 1) / ey) - 1);
    for (int i = 0; i < dw; ++i) {
      int s[3] = {0, 0, 0};
      for (int r = r0; r <= r1; ++r) {
        const Rgb c = inter[size_t(r) * dw + i];
        s[0] += c.r, s[1] += c.g, s[2] += c.b;
      }
      const int n = r1 - r0 + 1;
      out[size_t(w) * dw + i] = {s[0] / n, s[1] / n, s[2] / n};
    }
  }
  return out;
}

Rgb ButtonFace() {
  // ResolveColor gives the system button face colour with red in the low byte, turned into an Rgb
  // for comparison with buffer pixels.
  const uint32_t c = platform::ResolveColor(clBtnFace);
  return {int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)};
}

// The visible image part of the back buffer against the filter's formulas.
void ExpectFastLinearDrawing(TVantorView& v) {
  TVXBitmap& image = *v.VXBitmap();
  TVXBitmap& buffer = *v.BackBuffer();
  // The visible source rectangle (FirstCol, FirstRow, VisibleCols × VisibleRows) shrunk to the
  // visible screen size must match the back buffer at the draw offset exactly.
  const std::vector<Rgb> want =
      FastLinearShrink(image, v.FirstCol(), v.FirstRow(), v.VisibleCols(), v.VisibleRows(),
                       v.VisibleScreenWidth(), v.VisibleScreenHeight());
  for (int y = 0; y < v.VisibleScreenHeight(); ++y)
    for (int x = 0; x < v.VisibleScreenWidth(); ++x)
      ASSERT_EQ(At(buffer, v.DrawOffsetX() + x, v.DrawOffsetY() + y),
                want[size_t(y) * v.VisibleScreenWidth() + x])
          << "screen " << x << "," << y;
}

TEST(TVantorViewRender, TheFittedPhotographIsTheFastLinearShrinkOfIt) {
  auto f = DemoView();
  TVantorView& v = *f.View;
  v.SetAutoShrink(true);
  v.SetZoomFilter(rfFastLinear);
  LoadScene(v, 2000, 1500);
  // With auto-shrink the 2000 × 1500 image fits 877 wide; 1500 × 877 / 2000 = 657.75, rounded up
  // to 658 rows.
  v.UpdateWindow();
  ASSERT_EQ(v.VisibleScreenWidth(), 877);
  ASSERT_EQ(v.VisibleScreenHeight(), 658);
  ASSERT_EQ(v.VisibleCols(), 2000);
  ExpectFastLinearDrawing(v);
  // The last screen column samples image column trunc(876 / ex) alone.
  const double ex = 877.0 / 2000;
  // 876 / ex is about 1997.7, so the last screen column maps to image column 1997 alone.
  EXPECT_EQ(std::max(int(876 / ex), int(876 / ex + 1e-10) - 1), int(876 / ex));
  const Rgb lastColumn = At(*v.BackBuffer(), 876, v.DrawOffsetY());
  const double ey = 658.0 / 1500;
  int s = 0;
  // 1 / ey is about 2.28, so r1 = 1 and the first screen row averages image rows 0 and 1.
  const int r1 = std::max(0, int(1 / ey) - 1);
  for (int r = 0; r <= r1; ++r) s += At(*v.VXBitmap(), int(876 / ex), r).r;
  EXPECT_EQ(lastColumn.r, s / (r1 + 1));
  // The margins above and below are the background.
  EXPECT_EQ(At(*v.BackBuffer(), 400, v.DrawOffsetY() - 1), ButtonFace());
  EXPECT_EQ(At(*v.BackBuffer(), 400, v.DrawOffsetY() + 658), ButtonFace());
}

TEST(TVantorViewRender, AtZoom100ThePlainViewDrawsWithoutTheFilter) {
  auto f = DemoView();
  TVantorView& v = *f.View;
  v.SetZoomFilter(rfFastLinear);
  LoadScene(v, 2000, 1500);
  // Without auto-shrink the zoom stays 100, so buffer pixel (x, y) is exactly image pixel (100 +
  // x, 50 + y) with no offset.
  v.SetViewXY(100, 50);
  v.UpdateWindow();
  TVXBitmap& buffer = *v.BackBuffer();
  for (int y = 0; y < v.ClientHeight(); y += 7)
    for (int x = 0; x < v.ClientWidth(); x += 5)
      ASSERT_EQ(At(buffer, x, y), At(*v.VXBitmap(), 100 + x, 50 + y)) << x << "," << y;
}

TEST(TVantorViewRender, LayersBlendWithTheIntegerFormula) {
  struct Case {
    const char* name;
    double opacity;
    bool alpha;
  } cases[] = {{"label at 0.66 with full alpha", 0.66, true},
               {"image without alpha at 0.5", 0.5, false}};
  for (const Case& c : cases) {
    auto f = DemoView(300, 200);
    TVantorView& v = *f.View;
    LoadScene(v, 200, 100);
    const int index = v.LayersAdd(vxlkImage, TRect{10, 20, 60, 45});
    ASSERT_EQ(index, 1);
    TVXLayer* layer = v.CurrentLayer();
    TVXBitmap* label = layer->Bitmap();
    // The layer bitmap is 50 × 25 filled red, matching the 10..60 by 20..45 rectangle.
    label->AllocateFilled(50, 25, clRed, 255);
    if (c.alpha) label->AlphaChannel()->Fill(255);
    layer->SetOpacity(c.opacity);
    v.Update();
    v.UpdateWindow();
    // Without an alpha channel the alpha byte comes from the opacity: int(255 × 0.5) = 127.
    const int alphaByte = c.alpha ? 255 : int(255 * c.opacity);
    // F = int(0.66 × 255) = 168 with full alpha, and int(0.5 × 127) = 63 without; with F = 168 and
    // d.r = 100 the result is 100 + (168 × 155) >> 8 = 201.
    const int F = int(c.opacity * std::min(255, alphaByte));
    EXPECT_EQ(F, c.alpha ? 168 : 63) << c.name;
    TVXBitmap& image = *v.Layers(0)->Bitmap();
    for (int y = 20; y < 45; y += 3)
      for (int x = 10; x < 60; x += 4) {
        const int sx = v.XBmp2Scr(x), sy = v.YBmp2Scr(y);
        const Rgb d = At(image, x, y);
        const Rgb want{d.r + ((F * (255 - d.r)) >> 8), d.g + ((F * (0 - d.g)) >> 8),
                       d.b + ((F * (0 - d.b)) >> 8)};
        ASSERT_EQ(At(*v.BackBuffer(), sx, sy), want) << c.name << " at " << x << "," << y;
      }
    // Outside the layer the image is untouched.
    EXPECT_EQ(At(*v.BackBuffer(), v.XBmp2Scr(5), v.YBmp2Scr(5)), At(image, 5, 5));
  }
}

TEST(TVantorViewRender, AnEmptyViewShowsOnlyItsBackground) {
  auto f = DemoView(200, 150);
  TVantorView& v = *f.View;
  v.UpdateWindow();
  TVXBitmap& buffer = *v.BackBuffer();
  // An empty view's back buffer still spans the client width and is filled entirely with the
  // button face colour.
  ASSERT_EQ(buffer.Width(), v.ClientWidth());
  for (int y = 0; y < buffer.Height(); ++y)
    for (int x = 0; x < buffer.Width(); ++x)
      ASSERT_EQ(At(buffer, x, y), ButtonFace()) << x << "," << y;
  // After changing the background, the same buffer object shows red at its centre on the next
  // UpdateWindow.
  v.SetBackground(clRed);
  v.UpdateWindow();
  EXPECT_EQ(At(buffer, 100, 75), (Rgb{255, 0, 0}));
}

TEST(TVantorViewRender, TheWindowShowsTheBackBuffer) {
  auto f = DemoView(400, 300);
  TVantorView& v = *f.View;
  v.SetAutoShrink(true);
  v.SetZoomFilter(rfFastLinear);
  LoadScene(v, 1000, 700);
  platform::GdiBitmap shown;
  // GrabClient copies the window's client pixels; ReadBitmapPixel returns red in its low byte, the
  // reverse of the buffer's byte order.
  ASSERT_TRUE(v.GrabClient(shown));
  TVXBitmap& buffer = *v.BackBuffer();
  ASSERT_EQ(shown.Width(), buffer.Width());
  ASSERT_EQ(shown.Height(), buffer.Height());
  for (int y = 0; y < shown.Height(); ++y)
    for (int x = 0; x < shown.Width(); ++x) {
      const uint32_t c = platform::ReadBitmapPixel(shown, x, y);
      ASSERT_EQ((Rgb{int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)}), At(buffer, x, y))
          << x << "," << y;
    }
  // The image really is on the window, not only the background.
  const uint32_t middle =
      platform::ReadBitmapPixel(shown, v.DrawOffsetX() + 10, v.DrawOffsetY() + 10);
  // Checks that the image itself reached the window and not only the background margin.
  EXPECT_EQ(int(middle & 0xFF), At(buffer, v.DrawOffsetX() + 10, v.DrawOffsetY() + 10).r);
}

TEST(TVantorViewRender, AfterAWheelZoomTheTimerSwitchesToFilteredDrawing) {
  auto f = DemoView(500, 400);
  TVantorView& v = *f.View;
  v.SetZoomFilter(rfFastLinear);
  LoadScene(v, 1200, 900);
  // A wheel step with a positive delta zooms out below 100 and starts a four-tick quality
  // countdown on the timer.
  v.MouseWheel(120, 0, 200, 150);
  ASSERT_LT(v.Zoom(), 100);
  EXPECT_EQ(v.QualityCountdown(), 4);
  EXPECT_TRUE(v.TimerEnabled());
  v.UpdateWindow();
  // Fast: each screen pixel is the image pixel its mapping tables name.
  TVXBitmap& buffer = *v.BackBuffer();
  // While the countdown runs, drawing is unfiltered: each sampled screen pixel equals the image
  // pixel given by XScr2Bmp and YScr2Bmp.
  for (int y = v.DrawOffsetY(); y < v.DrawOffsetY() + v.VisibleScreenHeight(); y += 11)
    for (int x = v.DrawOffsetX(); x < v.DrawOffsetX() + v.VisibleScreenWidth(); x += 13)
      ASSERT_EQ(At(buffer, x, y), At(*v.VXBitmap(), v.XScr2Bmp(x), v.YScr2Bmp(y))) << x << "," << y;
  // About four ticks of 210 ms later the view is drawn filtered.
  ProcessEvents(1300);
  EXPECT_EQ(v.QualityCountdown(), 0);
  EXPECT_FALSE(v.TimerEnabled());
  v.UpdateWindow();
  ExpectFastLinearDrawing(v);
}

TEST(TVantorViewRender, DrawingIntoAnotherFormatIsRefused) {
  // A 24-bit source drawing into an 8-bit grey destination is refused with the message below.
  TVXBitmap source(4, 4, vx24RGB), dest(4, 4, vx8g);
  try {
    source.StretchDrawTo(&dest, TRect{0, 0, 4, 4}, TRect{0, 0, 4, 4}, TVXStretchDrawParams{});
    FAIL() << "no exception";
  } catch (const EVXException& e) {
    EXPECT_STREQ(e.what(), "Dest bitmap must be vx24RGB");
  }
}

TEST(TVantorViewRender, AFileStoredImageDrawsAsTheSameImageInMemory) {
  auto fa = DemoView(400, 300), fb = DemoView(400, 300);
  TVantorView& file = *fa.View;
  TVantorView& memory = *fb.View;
  for (TVantorView* v : {&file, &memory}) {
    v->SetAutoShrink(true);
    v->SetZoomFilter(rfFastLinear);
  }
  // A threshold of one byte puts the pixels into a temporary file.
  file.VXBitmap()->SetFileStorageThreshold(1);
  file.VXBitmap()->SetLocation(vxFile);
  LoadScene(file, 3000, 2000);
  ASSERT_EQ(file.VXBitmap()->Location(), vxFile);
  memory.VXBitmap()->SetLocation(vxMemory);
  LoadScene(memory, 3000, 2000);
  file.UpdateWindow();
  memory.UpdateWindow();
  // Both views load the same scene at the same size, so auto-shrink must pick the same zoom before
  // the buffers are compared.
  ASSERT_EQ(file.Zoom(), memory.Zoom());
  TVXBitmap& a = *file.BackBuffer();
  TVXBitmap& b = *memory.BackBuffer();
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) ASSERT_EQ(At(a, x, y), At(b, x, y)) << x << "," << y;
  // The file-stored buffer equals the memory one pixel for pixel, so this single formula check
  // covers both views.
  ExpectFastLinearDrawing(memory);
}

TEST(TVantorViewRender, AFailingPaintLeavesTheWindowAsItWas) {
  auto f = DemoView(200, 150);
  TVantorView& v = *f.View;
  LoadScene(v, 100, 80);
  int painted = 0;
  v.OnPaint = [&](TVantorView*) { ++painted; };
  // The exception stays inside UpdateWindow and stops the paint before OnPaint fires; the test
  // goes on, so it is not rethrown to the caller.
  v.OnDrawBackBuffer = [](TVantorView*) { throw std::runtime_error("drawing failed"); };
  v.UpdateWindow();
  EXPECT_EQ(painted, 0);
  v.OnDrawBackBuffer = nullptr;
  // With the handler removed, Update followed by UpdateWindow paints once, and OnPaint runs that
  // one time.
  v.Update();
  v.UpdateWindow();
  EXPECT_EQ(painted, 1);
}

}   // namespace
