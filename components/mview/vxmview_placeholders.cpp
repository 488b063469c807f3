// Pictures for files the thumbnail view cannot show.
#include "vxmview_placeholders.h"

#include <algorithm>
#include <cstdlib>

#include "file_icons.h"
#include "gdi_bitmap.h"
#include "vcl_canvas.h"
#include "vxmview_icons.h"
#include "vxthumbfit.h"

// The icon rows are read as 4 bytes per pixel, so row y starts at y × Width × 4; the product is
// formed in size_t so that a large icon cannot overflow int. The first three bytes go to the
// colour pixel and the fourth to the alpha plane.
bool FileTypeIconPicture(const std::string& fileName, int size, TVXBitmap& bitmap) {
  platform::FileTypeIcon icon;
  if (!platform::GetFileTypeIcon(fileName, size, icon)) return false;
  bitmap.Allocate(icon.Width, icon.Height, vx24RGB);
  TVXBitmap* alpha = bitmap.AlphaChannel();
  for (int y = 0; y < icon.Height; ++y) {
    const uint8_t* p = icon.Bgra.data() + size_t(y) * size_t(icon.Width) * 4;
    for (int x = 0; x < icon.Width; ++x, p += 4) {
      bitmap.SetPixels24(x, y, TRGB{p[0], p[1], p[2]});
      alpha->Scanline(y)[x] = p[3];
    }
  }
  alpha->SetFull(false);
  return true;
}

bool FittedInternalIcon(const std::string& name, int boxWidth, int boxHeight,
                        TResampleFilter filter, TVXBitmap& bitmap) {
  if (!LoadInternalIcon(name, bitmap)) return false;
  // Zero shadow and zero clipping, so the fit is the plain box.
  const TVXThumbFit fit = FitThumbnail(bitmap.Width(), bitmap.Height(), boxWidth, boxHeight, 0, 0);
  if (fit.Width <= 0 || fit.Height <= 0) return false;
  // A fit at least as large as the icon in both directions leaves the icon at its own size, so
  // small icons are never enlarged.
  if (fit.Width >= bitmap.Width() && fit.Height >= bitmap.Height()) return true;
  TVXBitmap scaled(fit.Width, fit.Height, bitmap.PixelFormat());
  ResampleBitmap(&bitmap, &scaled, filter);
  // The alpha plane is resampled on its own into the scaled bitmap's plane, with the same filter.
  if (TVXBitmap* alpha = bitmap.AlphaChannelOrNull()) {
    TVXBitmap* target = scaled.AlphaChannel();
    ResampleBitmap(alpha, target, filter);
    target->SetFull(false);
  }
  // The scaled pixels take the place of the loaded icon's.
  scaled.MoveStorageTo(&bitmap);
  return true;
}

void QuestionMarkPicture(int boxWidth, int boxHeight, const platform::TFont& textFont,
                         TVXBitmap& bitmap) {
  // A zero or negative box still gives a 1 × 1 picture.
  const int w = std::max(boxWidth, 1);
  const int h = std::max(boxHeight, 1);
  // Any alpha plane left from an earlier picture is dropped, so the white box is fully opaque.
  bitmap.RemoveAlphaChannel();
  bitmap.SetLocation(vxTBitmap);   // drawn on with the canvas
  bitmap.Allocate(w, h, vx24RGB);
  bitmap.Fill(clWhite);
  platform::GdiBitmap* surface = bitmap.Canvas();
  // Without a drawing surface the picture stays a plain white box.
  if (!surface) return;
  platform::VclCanvas canvas(surface);
  platform::TFont font;
  font.Name = "Arial";
  font.Style = platform::fsBold;
  // A negative font height gives the character height in pixels; for a 100-pixel box and a text
  // font of −14 this is max(50, 14), so −50.
  font.Height = -std::max(h / 2, std::abs(textFont.Height));
  // A clear brush draws the glyph without its background cell, so the blue mark can overlap the
  // gray one.
  canvas.Brush.Style = platform::bsClear;
  const std::string mark = "?";
  font.Color = 0x808080;   // gray
  canvas.SetFont(font);
  const platform::TTextSize size = canvas.TextExtent(mark);
  // Centring: a 30-pixel-wide mark in a 100-pixel box starts at 35.
  const int x = (w - size.cx) / 2;
  const int y = (h - size.cy) / 2;
  // The gray copy is drawn first so the blue one lies over it as a shadow.
  canvas.TextOut(x + 3, y + 3, mark);
  font.Color = 0xFF0000;   // blue
  canvas.SetFont(font);
  canvas.TextOut(x, y, mark);
}
