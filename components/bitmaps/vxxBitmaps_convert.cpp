// TVXBitmap::SetPixelFormat and ConvertPixels: changing an image's pixel
// format, row by row through the formulas of convert_rows.h. Dithering to
// vx1g and quantizing to vx8p need the whole image and are done here.
#include <cstring>
#include <vector>

#include "convert_rows.h"
#include "vxexception.h"
#include "vxxBitmaps.h"
#include "vxxBitmaps_access.h"

namespace {

using vxconvert::TVXConvertContext;

// These source formats feed the dithering level functions as they are; any other format is first
// turned into vx24RGB, one row at a time.
bool DithersDirectly(TVXPixelFormat f) {
  return f == vx8p || f == vx8g || f == vx16g || f == vx24RGB || f == vx32f || f == vxRGB48;
}

std::vector<TRGB> GrayRampPalette() {
  std::vector<TRGB> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
  return ramp;
}

// A row of the source (of any format) as vx24RGB.
void SourceRowAs24(TVXPixelFormat from, const uint8_t* src, std::vector<uint8_t>& rgb, int width,
                   const TVXConvertContext& ctx) {
  // The buffer is resized on each call, so one vector serves rows of any source format.
  rgb.resize(size_t(width) * 3);
  vxconvert::RowTo24(from, src, rgb.data(), width, ctx);
}

void ConvertTo1Bit(TVXBitmap& source, TVXBitmap& target, const TVXConvertContext& ctx) {
  const int width = source.Width(), height = source.Height();
  const TVXPixelFormat from = source.PixelFormat();
  std::vector<uint8_t> rgb;
  std::vector<float> levels(static_cast<size_t>(width));
  // DitherMethod 0 selects ordered dithering, which uses the row index; any other value selects
  // error diffusion.
  const bool ordered = target.DitherMethod() == 0;
  // The diffusion object carries error from one row into the next, so rows must be processed top
  // to bottom in sequence.
  vxconvert::TVXErrorDiffusion diffusion(width);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = source.Scanline(y);
    TVXPixelFormat levelFormat = from;
    if (!DithersDirectly(from)) {
      SourceRowAs24(from, src, rgb, width, ctx);
      src = rgb.data();
      levelFormat = vx24RGB;
    }
    if (ordered) {
      vxconvert::OrderedLevels(levelFormat, src, levels.data(), width, ctx);
      vxconvert::OrderedDitherRow(levels.data(), target.Scanline(y), width, y);
    } else {
      vxconvert::Intensities(levelFormat, src, levels.data(), width, ctx);
      diffusion.Row(levels.data(), target.Scanline(y));
    }
  }
}

// Works in two passes because the palette depends on the whole image. Every row is added to the
// quantizer, a palette is built with at most the target's PaletteUsed entries, and the rows are
// then converted to vx24RGB again and mapped to indices.
void QuantizeTo8p(TVXBitmap& source, TVXBitmap& target, const TVXConvertContext& ctx) {
  const int width = source.Width(), height = source.Height();
  const TVXPixelFormat from = source.PixelFormat();
  std::vector<uint8_t> rgb;
  vxconvert::TVXColorQuantizer quantizer;
  for (int y = 0; y < height; ++y) {
    SourceRowAs24(from, source.Scanline(y), rgb, width, ctx);
    quantizer.Add(rgb.data(), width);
  }
  quantizer.Build(target.PaletteUsed());
  std::vector<TRGB> palette = quantizer.Palette();
  // Padded so the target always holds a 256-entry palette.
  palette.resize(256);
  target.SetPalette(palette);
  for (int y = 0; y < height; ++y) {
    SourceRowAs24(from, source.Scanline(y), rgb, width, ctx);
    quantizer.MapRow(rgb.data(), target.Scanline(y), width);
  }
}

}   // namespace

