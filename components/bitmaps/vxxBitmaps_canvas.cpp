// TVXBitmap::ResizeCanvas and EnlargeCanvas: changing the image's size
// without scaling, the content anchored by an alignment and new areas filled.
#include <algorithm>
#include <memory>

#include "convert_rows.h"
#include "vxexception.h"
#include "vxxBitmaps.h"
#include "vxxBitmaps_access.h"

namespace {

// Where the old content starts in the new size: 0 left/top, 1 centred, 2
// right/bottom.
int Offset(int align, int oldSize, int newSize) {
  // Gives the column or row in the new size where old pixel 0 lands, and may be negative. Centred
  // with old 10 and new 14 gives 2. Old 14 and new 10 gives -2, so two pixels are cut from each
  // side. Right/bottom with old 10 and new 6 gives -4.
  switch (align) {
    case 1: return newSize >= oldSize ? (newSize - oldSize) / 2 : -((oldSize - newSize) / 2);
    case 2: return newSize - oldSize;
    default: return 0;
  }
}

// The value Fill takes to paint `colour` in the bitmap's format.
double FillValueFor(TVXBitmap& b, TColor colour) {
  // The colour is reduced to a gray level through the shared conversion settings. Each
  // single-channel format then scales that level: vx1g switches on at 128 or more, vx16g
  // multiplies by 257 so 255 becomes 65535, and vx32f divides by 255 into 0..1.
  TRGB rgb = TColorToTRGB(colour);
  vxconvert::TVXConvertContext ctx = vxconvert::ContextFromSettings(false);
  uint8_t gray = vxconvert::GrayOf(ctx, rgb.r, rgb.g, rgb.b);
  switch (b.PixelFormat()) {
    case vx1g: return gray >= 128 ? 1 : 0;
    case vx8g: return gray;
    case vx16g: return gray * 257.0;
    case vx32f: return gray / 255.0;
    case vx8p: {
      // The nearest palette entry.
      int best = 0, bestDistance = INT32_MAX;
      // Finds the palette entry with the smallest squared RGB distance; on a tie the lowest index
      // wins, and an empty palette gives index 0.
      for (int i = 0; i < b.PaletteLength(); ++i) {
        const TRGB& p = b.Palette()[i];
        int d = (p.r - rgb.r) * (p.r - rgb.r) + (p.g - rgb.g) * (p.g - rgb.g) +
                (p.b - rgb.b) * (p.b - rgb.b);
        if (d < bestDistance) best = i, bestDistance = d;
      }
      return best;
    }
    // Any other format receives the colour's low 24 bits as the fill value.
    default: return double(colour & 0xFFFFFF);
  }
}

// Builds a new bitmap of the requested size in the same format and palette, copies the old content
// in at the aligned offset, and swaps the storage in. CopyRectTo clips negative offsets, which
// crops the content. If allocation fails, `b` is left unchanged.
void Reframe(TVXBitmap& b, int width, int height, int hAlign, int vAlign, double fillValue) {
  const int oldWidth = b.Width(), oldHeight = b.Height();
  TVXBitmap fresh;
  // A GDI-backed bitmap stays GDI-backed; every other location is rebuilt in memory.
  fresh.SetLocation(b.Location() == vxTBitmap ? vxTBitmap : vxMemory);
  if (!fresh.Allocate(width, height, b.PixelFormat())) return;
  b.CopyPaletteTo(&fresh);
  fresh.SetPaletteUsed(b.PaletteUsed());
  // Filling is needed only when a dimension grows; when both shrink or stay equal, the copied
  // content covers every pixel.
  if (width > oldWidth || height > oldHeight) fresh.Fill(fillValue);
  b.CopyRectTo(&fresh, 0, 0, Offset(hAlign, oldWidth, width), Offset(vAlign, oldHeight, height),
               oldWidth, oldHeight, false, false);
  TVXBitmapStorageAccess::ReplaceStorage(b, fresh);
}

}   // namespace

void TVXBitmap::ResizeCanvas(int width, int height, int horizontalAlign, int verticalAlign,
                             int fillAlpha, TColor fillColour) {
  if (width < 0 || height < 0) throw EVXException("Invalid size");
  // No fill colour means new areas are fully transparent.
  if (fillColour == clNone) fillAlpha = 0;
  const int oldWidth = Width(), oldHeight = Height();
  const bool grows = width > oldWidth || height > oldHeight;
  // New areas need alpha below 255, so an alpha channel is created before the old storage is taken
  // apart.
  if (grows && fillAlpha <= 254 && !IsAlphaChannel()) AlphaChannel();
  // A virtual bitmap only records its new size.
  if (IsVirtual()) {
    SetWidth(width);
    SetHeight(height);
    return;
  }
  if (width == oldWidth && height == oldHeight) return;
  if (width == 0 || height == 0 || IsEmpty()) {
    // Nothing to keep: an empty image of the new size.
    TVXPixelFormat format = PixelFormat();
    FreeImage(true);
    if (width > 0 && height > 0 && format != vxNull && Allocate(width, height, format))
      Fill(FillValueFor(*this, fillColour));
    NotifyChanged();
    return;
  }
  // The alpha channel is detached so it can be reframed on its own with the alpha fill value and
  // then reattached.
  std::unique_ptr<TVXBitmap> alpha = std::move(TVXBitmapStorageAccess::Alpha(*this));
  Reframe(*this, width, height, horizontalAlign, verticalAlign, FillValueFor(*this, fillColour));
  if (alpha) {
    bool wasFull = alpha->Full();
    Reframe(*alpha, width, height, horizontalAlign, verticalAlign, std::clamp(fillAlpha, 0, 255));
    // The alpha stays marked full only if it was full before and no area with alpha below 255 was
    // added. For example, growing with fillAlpha 128 clears the flag.
    alpha->SetFull(wasFull && !(grows && fillAlpha < 255));
    TVXBitmapStorageAccess::Alpha(*this) = std::move(alpha);
  }
  NotifyChanged();
}

void TVXBitmap::EnlargeCanvas(int left, int top, int right, int bottom, int fillAlpha,
                              TColor fillColour) {
  if (fillAlpha < 255 && !IsAlphaChannel()) AlphaChannel();
  // The sum is 64-bit so large margins cannot overflow. Negative margins shrink the image.
  const int64_t width = int64_t(Width()) + left + right;
  const int64_t height = int64_t(Height()) + top + bottom;
  if (width <= 0 || height <= 0) {
    // Margins that take away more than the image leave nothing.
    FreeImage(true);
    NotifyChanged();
    return;
  }
  // Left and top margins are applied first, with right/bottom alignment so the content moves away
  // from the near edges; right and bottom margins are applied next with left/top alignment. For a
  // 100x50 image with left 10 and right 5, the first call gives 110 wide with content at x=10, and
  // the second gives 115 wide.
  if (left != 0 || top != 0)
    ResizeCanvas(std::max(0, Width() + left), std::max(0, Height() + top), 2, 2, fillAlpha,
                 fillColour);
  ResizeCanvas(int(width), int(height), 0, 0, fillAlpha, fillColour);
}
