// StretchDrawTo: unfiltered drawing through computed or given maps, clipping,
// the blending formula (at the source's size and through maps), the filtered
// path, other source formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "vxexception.h"
#include "vxxBitmaps.h"

namespace {

// Channels are held as int so the blend expectations can subtract them without wrapping, and the
// defaulted equality lets ASSERT_EQ compare whole colors.
struct Rgb {
  int r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
// Lets gtest print a failing color as r,g,b.
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << c.r << "," << c.g << "," << c.b;
}

// Reads pixel x of row y of a 24-bit bitmap, whose bytes run blue, green, red, so p[2] is red. It
// does no format or bounds check, so it is only called on 24-bit images inside their size.
Rgb At(TVXBitmap& b, int x, int y) {
  const uint8_t* p = b.Scanline(y) + 3 * x;
  return {p[2], p[1], p[0]};
}

// Allocates w x h at 24 bits and gives each byte a value from x and y, wrapped to 0..255 by the
// casts, so neighbouring pixels differ and a misplaced pixel shows up.
void Pattern(TVXBitmap& b, int w, int h) {
  b.Allocate(w, h, vx24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.Scanline(y) + 3 * x;
      p[0] = uint8_t(x * 11 + y), p[1] = uint8_t(y * 17), p[2] = uint8_t(x * 3 + y * 7);
    }
}

TEST(StretchDrawTo, NearestPixelsThroughComputedAndGivenMaps) {
  TVXBitmap src, dst;
  Pattern(src, 8, 6);
  dst.AllocateFilled(20, 20, clBlack, 255);
  TVXStretchDrawParams p;
  // 2x enlargement, the destination starting 3 pixels outside: the source
  // start moves by 3 * 8 / 16 = 1 pixel.
  src.StretchDrawTo(&dst, TRect{-3, 2, 13, 14}, TRect{0, 0, 8, 6}, p);
  for (int y = 2; y < 14; ++y)
    for (int x = 0; x < 13; ++x) {
      // Traced for x = 0: 0 * 7 / 13 + 1 = 1, so column 1 is read; for x = 12: 84 / 13 + 1 = 7.
      // Rows: 12 destination rows over 6 source rows, so y = 3 gives (3 - 2) * 6 / 12 = 0 and each
      // source row appears twice.
      const int sx = std::clamp(int(int64_t(x) * 7 / 13 + 1), 0, 7), sy = (y - 2) * 6 / 12;
      ASSERT_EQ(At(dst, x, y), At(src, sx, sy)) << x << "," << y;
    }
  // Column 15 lies right of the destination's end at 13, so it keeps the black fill.
  EXPECT_EQ(At(dst, 15, 5), (Rgb{0, 0, 0}));
  // Given maps, limited to a clip rectangle.
  const int32_t cols[4] = {7, 0, 3, 3}, rows[2] = {5, 1};
  TVXBitmap out;
  out.AllocateFilled(4, 2, clBlack, 255);
  const TRect clip{1, 0, 4, 2};
  p.ColumnMap = cols;
  p.RowMap = rows;
  p.Clip = &clip;
  src.StretchDrawTo(&out, TRect{0, 0, 4, 2}, TRect{0, 0, 4, 2}, p);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(At(out, 0, y), (Rgb{0, 0, 0}));
    for (int x = 1; x < 4; ++x) EXPECT_EQ(At(out, x, y), At(src, cols[x], rows[y]));
  }
}

