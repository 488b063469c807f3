// The pictures that stand in for a file the thumbnail view cannot show: the
// system's icon of the file's type, one of the internal icons fitted into
// the picture box, or a white box with a large question mark.
#ifndef VX_MVIEW_VXMVIEW_PLACEHOLDERS_H
#define VX_MVIEW_VXMVIEW_PLACEHOLDERS_H

#include <string>

#include "controls.h"
#include "vxxBitmaps.h"

// The icon of the file's type at about `size` pixels, 24-bit with alpha;
// false when the system has none.
bool FileTypeIconPicture(const std::string& fileName, int size, TVXBitmap& bitmap);

// The internal icon of that name, shrunk to fit the box (never enlarged)
// with the filter, its alpha channel with it; false for an unknown name.
bool FittedInternalIcon(const std::string& name, int boxWidth, int boxHeight,
                        TResampleFilter filter, TVXBitmap& bitmap);

// A white 24-bit box of the box's size with a bold "?" in Arial at its
// centre: once in gray 3 pixels right and down, once in blue. The mark is
// half the box high, and never smaller than the text font.
void QuestionMarkPicture(int boxWidth, int boxHeight, const platform::TFont& textFont,
                         TVXBitmap& bitmap);

#endif
