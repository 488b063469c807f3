// TVXBitmap::StretchDrawTo: draws a rectangle of a bitmap into a rectangle of
// a vx24RGB bitmap. Unfiltered drawing (rfNone, or equal sizes) picks source
// pixels through column and row maps and copies or blends whole rows;
// filtered drawing resamples only the visible part of the source into a
// bitmap of the destination rectangle's size and draws that 1:1.
//
// Blending moves each channel F/256 of the way to the source:
// d + (F * (s - d)) shr 8, F = trunc(opacity * min(transparency, alpha)),
// with the opacity taken as 0..1 so that F stays within 0..255 (a larger F
// would overshoot the source and wrap the byte).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "resample_core.h"
#include "vxexception.h"
#include "vxxBitmaps.h"
#include "vxxBitmaps_access.h"

namespace {

struct TVXDrawArea {
  int32_t Dx, Dy, Dw, Dh;   // destination rectangle after clipping to the destination
  int32_t Sx, Sy, Sw, Sh;   // source rectangle after the same clipping
  int32_t MapX, MapY;       // destination columns (rows) cut off on the left (top)
};

// Clips both rectangles: a destination starting outside the destination
// bitmap moves the source start by the corresponding number of source pixels.
bool ClipArea(const TRect& destRect, const TRect& sourceRect, int destW, int destH, int srcW,
              int srcH, TVXDrawArea& a) {
  a = TVXDrawArea{destRect.Left,
                  destRect.Top,
                  destRect.Right - destRect.Left,
                  destRect.Bottom - destRect.Top,
                  sourceRect.Left,
                  sourceRect.Top,
                  sourceRect.Right - sourceRect.Left,
                  sourceRect.Bottom - sourceRect.Top,
                  0,
                  0};
  if (a.Dw <= 0 || a.Dh <= 0 || a.Sw <= 0 || a.Sh <= 0) return false;
  if (a.Dx < 0) {
    const int32_t d = -a.Dx;
    const int32_t s = int32_t(int64_t(d) * a.Sw / a.Dw);
    a.Sx += s, a.Sw -= s, a.Dw -= d, a.Dx = 0, a.MapX = d;
  }
  if (a.Dy < 0) {
    const int32_t d = -a.Dy;
    const int32_t s = int32_t(int64_t(d) * a.Sh / a.Dh);
    a.Sy += s, a.Sh -= s, a.Dh -= d, a.Dy = 0, a.MapY = d;
  }
  if (a.Dw > 0 && a.Dx + a.Dw > destW) {
    const int32_t d = a.Dx + a.Dw - destW;
    a.Sw -= int32_t(int64_t(d) * a.Sw / a.Dw), a.Dw -= d;
  }
  if (a.Dh > 0 && a.Dy + a.Dh > destH) {
    const int32_t d = a.Dy + a.Dh - destH;
    a.Sh -= int32_t(int64_t(d) * a.Sh / a.Dh), a.Dh -= d;
  }
  if (a.Sx < 0) a.Sw += a.Sx, a.Sx = 0;
  if (a.Sy < 0) a.Sh += a.Sy, a.Sy = 0;
  a.Sw = std::min(a.Sw, srcW - a.Sx);
  a.Sh = std::min(a.Sh, srcH - a.Sy);
  return a.Dw > 0 && a.Dh > 0 && a.Sw > 0 && a.Sh > 0;
}

// The source row drawn on destination row y: the caller's row map where it
// gives one, else the row the clipped rectangles scale y to; kept inside
// the source's `rows`.
int SourceRowOf(const TVXDrawArea& a, const TVXStretchDrawParams& p, int y, int rows) {
  const int32_t r =
      p.RowMap ? p.RowMap[y - a.Dy + a.MapY] : int32_t(int64_t(y - a.Dy) * a.Sh / a.Dh + a.Sy);
  return std::clamp(r, 0, rows - 1);
}

// The source row as blue, green, red bytes (the opaque row renderer of the
// source's pixel format).
const uint8_t* SourceRow24(TVXBitmap& source, int row, std::vector<uint8_t>& buffer) {
  if (source.PixelFormat() == vx24RGB) return source.Scanline(row);
  const int w = source.Width();
  buffer.resize(size_t(w) * 3);
  for (int x = 0; x < w; ++x) {
    const TRGB c = source.Pixel(x, row);
    buffer[size_t(x) * 3] = c.b;
    buffer[size_t(x) * 3 + 1] = c.g;
    buffer[size_t(x) * 3 + 2] = c.r;
  }
  return buffer.data();
}

// F for every alpha byte, and the alpha byte standing for a source without
// an alpha channel. An opacity outside 0..1 (or not a number) counts as its
// nearest end.
struct TVXBlendFactors {
  explicit TVXBlendFactors(const TVXStretchDrawParams& p) {
    const double opacity = p.Opacity >= 0 ? std::min(p.Opacity, 1.0) : 0.0;
    const int transparency = std::clamp(p.Transparency, 0, 255);
    Constant = int(transparency * opacity);
    for (int v = 0; v < 256; ++v) F[v] = int(opacity * std::min(transparency, v));
  }
  int F[256];
  int Constant;
};

// d + (f * (s - d)) shr 8 over `bytes` channel bytes.
inline void BlendRun(uint8_t* d, const uint8_t* s, size_t bytes, int f) {
  for (size_t k = 0; k < bytes; ++k) d[k] = uint8_t(d[k] + ((f * (int(s[k]) - int(d[k]))) >> 8));
}

// A 24-bit source drawn blended at its own width (a layer drawn at screen
// size, whose rows may still be stretched by one): no column map, the rows
// and the alpha read in place, and a label's clear inside (alpha 0, most of
// its pixels) skipped eight alpha bytes at a time. Runs of one alpha byte
// share their F. Gives exactly the pixels of the general blend.
void SameWidthBlend(TVXBitmap& source, TVXBitmap& dest, const TVXDrawArea& a, const TRect& visible,
                    const TVXStretchDrawParams& p) {
  TVXBitmap* alpha = p.UseAlpha
                         ? source.AlphaChannelAtSize(source.Width(), source.Height(), rfFastLinear)
                         : nullptr;
  const TVXBlendFactors factor(p);
  const int constantF = factor.F[factor.Constant];
  if (!alpha && constantF == 0) return;
  const size_t n = size_t(visible.Right - visible.Left);
  const int64_t sourceColumn = int64_t(visible.Left - a.Dx + a.Sx);
  for (int y = visible.Top; y < visible.Bottom; ++y) {
    const int r = SourceRowOf(a, p, y, source.Height());
    const uint8_t* s = source.Scanline(r) + sourceColumn * 3;
    uint8_t* d = dest.Scanline(y) + int64_t(visible.Left) * 3;
    if (!alpha) {
      BlendRun(d, s, n * 3, constantF);
      continue;
    }
    const uint8_t* al = alpha->Scanline(r) + sourceColumn;
    size_t i = 0;
    while (i < n) {
      uint64_t eight;
      if (i + 8 <= n && (std::memcpy(&eight, al + i, 8), eight == 0)) {
        i += 8;
        continue;
      }
      const uint8_t v = al[i];
      size_t end = i + 1;
      while (end < n && al[end] == v) ++end;
      if (const int f = factor.F[v]; f != 0) BlendRun(d + i * 3, s + i * 3, (end - i) * 3, f);
      i = end;
    }
  }
}

void NearestPath(TVXBitmap& source, TVXBitmap& dest, const TVXDrawArea& a, const TRect& visible,
                 const TVXStretchDrawParams& p) {
  const int srcW = source.Width(), srcH = source.Height();
  std::vector<int32_t> cols(size_t(visible.Right - visible.Left));
  for (int x = visible.Left; x < visible.Right; ++x) {
    int32_t c = p.ColumnMap ? p.ColumnMap[x - a.Dx + a.MapX]
                            : int32_t(int64_t(x - a.Dx) * a.Sw / a.Dw + a.Sx);
    cols[size_t(x - visible.Left)] = std::clamp(c, 0, srcW - 1);
  }
  const size_t bytes = size_t(visible.Right - visible.Left) * 3;
  std::vector<uint8_t> produced(bytes), convert;
  int lastRow = -1;
  const bool opaque = p.Transparency >= 255 && p.Opacity >= 1 && !p.UseAlpha;
  if (opaque) {
    // Consecutive columns from the first one: whole rows copy.
    bool straight = true;
    for (size_t i = 1; i < cols.size() && straight; ++i) straight = cols[i] == cols[0] + int32_t(i);
    for (int y = visible.Top; y < visible.Bottom; ++y) {
      const int r = SourceRowOf(a, p, y, srcH);
      if (r != lastRow) {
        const uint8_t* s = SourceRow24(source, r, convert);
        if (straight) {
          std::memcpy(produced.data(), s + int64_t(cols[0]) * 3, bytes);
        } else {
          uint8_t* o = produced.data();
          for (int32_t c : cols) {
            const uint8_t* q = s + int64_t(c) * 3;
            o[0] = q[0], o[1] = q[1], o[2] = q[2];
            o += 3;
          }
        }
        lastRow = r;
      }
      std::memcpy(dest.Scanline(y) + int64_t(visible.Left) * 3, produced.data(), bytes);
    }
    return;
  }
  // The alpha byte of each source pixel: the alpha channel at the source's
  // size, or one constant for the whole layer.
  TVXBitmap* alpha = p.UseAlpha ? source.AlphaChannelAtSize(srcW, srcH, rfFastLinear) : nullptr;
  const TVXBlendFactors factor(p);
  const int constant = factor.Constant;
  std::vector<uint8_t> sourceRow(size_t(srcW) * 3);
  std::vector<uint8_t> alphaRow(static_cast<size_t>(srcW), static_cast<uint8_t>(constant));
  for (int y = visible.Top; y < visible.Bottom; ++y) {
    const int r = SourceRowOf(a, p, y, srcH);
    if (r != lastRow) {
      std::memcpy(sourceRow.data(), SourceRow24(source, r, convert), sourceRow.size());
      if (alpha) std::memcpy(alphaRow.data(), alpha->Scanline(r), alphaRow.size());
      lastRow = r;
    }
    uint8_t* d = dest.Scanline(y) + int64_t(visible.Left) * 3;
    for (size_t i = 0; i < cols.size(); ++i, d += 3) {
      const int32_t c = cols[i];
      const int f = factor.F[alphaRow[size_t(c)]];
      // Most of a layer's drawing is clear: nothing moves there.
      if (f == 0) continue;
      const uint8_t* s = sourceRow.data() + int64_t(c) * 3;
      for (int k = 0; k < 3; ++k) d[k] = uint8_t(d[k] + ((f * (int(s[k]) - int(d[k]))) >> 8));
    }
  }
}

// The rows of a rectangle of a bitmap, without copying.
TVXPixelRows SubRows(TVXBitmap& bitmap, int x, int y, int w, int h) {
  TVXPixelRows whole = VXRowsOf(bitmap);
  TVXPixelRows rows = whole;
  rows.Width = w;
  rows.Height = h;
  const int64_t offset = int64_t(x) * whole.Channels * whole.BytesPerSample();
  rows.Row = [whole, offset, y](int32_t r) { return whole.Row(r + y) + offset; };
  return rows;
}

void FilteredPath(TVXBitmap& source, TVXBitmap& dest, const TVXDrawArea& a, const TRect& visible,
                  const TVXStretchDrawParams& p) {
  // Formats the resamplers cannot take as they are become vx24RGB first, but
  // only the visible part of the source.
  std::unique_ptr<TVXBitmap> converted;
  TVXBitmap* src = &source;
  int sx = a.Sx, sy = a.Sy;
  if (source.PixelFormat() != vx24RGB) {
    converted =
        std::make_unique<TVXBitmap>(&source, TRect{a.Sx, a.Sy, a.Sx + a.Sw - 1, a.Sy + a.Sh - 1});
    converted->SetPixelFormat(vx24RGB);
    src = converted.get();
    sx = sy = 0;
  }
  const TRect clip{visible.Left - a.Dx, visible.Top - a.Dy, visible.Right - a.Dx,
                   visible.Bottom - a.Dy};
  const TVXPixelRows from = SubRows(*src, sx, sy, a.Sw, a.Sh);
  // The projections make 1-bit line art of the destination's size.
  const bool projection = p.Filter == rfProjectBW || p.Filter == rfProjectWB;
  if (!projection && p.Transparency >= 255 && p.Opacity >= 1 && !p.UseAlpha &&
      (a.Sw > 1 || a.Sh > 1)) {
    // Drawn opaque, the resampled rectangle is a plain copy: the resampler
    // writes straight into the destination.
    vxresample::Resample(from, SubRows(dest, a.Dx, a.Dy, a.Dw, a.Dh), p.Filter, &clip);
    return;
  }
  TVXBitmap temp;
  temp.SetLocation(vxMemory);
  if (!temp.Allocate(a.Dw, a.Dh, projection ? vx1g : vx24RGB)) return;
  vxresample::Resample(from, VXRowsOf(temp), p.Filter, &clip);
  if (p.UseAlpha && !projection) {
    if (TVXBitmap* alpha =
            source.AlphaChannelAtSize(source.Width(), source.Height(), rfFastLinear)) {
      TVXBitmap* target = temp.AlphaChannel();
      vxresample::Resample(SubRows(*alpha, a.Sx, a.Sy, a.Sw, a.Sh), VXRowsOf(*target), p.Filter,
                           &clip);
    }
  }
  TVXStretchDrawParams once = p;
  once.Filter = rfNone;
  once.ColumnMap = once.RowMap = nullptr;
  const TRect clipInDest = visible;
  once.Clip = &clipInDest;
  once.UseAlpha = p.UseAlpha && temp.AlphaChannelOrNull() != nullptr;
  temp.StretchDrawTo(&dest, TRect{a.Dx, a.Dy, a.Dx + a.Dw, a.Dy + a.Dh}, TRect{0, 0, a.Dw, a.Dh},
                     once);
}

}   // namespace

