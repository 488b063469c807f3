// Making a thumbnail's display picture.
#include "vxdisplaypicture.h"

#include <cstring>
#include <memory>

#include "vxsoftshadow.h"
#include "vxthumbfit.h"

namespace {

// The fitted and cropped sizes of the picture in its box.
TVXThumbFit FitOf(const TVXBitmap& source, const TVXPictureRecipe& r) {
  const int w = source.Width();
  const int h = source.Height();
  // Small pictures keep their size unless stretching is asked for; icons are never enlarged.
  if ((!r.StretchSmall || !r.Picture) && w < r.BoxWidth - r.Shadow && h < r.BoxHeight - r.Shadow)
    return TVXThumbFit{w, h, w, h};
  return FitThumbnail(w, h, r.BoxWidth, r.BoxHeight, r.Shadow, r.Clipping);
}

// Copies the rows (or the alpha rows, one byte a pixel) of an unscaled picture.
void CopyRows(TVXBitmap& from, TVXBitmap& to, size_t rowBytes) {
  for (int y = 0; y < from.Height(); ++y) std::memcpy(to.Scanline(y), from.Scanline(y), rowBytes);
}

}   // namespace

bool MakeDisplayPicture(TVXBitmap& source, const TVXPictureRecipe& recipe, TVXBitmap& result,
                        TRect& pictureRect) {
  const int w = source.Width();
  const int h = source.Height();
  const TVXThumbFit fit = FitOf(source, recipe);
  if (fit.Width <= 0 || fit.Height <= 0) return false;
  const bool unscaled = fit.Width == w && fit.Height == h;

  TResampleFilter filter = recipe.Filter;
  if (filter == rfNone &&
      !(fit.Width >= 2.5 * recipe.BoxWidth || fit.Height >= 2.5 * recipe.BoxHeight))
    filter = rfFastLinear;
  TVXBitmap* from = &source;
  std::unique_ptr<TVXBitmap> widened;
  if (from->PixelFormat() != vx24RGB) {
    // Pictures are composited in 24 bits; a 1-bit source is widened first.
    widened = std::make_unique<TVXBitmap>(from);
    widened->SetPixelFormat(vx24RGB);
    if (from->PixelFormat() == vx1g) filter = rfFastLinear;
    from = widened.get();
  }
  result.Allocate(fit.Width, fit.Height, vx24RGB);
  if (unscaled)
    CopyRows(*from, result, size_t(w) * 3);
  else
    ResampleBitmap(from, &result, filter);
  if (TVXBitmap* alpha = from->AlphaChannelOrNull(); alpha && recipe.EnableAlpha) {
    TVXBitmap* target = result.AlphaChannel();
    if (unscaled)
      CopyRows(*alpha, *target, size_t(w));
    else
      ResampleBitmap(alpha, target, filter == rfNone ? rfNone : rfFastLinear);
    target->SetFull(alpha->Full());
  } else {
    result.RemoveAlphaChannel();
  }
  if (fit.CropWidth != fit.Width || fit.CropHeight != fit.Height) {
    const int x1 = (fit.Width - fit.CropWidth) / 2;
    const int y1 = (fit.Height - fit.CropHeight) / 2;
    result.Crop(x1, y1, x1 + fit.CropWidth - 1, y1 + fit.CropHeight - 1);
  }
  const int pictureWidth = result.Width();
  const int pictureHeight = result.Height();
  if (recipe.Shadow <= 0) {
    pictureRect = TRect{0, 0, pictureWidth, pictureHeight};
    return true;
  }
  SoftShadowEffect(result, recipe.ShadowOffsetX, recipe.ShadowOffsetY, true, recipe.ShadowColour,
                   recipe.ShadowIntensity, recipe.ShadowRadius, 0);
  const int left = (result.Width() - pictureWidth) / 2;
  const int top = (result.Height() - pictureHeight) / 2;
  pictureRect = TRect{left, top, left + pictureWidth + 1, top + pictureHeight + 1};
  return true;
}
