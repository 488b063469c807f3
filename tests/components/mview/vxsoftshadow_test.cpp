// The soft shadow: its size, its kernel, and the effect against a plain
// reference of the blur, shift and compositing rules on small pictures.
#include "vxsoftshadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bsvxutils.h"
#include "mview_support.h"
#include "vxthumbfit.h"

namespace {

using Plane = std::vector<std::vector<int>>;

// Builds the Gaussian weights exp(-(k/r)²/2) for k from -100 to 100 and scales them to a 65536
// sum, rounding each weight on its own. It then trims them to the widest k whose weight on either
// side is still nonzero, so the result has 2·cut+1 taps with the centre in the middle.
std::vector<int64_t> ReferenceKernel(double radius) {
  std::vector<double> w;
  double sum = 0;
  for (int k = -100; k <= 100; ++k) {
    w.push_back(std::exp(-(k / radius) * (k / radius) / 2));
    sum += w.back();
  }
  std::vector<int64_t> scaled;
  for (double v : w) scaled.push_back(std::llrint(65536 * v / sum));
  // Starting at 1 keeps at least three taps even when every outer weight rounds to zero.
  int cut = 1;
  for (int k = 100; k >= 1; --k)
    if (scaled[size_t(100 - k)] != 0 || scaled[size_t(100 + k)] != 0) {
      cut = k;
      break;
    }
  return std::vector<int64_t>(scaled.begin() + 100 - cut, scaled.begin() + 100 + cut + 1);
}

// A separable integer blur: a horizontal pass over in, then a vertical pass over that result. Each
// pass rounds to the nearest integer and caps at 255, so rounding happens twice, as in a two-pass
// fixed-point filter.
Plane Blur(const Plane& in, double radius) {
  const auto k = ReferenceKernel(radius);
  const int reach = int(k.size() / 2);
  const int h = int(in.size());
  const int w = int(in[0].size());
  // Clamps an index into [0, n-1], so taps past an edge repeat the edge value instead of reading
  // zero.
  auto at = [](int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); };
  Plane rows = in;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int64_t s = 0;
      for (int i = -reach; i <= reach; ++i)
        s += k[size_t(i + reach)] * in[size_t(y)][size_t(at(x + i, w))];
      // Adding 32768 before dividing rounds halves up: a sum of 98304 (1.5 in 16.16) gives 131072
      // / 65536 = 2.
      rows[size_t(y)][size_t(x)] = int(std::min<int64_t>((s + 32768) / 65536, 255));
    }
  // The vertical pass must read rows, the horizontal result; reading in would leave the blur
  // one-dimensional.
  Plane out = rows;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int64_t s = 0;
      for (int i = -reach; i <= reach; ++i)
        s += k[size_t(i + reach)] * rows[size_t(at(y + i, h))][size_t(x)];
      out[size_t(y)][size_t(x)] = int(std::min<int64_t>((s + 32768) / 65536, 255));
    }
  return out;
}

// Moves the plane by (dx, dy): out[y][x] comes from in[y-dy][x-dx], and cells with no source
// become 0. With dx = 2, columns 0 and 1 end up empty.
Plane Shift(const Plane& in, int dx, int dy) {
  Plane out(in.size(), std::vector<int>(in[0].size(), 0));
  for (size_t y = 0; y < in.size(); ++y)
    for (size_t x = 0; x < in[0].size(); ++x) {
      const int fy = int(y) - dy, fx = int(x) - dx;
      if (fy >= 0 && fy < int(in.size()) && fx >= 0 && fx < int(in[0].size()))
        out[y][x] = in[size_t(fy)][size_t(fx)];
    }
  return out;
}

Plane AlphaOf(TVXBitmap& bitmap) {
  Plane p(size_t(bitmap.Height()), std::vector<int>(size_t(bitmap.Width())));
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) p[size_t(y)][size_t(x)] = bitmap.Alpha(x, y);
  return p;
}

}   // namespace