// Nothing happens for a null source, the same bitmap, or a size mismatch. A vxNull format or zero
// size skips the pixel work, but the alpha channel is still copied and listeners are still
// notified.
void TVXBitmap::ConvertPixels(TVXBitmap* source) {
  if (!source || source == this) return;
  const int width = Width(), height = Height();
  if (source->Width() != width || source->Height() != height) return;
  const TVXPixelFormat from = source->PixelFormat(), to = PixelFormat();
  if (from != vxNull && to != vxNull && width > 0 && height > 0) {
    // CMYK conversion is enabled only when either side is CMYK. The context then receives the
    // source palette and this bitmap's display range for the row formulas.
    TVXConvertContext ctx = vxconvert::ContextFromSettings(from == vxCMYK || to == vxCMYK);
    ctx.SourcePalette = source->PaletteData();
    ctx.SourcePaletteLength = source->PaletteLength();
    ctx.RangeMin = DisplayRangeMin();
    ctx.RangeMax = DisplayRangeMax();
    // With the same format on both sides, the conversion is a raw copy of the shorter row length;
    // an indexed image also receives the source palette.
    if (from == to) {
      const int64_t bytes = std::min(source->RowLen(), RowLen());
      for (int y = 0; y < height; ++y) std::memcpy(Scanline(y), source->Scanline(y), size_t(bytes));
      if (to == vx8p) source->CopyPaletteTo(this);
    } else if (to == vx1g) {
      ConvertTo1Bit(*source, *this, ctx);
    } else if (to == vx8p && !vxconvert::HasDirectRow(from, vx8p)) {
      QuantizeTo8p(*source, *this, ctx);
    } else {
      // Direct conversions to vx8p need a fixed palette first. vx1g gets black and white, padded
      // to 256 entries with 2 in use; every other source gets a 256-level gray ramp.
      if (to == vx8p) {
        if (from == vx1g) {
          std::vector<TRGB> two(256);
          two[1] = TRGB{255, 255, 255};
          SetPalette(two);
          SetPaletteUsed(2);
        } else {
          SetPalette(GrayRampPalette());
        }
      }
      std::vector<uint8_t> rgb(size_t(width) * 3);
      for (int y = 0; y < height; ++y) {
        const uint8_t* src = source->Scanline(y);
        uint8_t* dst = Scanline(y);
        // Rows take the cheapest route: straight to or from vx24RGB when either side is that
        // format, otherwise a direct pair conversion, and failing that a detour through a vx24RGB
        // buffer.
        if (to == vx24RGB) {
          vxconvert::RowTo24(from, src, dst, width, ctx);
        } else if (from == vx24RGB) {
          vxconvert::RowFrom24(to, src, dst, width, ctx);
        } else if (!vxconvert::RowDirect(from, to, src, dst, width, ctx)) {
          vxconvert::RowTo24(from, src, rgb.data(), width, ctx);
          vxconvert::RowFrom24(to, rgb.data(), dst, width, ctx);
        }
      }
    }
  }
  // The source's alpha is copied only into a bitmap that is not itself an alpha channel.
  if (TVXBitmap* sourceAlpha = source->AlphaChannelOrNull()) {
    if (!IsAlphaChannel()) {
      TVXBitmap* alpha = AlphaChannel();
      if (alpha && alpha != sourceAlpha) alpha->Assign(sourceAlpha);
    }
  }
  NotifyChanged();
}

void TVXBitmap::SetPixelFormat(TVXPixelFormat format) {
  if (format == PixelFormat()) return;
  // A virtual bitmap has no pixels to convert, so only the format is recorded.
  if (IsVirtual()) {
    TVXBitmapStorageAccess::SetFormatValue(*this, format);
    return;
  }
  // Alpha held in the fourth byte exists only for vx32RGB, so it is switched off for any other
  // target.
  if (format != vx32RGB && AlphaInFourthByte()) SetAlphaInFourthByte(false);
  if (Location() == vxTBitmap) {
    // A GDI bitmap holds 1, 8, 24 and 32 bits only: vx16g becomes vx8g (the
    // allocation rule), and formats it cannot hold leave the pixels as
    // they are.
    if (format == vx32f || format == vxCMYK || format == vxRGB48 || format == vxCIELab ||
        format == vxNull)
      return;
    // The pixels are copied to memory first because Allocate replaces this bitmap's storage.
    TVXBitmap copy;
    copy.SetLocation(vxMemory);
    copy.Allocate(Width(), Height(), PixelFormat());
    if (!copy.IsEmpty()) {
      const int64_t bytes = std::min(copy.RowLen(), RowLen());
      for (int y = 0; y < Height(); ++y) std::memcpy(copy.Scanline(y), Scanline(y), size_t(bytes));
      CopyPaletteTo(&copy);
    }
    // The alpha is moved onto the copy so ConvertPixels, finding this bitmap without alpha,
    // assigns it back.
    TVXBitmapStorageAccess::Alpha(copy) = std::move(TVXBitmapStorageAccess::Alpha(*this));
    const int width = Width(), height = Height();
    TVXBitmapStorageAccess::NeedsAllocationField(*this) = true;
    if (width > 0 && height > 0) {
      if (!Allocate(width, height, format)) {
        // The pixels are kept (in memory now) rather than lost.
        TakeStorageFrom(copy);
        throw EVXException(GetError(vxekBitmapUnavailable));
      }
      ConvertPixels(&copy);
    } else {
      // With no pixels, only the format changes.
      TVXBitmapStorageAccess::SetFormatValue(*this, format);
    }
    NotifyChanged();
    return;
  }
  TVXBitmap old;
  // The current storage moves into `old`, leaving this bitmap free to allocate in the new format
  // while the pixels remain readable.
  ParkStorageIn(old);
  const bool reversed = old.RowOrderReversed();
  const int width = old.Width(), height = old.Height();
  // An empty or formatless image only records the format and keeps its alpha.
  if (width <= 0 || height <= 0 || old.PixelFormat() == vxNull) {
    TVXBitmapStorageAccess::SetFormatValue(*this, format);
    TVXBitmapStorageAccess::Alpha(*this) = std::move(TVXBitmapStorageAccess::Alpha(old));
    NotifyChanged();
    return;
  }
  if (!Allocate(width, height, format)) {
    // Nothing may be lost: the old pixels come back and the caller learns
    // that the conversion did not happen.
    TakeStorageFrom(old);
    throw EVXException(GetError(vxekBitmapUnavailable));
  }
  // Row order is carried over so rows line up with the wrapped layout.
  if (reversed) SetRowOrderReversed(true);
  // The alpha channel is kept as it is rather than copied.
  TVXBitmapStorageAccess::Alpha(*this) = std::move(TVXBitmapStorageAccess::Alpha(old));
  // The alpha was moved into this bitmap beforehand, so ConvertPixels finds none on `old` and
  // copies only the pixels.
  ConvertPixels(&old);
}
