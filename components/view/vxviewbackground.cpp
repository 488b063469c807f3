// The view background: a colour with one of the background styles (hatches,
// chessboard, diagonals, frames and shadows around the image, gradient,
// paper and brushed-metal textures) and the wallpaper on top, drawn into the
// back buffer over an area. The image view and the thumbnail view both paint
// through here.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "colors.h"
#include "gdi_dc.h"
#include "system_metrics.h"
#include "vxgdiplus.h"
#include "vxviewbackground.h"
#include "vxxBitmaps.h"

namespace {

using platform::COLORREF;

COLORREF Resolve(TColor c) { return platform::ResolveColor(c); }

// The second colour of hatches, chessboard and diagonals.
TColor SecondColor(TColor color, TColor color2) {
  if (color2 != clNone) return color2;
  if (color == clBtnFace) return clWhite;
  if (IsSystemColor(color)) return 0xEEEEEE;
  return (~color) & 0xFFFFFF;
}

platform::GdiRect Gdi(const TRect& r) { return {r.Left, r.Top, r.Right, r.Bottom}; }

// The process-wide generator of the component set: seed := seed * 134775813
// + 1 (mod 2^32); a draw below n is (seed * n) div 2^32.
struct TVXRandom {
  uint32_t Seed;
  uint32_t Below(uint32_t n) {
    Seed = Seed * 134775813u + 1u;
    return uint32_t((uint64_t(Seed) * n) >> 32);
  }
};

void Darken(uint8_t* p, double keep) {
  for (int k = 0; k < 3; ++k) p[k] = uint8_t(p[k] * keep);
}

// Draws with the anti-aliased canvas over a bitmap of the area's size, then
// copies the part inside the clip to the target, so that nothing outside the
// clip is touched. The canvas's fills cover the pixels along a rectangle's
// edges only in part, so `whole` reaches one pixel past the bitmap on every
// side: filled, it covers every pixel fully.
void DrawAntiAliased(TVXBitmap* target, const TRect& area, const TRect& clip,
                     const std::function<void(TVXCanvas& canvas, const TRect& whole)>& draw) {
  const int w = area.Right - area.Left, h = area.Bottom - area.Top;
  if (w <= 0 || h <= 0) return;
  TVXBitmap work;
  if (!work.Allocate(w, h, vx24RGB)) return;
  TVXCanvas* canvas = VXCanvasOf(work);
  if (canvas == nullptr) return;
  draw(*canvas, TRect{-1, -1, w + 1, h + 1});
  TVXStretchDrawParams copy;
  copy.Clip = &clip;
  work.StretchDrawTo(target, area, TRect{0, 0, w, h}, copy);
}

}   // namespace

// The levels of the paper stripes: 130 + 125 b(k) / max b, truncated, for
// t = 2k/4 − 1 and b = exp(−t²/8).
static std::vector<int> PaperLevels() {
  std::vector<double> b(4);
  for (int k = 0; k < 4; ++k) {
    const double t = 2.0 * k / 4 - 1;
    b[size_t(k)] = std::exp(-0.125 * t * t);
  }
  const double top = *std::max_element(b.begin(), b.end());
  std::vector<int> levels(4);
  for (int k = 0; k < 4; ++k) levels[size_t(k)] = int(130 + 125 * b[size_t(k)] / top);
  return levels;
}

