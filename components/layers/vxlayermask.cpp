// Mask gray and the restriction of a drawing by it.
#include "vxlayermask.h"

#include <algorithm>

#include "vxxBitmaps.h"

std::unique_ptr<TVXBitmap> MaskGrayOf(TVXBitmap& drawing, bool inverted) {
  auto gray = std::make_unique<TVXBitmap>();
  gray->SetLocation(vxMemory);
  const int w = drawing.Width(), h = drawing.Height();
  // For an empty drawing or a failed allocation, an empty bitmap is returned rather than null.
  if (w < 1 || h < 1 || !gray->Allocate(w, h, vx8g)) return gray;
  // No alpha channel is created here; a drawing without one is weighted as fully opaque.
  TVXBitmap* alpha = drawing.AlphaChannelOrNull();
  for (int y = 0; y < h; ++y) {
    uint8_t* out = gray->Scanline(y);
    const uint8_t* a = alpha ? alpha->Scanline(y) : nullptr;
    for (int x = 0; x < w; ++x) {
      const TRGB c = drawing.Pixel(x, y);
      // Rec. 601 luma, in whole numbers.
      int v = (c.r * 299 + c.g * 587 + c.b * 114 + 500) / 1000;
      // Brightness is scaled by alpha with rounding. For example, v 200 and alpha 128 give 100.
      if (a) v = (v * a[x] + 127) / 255;
      // Inversion comes after weighting, so undrawn pixels become 255 in an inverted mask.
      out[x] = uint8_t(inverted ? 255 - v : v);
    }
  }
  return gray;
}

void RestrictByMask(TVXBitmap& drawing, const TRect& drawnRect, TVXBitmap& gray,
                    const TRect& maskRect, bool inverted) {
  const int w = drawing.Width(), h = drawing.Height();
  const int dw = drawnRect.Right - drawnRect.Left, dh = drawnRect.Bottom - drawnRect.Top;
  const int mw = maskRect.Right - maskRect.Left, mh = maskRect.Bottom - maskRect.Top;
  TVXBitmap* alpha = drawing.AlphaChannel();
  if (w < 1 || h < 1 || !alpha || dw < 1 || dh < 1) return;
  const bool grayUsable = mw > 0 && mh > 0 && gray.Width() > 0 && gray.Height() > 0;
  for (int y = 0; y < h; ++y) {
    uint8_t* a = alpha->Scanline(y);
    // The screen row of this drawing row, and the mask row there.
    const int64_t sy = drawnRect.Top + int64_t(y) * dh / h;
    const int64_t my = grayUsable ? (sy - maskRect.Top) * gray.Height() / mh : -1;
    const bool rowInside = grayUsable && sy >= maskRect.Top && sy < maskRect.Bottom;
    const uint8_t* g =
        rowInside ? gray.Scanline(int(std::clamp<int64_t>(my, 0, gray.Height() - 1))) : nullptr;
    for (int x = 0; x < w; ++x) {
      const int64_t sx = drawnRect.Left + int64_t(x) * dw / w;
      // A pixel outside the mask gets dark (0), or light (255) when inverted.
      uint8_t m = inverted ? 255 : 0;
      if (g && sx >= maskRect.Left && sx < maskRect.Right)
        m = g[std::clamp<int64_t>((sx - maskRect.Left) * gray.Width() / mw, 0, gray.Width() - 1)];
      // Alpha is multiplied by m / 255 with rounding, so m 255 keeps alpha and m 0 clears it.
      a[x] = uint8_t((a[x] * m + 127) / 255);
    }
  }
  alpha->SetFull(false);
}
