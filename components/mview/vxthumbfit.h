// The fit of a picture into a thumbnail's picture box: how large it is
// scaled and where it is cropped, leaving room for the soft shadow.
#ifndef VX_MVIEW_VXTHUMBFIT_H
#define VX_MVIEW_VXTHUMBFIT_H

struct TVXThumbFit {
  int Width = 0;   // the scaled size
  int Height = 0;
  int CropWidth = 0;   // the part shown
  int CropHeight = 0;
};

// Fits a source of width x height into (boxWidth - shadow) x (boxHeight -
// shadow). clipping (0..100 percent) lets the picture overflow the box on
// its longer side by that share, the overflow cropped. Sizes are rounded to
// the nearest integer, ties to even; any zero size gives zeros.
TVXThumbFit FitThumbnail(int width, int height, int boxWidth, int boxHeight, int shadow,
                         int clipping);

#endif