TEST(StretchDrawTo, BlendingMovesEachChannelByFOver256) {
  struct Case {
    const char* name;
    int transparency;
    double opacity;
    int alpha;   // -1: no alpha channel
  } cases[] = {
      {"half transparent", 128, 1.0, -1},
      {"opacity only", 255, 0.5, -1},
      {"alpha below transparency", 200, 0.8, 90},
      {"transparency below alpha", 60, 0.9, 250},
      {"invisible", 0, 1.0, -1},
  };
  for (const Case& c : cases) {
    TVXBitmap src, dst;
    src.AllocateFilled(3, 3, 0x10C8F0, 255);   // r 0xF0, g 0xC8, b 0x10
    if (c.alpha >= 0) src.AlphaChannel()->Fill(c.alpha);
    Pattern(dst, 3, 3);
    // An untouched copy of the destination, the d of the expected formula.
    TVXBitmap before(&dst);
    TVXStretchDrawParams p;
    p.Transparency = c.transparency;
    p.Opacity = c.opacity;
    p.UseAlpha = c.alpha >= 0;
    src.StretchDrawTo(&dst, TRect{0, 0, 3, 3}, TRect{0, 0, 3, 3}, p);
    // Without an alpha channel the per-pixel alpha is trunc(transparency * opacity). For "opacity
    // only" that is trunc(255 * 0.5) = 127, and then F = trunc(0.5 * 127) = 63.
    const int alphaByte = c.alpha >= 0 ? c.alpha : int(c.transparency * c.opacity);
    // For "alpha below transparency": min(200, 90) = 90 and F = trunc(0.8 * 90) = 72. For
    // "invisible" F is 0, so every pixel must equal its old value.
    const int F = int(c.opacity * std::min(c.transparency, alphaByte));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) {
        const Rgb d = At(before, x, y);
        // The shift of a negative product rounds down. For F = 63, s = 16 and d = 200: 63 * -184 =
        // -11592, which shifts to -46, so the result is 154.
        const Rgb want{d.r + ((F * (0xF0 - d.r)) >> 8), d.g + ((F * (0xC8 - d.g)) >> 8),
                       d.b + ((F * (0x10 - d.b)) >> 8)};
        ASSERT_EQ(At(dst, x, y), want) << c.name;
      }
  }
}

