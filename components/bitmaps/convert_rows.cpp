// Row conversions between pixel formats: to and from vx24RGB for every
// format, and the direct pairs that need no vx24RGB step.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "color_management.h"
#include "convert_rows.h"

namespace vxconvert {
namespace {

// Words and floats are copied with memcpy in native byte order, so rows need no particular
// alignment.
uint16_t Word(const uint8_t* p, int i) {
  uint16_t v;
  std::memcpy(&v, p + 2 * i, 2);
  return v;
}
void PutWord(uint8_t* p, int i, uint16_t v) { std::memcpy(p + 2 * i, &v, 2); }
float Float(const uint8_t* p, int i) {
  float v;
  std::memcpy(&v, p + 4 * i, 4);
  return v;
}
void PutFloat(uint8_t* p, int i, float v) { std::memcpy(p + 4 * i, &v, 4); }

// Bit 7 of the first byte is column 0, matching vx1g's leftmost-is-most-significant layout.
bool Bit(const uint8_t* p, int x) { return p[x >> 3] & (0x80 >> (x & 7)); }

// f * scale truncated, kept inside 0..max (NaN gives 0).
uint32_t TruncScaled(float f, double scale, uint32_t max) {
  double v = double(f) * scale;
  // Negative values and NaN fail this test and give 0. For example, f = 0.5 with scale 255 gives
  // 127, and f = 1.2 gives max.
  if (!(v > 0)) return 0;
  if (v >= max) return max;
  return uint32_t(v);
}

TRGB PaletteEntry(const TVXConvertContext& ctx, uint8_t index) {
  // With no palette, or for an index beyond its length, the colour is black.
  if (!ctx.SourcePalette || index >= ctx.SourcePaletteLength) return TRGB{};
  return ctx.SourcePalette[index];
}

// Windowing is on only when the bounds differ; equal bounds, such as both 0, mean no windowing.
bool Windowed(const TVXConvertContext& ctx) { return ctx.RangeMax != ctx.RangeMin; }

void Put3(uint8_t* d, uint8_t v) { d[0] = d[1] = d[2] = v; }

void CmykTo24(const uint8_t* src, uint8_t* dst, int width, const TVXConvertContext& ctx) {
  // Without colour-managed transforms, the direct formula runs pixel by pixel.
  if (!ctx.Cmyk) {
    for (int x = 0; x < width; ++x) {
      TCMYK c{src[4 * x], src[4 * x + 1], src[4 * x + 2], src[4 * x + 3]};
      TRGB rgb = DirectCMYKToRGB(c);
      dst[3 * x] = rgb.b;
      dst[3 * x + 1] = rgb.g;
      dst[3 * x + 2] = rgb.r;
    }
    return;
  }
  std::vector<uint16_t> ink(size_t(width) * 4), rgb(size_t(width) * 3);
  // Stored bytes are 255 minus ink, while the transforms take 16-bit ink. So a stored 255 (no ink)
  // becomes 0, and a stored 0 becomes 65535.
  for (int i = 0; i < width * 4; ++i) ink[i] = uint16_t((255 - src[i]) * 257);
  ctx.Cmyk->CmykToRgb(ink.data(), rgb.data(), size_t(width));
  for (int x = 0; x < width; ++x) {
    // The transform outputs r, g, b words; their high bytes are written back in vx24RGB's
    // blue-first order.
    dst[3 * x] = uint8_t(rgb[3 * x + 2] >> 8);
    dst[3 * x + 1] = uint8_t(rgb[3 * x + 1] >> 8);
    dst[3 * x + 2] = uint8_t(rgb[3 * x] >> 8);
  }
}

void CmykFrom24(const uint8_t* src, uint8_t* dst, int width, const TVXConvertContext& ctx) {
  if (!ctx.Cmyk) {
    for (int x = 0; x < width; ++x) {
      // vx24RGB bytes run blue, green, red, the same order as TRGB's fields.
      TCMYK c = DirectRGBToCMYK(TRGB{src[3 * x], src[3 * x + 1], src[3 * x + 2]});
      std::memcpy(dst + 4 * x, &c, 4);
    }
    return;
  }
  std::vector<uint16_t> rgb(size_t(width) * 3), ink(size_t(width) * 4);
  for (int x = 0; x < width; ++x) {
    // Bytes are widened by 257, so 255 becomes 65535, and reordered to red first for the
    // transform.
    rgb[3 * x] = uint16_t(src[3 * x + 2] * 257);
    rgb[3 * x + 1] = uint16_t(src[3 * x + 1] * 257);
    rgb[3 * x + 2] = uint16_t(src[3 * x] * 257);
  }
  ctx.Cmyk->RgbToCmyk(rgb.data(), ink.data(), size_t(width));
  // The ink's high byte is turned back into the stored 255-minus-ink form.
  for (int i = 0; i < width * 4; ++i) dst[i] = uint8_t(255 - (ink[i] >> 8));
}

}   // namespace

void RowTo24(TVXPixelFormat from, const uint8_t* src, uint8_t* dst, int width,
             const TVXConvertContext& ctx) {
  switch (from) {
    case vx1g:
      // A set bit is white.
      for (int x = 0; x < width; ++x) Put3(dst + 3 * x, Bit(src, x) ? 255 : 0);
      break;
    case vx8p:
      for (int x = 0; x < width; ++x) {
        TRGB c = PaletteEntry(ctx, src[x]);
        dst[3 * x] = c.b;
        dst[3 * x + 1] = c.g;
        dst[3 * x + 2] = c.r;
      }
      break;
    case vx8g:
      for (int x = 0; x < width; ++x)
        Put3(dst + 3 * x, Windowed(ctx) ? Window(src[x], ctx.RangeMin, ctx.RangeMax) : src[x]);
      break;
    case vx16g:
      for (int x = 0; x < width; ++x) {
        uint16_t v = Word(src, x);
        // Without a window, a 16-bit sample keeps only its high byte, so 0x1234 gives 0x12.
        Put3(dst + 3 * x, Windowed(ctx) ? Window(v, ctx.RangeMin, ctx.RangeMax) : uint8_t(v >> 8));
      }
      break;
    case vx24RGB: std::memcpy(dst, src, size_t(width) * 3); break;
    case vx32f:
      for (int x = 0; x < width; ++x)
        Put3(dst + 3 * x, uint8_t(TruncScaled(Float(src, x), 255, 255)));
      break;
    case vxCMYK: CmykTo24(src, dst, width, ctx); break;
    case vxRGB48:
      for (int x = 0; x < width; ++x) {
        dst[3 * x] = uint8_t(Word(src, 3 * x + 2) >> 8);
        dst[3 * x + 1] = uint8_t(Word(src, 3 * x + 1) >> 8);
        dst[3 * x + 2] = uint8_t(Word(src, 3 * x) >> 8);
      }
      break;
    case vxCIELab:
      for (int x = 0; x < width; ++x) {
        TCIELab lab;
        std::memcpy(&lab, src + 3 * x, 3);
        TRGB c = FormulaCIELabToRGB(lab);
        // TRGB's field order b, g, r matches vx24RGB, so the three bytes copy straight across.
        std::memcpy(dst + 3 * x, &c, 3);
      }
      break;
    case vx32RGB:
      // The fourth byte of vx32RGB is dropped.
      for (int x = 0; x < width; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
      break;
    // vxNull and values outside the enum leave dst untouched.
    default: break;
  }
}

void RowFrom24(TVXPixelFormat to, const uint8_t* src, uint8_t* dst, int width,
               const TVXConvertContext& ctx) {
  switch (to) {
    case vx8g:
      for (int x = 0; x < width; ++x)
        dst[x] = GrayOf(ctx, src[3 * x + 2], src[3 * x + 1], src[3 * x]);
      break;
    case vx16g:
      for (int x = 0; x < width; ++x)
        PutWord(dst, x, Gray16Of(src[3 * x + 2], src[3 * x + 1], src[3 * x]));
      break;
    case vx24RGB: std::memcpy(dst, src, size_t(width) * 3); break;
    case vx32f:
      for (int x = 0; x < width; ++x)
        PutFloat(dst, x, Gray32fOf(src[3 * x + 2], src[3 * x + 1], src[3 * x]));
      break;
    case vxCMYK: CmykFrom24(src, dst, width, ctx); break;
    case vxRGB48:
      for (int x = 0; x < width; ++x) {
        // Multiplying by 257 spreads 0..255 exactly over 0..65535: 255 becomes 65535, and 1
        // becomes 257.
        PutWord(dst, 3 * x, uint16_t(src[3 * x + 2] * 257));
        PutWord(dst, 3 * x + 1, uint16_t(src[3 * x + 1] * 257));
        PutWord(dst, 3 * x + 2, uint16_t(src[3 * x] * 257));
      }
      break;
    case vxCIELab:
      for (int x = 0; x < width; ++x) {
        TCIELab lab = FormulaRGBToCIELab(TRGB{src[3 * x], src[3 * x + 1], src[3 * x + 2]});
        std::memcpy(dst + 3 * x, &lab, 3);
      }
      break;
    case vx32RGB:
      for (int x = 0; x < width; ++x) {
        std::memcpy(dst + 4 * x, src + 3 * x, 3);
        // The fourth byte is always written as 255.
        dst[4 * x + 3] = 255;
      }
      break;
    // vx1g and vx8p targets have no case here and leave dst untouched. Rows in those formats come
    // from the dither and quantizer routines.
    default: break;
  }
}

bool HasDirectRow(TVXPixelFormat from, TVXPixelFormat to) {
  // The same format, vxNull, and 1-bit targets never have a direct path.
  if (from == to || from == vxNull || to == vxNull || to == vx1g) return false;
  switch (from) {
    case vx1g:
    case vx8p:
    case vx8g:
    case vx16g:
    case vx32f:
      // The palette and gray sources reach these targets pixel by pixel without a vx24RGB row.
      // RowDirect refuses every pair this function rejects.
      return to == vx8p || to == vx8g || to == vx16g || to == vx32f || to == vxRGB48 ||
             to == vx32RGB;
    case vxRGB48: return to == vx8g || to == vx16g || to == vx32f || to == vx32RGB;
    case vxCMYK:
    // vxCMYK and vxCIELab reach only vx32RGB directly.
    case vxCIELab: return to == vx32RGB;
    default: return false;
  }
}

bool RowDirect(TVXPixelFormat from, TVXPixelFormat to, const uint8_t* src, uint8_t* dst, int width,
               const TVXConvertContext& ctx) {
  // A false result means nothing was written to dst.
  if (!HasDirectRow(from, to)) return false;
  if (to == vx8p && from == vx8p) return false;
  // vxCMYK and vxCIELab to vx32RGB: their vx24RGB colour with a fourth byte.
  if (from == vxCMYK || from == vxCIELab) {
    // A temporary vx24RGB row is used; the pair gains only the fourth byte over the two-step
    // route.
    std::vector<uint8_t> rgb(size_t(width) * 3);
    RowTo24(from, src, rgb.data(), width, ctx);
    RowFrom24(vx32RGB, rgb.data(), dst, width, ctx);
    return true;
  }
  for (int x = 0; x < width; ++x) {
    // The pixel as an 8-bit colour, and its 16-bit and float gray where the
    // source has more precision than the colour carries.
    uint8_t r, g, b;
    uint16_t gray16;
    float gray32;
    uint8_t index = 0;   // palette index for a vx8p target
    switch (from) {
      case vx1g: {
        bool on = Bit(src, x);
        r = g = b = on ? 255 : 0;
        gray16 = on ? 65535 : 0;
        gray32 = on ? 1.0f : 0.0f;
        // A 1-bit source gives index 0 for black and 1 for white.
        index = on ? 1 : 0;
        break;
      }
      case vx8p: {
        TRGB c = PaletteEntry(ctx, src[x]);
        r = c.r, g = c.g, b = c.b;
        gray16 = Gray16Of(r, g, b);
        gray32 = Gray32fOf(r, g, b);
        break;
      }
      case vx8g:
        // For gray sources the palette index is the gray byte itself, so 8-bit gray 200 becomes
        // index 200.
        r = g = b = index = src[x];
        gray16 = uint16_t(src[x] * 257);
        gray32 = float(src[x] / 255.0);
        break;
      case vx16g: {
        uint16_t v = Word(src, x);
        r = g = b = index = uint8_t(v >> 8);
        gray16 = v;
        gray32 = float(v / 65535.0);
        break;
      }
      case vx32f: {
        float f = Float(src, x);
        r = g = b = index = uint8_t(TruncScaled(f, 255, 255));
        // Float gray is truncated separately at each precision, so 0.5 gives 127 and 32767.
        gray16 = uint16_t(TruncScaled(f, 65535, 65535));
        gray32 = f;
        break;
      }
      case vxRGB48: {
        uint16_t w0 = Word(src, 3 * x), w1 = Word(src, 3 * x + 1), w2 = Word(src, 3 * x + 2);
        r = uint8_t(w0 >> 8), g = uint8_t(w1 >> 8), b = uint8_t(w2 >> 8);
        gray16 = Gray16Of(r, g, b);
        // Dividing the words by 256 keeps their full precision in the float gray, while the 8-bit
        // colour and gray16 use only the high bytes.
        gray32 = Gray32fOf(w0 / 256.0, w1 / 256.0, w2 / 256.0);
        break;
      }
      default: return false;
    }
    switch (to) {
      case vx8p: dst[x] = index; break;
      // Colour sources get the weighted gray; gray sources already hold it in r.
      case vx8g: dst[x] = (from == vx8p || from == vxRGB48) ? GrayOf(ctx, r, g, b) : r; break;
      case vx16g: PutWord(dst, x, gray16); break;
      case vx32f: PutFloat(dst, x, gray32); break;
      case vxRGB48:
        // A palette colour is widened channel by channel; gray sources repeat their 16-bit gray in
        // all three words.
        if (from == vx8p) {
          PutWord(dst, 3 * x, uint16_t(r * 257));
          PutWord(dst, 3 * x + 1, uint16_t(g * 257));
          PutWord(dst, 3 * x + 2, uint16_t(b * 257));
        } else {
          PutWord(dst, 3 * x, gray16);
          PutWord(dst, 3 * x + 1, gray16);
          PutWord(dst, 3 * x + 2, gray16);
        }
        break;
      case vx32RGB:
        dst[4 * x] = b;
        dst[4 * x + 1] = g;
        dst[4 * x + 2] = r;
        // The fourth byte is always 255.
        dst[4 * x + 3] = 255;
        break;
      default: return false;
    }
  }
  return true;
}

}   // namespace vxconvert