// The expected sizes are written as twice the larger offset magnitude plus a part that grows with
// the radius. For example, (-5, 2) counts 2·5.
TEST(SoftShadow, SizeFromOffsetsAndRadius) {
  struct Case {
    int X, Y;
    double Radius;
    int Size;
  } cases[] = {
      {3, 3, 3.0, 2 * 3 + 15},
      {0, 0, 0.0, 1},
      {-5, 2, 1.5, 2 * 5 + 7},
      {1, -4, 2.19, 2 * 4 + 10},
  };
  for (const auto& c : cases) EXPECT_EQ(SoftShadowSize(c.X, c.Y, c.Radius), c.Size);
  // A fresh shadow is disabled, 21 pixels in size, at intensity 100 and black.
  TVXVSoftShadow defaults;
  EXPECT_FALSE(defaults.Enabled());
  EXPECT_EQ(defaults.Size(), 21);
  EXPECT_EQ(defaults.Intensity(), 100);
  EXPECT_EQ(defaults.Color(), (TRGB{0, 0, 0}));
  // 2.5 gives 2 and -3.5 gives -4, since both halves go to the even neighbour.
  defaults.SetOffsetX(2.5);   // whole pixels, ties to even
  defaults.SetOffsetY(-3.5);
  EXPECT_EQ(defaults.OffsetXPixels(), 2);
  EXPECT_EQ(defaults.OffsetYPixels(), -4);
}

// 42 passes because 42 div 2 = 21 reaches the shadow size. 50 passes with 30 although 25 < 30, so
// a second condition admits it.
TEST(SoftShadow, ShadowNeedsRoomInTheBox) {
  EXPECT_FALSE(SoftShadowFitsBox(40, 21));   // 40 div 2 < 21 and 40 < 50
  EXPECT_TRUE(SoftShadowFitsBox(42, 21));
  EXPECT_TRUE(SoftShadowFitsBox(50, 30));
  EXPECT_TRUE(SoftShadowFitsBox(120, 21));
}

// Every tap must match the reference. The outermost tap must be nonzero, which checks the trim.
// Because each tap is rounded separately, the sum may miss 65536 by at most one per tap.
TEST(SoftShadow, KernelFollowsTheGaussianFormula) {
  for (double radius : {0.5, 1.0, 3.0, 7.25, 40.0}) {
    SCOPED_TRACE(radius);
    const auto expected = ReferenceKernel(radius);
    const auto kernel = SoftShadowKernel(radius);
    ASSERT_EQ(kernel.size(), expected.size());
    for (size_t i = 0; i < kernel.size(); ++i) EXPECT_EQ(kernel[i], expected[i]);
    EXPECT_NE(kernel.front(), 0);
    int64_t sum = 0;
    for (int32_t v : kernel) sum += v;
    EXPECT_NEAR(double(sum), 65536.0, double(kernel.size()));
  }
}

