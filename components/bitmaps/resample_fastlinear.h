// The fast linear resampler with a choice of row arithmetic: masked byte sums
// and 16-bit row sums (SSE2 where the processor has it) or the plain loops
// over each destination column's block. Both give the same pixels; the plain
// loops stay as the reference the fast sums are checked against, and serve
// the blocks too wide for them.
#ifndef RESAMPLE_FASTLINEAR_H
#define RESAMPLE_FASTLINEAR_H

#include "pixel_rows.h"
#include "vxtypes.h"

namespace vxresample {

enum class TVXFastLinearRows { Fastest, Plain };

void FastLinearRows(const TVXPixelRows& src, const TVXPixelRows& dst, const TRect* clip,
                    TVXFastLinearRows rows);

}   // namespace vxresample

#endif