namespace {

// Whether (x, y) lies in the area, the clip and the bitmap alike.
bool Paintable(int x, int y, const TRect& area, const TRect& clip, const platform::GdiBitmap& gdi) {
  return x >= area.Left && x < area.Right && y >= area.Top && y < area.Bottom && x >= clip.Left &&
         x < clip.Right && y >= clip.Top && y < clip.Bottom && x >= 0 && y >= 0 &&
         x < gdi.Width() && y < gdi.Height();
}

// The classic sunken edge around the image, grown by the edge size.
void DrawSunkenEdge(platform::GdiDC& dc, const TRect& imageRect) {
  const int ex = platform::GetSystemMetrics(platform::SM_CXEDGE);
  const int ey = platform::GetSystemMetrics(platform::SM_CYEDGE);
  const platform::GdiRect r{imageRect.Left - ex, imageRect.Top - ey, imageRect.Right + ex,
                            imageRect.Bottom + ey};
  const COLORREF shadow = Resolve(0xFF000010), dark = Resolve(0xFF000015),
                 light = Resolve(0xFF000016), highlight = Resolve(0xFF000014);
  dc.FillRect({r.left, r.top, r.right, r.top + 1}, {platform::bsSolid, shadow});
  dc.FillRect({r.left, r.top, r.left + 1, r.bottom}, {platform::bsSolid, shadow});
  dc.FillRect({r.left + 1, r.top + 1, r.right - 1, r.top + 2}, {platform::bsSolid, dark});
  dc.FillRect({r.left + 1, r.top + 1, r.left + 2, r.bottom - 1}, {platform::bsSolid, dark});
  dc.FillRect({r.left, r.bottom - 1, r.right, r.bottom}, {platform::bsSolid, highlight});
  dc.FillRect({r.right - 1, r.top, r.right, r.bottom}, {platform::bsSolid, highlight});
  dc.FillRect({r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 1}, {platform::bsSolid, light});
  dc.FillRect({r.right - 2, r.top + 1, r.right - 1, r.bottom - 1}, {platform::bsSolid, light});
}

// Strips right of and below the image, darkest next to it.
void DrawCropShadow(platform::GdiBitmap& gdi, const TRect& imageRect, const TRect& area,
                    const TRect& clip) {
  auto shade = [&](int x, int y, int distance) {
    if (Paintable(x, y, area, clip, gdi)) Darken(gdi.Row(y) + int64_t(x) * 3, 0.5 + 0.1 * distance);
  };
  for (int k = 0; k < 5; ++k) {
    for (int y = imageRect.Top + 3; y < imageRect.Bottom + 3 - k; ++y)
      shade(imageRect.Right + k, y, k);
    for (int x = imageRect.Left + 4; x < imageRect.Right + 4 - k; ++x)
      shade(x, imageRect.Bottom + k, k);
  }
}

// A mask of an image of iw x ih (grown by 2 to the right and down) with a
// margin of 5, blurred with a 7-tap Gaussian of sigma 1.25 along both axes.
std::vector<float> BlurredShadowMask(int iw, int ih) {
  const int mw = iw + 11, mh = ih + 11;
  std::vector<float> mask(size_t(mw) * mh, 0.f), work(mask.size());
  for (int y = 5; y < 5 + ih + 2; ++y)
    for (int x = 5; x < 5 + iw + 2; ++x) mask[size_t(y) * mw + x] = 255.f;
  const double sigma = 2.5 / 2;
  float kernel[7];
  float sum = 0;
  for (int i = -3; i <= 3; ++i)
    sum += kernel[i + 3] = float(std::exp(-i * i / (2 * sigma * sigma)));
  for (float& k : kernel) k /= sum;
  for (int y = 0; y < mh; ++y)
    for (int x = 0; x < mw; ++x) {
      float s = 0;
      for (int i = -3; i <= 3; ++i)
        s += kernel[i + 3] * mask[size_t(y) * mw + std::clamp(x + i, 0, mw - 1)];
      work[size_t(y) * mw + x] = s;
    }
  for (int y = 0; y < mh; ++y)
    for (int x = 0; x < mw; ++x) {
      float s = 0;
      for (int i = -3; i <= 3; ++i)
        s += kernel[i + 3] * work[size_t(std::clamp(y + i, 0, mh - 1)) * mw + x];
      mask[size_t(y) * mw + x] = s;
    }
  return mask;
}

// The blurred mask darkens the 5 pixels around the image.
void DrawSoftShadow(platform::GdiBitmap& gdi, const TRect& imageRect, const TRect& area,
                    const TRect& clip) {
  const int iw = imageRect.Right - imageRect.Left, ih = imageRect.Bottom - imageRect.Top;
  const int mw = iw + 11;
  const std::vector<float> mask = BlurredShadowMask(iw, ih);
  for (int y = imageRect.Top - 5; y < imageRect.Bottom + 5; ++y)
    for (int x = imageRect.Left - 5; x < imageRect.Right + 5; ++x) {
      if (x >= imageRect.Left && x < imageRect.Right && y >= imageRect.Top && y < imageRect.Bottom)
        continue;
      if (!Paintable(x, y, area, clip, gdi)) continue;
      const float m = mask[size_t(y - imageRect.Top + 5) * mw + (x - imageRect.Left + 5)];
      Darken(gdi.Row(y) + int64_t(x) * 3, 1.0 - std::min(255.f, m) / 255.0);
    }
}

// Grey stripes of four levels, one a row.
void DrawPaper(platform::GdiDC& dc, int height, const TRect& area) {
  const std::vector<int> levels = PaperLevels();
  for (int y = std::max(0, area.Top); y < std::min(area.Bottom, height); ++y) {
    const uint8_t g = uint8_t(levels[size_t(y % 4)]);
    dc.FillRect({area.Left, y, area.Right, y + 1}, {platform::bsSolid, platform::RGB(g, g, g)});
  }
}

// Brushed metal: a bell of greys across the whole bitmap, each row broken
// into runs of random length with a random offset. The generator walks every
// pixel of the bitmap, so that the clip does not change the texture.
void DrawMetal(platform::GdiBitmap& gdi, const TRect& area, const TRect& clip) {
  const int w = gdi.Width(), h = gdi.Height();
  if (w <= 0) return;
  // The seed is reset at every painting, so the texture stays the same.
  TVXRandom random{123};
  std::vector<double> bell(static_cast<size_t>(w));
  for (int j = 0; j < w; ++j) {
    const double t = 2.0 * j / w - 1;
    bell[size_t(j)] = std::exp(-4.5 * t * t);
  }
  const double top = *std::max_element(bell.begin(), bell.end());
  std::vector<int> level(static_cast<size_t>(w));
  for (int j = 0; j < w; ++j) level[size_t(j)] = int(160 + 48 * bell[size_t(j)] / top);
  int offset = 0;
  for (int y = 0; y < h; ++y) {
    int counter = 0;
    uint8_t* row = gdi.Row(y);
    const bool inRows = y >= std::max(area.Top, clip.Top) && y < std::min(area.Bottom, clip.Bottom);
    for (int x = 0; x < w; ++x) {
      if (inRows && x >= std::max(area.Left, clip.Left) && x < std::min(area.Right, clip.Right)) {
        const uint8_t g = uint8_t(std::min(255, offset + level[size_t(x)]));
        row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = g;
      }
      ++counter;
      if (int(random.Below(uint32_t(w + 100))) < counter) {
        offset = int(random.Below(11));
        counter = 0;
      }
    }
  }
}

}   // namespace

