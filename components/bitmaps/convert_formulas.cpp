// The per-pixel formulas of pixel format conversion: gray levels, CMYK by
// the direct formulas, CIE L*a*b* from and to sRGB (D65), display windowing.
#include <algorithm>
#include <cmath>

#include "color_management.h"
#include "convert_rows.h"
#include "vxsettings.h"

namespace vxconvert {

TVXConvertContext ContextFromSettings(bool forCmyk) {
  TVXConvertContext ctx;
  TVXGlobalSettings* settings = VXGlobalSettings();
  ctx.WeightRed = settings->GrayWeightRed();
  ctx.WeightGreen = settings->GrayWeightGreen();
  ctx.WeightBlue = settings->GrayWeightBlue();
  // The shared colour-managed transforms are attached only for a CMYK conversion when the settings
  // ask for them. Otherwise Cmyk stays empty and the direct formulas are used.
  if (forCmyk && settings->ColorManagedCMYK()) ctx.Cmyk = platform::CmykTransforms::Shared();
  return ctx;
}

uint8_t GrayOf(const TVXConvertContext& ctx, uint8_t r, uint8_t g, uint8_t b) {
  // The integer weights are divided by 100. For example, weights 30, 59 and 11 on r=g=b=200 give
  // 20000/100 = 200. The clamp keeps weights that sum above 100 inside 0..255.
  int gray = (ctx.WeightRed * r + ctx.WeightGreen * g + ctx.WeightBlue * b) / 100;
  return uint8_t(std::clamp(gray, 0, 255));
}

uint16_t Gray16Of(uint8_t r, uint8_t g, uint8_t b) {
  // The coefficients sum to 257000, so each byte step is worth 257 and white maps to 255 * 257 =
  // 65535.
  return uint16_t((54484 * int64_t(r) + 183241 * int64_t(g) + 19275 * int64_t(b)) / 1000);
}

float Gray32fOf(double r, double g, double b) {
  // The weights sum to 1, so gray 255 maps to 1.0.
  return float((0.2126 * r + 0.7152 * g + 0.0722 * b) / 255);
}

TCMYK DirectRGBToCMYK(TRGB c) {
  // k is the brightest channel, and the channels are scaled against it. For example, r=100, g=50,
  // b=0 give k=100, c=255, m=127, y=0.
  int k = std::max({c.r, c.g, c.b});
  // Black returns early so there is no division by zero.
  if (k == 0) return TCMYK{255, 255, 255, 0};
  return TCMYK{uint8_t(c.r * 255 / k), uint8_t(c.g * 255 / k), uint8_t(c.b * 255 / k), uint8_t(k)};
}

TRGB DirectCMYKToRGB(TCMYK c) {
  TRGB out;
  // Reverses the direct formula. c=255, m=127, k=100 give r=100, g=49, so a round trip can lose a
  // step.
  out.r = uint8_t(c.c * c.k / 255);
  out.g = uint8_t(c.m * c.k / 255);
  out.b = uint8_t(c.y * c.k / 255);
  return out;
}

namespace {

double Linear(uint8_t v) {
  double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double LabF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }

double LabG(double f) {
  double f3 = f * f * f;
  return f3 > 0.008856 ? f3 : (f - 0.13793103448) / 7.787;
}

uint8_t Compand(double c) {
  // The inverse of Linear's curve, with exponent 1/2.4.
  c = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 0.41666666667) - 0.055;
  // Nearest integer with halves to even (the default rounding mode).
  return uint8_t(std::clamp(std::nearbyint(c * 255), 0.0, 255.0));
}

// Truncates toward zero, then keeps the low eight bits as a signed byte. So -20.7 gives -20, and
// 130 gives -126.
int8_t LowByte(double v) { return int8_t(uint8_t(int32_t(v) & 0xFF)); }

}   // namespace

TCIELab FormulaRGBToCIELab(TRGB c) {
  double r = Linear(c.r), g = Linear(c.g), b = Linear(c.b);
  double x = (0.412453 * r + 0.35758 * g + 0.180423 * b) / 0.95047;
  double y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
  double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.088883;
  double fx = LabF(x), fy = LabF(y), fz = LabF(z);
  double l = y > 0.008856 ? 116 * fy - 16 : 903.3 * y;
  TCIELab out;
  // L* 0..100 times 2.55, truncated, fills 0..255; L* 50 is stored as 127.
  out.l = uint8_t(std::clamp(std::trunc(l * 2.55), 0.0, 255.0));
  out.a = LowByte(500 * (fx - fy));
  out.b = LowByte(200 * (fy - fz));
  return out;
}

TRGB FormulaCIELabToRGB(TCIELab c) {
  // 0.39215686275 is 1/2.55; it undoes the storage scale of L* before the (L* + 16) / 116 step.
  double fy = (c.l * 0.39215686275 + 16) / 116;
  double fx = fy + c.a / 500.0;
  double fz = fy - c.b / 200.0;
  double x = 0.95047 * LabG(fx), y = LabG(fy), z = 1.08883 * LabG(fz);
  TRGB out;
  out.r = Compand(3.2406 * x - 1.5372 * y - 0.4986 * z);
  out.g = Compand(-0.9689 * x + 1.8758 * y + 0.0415 * z);
  out.b = Compand(0.0557 * x - 0.204 * y + 1.057 * z);
  return out;
}

uint8_t Window(double v, double rangeMin, double rangeMax) {
  double centre = (rangeMin + rangeMax) / 2, width = rangeMax - rangeMin;
  // With min 0 and max 1000, v 0 gives 0 and v 1001 gives 255.
  if (v <= centre - width / 2) return 0;
  if (v > centre + width / 2) return 255;
  // Values inside the window map linearly, with halves rounded up. For example, min 0, max 1000
  // and v 500 give floor(127.5 + 0.5) = 128.
  double level = std::floor(((v - centre) / width + 0.5) * 255 + 0.5);
  return uint8_t(std::clamp(level, 0.0, 255.0));
}

}   // namespace vxconvert

// The single-pixel conversions of the bitmap model, with the settings' CMYK
// colour management.
TCMYK RGBToCMYK(TRGB colour) {
  TCMYK out;
  // One pixel runs as a row of width one. &colour.b is its first byte because TRGB stores blue
  // first, matching vx24RGB.
  vxconvert::RowFrom24(vxCMYK, &colour.b, &out.c, 1, vxconvert::ContextFromSettings());
  return out;
}

TRGB CMYKToRGB(TCMYK colour) {
  TRGB out;
  vxconvert::RowTo24(vxCMYK, &colour.c, &out.b, 1, vxconvert::ContextFromSettings());
  return out;
}

TCIELab RGBToCIELab(TRGB colour) { return vxconvert::FormulaRGBToCIELab(colour); }

TRGB CIELabToRGB(TCIELab colour) { return vxconvert::FormulaCIELabToRGB(colour); }