// The demonstration's template in a 120 x 120 box: stretched to 99 x 66, then
// 120 x 87 with its shadow, at vertical offset 16 in the box.
TEST(SoftShadow, TemplateInTheDemonstrationBox) {
  // 21 by the first size case. Fitting 60 × 40 with that room gives 99 × 66, keeping 3:2, and
  // adding the shadow gives 120 × 87, so (120 - 87) / 2 = 16.
  const int s = SoftShadowSize(3, 3, 3.0);
  const TVXThumbFit fit = FitThumbnail(60, 40, 120, 120, s, 0);
  EXPECT_EQ(fit.Width, 99);
  EXPECT_EQ(fit.Height, 66);
  TVXBitmap picture;
  MakePatternBitmap(picture, fit.Width, fit.Height, 3);
  SoftShadowEffect(picture, 3, 3, true, TRGB{0, 0, 0}, 100, 3.0, 0);
  EXPECT_EQ(picture.Width(), 120);
  EXPECT_EQ(picture.Height(), 87);
  EXPECT_EQ((120 - picture.Height()) / 2, 16);
  // The picture sits centred (s div 2 from the left and top), opaque and unchanged.
  const int left = (picture.Width() - 99) / 2;
  // Both margins are (120 - 99) / 2 = (87 - 66) / 2 = 10.
  const int top = (picture.Height() - 66) / 2;
  EXPECT_EQ(left, 10);
  // Samples every 13th row and 7th column rather than every pixel.
  for (int y = 0; y < 66; y += 13)
    for (int x = 0; x < 99; x += 7) {
      EXPECT_EQ(picture.Pixels24(left + x, top + y), PatternPixel(3, x, y));
      EXPECT_EQ(picture.Alpha(left + x, top + y), 255);
    }
  // Below-right of the picture lies shadow, above-left of it nothing.
  EXPECT_GT(picture.Alpha(left + 99 + 1, top + 66 + 1), 0);
  EXPECT_EQ(picture.Pixels24(left + 99 + 1, top + 66 + 1), (TRGB{0, 0, 0}));
  EXPECT_EQ(picture.Alpha(0, 0), 0);
  EXPECT_FALSE(picture.AlphaChannel()->Full());

  // Without stretching the template keeps its size: 81 x 61 with the shadow.
  TVXBitmap small;
  // Stretching off, the template grows only by the shadow size: 60 + 21 = 81 and 40 + 21 = 61.
  MakePatternBitmap(small, 60, 40, 4);
  SoftShadowEffect(small, 3, 3, true, TRGB{0, 0, 0}, 100, 3.0, 0);
  EXPECT_EQ(small.Width(), 81);
  EXPECT_EQ(small.Height(), 61);
}

// Every alpha value and colour of a small picture with graded alpha, against
// the rules applied step by step.
TEST(SoftShadow, CompositingFollowsTheRules) {
  struct Case {
    int OffsetX, OffsetY, Intensity, Threshold;
    double Radius;
  } cases[] = {
      {3, 3, 100, 0, 3.0},
      {-2, 1, 0, 0, 1.5},
      {0, 0, 50, 0, 2.0},
      {4, -3, 100, 90, 1.0},
      {2, 2, 100, 0, 0.0},
      // A kernel whose middle weight is above 2^15.
      {0, 1, 100, 0, 0.5},
      // A kernel reaching past both edges of the picture in both directions.
      {1, 2, 70, 0, 10.0},
  };
  const TRGB shadow{10, 200, 60};
  for (const auto& c : cases) {
    // The label combines intensity and x offset, so the first case shows 3100.
    SCOPED_TRACE(c.Intensity + c.OffsetX * 1000);
    TVXBitmap bitmap;
    MakePatternBitmap(bitmap, 23, 17, 9, true);
    // Clear borders so that the shadow has somewhere to fall.
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 23; ++x)
        if (x < 5 || y < 4 || x > 17 || y > 12) bitmap.SetAlpha(x, y, 0);
    // Keeps an untouched copy so the expected colours and alphas come from the picture before the
    // effect.
    TVXBitmap before(&bitmap);
    const Plane sharpRaw = AlphaOf(before);
    Plane sharp = sharpRaw;
    // A nonzero threshold drops alphas below it before blurring; a threshold of 0 keeps them all.
    for (auto& row : sharp)
      for (int& v : row)
        if (c.Threshold > 0 && v < c.Threshold) v = 0;
    // Radius 0 skips the blur, which also keeps ReferenceKernel from dividing by zero.
    Plane blurred = c.Radius > 0 ? Blur(sharp, c.Radius) : sharp;
    blurred = Shift(blurred, c.OffsetX, c.OffsetY);
    // Intensity 100 gives d = 1, 50 gives 2 and 0 gives 3. The divisor applies only where the
    // picture itself is transparent.
    const double d = 3 - 2 * c.Intensity / 100.0;

    // With the fourth argument false the bitmap keeps its 23 × 17 size, which the next line
    // checks.
    SoftShadowEffect(bitmap, c.OffsetX, c.OffsetY, false, shadow, c.Intensity, c.Radius,
                     c.Threshold);
    ASSERT_EQ(bitmap.Width(), 23);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 23; ++x) {
        const int ua = sharp[size_t(y)][size_t(x)];
        const int ba = blurred[size_t(y)][size_t(x)];
        const TRGB p = before.Pixels24(x, y);
        TRGB want = p;
        int alpha;
        // There are three cases. Where the picture is clear but the shadow is not, the pixel takes
        // the shadow colour and the blurred alpha divided by d. Where the picture is opaque, or
        // both alphas are 0, the pixel is left as it was. Otherwise the shadow is blended under
        // the pixel and the pixel over that, truncating at each step; for ua = 128 and ba = 255
        // the alpha is trunc((0.502 + 0.498) · 255) = 255.
        if (ua == 0 && ba != 0) {
          want = shadow;
          alpha = d != 1 ? int(std::trunc(ba / d)) : ba;
        } else if (ua == 255 || (ua == 0 && ba == 0)) {
          alpha = ua;
        } else {
          const double a = ua / 255.0, b = ba / 255.0;
          auto mix = [&](double P, double S) {
            return uint8_t(std::trunc(a * P + (1 - a) * std::trunc(b * S + (1 - b) * P)));
          };
          want = TRGB{mix(p.b, shadow.b), mix(p.g, shadow.g), mix(p.r, shadow.r)};
          alpha = int(std::trunc((a + (1 - a) * b) * 255));
        }
        ASSERT_EQ(bitmap.Alpha(x, y), alpha) << x << "," << y;
        ASSERT_EQ(bitmap.Pixels24(x, y), want) << x << "," << y;
      }
  }
}

