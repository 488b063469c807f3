// The display picture of a thumbnail: the entry's image fitted into the
// picture box (small pictures keep their size unless stretched, icons are
// never enlarged), scaled with the display filter, cropped when clipping
// cuts it, and given the soft shadow.
#ifndef VX_MVIEW_VXDISPLAYPICTURE_H
#define VX_MVIEW_VXDISPLAYPICTURE_H

#include "vxtypes.h"
#include "vxxBitmaps.h"

// Everything besides the source's pixels that decides a display picture.
struct TVXPictureRecipe {
  int BoxWidth = 0, BoxHeight = 0;
  bool Picture = true;   // a loaded picture (not an icon or a placeholder)
  bool StretchSmall = false;
  bool EnableAlpha = true;
  int Shadow = 0, Clipping = 0;
  TResampleFilter Filter = rfNone;
  int ShadowOffsetX = 0, ShadowOffsetY = 0, ShadowIntensity = 0;
  double ShadowRadius = 0;
  TRGB ShadowColour{};
  bool operator==(const TVXPictureRecipe&) const = default;
};

// Makes the picture (24-bit, with alpha when the source has one and alpha
// is enabled, or when it has a shadow) and where the picture itself lies
// in it; false when the fit leaves nothing to draw.
bool MakeDisplayPicture(TVXBitmap& source, const TVXPictureRecipe& recipe, TVXBitmap& result,
                        TRect& pictureRect);

#endif
