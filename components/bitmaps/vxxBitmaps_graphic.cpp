// Exchange of TVXBitmap with the platform's GDI bitmaps: ImportFromGraphic
// and ExportToGraphic copy pixels; WrapGraphic and WrapMemory use storage of
// the caller without copying (and never free it).
#include <algorithm>
#include <cstring>
#include <vector>

#include "gdi_bitmap.h"
#include "vxexception.h"
#include "vxxBitmaps.h"
#include "vxxBitmaps_access.h"

namespace {

// Returns exactly `size` entries; entries past the end of the graphic's colour table stay zero.
std::vector<TRGB> PaletteOf(const platform::GdiBitmap& g, size_t size) {
  std::vector<TRGB> palette(size);
  const auto& table = g.ColorTable();
  for (size_t i = 0; i < std::min(size, table.size()); ++i)
    palette[i] = TRGB{table[i].blue, table[i].green, table[i].red};
  return palette;
}

// An empty colour table counts as monochrome, and a single entry does not. Otherwise entry 0 must
// be black and entry 1 white.
bool IsMonochromeTable(const platform::GdiBitmap& g) {
  const auto& t = g.ColorTable();
  if (t.empty()) return true;
  if (t.size() < 2) return false;
  return t[0].red == 0 && t[0].green == 0 && t[0].blue == 0 && t[1].red == 255 &&
         t[1].green == 255 && t[1].blue == 255;
}

}   // namespace

// The format is chosen from the bit depth. 1-bit with a black/white table becomes vx1g; any other
// 1-bit table becomes vx8p with one byte per pixel. 8-bit becomes vx8p and 32-bit becomes vx32RGB;
// every other depth is read as vx24RGB bytes.
void TVXBitmap::ImportFromGraphic(const platform::GdiBitmap& graphic, bool convert32BitAlpha) {
  const int width = graphic.Width(), height = graphic.Height();
  const int bits = graphic.BitsPerPixel();
  TVXPixelFormat format;
  switch (bits) {
    case 1: format = IsMonochromeTable(graphic) ? vx1g : vx8p; break;
    case 8: format = vx8p; break;
    case 32: format = vx32RGB; break;
    default: format = vx24RGB; break;
  }
  TVXBitmapStorageAccess::NeedsAllocationField(*this) = true;
  // An empty graphic or a failed allocation still notifies listeners, so they see the resulting
  // state.
  if (width <= 0 || height <= 0 || !Allocate(width, height, format)) {
    NotifyChanged();
    return;
  }
  if (format == vx8p) {
    SetPalette(PaletteOf(graphic, 256));
    // 1-bit images use 2 entries; otherwise the count of the table's entries is used, never less
    // than 1.
    SetPaletteUsed(bits == 1 ? 2 : int(std::max<size_t>(1, graphic.ColorTable().size())));
  }
  const int64_t bytes = std::min(RowLen(), graphic.RowLength());
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = graphic.Row(y);
    uint8_t* out = Scanline(y);
    if (bits == 1 && format == vx8p) {
      // Bits are read most significant first: x=9 takes bit 6 of byte 1.
      for (int x = 0; x < width; ++x) out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
    } else {
      std::memcpy(out, in, size_t(bytes));
    }
  }
  SetFull(false);
  if (format == vx32RGB) {
    // The fourth byte of a 32-bit graphic is treated as alpha. With convert32BitAlpha, it is
    // separated out and the image becomes vx24RGB, whose conversion does its own notifying.
    TVXBitmapStorageAccess::AlphaInFourthByteField(*this) = true;
    if (convert32BitAlpha) {
      SetAlphaInFourthByte(false);
      SetPixelFormat(vx24RGB);
      return;
    }
  }
  NotifyChanged();
}

