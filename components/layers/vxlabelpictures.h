// The finished pictures of text layers' labels, kept by everything they are
// drawn from. A search marks its matches with labels of one size and style
// whose texts repeat from one search to the next ("#1 98%"); a label drawn
// again copies its picture and result instead of drawing box and text, and
// the copy is the same bytes the drawing gives.
#ifndef VXLABELPICTURES_H
#define VXLABELPICTURES_H

#include <cstddef>

#include "vxxTextBox.h"

class TVXBitmap;

// Every input of PaintTextBoxToBitmap that decides the pixels and the result.
struct TVXLabelPictureKey {
  TVXTextBoxStyle Style;
  double LayerWidth = 0, LayerHeight = 0;
  int Width = 0, Height = 0;   // the bitmap drawn
  TVXTextDrawType DrawType = vxtdDraw;
  bool UseAlpha = false;
  bool AntiAlias = false;
  int WrapLimit = 0;
  bool GDIPlus = false;   // the canvas draws through the GDI+ route
  bool operator==(const TVXLabelPictureKey& other) const;
};

// Whether a drawing of `key` may be kept at all: drawings only, and no turned
// text or box (their outlines are not worth a picture each).
bool KeepsLabelPicture(const TVXLabelPictureKey& key);
// Copies the kept picture of `key` into `target` (its size, as the drawing
// would have allocated it: 32 bits with alpha use, else 24) and gives the
// drawing's result; false when none is kept.
bool RestoreLabelPicture(const TVXLabelPictureKey& key, TVXBitmap& target,
                         TVXTextBoxResult& result);
// Keeps the drawing now in `target` with its result; large pictures are not kept.
void KeepLabelPicture(const TVXLabelPictureKey& key, TVXBitmap& target,
                      const TVXTextBoxResult& result);
// Drops every kept picture.
void ForgetLabelPictures();

struct TVXLabelPictureStats {
  size_t Count = 0;   // pictures kept
  size_t Bytes = 0;   // their pixels
  size_t Hits = 0;    // restores since the last ForgetLabelPictures
};
TVXLabelPictureStats LabelPictureStats();

#endif