// Intensity 0 gives d = 3, so each pixel that is only shadow ends with a third of the alpha it has
// at intensity 100. Opaque and clear pixels match in both bitmaps.
TEST(SoftShadow, IntensityZeroDividesTheShadowByThree) {
  TVXBitmap full, faint;
  MakePatternBitmap(full, 30, 30, 1);
  MakePatternBitmap(faint, 30, 30, 1);
  SoftShadowEffect(full, 3, 3, true, TRGB{}, 100, 3.0, 0);
  SoftShadowEffect(faint, 3, 3, true, TRGB{}, 0, 3.0, 0);
  int shadowPixels = 0;
  for (int y = 0; y < full.Height(); ++y)
    for (int x = 0; x < full.Width(); ++x) {
      const int a = full.Alpha(x, y);
      if (a == 0 || a == 255) {
        EXPECT_EQ(faint.Alpha(x, y), a);
        continue;
      }
      ++shadowPixels;
      EXPECT_EQ(faint.Alpha(x, y), a / 3);
    }
  // Requiring many shadow pixels keeps the test from passing with nothing compared.
  EXPECT_GT(shadowPixels, 100);
}

// With no alpha channel the whole picture counts as opaque, so its shadow is a blurred rectangle.
TEST(SoftShadow, PictureWithoutAlphaCastsABlurredRectangle) {
  TVXBitmap bitmap;
  MakePatternBitmap(bitmap, 20, 10, 2);
  ASSERT_FALSE(bitmap.HasAlphaChannel());
  SoftShadowEffect(bitmap, 0, 0, true, TRGB{}, 100, 2.0, 0);
  // Symmetric without offsets: the blur falls off equally on both sides.
  const int s = SoftShadowSize(0, 0, 2.0);
  ASSERT_EQ(bitmap.Width(), 20 + s);
  const int middle = bitmap.Height() / 2;
  for (int x = 0; x < bitmap.Width(); ++x)
    EXPECT_EQ(bitmap.Alpha(x, middle), bitmap.Alpha(bitmap.Width() - 1 - x, middle)) << x;
  // Column s/2 - 1 lies just left of the picture, so any alpha there comes from the blur spreading
  // outward.
  EXPECT_GT(bitmap.Alpha(s / 2 - 1, bitmap.Height() / 2), 0);
}