void TVXBitmap::ExportToGraphic(platform::GdiBitmap& graphic, bool embedAlpha) {
  // Embedding may change the pixel format, so the format is read only afterwards.
  if (embedAlpha && PixelFormat() == vx24RGB && AlphaChannelOrNull()) SetAlphaInFourthByte(true);
  const TVXPixelFormat format = PixelFormat();
  int bits;
  // Gray formats go out as 8-bit with a gray ramp. vx16g keeps its high byte, so 0x1234 becomes
  // 0x12. vx32f is scaled by 255 and truncated, so 0.5 becomes 127; negative values give 0 and
  // results are capped at 255.
  switch (format) {
    case vx1g: bits = 1; break;
    case vx8p:
    case vx8g:
    case vx16g:
    case vx32f: bits = 8; break;
    case vx32RGB: bits = 32; break;
    case vxCMYK: throw EVXException("CMYK to TBitmap not supported");
    case vxRGB48: throw EVXException("RGB48 to TBitmap not supported");
    case vxCIELab: throw EVXException("CIELab to TBitmap not supported");
    default: bits = 24; break;
  }
  const int width = Width(), height = Height();
  // If the graphic cannot be reset, the export stops without an error.
  if (!graphic.Reset(std::max(width, 0), std::max(height, 0), bits)) return;
  if (format == vx1g) {
    graphic.SetColorTable({platform::GdiColor{0, 0, 0, 0}, platform::GdiColor{255, 255, 255, 0}});
  } else if (format == vx8p) {
    std::vector<platform::GdiColor> table;
    for (const TRGB& c : Palette()) table.push_back(platform::GdiColor{c.b, c.g, c.r, 0});
    // An empty palette leaves the graphic's colour table as Reset left it.
    if (!table.empty()) graphic.SetColorTable(table);
  } else if (bits == 8) {
    graphic.SetColorTable(platform::GdiBitmap::GrayRamp());
  }
  const int64_t bytes = std::min(RowLen(), graphic.RowLength());
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = Scanline(y);
    uint8_t* out = graphic.Row(y);
    if (format == vx16g) {
      for (int x = 0; x < width; ++x) {
        uint16_t v;
        std::memcpy(&v, in + 2 * x, 2);
        out[x] = uint8_t(v >> 8);
      }
    } else if (format == vx32f) {
      for (int x = 0; x < width; ++x) {
        float f;
        std::memcpy(&f, in + 4 * x, 4);
        double v = double(f) * 255;
        out[x] = v > 0 ? uint8_t(std::min(v, 255.0)) : 0;
      }
    } else {
      std::memcpy(out, in, size_t(bytes));
    }
  }
}

void TVXBitmap::WrapGraphic(platform::GdiBitmap* graphic, bool freeFirst) {
  if (!graphic) return;
  // Wrapping the graphic already wrapped does nothing, because size and format are read from the
  // graphic itself.
  if (GdiBitmap() == graphic && Location() == vxTBitmap)
    return;   // size and format are read from it
  FreeImage(freeFirst);
  TVXBitmapStorageAccess::LocationField(*this) = vxTBitmap;
  TVXBitmapStorageAccess::GdiField(*this) = graphic;
  TVXBitmapStorageAccess::ExternalGraphicField(*this) = true;
  TVXBitmapStorageAccess::NeedsAllocationField(*this) = false;
  // Only 8-bit graphics whose table is not a gray ramp get a palette copied from that table.
  if (graphic->BitsPerPixel() == 8 && !graphic->IsGrayRampTable()) {
    std::vector<TRGB> palette = PaletteOf(*graphic, 256);
    // Set without pushing back: the table is the graphic's own.
    SetPalette(palette);
  }
  // Row addresses are rebuilt because the storage now lives in the graphic.
  TVXBitmapStorageAccess::RebuildRowCache(*this);
  NotifyChanged();
}

void TVXBitmap::WrapMemory(void* address, int width, int64_t rowLen, bool reversedRows,
                           TVXPixelFormat format, int height, bool freeFirst) {
  // Invalid arguments are ignored, and any current image is kept.
  if (!address || width <= 0 || height <= 0 || rowLen <= 0 || format == vxNull) return;
  FreeImage(freeFirst);
  // The block is stored bottom-up: the first row in memory is the last
  // logical row, unless the rows run top-down (reversed).
  TVXBitmapStorageAccess::LocationField(*this) = vxMemory;
  TVXBitmapStorageAccess::MemoryField(*this) = static_cast<uint8_t*>(address);
  TVXBitmapStorageAccess::ExternalMemoryField(*this) = true;
  TVXBitmapStorageAccess::SetSizeValues(*this, width, height);
  TVXBitmapStorageAccess::SetFormatValue(*this, format);
  TVXBitmapStorageAccess::RowLenField(*this) = rowLen;
  TVXBitmapStorageAccess::RowOrderReversedField(*this) = reversedRows;
  TVXBitmapStorageAccess::NeedsAllocationField(*this) = false;
  // An indexed block starts with 256 black palette entries.
  if (format == vx8p) SetPalette(std::vector<TRGB>(256));
  NotifyChanged();
}
