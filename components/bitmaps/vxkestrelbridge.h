// Pixel formats, depth codes and rectangles between TVXBitmap and the vision
// library's images. The bitmap operations themselves (GetKestrelImage,
// AssignKestrelImage) are members of TVXBitmap.
#ifndef VXKESTRELBRIDGE_H
#define VXKESTRELBRIDGE_H

#include <cstdint>

#include "bsvxdefs.h"
#include "kestrel_interface.h"
#include "vxtypes.h"

// The library's depth code and channel count of a pixel format.
void KestrelDepthOf(TVXPixelFormat format, uint32_t& depth, int32_t& channels);
// The pixel format of a depth code and channel count (vxNull when none fits).
TVXPixelFormat PixelFormatOfKestrel(uint32_t depth, int32_t channels);
// x, y, width, height to inclusive Left, Top, Right, Bottom.
TRect KestrelRectToRect(const TKestrelRectValue& rect);

// Where the bitmap takes the vision library's root interface from (a new
// reference or null); KestrelRoot unless replaced, e.g. by a test harness
// that provides its own library object.
using TKestrelRootSource = TKestrelLibrary* (*)();
void SetKestrelRootSource(TKestrelRootSource source);

#endif