// A blend at the source's width reads rows in place and skips clear alpha
// runs; drawn through explicit maps the same request takes the general
// per-pixel route. Both must give d + (F * (s - d)) shr 8 with F =
// trunc(opacity * min(transparency, alpha)), the opacity limited to 0..1.
TEST(StretchDrawTo, SameWidthBlendMatchesTheFormulaEverywhere) {
  // Alpha rows of a 13 x 6 source: clear, opaque, runs crossing the 8-byte
  // steps, single antialiased pixels, a lone pixel at each end.
  const int w = 13, h = 6;
  auto alphaOf = [](int x, int y) -> int {
    switch (y) {
      case 0: return 0;
      case 1: return 255;
      case 2: return x >= 5 && x < 11 ? 255 : 0;
      case 3: return x * 19 % 256;
      case 4: return x == 0 || x == 12 ? 200 : 0;
      default: return x < 8 ? 0 : 128;
    }
  };
  // NaN fails the opacity >= 0 test below, so the expected opacity becomes 0 and nothing may
  // change.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    int transparency;
    double opacity;
    bool useAlpha;
    TRect dest;
    TRect clip;   // empty: none
  } cases[] = {
      {"opaque alpha", 255, 1.0, true, {4, 3, 17, 9}, {}},
      {"label opacity", 255, 168 / 256.0, true, {4, 3, 17, 9}, {}},
      {"faint", 255, 1 / 255.0, true, {4, 3, 17, 9}, {}},
      {"opacity 0", 255, 0.0, true, {4, 3, 17, 9}, {}},
      {"transparency below alpha", 100, 0.9, true, {4, 3, 17, 9}, {}},
      {"no alpha", 200, 168 / 256.0, false, {4, 3, 17, 9}, {}},
      {"clipped left", 255, 168 / 256.0, true, {-5, 3, 8, 9}, {}},
      {"clipped top", 255, 168 / 256.0, true, {4, -4, 17, 2}, {}},
      {"clipped right", 255, 168 / 256.0, true, {11, 3, 24, 9}, {}},
      {"clipped bottom", 255, 168 / 256.0, true, {4, 8, 17, 14}, {}},
      {"clip rectangle", 255, 168 / 256.0, true, {4, 3, 17, 9}, {7, 4, 14, 8}},
      {"opacity above 1", 255, 1.5, true, {4, 3, 17, 9}, {}},
      {"opacity above 1 without alpha", 200, 3.0, false, {4, 3, 17, 9}, {}},
      {"negative opacity", 255, -0.5, true, {4, 3, 17, 9}, {}},
      {"opacity not a number", 255, nan, true, {4, 3, 17, 9}, {}},
      {"one row taller", 255, 168 / 256.0, true, {4, 3, 17, 10}, {}},
      {"rows doubled, clipped", 255, 168 / 256.0, true, {2, 0, 15, 12}, {0, 1, 20, 11}},
  };
  TVXBitmap src;
  src.Allocate(w, h, vx24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = src.Scanline(y) + 3 * x;
      // Blue falls by 9 per column from 250, green grows with column and row, and red alternates 0
      // and 255 by column parity.
      q[0] = uint8_t(250 - x * 9), q[1] = uint8_t(x * 20 + y), q[2] = uint8_t(255 * (x & 1));
      src.AlphaChannel()->Scanline(y)[x] = uint8_t(alphaOf(x, y));
    }
  // 64 entries cover every destination width (13) and height (at most 12) used by the cases.
  std::vector<int32_t> identity(64);
  for (size_t i = 0; i < identity.size(); ++i) identity[i] = int32_t(i);
  for (const Case& c : cases) {
    // The expected opacity is limited to 0..1. So 1.5 gives 1, and both -0.5 and NaN give 0.
    const double opacity = c.opacity >= 0 ? std::min(c.opacity, 1.0) : 0.0;
    for (const bool throughMaps : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (throughMaps ? ", through maps" : ", 1:1"));
      TVXBitmap dst;
      Pattern(dst, 20, 12);
      TVXBitmap before(&dst);
      TVXStretchDrawParams p;
      p.Transparency = c.transparency;
      p.Opacity = c.opacity;
      p.UseAlpha = c.useAlpha;
      // A default TRect has equal Left and Right, which marks "no clip".
      const bool clipped = c.clip.Right > c.clip.Left;
      if (clipped) p.Clip = &c.clip;
      // Maps start at the destination rectangle's left (top), even off the
      // bitmap; rows may repeat.
      const int dh = c.dest.Bottom - c.dest.Top;
      std::vector<int32_t> cols(identity), rows(identity);
      if (throughMaps) {
        // Column entries clamp to 0..12 and so stay the identity over the 13 drawn columns. Row
        // entry i is i * h / dh: with dh = 12, entry 5 gives 2; with dh = 7 ("one row taller"),
        // entries 5 and 6 give 4 and 5.
        for (int32_t& v : cols) v = std::clamp(v, 0, w - 1);
        for (int32_t& v : rows) v = std::clamp(v * h / dh, 0, h - 1);
        p.ColumnMap = cols.data();
        p.RowMap = rows.data();
      }
      src.StretchDrawTo(&dst, c.dest, TRect{0, 0, w, h}, p);
      for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
          // The expected source position mirrors the maps. A pixel counts as drawn only inside the
          // destination rectangle, inside the clip when one is given, and inside the 20 x 12
          // bitmap the loops cover.
          const int sx = x - c.dest.Left, sy = (y - c.dest.Top) * h / dh;
          bool drawn = sx >= 0 && sx < w && y >= c.dest.Top && y < c.dest.Bottom;
          if (clipped)
            drawn = drawn && x >= c.clip.Left && x < c.clip.Right && y >= c.clip.Top &&
                    y < c.clip.Bottom;
          const Rgb d = At(before, x, y);
          if (!drawn) {
            ASSERT_EQ(At(dst, x, y), d) << x << "," << y;
            continue;
          }
          const int alphaByte =
              c.useAlpha ? alphaOf(sx, sy) : int(std::clamp(c.transparency, 0, 255) * opacity);
          // For "label opacity" (168 / 256 = 0.65625) over alpha 255, F = trunc(167.3) = 167. Over
          // alpha 128 in row 5, F = trunc(0.65625 * 128) = 84.
          const int F = int(opacity * std::min(c.transparency, alphaByte));
          const Rgb s = At(src, sx, sy);
          const Rgb want{d.r + ((F * (s.r - d.r)) >> 8), d.g + ((F * (s.g - d.g)) >> 8),
                         d.b + ((F * (s.b - d.b)) >> 8)};
          ASSERT_EQ(At(dst, x, y), want) << x << "," << y;
        }
    }
  }
}

