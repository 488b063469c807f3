// Pixel format conversion of single rows: the formulas behind SetPixelFormat
// and ConvertPixels, free of any bitmap so they can be tested and reused on
// plain memory. Every routine converts `width` pixels from `src` to `dst`;
// the two never overlap.
#ifndef CONVERT_ROWS_H
#define CONVERT_ROWS_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "bsvxdefs.h"

namespace platform {
class CmykTransforms;
}

namespace vxconvert {

struct TVXConvertContext {
  // Gray weights (percent) for the 8-bit gray of a colour: div 100.
  int WeightRed = 21;
  int WeightGreen = 71;
  int WeightBlue = 8;
  // Palette of a vx8p source; an index past its end reads as black.
  const TRGB* SourcePalette = nullptr;
  int SourcePaletteLength = 0;
  // Display range of the destination: when the two differ, vx8g and vx16g
  // sources are windowed into vx24RGB.
  double RangeMin = 0;
  double RangeMax = 0;
  // Colour management for the CMYK directions; null uses the direct formulas.
  const platform::CmykTransforms* Cmyk = nullptr;
};

// The context from the global settings (gray weights, and colour management
// when ColorManagedCMYK is set and a CMYK profile can be opened). Without
// `forCmyk` the colour management is left out: setting it up opens the
// profile and builds its transforms, which no conversion without CMYK needs.
TVXConvertContext ContextFromSettings(bool forCmyk = true);

// Single-pixel formulas.
uint8_t GrayOf(const TVXConvertContext& ctx, uint8_t r, uint8_t g, uint8_t b);
uint16_t Gray16Of(uint8_t r, uint8_t g, uint8_t b);
float Gray32fOf(double r, double g, double b);   // channels on the 0..255 scale
TCMYK DirectRGBToCMYK(TRGB c);
TRGB DirectCMYKToRGB(TCMYK c);
TCIELab FormulaRGBToCIELab(TRGB c);
TRGB FormulaCIELabToRGB(TCIELab c);
uint8_t Window(double v, double rangeMin, double rangeMax);

// Any format except vxNull to vx24RGB rows.
void RowTo24(TVXPixelFormat from, const uint8_t* src, uint8_t* dst, int width,
             const TVXConvertContext& ctx);
// vx24RGB rows to any format except vxNull, vx1g and vx8p (which need the
// whole image: dithering, quantizing).
void RowFrom24(TVXPixelFormat to, const uint8_t* src, uint8_t* dst, int width,
               const TVXConvertContext& ctx);
// The pairs that convert without going through vx24RGB (including gray
// sources to vx8p, whose index is the gray level); false for any other pair.
bool RowDirect(TVXPixelFormat from, TVXPixelFormat to, const uint8_t* src, uint8_t* dst, int width,
               const TVXConvertContext& ctx);
// True when the pair has a direct row routine above.
bool HasDirectRow(TVXPixelFormat from, TVXPixelFormat to);

// Dithering levels: for ordered dithering, the level in 64 steps; for error
// diffusion, the intensity 0..1. `from` is vx8p, vx8g, vx16g, vx24RGB, vx32f
// or vxRGB48 (other formats go through vx24RGB first).
void OrderedLevels(TVXPixelFormat from, const uint8_t* src, float* levels, int width,
                   const TVXConvertContext& ctx);
void Intensities(TVXPixelFormat from, const uint8_t* src, float* out, int width,
                 const TVXConvertContext& ctx);

// Ordered dithering of one row (row index y) into 1-bit: white where the
// level is greater than the 8 x 8 Bayer matrix entry M[x mod 8][y mod 8].
void OrderedDitherRow(const float* levels, uint8_t* bits, int width, int y);
extern const uint8_t kBayer8[8][8];

// Floyd-Steinberg error diffusion, fed one row after another from the top.
class TVXErrorDiffusion {
 public:
  explicit TVXErrorDiffusion(int width);
  void Row(const float* intensities, uint8_t* bits);

 private:
  int width_;
  std::vector<float> current_;
  std::vector<float> next_;
};

// Colour quantizer for vx8p targets: fed every pixel of the image, then asked
// for a palette of at most `colours` entries and an index per colour. Images
// with no more distinct colours than that keep them exactly; others are
// reduced by median cut over a 5-bit-per-channel histogram.
class TVXColorQuantizer {
 public:
  void Add(const uint8_t* row24, int width);
  void Build(int colours);
  const std::vector<TRGB>& Palette() const { return palette_; }
  uint8_t IndexOf(uint8_t b, uint8_t g, uint8_t r) const;
  void MapRow(const uint8_t* row24, uint8_t* indices, int width) const;

 private:
  std::vector<uint32_t> histogram_ = std::vector<uint32_t>(32768, 0);
  // Distinct packed colours (red bits 16-23) and their index, while few.
  std::unordered_map<uint32_t, uint8_t> exact_;
  bool tooMany_ = false;
  bool exactMode_ = false;
  std::vector<TRGB> palette_;
  std::vector<uint8_t> lookup_;   // 5-5-5 histogram cell -> index
};

}   // namespace vxconvert

#endif
