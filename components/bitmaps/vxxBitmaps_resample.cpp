// TVXBitmap::Resample and ResampleScale (the size rules) and ResampleBitmap
// (the resample core: which routine serves which format and filter).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "resample_core.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"
#include "vxxBitmaps_access.h"

namespace {

// Formats whose samples resample channel by channel as they are.
bool ResamplesDirectly(TVXPixelFormat f) {
  return f == vx8g || f == vx16g || f == vx24RGB || f == vx32f || f == vxCMYK || f == vxRGB48 ||
         f == vx32RGB || f == vxCIELab;
}

// a* and b* are signed bytes: offset them to unsigned (and back) so that
// averaging them as bytes is right.
void FlipLabSigns(TVXBitmap& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* row = bitmap.Scanline(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      row[3 * x + 1] ^= 0x80;
      row[3 * x + 2] ^= 0x80;
    }
  }
}

// Same-format resampling of the formats above.
void ResampleSameFormat(TVXBitmap& source, TVXBitmap& dest, TResampleFilter filter) {
  if (source.PixelFormat() == vxCIELab) {
    TVXBitmap offset(&source);
    FlipLabSigns(offset);
    vxresample::Resample(VXRowsOf(offset), VXRowsOf(dest), filter);
    FlipLabSigns(dest);
    return;
  }
  vxresample::Resample(VXRowsOf(source), VXRowsOf(dest), filter);
}

int64_t RoundHalfEven(double v) { return int64_t(std::nearbyint(v)); }

}   // namespace

void ResampleBitmap(TVXBitmap* source, TVXBitmap* dest, TResampleFilter filter) {
  if (!source || !dest || source->IsEmpty() || dest->IsEmpty()) return;
  const TVXPixelFormat from = source->PixelFormat();
  const int width = dest->Width(), height = dest->Height();
  if (filter == rfProjectBW || filter == rfProjectWB) {
    // Projections make 1-bit line art from any format.
    if (dest->PixelFormat() != vx1g) dest->Allocate(width, height, vx1g);
    TVXBitmap colour(source);
    colour.SetPixelFormat(vx24RGB);
    vxresample::Resample(VXRowsOf(colour), VXRowsOf(*dest), filter);
    dest->NotifyChanged();
    return;
  }
  if (from == vx1g && (filter == rfNone || filter == rfWICNearestNeighbor)) {
    if (dest->PixelFormat() != vx1g) dest->Allocate(width, height, vx1g);
    vxresample::Resample(VXRowsOf(*source), VXRowsOf(*dest), filter);
    dest->NotifyChanged();
    return;
  }
  if (from == vx8p && (filter == rfNone || filter == rfWICNearestNeighbor)) {
    // Unfiltered stretching keeps palette indices meaningful.
    if (dest->PixelFormat() != vx8p) dest->Allocate(width, height, vx8p);
    source->CopyPaletteTo(dest);
    TVXPixelRows src = VXRowsOf(*source), dst = VXRowsOf(*dest);
    vxresample::Resample(src, dst, filter);
    dest->NotifyChanged();
    return;
  }
  // Palette and 1-bit images have no samples to filter: they become vx24RGB.
  TVXPixelFormat target = ResamplesDirectly(from) ? from : vx24RGB;
  if (dest->PixelFormat() != target) dest->Allocate(width, height, target);
  if (from == target) {
    ResampleSameFormat(*source, *dest, filter);
  } else {
    TVXBitmap converted(source);
    converted.SetPixelFormat(target);
    ResampleSameFormat(converted, *dest, filter);
  }
  dest->NotifyChanged();
}

void TVXBitmap::Resample(int width, int height, bool onlyShrink, bool keepAspect,
                         TResampleFilter filter) {
  if (IsEmpty()) return;
  const int64_t w0 = Width(), h0 = Height();
  if (width == w0 && height == h0) return;

  int64_t w;
  if (width == -1) {
    // The width follows the requested height; a height that gives no
    // number keeps the current width.
    int64_t hRequest = height > 0 ? height : height < -1 ? -int64_t(height) : 0;
    w = hRequest > 0 ? w0 * hRequest / h0 : w0;
  } else if (width == 0) {
    w = w0;
  } else {
    w = std::llabs(width);
  }
  w = std::max<int64_t>(w, 1);
  int64_t h;
  if (height == -1)
    h = h0 * w / w0;
  else if (height == 0)
    h = h0;
  else
    h = std::llabs(height);
  h = std::max<int64_t>(h, 1);

  if (keepAspect && width > 0 && height > 0) {
    double scale =
        double(w0) / width <= double(h0) / height ? double(height) / h0 : double(width) / w0;
    w = std::max<int64_t>(1, RoundHalfEven(w0 * scale));
    h = std::max<int64_t>(1, RoundHalfEven(h0 * scale));
  }
  if (onlyShrink && !(w < w0 && h < h0)) return;
  if (w == w0 && h == h0) return;
  if (w > INT32_MAX || h > INT32_MAX) return;

  TVXBitmap fresh;
  fresh.SetLocation(Location() == vxTBitmap ? vxTBitmap : vxMemory);
  if (!fresh.Allocate(int(w), int(h), PixelFormat())) return;
  if (filter == rfNone && PixelFormat() != vx1g && PixelFormat() != vx8p) {
    vxresample::Resample(VXRowsOf(*this), VXRowsOf(fresh), rfNone);
  } else {
    ResampleBitmap(this, &fresh, filter);
  }
  if (TVXBitmap* alpha = AlphaChannelOrNull()) {
    auto resampled = std::make_unique<TVXBitmap>();
    resampled->SetLocation(vxMemory);
    if (resampled->Allocate(int(w), int(h), vx8g)) {
      if (filter == rfProjectBW || filter == rfProjectWB) {
        vxresample::Resample(VXRowsOf(*alpha), VXRowsOf(*resampled), rfFastLinear);
      } else {
        ResampleBitmap(alpha, resampled.get(), filter);
      }
      resampled->SetFull(alpha->Full());
      TVXBitmapStorageAccess::MarkAlphaChannel(*resampled);
      TVXBitmapStorageAccess::Alpha(fresh) = std::move(resampled);
    }
  }
  TVXBitmapStorageAccess::ReplaceStorage(*this, fresh);
  NotifyChanged();
}

void TVXBitmap::ResampleScale(TResampleFilter filter, double factor) {
  if (factor == 0 || IsEmpty()) return;
  // At least one pixel: a small factor must not read as "keep the size".
  auto side = [factor](int size) {
    int64_t v = RoundHalfEven(std::fabs(factor) * size);
    return int(std::clamp<int64_t>(v, 1, INT32_MAX));
  };
  Resample(side(Width()), side(Height()), false, false, filter);
}