TEST(StretchDrawTo, TheFilteredPathResamplesOnlyWhatTheClipShows) {
  TVXBitmap src, whole, clipped;
  Pattern(src, 90, 70);
  TVXBitmap resampled;
  resampled.Allocate(40, 30, vx24RGB);
  // The reference is the whole 90 x 70 source resampled to the destination rectangle's 40 x 30
  // size.
  ResampleBitmap(&src, &resampled, rfFastLinear);
  whole.AllocateFilled(50, 40, clBlack, 255);
  clipped.AllocateFilled(50, 40, clBlack, 255);
  TVXStretchDrawParams p;
  p.Filter = rfFastLinear;
  src.StretchDrawTo(&whole, TRect{5, 6, 45, 36}, TRect{0, 0, 90, 70}, p);
  const TRect clip{20, 10, 30, 20};
  p.Clip = &clip;
  src.StretchDrawTo(&clipped, TRect{5, 6, 45, 36}, TRect{0, 0, 90, 70}, p);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) {
      const bool inside = x >= 5 && x < 45 && y >= 6 && y < 36;
      // Inside the rectangle, the unclipped draw must match the reference shifted by the
      // rectangle's origin (5, 6).
      ASSERT_EQ(At(whole, x, y), (inside ? At(resampled, x - 5, y - 6) : Rgb{0, 0, 0}))
          << x << "," << y;
      const bool inClip = x >= 20 && x < 30 && y >= 10 && y < 20;
      // The clipped draw must equal the unclipped one inside the clip and leave everything outside
      // it black.
      ASSERT_EQ(At(clipped, x, y), (inClip ? At(whole, x, y) : Rgb{0, 0, 0})) << x << "," << y;
    }
}

TEST(StretchDrawTo, OtherSourceFormatsAndEmptyRectangles) {
  TVXBitmap gray(4, 4, vx8g), dst;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) gray.Scanline(y)[x] = uint8_t(x * 60 + y);
  dst.AllocateFilled(4, 4, clBlack, 255);
  // A gray source expands to equal red, green and blue. Pixel (2, 1) holds 2 * 60 + 1 = 121.
  gray.StretchDrawTo(&dst, TRect{0, 0, 4, 4}, TRect{0, 0, 4, 4}, TVXStretchDrawParams{});
  EXPECT_EQ(At(dst, 2, 1), (Rgb{121, 121, 121}));
  TVXBitmap before(&dst);
  // A zero-width destination, a zero-width source and a destination wholly outside the 4 x 4
  // bitmap must each leave every pixel as it was.
  gray.StretchDrawTo(&dst, TRect{2, 2, 2, 4}, TRect{0, 0, 4, 4}, TVXStretchDrawParams{});
  gray.StretchDrawTo(&dst, TRect{0, 0, 4, 4}, TRect{0, 0, 0, 4}, TVXStretchDrawParams{});
  gray.StretchDrawTo(&dst, TRect{10, 10, 14, 14}, TRect{0, 0, 4, 4}, TVXStretchDrawParams{});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) ASSERT_EQ(At(dst, x, y), At(before, x, y));
  // A 32-bit destination is refused with EVXException rather than drawn into.
  TVXBitmap wrong(4, 4, vx32RGB);
  EXPECT_THROW(
      gray.StretchDrawTo(&wrong, TRect{0, 0, 4, 4}, TRect{0, 0, 4, 4}, TVXStretchDrawParams{}),
      EVXException);
}

}   // namespace
