// The choice of resampler per filter, in one place.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "resample_core.h"

namespace vxresample {
namespace {

// A 1 x 1 source: every destination pixel is its only pixel.
void FillFromSingle(const TVXPixelRows& src, const TVXPixelRows& dst) {
  // The row is built once and copied to every destination row; the source row is read before any
  // destination row is fetched, because on file storage a row address holds only until the next
  // call.
  std::vector<uint8_t> line(size_t(dst.PixelBytes()));
  const uint8_t* p = src.Row(0);
  if (src.Sample == TVXSampleType::Bit1) {
    // The leftmost bit of the only pixel sets every byte, padding bits past the width included.
    std::fill(line.begin(), line.end(), (p[0] & 0x80) ? 0xFF : 0x00);
  } else {
    int64_t bpp = int64_t(src.Channels) * src.BytesPerSample();
    // The pixel's bytes are repeated across the width: three U16 channels give bpp 6.
    for (int64_t x = 0; x < dst.Width; ++x) std::memcpy(line.data() + x * bpp, p, size_t(bpp));
  }
  for (int32_t y = 0; y < dst.Height; ++y) std::memcpy(dst.Row(y), line.data(), line.size());
}

}   // namespace

void Resample(const TVXPixelRows& src, const TVXPixelRows& dst, TResampleFilter filter,
              const TRect* clip) {
  if (src.Empty() || dst.Empty()) return;
  // Projection is checked before the 1 x 1 case, so those filters never take the fill.
  if (filter == rfProjectBW || filter == rfProjectWB) {
    Project(src, dst, filter == rfProjectBW);
    return;
  }
  if (src.Width == 1 && src.Height == 1) {
    // The fill ignores `clip` and writes every destination row.
    FillFromSingle(src, dst);
    return;
  }
  switch (filter) {
    case rfNone:
    case rfWICNearestNeighbor: Stretch(src, dst, clip); return;
    case rfFastLinear: FastLinear(src, dst, clip); return;
    case rfBilinear:
    case rfWICLinear: Bilinear(src, dst, clip); return;
    case rfBicubic:
    case rfWICCubic: Bicubic(src, dst, clip); return;
    default: Kernel(src, dst, filter, clip); return;
  }
}

}   // namespace vxresample
