// The resamplers behind Resample and the view's filtered drawing, written over
// rows (TVXPixelRows) so that one routine serves every sample type. Source and
// destination have the same channel count and sample type unless a routine
// says otherwise; the destination's size decides the scale.
//
// `clip` (destination coordinates, right and bottom exclusive) limits which
// destination columns and rows are computed; null computes all of them.
#ifndef RESAMPLE_CORE_H
#define RESAMPLE_CORE_H

#include "pixel_rows.h"
#include "vxtypes.h"

namespace vxresample {

// Copies a same-sized image row by row.
void CopyRows(const TVXPixelRows& src, const TVXPixelRows& dst);

// rfNone: each destination pixel takes the source pixel at
// trunc(x * sw / dw), trunc(y * sh / dh). Serves every sample type, 1-bit too.
void Stretch(const TVXPixelRows& src, const TVXPixelRows& dst, const TRect* clip = nullptr);

// rfFastLinear: integer averages of the covered source block when shrinking,
// linear interpolation when enlarging.
void FastLinear(const TVXPixelRows& src, const TVXPixelRows& dst, const TRect* clip = nullptr);

// rfBilinear and rfBicubic: interpolation at the destination pixel centres
// mapped into the source (2 x 2 and 4 x 4 neighbourhoods, Catmull-Rom cubic).
void Bilinear(const TVXPixelRows& src, const TVXPixelRows& dst, const TRect* clip = nullptr);
void Bicubic(const TVXPixelRows& src, const TVXPixelRows& dst, const TRect* clip = nullptr);

// Separable kernel resampling for the kernel filters (rfTriangle .. rfLinear)
// and the area-averaging and high-quality cubic scalers that stand in for the
// system imaging component (rfWICFant, rfWICCubicHQ). `allowThreads` false
// keeps all work on the calling thread.
void Kernel(const TVXPixelRows& src, const TVXPixelRows& dst, TResampleFilter filter,
            const TRect* clip = nullptr, bool allowThreads = true);

// rfProjectBW / rfProjectWB: an 8-bit source of 3 (or more) channels to 1-bit
// rows. keepDark clears a bit where any covered pixel has all three channels
// below 128; otherwise a bit is set where any covered pixel has all three
// above 128.
void Project(const TVXPixelRows& src, const TVXPixelRows& dst, bool keepDark);

// Dispatches on the filter: every TResampleFilter value is served. The
// system-imaging-component filters map to their equivalents here (nearest,
// bilinear, bicubic, area averaging, high-quality cubic). A 1 x 1 source
// fills the destination with its only pixel.
void Resample(const TVXPixelRows& src, const TVXPixelRows& dst, TResampleFilter filter,
              const TRect* clip = nullptr);

}   // namespace vxresample

#endif