void PaintViewBackground(const TVXView& view, TVXBitmap* target, TVXBackgroundStyle style,
                         TColor color, TColor color2, const TRect& imageRect, const TRect& area,
                         const TRect& clip, TVXBitmap* blurred) {
  if (target->PixelFormat() != vx24RGB) target->SetPixelFormat(vx24RGB);
  platform::GdiBitmap* gdi = target->Canvas();
  if (gdi == nullptr) return;
  platform::GdiDC dc(gdi);
  dc.IntersectClipRect(Gdi(area));
  dc.IntersectClipRect(Gdi(clip));
  const TColor c2 = SecondColor(color, color2);
  const int iw = imageRect.Right - imageRect.Left, ih = imageRect.Bottom - imageRect.Top;
  auto fill = [&](platform::TBrushStyle brush, TColor main, const TRect& r) {
    if (brush != platform::bsSolid && color2 != clNone) {
      dc.SetBkColor(Resolve(main));
      dc.FillRect(Gdi(r), {brush, Resolve(color2)});
    } else {
      dc.FillRect(Gdi(r), {brush, Resolve(main)});
    }
  };
  auto chessboard = [&](const TRect& r, TColor first) {
    const int n = std::max(1, view.ChessboardSize());
    const TColor other = first == c2 ? color : c2;
    bool rowStartsFirst = true;
    for (int y = r.Top; y < r.Bottom; y += n, rowStartsFirst = !rowStartsFirst) {
      bool useFirst = rowStartsFirst;
      for (int x = r.Left; x < r.Right; x += n, useFirst = !useFirst)
        dc.FillRect({x, y, std::min(x + n, r.Right), std::min(y + n, r.Bottom)},
                    {view.ChessboardBrushStyle(), Resolve(useFirst ? first : other)});
    }
  };
  switch (style) {
    case vxbsSolid: fill(platform::bsSolid, color, area); break;
    case vxbsHorizontal: fill(platform::bsHorizontal, color, area); break;
    case vxbsVertical: fill(platform::bsVertical, color, area); break;
    case vxbsFDiagonal: fill(platform::bsFDiagonal, color, area); break;
    case vxbsBDiagonal: fill(platform::bsBDiagonal, color, area); break;
    case vxbsCross: fill(platform::bsCross, color, area); break;
    case vxbsDiagCross: fill(platform::bsDiagCross, color, area); break;
    case vxbsChessboard: chessboard(area, c2); break;
    case vxbsDiagonals:
      DrawAntiAliased(target, area, clip, [&](TVXCanvas& canvas, const TRect& r) {
        canvas.Brush().SetStyle(platform::bsSolid);
        canvas.Brush().SetColor(color);
        canvas.FillRect(r);
        canvas.Pen().SetStyle(platform::psSolid);
        canvas.Pen().SetColor(c2);
        canvas.Pen().SetWidth(1);
        // From corner pixel to corner pixel (the canvas's pixel centres
        // lie on whole coordinates).
        const double w = r.Right - 2, h = r.Bottom - 2;
        canvas.DrawLine(0, 0, w, h);
        canvas.DrawLine(w, 0, 0, h);
      });
      break;
    case vxbsCropped:
      fill(platform::bsSolid, clBtnFace, area);
      if (iw >= 2 && ih >= 2) DrawSunkenEdge(dc, imageRect);
      break;
    case vxbsCropShadow:
      fill(platform::bsSolid, color, area);
      if (iw >= 2 && ih >= 2) DrawCropShadow(*gdi, imageRect, area, clip);
      break;
    case vxbsGradient: {
      if (view.GradientDir() != vxGradientVertical) {
        DrawAntiAliased(target, area, clip, [&](TVXCanvas& canvas, const TRect& r) {
          canvas.GradientFillRect(r, color, TVXGDIPlusGradient(view.GradientDir()),
                                  view.GradientEndColor());
        });
        break;
      }
      const TRGB a = TColorToTRGB(Resolve(color)),
                 b = TColorToTRGB(Resolve(view.GradientEndColor()));
      std::vector<platform::TriVertex> v(2);
      v[0] = {area.Left, area.Top, uint16_t(a.r << 8), uint16_t(a.g << 8), uint16_t(a.b << 8), 0};
      v[1] = {area.Right,         area.Bottom,        uint16_t(b.r << 8),
              uint16_t(b.g << 8), uint16_t(b.b << 8), 0};
      dc.GradientFill(v, {{0, 1}}, platform::GRADIENT_FILL_RECT_V);
      break;
    }
    case vxbsSoftShadow:
      fill(platform::bsSolid, color, area);
      if (iw >= 2 && ih >= 2) DrawSoftShadow(*gdi, imageRect, area, clip);
      break;
    case vxbsPhotoLike: {
      const bool neutral = color == clBlack || color == clNone || color == clBtnFace;
      fill(platform::bsSolid, neutral ? TColor(0xB0B0B0) : color, area);
      if (iw > 1 || ih > 1) {
        dc.FrameRect(
            {imageRect.Left - 1, imageRect.Top - 1, imageRect.Right + 1, imageRect.Bottom + 1},
            {platform::bsSolid, 0});
      }
      const TRect inside{std::max(imageRect.Left, area.Left), std::max(imageRect.Top, area.Top),
                         std::min(imageRect.Right, area.Right),
                         std::min(imageRect.Bottom, area.Bottom)};
      if (inside.Right > inside.Left && inside.Bottom > inside.Top) chessboard(imageRect, c2);
      break;
    }
    case vxbsBlurredImage:
      if (blurred != nullptr) {
        const TRect limit{std::max(area.Left, clip.Left), std::max(area.Top, clip.Top),
                          std::min(area.Right, clip.Right), std::min(area.Bottom, clip.Bottom)};
        TVXStretchDrawParams copy;
        copy.Clip = &limit;
        const int w = blurred->Width(), h = blurred->Height();
        blurred->StretchDrawTo(target, {0, 0, w, h}, {0, 0, w, h}, copy);
      } else {
        fill(platform::bsSolid, color, area);
      }
      break;
    case vxbsPaper: DrawPaper(dc, gdi->Height(), area); break;
    case vxbsMetal: DrawMetal(*gdi, area, clip); break;
  }
}

