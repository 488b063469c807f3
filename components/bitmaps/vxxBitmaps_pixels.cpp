// TVXBitmap pixel access: typed accessors per format with the Full rules,
// colours of any format (Pixel, SetPixel) and Fill.
#include <cmath>
#include <cstring>

#include "vxxBitmaps.h"

namespace {

// memcpy reads a value at any byte offset, such as x * 3, without alignment or aliasing trouble.
template <typename T>
T LoadAt(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

template <typename T>
void StoreAt(uint8_t* p, T value) {
  std::memcpy(p, &value, sizeof(T));
}

// Whole-number part of a fill value, without undefined behaviour for values
// outside the 64-bit range.
int64_t Truncated(double value) {
  // NaN gives 0. 9.2e18 lies just below INT64_MAX, so larger magnitudes clamp before the cast:
  // 1e19 gives INT64_MAX, and 12.9 gives 12.
  if (std::isnan(value)) return 0;
  if (value >= 9.2e18) return INT64_MAX;
  if (value <= -9.2e18) return INT64_MIN;
  return int64_t(value);
}

}   // namespace

// --- typed accessors ----------------------------------------------------------

bool TVXBitmap::Pixels1(int x, int row) { return (Scanline(row)[x >> 3] >> (7 - (x & 7))) & 1; }

// Bit 7 of each byte is the leftmost pixel: x = 10 uses byte 1 and mask 0x80 >> 2 = 0x20. Each
// setter sets pixelsSet_ so that the next ChangeStamp hands out a new stamp. A setter can clear
// `full` but never sets it; only Fill and CreateStorage set that flag.
void TVXBitmap::SetPixels1(int x, int row, bool value) {
  pixelsSet_ = true;
  uint8_t& byte = Scanline(row)[x >> 3];
  const uint8_t bit = uint8_t(0x80u >> (x & 7));
  if (value) {
    byte |= bit;
  } else {
    byte &= uint8_t(~bit);
    storage_.full = false;
  }
}

uint8_t TVXBitmap::Pixels8(int x, int row) { return Scanline(row)[x]; }

void TVXBitmap::SetPixels8(int x, int row, uint8_t value) {
  pixelsSet_ = true;
  Scanline(row)[x] = value;
  // `full` records that every sample is at its maximum, so only a value below 255 can end it.
  if (value != 255) storage_.full = false;
}

uint16_t TVXBitmap::Pixels16(int x, int row) { return LoadAt<uint16_t>(Scanline(row) + x * 2); }

void TVXBitmap::SetPixels16(int x, int row, uint16_t value) {
  pixelsSet_ = true;
  StoreAt(Scanline(row) + x * 2, value);
  if (value != 65535) storage_.full = false;
}

float TVXBitmap::Pixels32f(int x, int row) { return LoadAt<float>(Scanline(row) + x * 4); }

void TVXBitmap::SetPixels32f(int x, int row, float value) {
  pixelsSet_ = true;
  StoreAt(Scanline(row) + x * 4, value);
  // The negated comparison also clears `full` for NaN, which fails every comparison.
  if (!(value >= 1.0f)) storage_.full = false;
}

uint32_t TVXBitmap::Pixels32(int x, int row) { return LoadAt<uint32_t>(Scanline(row) + x * 4); }

void TVXBitmap::SetPixels32(int x, int row, uint32_t value) {
  pixelsSet_ = true;
  StoreAt(Scanline(row) + x * 4, value);
  // Only the low three bytes are checked, so the fourth byte never affects `full`.
  if ((value & 0xFFFFFF) != 0xFFFFFF) storage_.full = false;
}

TRGB TVXBitmap::Pixels24(int x, int row) { return LoadAt<TRGB>(Scanline(row) + x * 3); }

void TVXBitmap::SetPixels24(int x, int row, TRGB value) {
  pixelsSet_ = true;
  StoreAt(Scanline(row) + x * 3, value);
  if (value.r != 255 || value.g != 255 || value.b != 255) storage_.full = false;
}

TCIELab TVXBitmap::PixelsLab(int x, int row) { return LoadAt<TCIELab>(Scanline(row) + x * 3); }

void TVXBitmap::SetPixelsLab(int x, int row, TCIELab value) {
  pixelsSet_ = true;
  StoreAt(Scanline(row) + x * 3, value);
  // a and b are signed, so they are compared as bytes: a = -1 casts to 255 and counts as maximum.
  if (value.l != 255 || uint8_t(value.a) != 255 || uint8_t(value.b) != 255) storage_.full = false;
}

TRGB48 TVXBitmap::Pixels48(int x, int row) { return LoadAt<TRGB48>(Scanline(row) + x * 6); }

void TVXBitmap::SetPixels48(int x, int row, TRGB48 value) {
  pixelsSet_ = true;
  StoreAt(Scanline(row) + x * 6, value);
  if (value.r != 65535 || value.g != 65535 || value.b != 65535) storage_.full = false;
}

// --- colours of any format ----------------------------------------------------

TRGB TVXBitmap::Pixel(int x, int row) {
  // Converts any format to 8-bit RGB for display or sampling. An unknown format returns a zeroed
  // TRGB.
  switch (PixelFormat()) {
    case vx1g: return Pixels1(x, row) ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
    case vx8p: {
      TRGB c{};
      GetPaletteEntry(Pixels8(x, row), c);
      return c;
    }
    case vx8g: {
      const uint8_t v = Pixels8(x, row);
      return TRGB{v, v, v};
    }
    case vx16g: {
      const uint8_t v = uint8_t(Pixels16(x, row) >> 8);
      return TRGB{v, v, v};
    }
    case vx24RGB: return Pixels24(x, row);
    // vx32RGB reads only the first three bytes of the four-byte pixel; the fourth is ignored.
    case vx32RGB: return LoadAt<TRGB>(Scanline(row) + x * 4);
    case vx32f: {
      // Out-of-range samples are clamped rather than wrapped.
      const float f = Pixels32f(x, row) * 255.0f;
      // Samples are scaled by 255 and clamped: 1.5 becomes 382.5 and then 255, -0.2 becomes 0, and
      // NaN fails both tests and becomes 0.
      const uint8_t v = f >= 255.0f ? 255 : f > 0.0f ? uint8_t(f) : 0;
      return TRGB{v, v, v};
    }
    case vxCMYK: return CMYKToRGB(LoadAt<TCMYK>(Scanline(row) + x * 4));
    case vxRGB48: {
      const TRGB48 p = Pixels48(x, row);
      // Each 16-bit sample keeps only its high byte: 0x12F0 becomes 0x12.
      return TRGB{uint8_t(p.b >> 8), uint8_t(p.g >> 8), uint8_t(p.r >> 8)};
    }
    case vxCIELab: return CIELabToRGB(PixelsLab(x, row));
    default: return TRGB{};
  }
}

// `packed` is first unpacked to TRGB and then written in the bitmap's own format through the typed
// setters, so `full` and pixelsSet_ follow their rules.
void TVXBitmap::SetPixel(int x, int row, uint32_t packed) {
  const TRGB c = PackedToTRGB(packed);
  switch (PixelFormat()) {
    // Any nonzero channel sets the bit, so only pure black clears it.
    case vx1g: SetPixels1(x, row, c.r || c.g || c.b); break;
    case vx8g: SetPixels8(x, row, VXGrayOf(c)); break;
    // Multiplying by 257 spreads 0..255 over the full 16-bit range: 255 gives 65535 and 128 gives
    // 32896.
    case vx16g: SetPixels16(x, row, uint16_t(VXGrayOf(c) * 257)); break;
    case vx24RGB: SetPixels24(x, row, c); break;
    case vx32f: SetPixels32f(x, row, float(VXGrayOf(c)) / 255.0f); break;
    case vxCMYK: {
      const TCMYK k = RGBToCMYK(c);
      // The CMYK bytes go through the 32-bit setter, so `full` is judged on their first three
      // bytes.
      SetPixels32(x, row, LoadAt<uint32_t>(reinterpret_cast<const uint8_t*>(&k)));
      break;
    }
    case vxRGB48:
      SetPixels48(x, row, TRGB48{uint16_t(c.r * 257), uint16_t(c.g * 257), uint16_t(c.b * 257)});
      break;
    case vxCIELab: SetPixelsLab(x, row, RGBToCIELab(c)); break;
    // The alpha byte is always forced to 0xFF.
    case vx32RGB: SetPixels32(x, row, TRGBToPacked(c) | 0xFF000000u); break;
    default: break;   // vx8p is not written: no palette index stands for a colour
  }
}

// --- fill ---------------------------------------------------------------------

void TVXBitmap::Fill(double value) {
  // `value` is truncated once. Gray formats use the number as a sample, and colour formats read it
  // as a TColor. For example, Fill(300.7) on vx8g stores 300 mod 256 = 44 and clears `full`. Write
  // access lets file rows be fetched for writing.
  const TVXAccess savedAccess = access_;
  access_ = vxaWrite;
  const int64_t v = Truncated(value);
  const int width = Width(), height = Height();
  const int64_t rowLen = RowLen();
  const TColor colour = TColor(uint64_t(v));
  const TRGB rgb = TColorToTRGB(colour);
  const bool rgbFull = rgb.r == 255 && rgb.g == 255 && rgb.b == 255;
  const TVXPixelFormat format = PixelFormat();

  // One prepared row, copied into every row.
  std::vector<uint8_t> prepared(size_t(rowLen > 0 ? rowLen : 0), 0);
  bool wholeRow = true;
  switch (format) {
    case vx1g:
      // Any nonzero value sets every bit, the padding bits included.
      std::memset(prepared.data(), v != 0 ? 255 : 0, prepared.size());
      storage_.full = v != 0;
      break;
    case vx8p:
    case vx8g:
      std::memset(prepared.data(), int(uint8_t(v)), prepared.size());
      // For vx8p this tests the index 255, whatever colour the palette holds there.
      storage_.full = v == 255;
      break;
    case vx16g:
      for (int x = 0; x < width; ++x) StoreAt(prepared.data() + x * 2, uint16_t(v));
      storage_.full = v == 65535;
      wholeRow = false;
      break;
    case vx32f:
      for (int x = 0; x < width; ++x) StoreAt(prepared.data() + x * 4, float(value));
      // Only exactly 1.0 sets `full` here, while SetPixels32f keeps it for any value of 1.0 and
      // above.
      storage_.full = value == 1.0;
      wholeRow = false;
      break;
    case vx24RGB:
      for (int x = 0; x < width; ++x) StoreAt(prepared.data() + x * 3, rgb);
      storage_.full = rgbFull;
      break;
    case vxCMYK: {
      const TCMYK k = RGBToCMYK(rgb);
      for (int x = 0; x < width; ++x) StoreAt(prepared.data() + x * 4, k);
      storage_.full = rgbFull;
      wholeRow = false;
      break;
    }
    case vxRGB48: {
      const TRGB48 w{uint16_t(rgb.r * 257), uint16_t(rgb.g * 257), uint16_t(rgb.b * 257)};
      for (int x = 0; x < width; ++x) StoreAt(prepared.data() + x * 6, w);
      storage_.full = rgbFull;
      wholeRow = false;
      break;
    }
    case vxCIELab: {
      const TCIELab lab = RGBToCIELab(rgb);
      for (int x = 0; x < width; ++x) StoreAt(prepared.data() + x * 3, lab);
      storage_.full = rgbFull;
      wholeRow = false;
      break;
    }
    case vx32RGB: {
      // The alpha byte comes from the top byte of the colour value, not from 0xFF as in SetPixel.
      const uint32_t pixel = TRGBToPacked(rgb) | (colour & 0xFF000000u);
      for (int x = 0; x < width; ++x) StoreAt(prepared.data() + x * 4, pixel);
      storage_.full = rgbFull;
      wholeRow = false;
      break;
    }
    // A format with no case writes nothing and sends no change notification.
    default: access_ = savedAccess; return;
  }
  // Formats that set only their pixels leave the bytes after the last pixel
  // as they were; file rows are then read first so those bytes survive.
  if (!wholeRow) access_ = vxaRead | vxaWrite;
  // Width 10 gives 20 bytes in vx16g ((160 + 7) / 8) and 2 bytes in vx1g ((10 + 7) / 8).
  const int64_t pixelBytes = (int64_t(width) * VXBitsPerPixel(format) + 7) / 8;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = Scanline(y);
    // Rows that come back null are skipped.
    if (row) std::memcpy(row, prepared.data(), size_t(wholeRow ? rowLen : pixelBytes));
  }
  access_ = savedAccess;
  NotifyChanged();
}
