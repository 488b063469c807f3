// Conversion to 1-bit: ordered dithering with the 8 x 8 Bayer matrix and
// Floyd-Steinberg error diffusion, with the gray levels each source format
// offers them.
#include <cstring>

#include "convert_rows.h"

namespace vxconvert {

// Thresholds 0..63, each value once. A pixel becomes white (bit set) when its level on the same
// 0..63 scale exceeds the threshold, so level 32 lights about half the cells.
const uint8_t kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

namespace {

uint16_t Word(const uint8_t* p, int i) {
  uint16_t v;
  std::memcpy(&v, p + 2 * i, 2);
  return v;
}
float Float(const uint8_t* p, int i) {
  float v;
  std::memcpy(&v, p + 4 * i, 4);
  return v;
}

// The 8-bit gray of a pixel of the 8-bit-per-channel formats.
uint8_t Gray8(TVXPixelFormat from, const uint8_t* src, int x, const TVXConvertContext& ctx) {
  switch (from) {
    case vx8p: {
      TRGB c{};
      // A missing palette, or an index beyond its length, counts as black.
      if (ctx.SourcePalette && src[x] < ctx.SourcePaletteLength) c = ctx.SourcePalette[src[x]];
      return GrayOf(ctx, c.r, c.g, c.b);
    }
    case vx8g: return src[x];
    case vx24RGB: return GrayOf(ctx, src[3 * x + 2], src[3 * x + 1], src[3 * x]);
    case vxRGB48:
      // vxRGB48 contributes only the high byte of each word to the 8-bit gray.
      return GrayOf(ctx, uint8_t(Word(src, 3 * x) >> 8), uint8_t(Word(src, 3 * x + 1) >> 8),
                    uint8_t(Word(src, 3 * x + 2) >> 8));
    default: return 0;
  }
}

}   // namespace

void OrderedLevels(TVXPixelFormat from, const uint8_t* src, float* levels, int width,
                   const TVXConvertContext& ctx) {
  for (int x = 0; x < width; ++x) {
    switch (from) {
      // Every case lands on the Bayer scale. 16-bit words >> 10 and 8-bit gray >> 2 give 0..63,
      // and float 0.0..1.0 times 64 gives 0..64, so float 1.0 beats every threshold.
      case vx16g: levels[x] = float(Word(src, x) >> 10); break;
      case vx32f: levels[x] = Float(src, x) * 64; break;
      default: levels[x] = float(Gray8(from, src, x, ctx) >> 2); break;
    }
  }
}

void Intensities(TVXPixelFormat from, const uint8_t* src, float* out, int width,
                 const TVXConvertContext& ctx) {
  for (int x = 0; x < width; ++x) {
    switch (from) {
      // Intensities run 0.0..1.0 for error diffusion. For example, 8-bit 128 gives about 0.502,
      // just above the 0.5 threshold.
      case vx16g: out[x] = Word(src, x) / 65535.0f; break;
      case vx32f: out[x] = Float(src, x); break;
      default: out[x] = Gray8(from, src, x, ctx) / 255.0f; break;
    }
  }
}

void OrderedDitherRow(const float* levels, uint8_t* bits, int width, int y) {
  // The row is cleared first so only white bits need setting; the spare bits of the last byte stay
  // 0.
  std::memset(bits, 0, size_t((width + 7) / 8));
  for (int x = 0; x < width; ++x)
    if (levels[x] > kBayer8[x & 7][y & 7]) bits[x >> 3] |= uint8_t(0x80 >> (x & 7));
}

// The error rows persist across calls, so one object must receive the rows of one image in order
// from top to bottom.
TVXErrorDiffusion::TVXErrorDiffusion(int width)
    : width_(width), current_(size_t(width) + 2, 0.0f), next_(size_t(width) + 2, 0.0f) {}

void TVXErrorDiffusion::Row(const float* intensities, uint8_t* bits) {
  std::memset(bits, 0, size_t((width_ + 7) / 8));
  // Index x + 1 holds column x, so the neighbours of both edges exist.
  for (int x = 0; x < width_; ++x) {
    float v = intensities[x] + current_[x + 1];
    // The threshold is 0.5. For example, 0.3 with no carried error prints black and passes 0.3 *
    // 7/16, about 0.131, to the right neighbour.
    float out = v >= 0.5f ? 1.0f : 0.0f;
    if (out != 0) bits[x >> 3] |= uint8_t(0x80 >> (x & 7));
    float error = v - out;
    // The four weights sum to 16/16, so each pixel's error is passed on in full. Shares landing in
    // index 0 or width + 1 are never read back.
    current_[x + 2] += error * 7 / 16;
    next_[x] += error * 3 / 16;
    next_[x + 1] += error * 5 / 16;
    next_[x + 2] += error * 1 / 16;
  }
  // After the swap, the errors gathered for the next row become current, and the old buffer is
  // zeroed to collect the row after it.
  current_.swap(next_);
  std::fill(next_.begin(), next_.end(), 0.0f);
}

}   // namespace vxconvert