void TVXBitmap::StretchDrawTo(TVXBitmap* dest, const TRect& destRect, const TRect& sourceRect,
                              const TVXStretchDrawParams& params) {
  if (dest == nullptr || dest->PixelFormat() != vx24RGB)
    throw EVXException("Dest bitmap must be vx24RGB");
  if (IsEmpty() || dest->IsEmpty()) return;
  TVXDrawArea a;
  if (!ClipArea(destRect, sourceRect, dest->Width(), dest->Height(), Width(), Height(), a)) return;
  TRect visible{a.Dx, a.Dy, a.Dx + a.Dw, a.Dy + a.Dh};
  if (params.Clip) {
    visible.Left = std::max(visible.Left, params.Clip->Left);
    visible.Top = std::max(visible.Top, params.Clip->Top);
    visible.Right = std::min(visible.Right, params.Clip->Right);
    visible.Bottom = std::min(visible.Bottom, params.Clip->Bottom);
  }
  if (visible.Right <= visible.Left || visible.Bottom <= visible.Top) return;
  const bool sameSize = a.Sw == a.Dw && a.Sh == a.Dh;
  const bool blended = params.Transparency < 255 || !(params.Opacity >= 1) || params.UseAlpha;
  const bool unfiltered = params.Filter == rfNone || sameSize;
  if (unfiltered && blended && a.Sw == a.Dw && !params.ColumnMap && PixelFormat() == vx24RGB &&
      dest != this && dest != AlphaChannelOrNull())
    SameWidthBlend(*this, *dest, a, visible, params);
  else if (unfiltered)
    NearestPath(*this, *dest, a, visible, params);
  else
    FilteredPath(*this, *dest, a, visible, params);
}
