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
// Gives `target` the kept picture of `key` as the drawing leaves it (24 bits,
// with an alpha channel when alpha is used) and the drawing's result; false,
// with `target` untouched, when none is kept. `recycled` may hold a 24-bit
// image and its alpha channel of the size to take the picture instead of
// allocating new ones.
bool RestoreLabelPicture(const TVXLabelPictureKey& key, TVXBitmap& recycled, TVXBitmap& target,
                         TVXTextBoxResult& result);
// Keeps the finished drawing in `target` with its result; large pictures,
// and drawings that did not end as the key asks, are not kept.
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