void PaintViewWallpaper(const TVXView& view, TVXBitmap* target, const TRect& area,
                        const TRect& clip) {
  TVXBitmap* wallpaper = view.Wallpaper();
  if (wallpaper == nullptr || wallpaper->Width() <= 0 || wallpaper->Height() <= 0) return;
  const int ww = wallpaper->Width(), wh = wallpaper->Height();
  TVXStretchDrawParams once;
  const TRect limit{std::max(area.Left, clip.Left), std::max(area.Top, clip.Top),
                    std::min(area.Right, clip.Right), std::min(area.Bottom, clip.Bottom)};
  once.Clip = &limit;
  switch (view.WallpaperStyle()) {
    case vxwoNormal: wallpaper->StretchDrawTo(target, {0, 0, ww, wh}, {0, 0, ww, wh}, once); break;
    case vxwoStretch:
      wallpaper->StretchDrawTo(target, {0, 0, area.Right - area.Left, area.Bottom - area.Top},
                               {0, 0, ww, wh}, once);
      break;
    case vxwoTile:
      for (int y = 0; y < area.Bottom; y += wh)
        for (int x = 0; x < area.Right; x += ww)
          wallpaper->StretchDrawTo(target, {x, y, x + ww, y + wh}, {0, 0, ww, wh}, once);
      break;
  }
}