// A 1-bit picture with every bit set and an opaque 8 × 6 block in its alpha. Its shadow is white
// at intensity 0.
TEST(SoftShadow, BilevelPictureClearsBitsUnderTheShadow) {
  TVXBitmap bitmap(16, 12, vx1g);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) bitmap.SetPixels1(x, y, true);
  TVXBitmap* alpha = bitmap.AlphaChannel();
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x)
      alpha->Scanline(y)[x] = (x >= 4 && x < 12 && y >= 3 && y < 9) ? 255 : 0;
  const Plane sharp = AlphaOf(bitmap);
  const Plane blurred = Shift(Blur(sharp, 1.0), 2, 1);
  SoftShadowEffect(bitmap, 2, 1, false, TRGB{255, 255, 255}, 0, 1.0, 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      const int ua = sharp[size_t(y)][size_t(x)];
      const int ba = blurred[size_t(y)][size_t(x)];
      if (ua == 0 && ba != 0) {
        // Only shadow falls here, so the bit is cleared and the alpha is the blurred value divided
        // by 3. Because the alpha is only 0 or 255, no pixel needs blending.
        EXPECT_FALSE(bitmap.Pixels1(x, y));   // black whatever the shadow colour
        EXPECT_EQ(bitmap.Alpha(x, y), int(std::trunc(ba / 3.0)));
      } else {
        EXPECT_TRUE(bitmap.Pixels1(x, y));
        EXPECT_EQ(bitmap.Alpha(x, y), ua);
      }
    }
}

TEST(SoftShadow, SettingsStreamRoundTrip) {
  TVXVSoftShadow shadow;
  shadow.SetEnabled(true);
  shadow.SetRadius(4.5);
  shadow.SetOffsetX(-2);
  shadow.SetOffsetY(6);
  shadow.SetIntensity(40);
  shadow.SetColor(TRGB{1, 2, 3});
  for (bool floats : {false, true}) {
    TVXMemoryStream stream;
    shadow.SaveToStream(stream, floats, true);
    // With floats the record takes 8 more bytes, and every value comes back either way.
    EXPECT_EQ(stream.Size(), 1 + 8 + (floats ? 16 : 8) + 4 + 3);
    stream.SetPosition(0);
    TVXVSoftShadow back;
    ASSERT_TRUE(back.LoadFromStream(stream, floats, true));
    EXPECT_TRUE(back.Enabled());
    EXPECT_EQ(back.Radius(), 4.5);
    EXPECT_EQ(back.OffsetXPixels(), -2);
    EXPECT_EQ(back.OffsetYPixels(), 6);
    EXPECT_EQ(back.Intensity(), 40);
    EXPECT_EQ(back.Color(), (TRGB{1, 2, 3}));
  }
  // Without the colour part: intensity 100 and black.
  TVXMemoryStream plain;
  shadow.SaveToStream(plain, false, false);
  plain.SetPosition(0);
  TVXVSoftShadow back;
  // Setting 7 first shows that the load writes 100 itself rather than keeping an earlier value.
  back.SetIntensity(7);
  ASSERT_TRUE(back.LoadFromStream(plain, false, false));
  EXPECT_EQ(back.Intensity(), 100);
  EXPECT_EQ(back.Color(), (TRGB{0, 0, 0}));
  // A truncated record changes nothing.
  TVXMemoryStream cut;
  // A two-byte stream, shorter than a full record.
  cut.Write("\x01\x00", 2);
  cut.SetPosition(0);
  TVXVSoftShadow untouched;
  // The failed load leaves the shadow as constructed, still disabled.
  EXPECT_FALSE(untouched.LoadFromStream(cut, true, true));
  EXPECT_FALSE(untouched.Enabled());
}
