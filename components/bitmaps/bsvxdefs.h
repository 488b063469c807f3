// Basic definitions of the image container: pixel formats, storage
// locations, colour records of one pixel and the per-format tables.
#ifndef BSVXDEFS_H
#define BSVXDEFS_H

#include <cstdint>

#include "vxtypes.h"

enum TVXPixelFormat : uint8_t {
  vxNull,     // no image
  vx1g,       // 1 bit, most significant bit leftmost; 1 = white
  vx8p,       // palette index
  vx8g,       // gray 0..255
  vx16g,      // gray 0..65535
  vx24RGB,    // blue, green, red
  vx32f,      // float gray 0.0..1.0
  vxCMYK,     // 255 minus ink for cyan, magenta, yellow, black
  vxRGB48,    // words red, green, blue
  vxCIELab,   // L*, a*, b*
  vx32RGB,    // blue, green, red, fourth byte
};
constexpr int vxPixelFormatCount = 11;

// A set of pixel formats, one bit per format value.
using TVXPixelFormatSet = uint16_t;
constexpr TVXPixelFormatSet VXFormatBit(TVXPixelFormat f) { return TVXPixelFormatSet(1u << f); }

enum TVXLocation : uint8_t {
  vxMemory,    // one block of process memory, bottom-up (or several blocks, top-down)
  vxFile,      // a temporary file, top-down, one row at a time
  vxTBitmap,   // a platform GDI bitmap, its own row addresses
};

// Access set of a bitmap: which way rows of file storage travel.
using TVXAccess = uint8_t;
constexpr TVXAccess vxaRead = 1;
constexpr TVXAccess vxaWrite = 2;

#pragma pack(push, 1)
// Colour in memory order blue, green, red (palette entries, pixel colours).
struct TRGB {
  uint8_t b = 0;
  uint8_t g = 0;
  uint8_t r = 0;
  friend bool operator==(const TRGB&, const TRGB&) = default;
};
// One vxRGB48 pixel: words in the order red, green, blue.
struct TRGB48 {
  uint16_t r = 0;
  uint16_t g = 0;
  uint16_t b = 0;
  friend bool operator==(const TRGB48&, const TRGB48&) = default;
};
// One vxCMYK pixel; each byte is 255 minus the ink amount.
struct TCMYK {
  uint8_t c = 0;
  uint8_t m = 0;
  uint8_t y = 0;
  uint8_t k = 0;
  friend bool operator==(const TCMYK&, const TCMYK&) = default;
};
// One vxCIELab pixel: L* scaled by 2.55, a* and b* as signed bytes.
struct TCIELab {
  uint8_t l = 0;
  int8_t a = 0;
  int8_t b = 0;
  friend bool operator==(const TCIELab&, const TCIELab&) = default;
};
#pragma pack(pop)
static_assert(sizeof(TRGB) == 3 && sizeof(TRGB48) == 6 && sizeof(TCMYK) == 4 &&
              sizeof(TCIELab) == 3);

// Bits and samples per pixel by format value (the value is masked to 7 bits;
// values past the table give 0).
int VXBitsPerPixel(int format);
int VXSamplesPerPixel(int format);

// Bytes per row for a width, bits per pixel and row alignment in bits; -1
// when the numbers are out of range (negative or a row too long to address).
int64_t VXRowLen(int64_t width, int64_t bitsPerPixel, int64_t alignBits);

// The format an image of `format` takes on GDI storage: a 16-bit gray image
// becomes 8-bit gray (each sample's high byte); vxNull for the formats a GDI
// bitmap cannot hold (vx32f, vxCMYK, vxRGB48, vxCIELab), which stay in memory.
TVXPixelFormat VXGdiStorageFormat(TVXPixelFormat format);

// Copies `width` samples of one row between formats that differ only by the
// GDI storage rule: 16-bit gray words to their high bytes; the same format
// is copied as bytes (`bytes` of them).
void VXCopyRowToGdiFormat(const uint8_t* source, TVXPixelFormat sourceFormat, uint8_t* target,
                          TVXPixelFormat targetFormat, int width, int64_t bytes);

// A packed colour holds a TRGB in its low 24 bits: blue 0-7, green 8-15,
// red 16-23. A window-system colour (TColor) has red in bits 0-7.
inline TRGB PackedToTRGB(uint32_t packed) {
  return TRGB{uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16)};
}
inline uint32_t TRGBToPacked(TRGB c) {
  return uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16;
}
inline TRGB TColorToTRGB(TColor c) { return TRGB{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}; }
inline TColor TRGBToTColor(TRGB c) { return TColor(c.r) | TColor(c.g) << 8 | TColor(c.b) << 16; }

// Gray level of a colour with the gray weights of the global settings.
uint8_t VXGrayOf(TRGB c);

#endif
