// Pixel depth codes, row sizes and a read-only view onto a block of pixel rows.
//
// A view knows where row 0 starts and the signed distance between rows, so a
// bottom-up block (the last row at the lowest address) reads like a top-down one.
#ifndef KESTREL_PIXEL_LAYOUT_H
#define KESTREL_PIXEL_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel {

// Empty when the pair is usable, else a sentence saying why not.
std::string FormatProblem(uint32_t depth, int32_t channels);

// Bytes of one tightly packed row; false when the size does not fit.
bool PackedRowBytes(int64_t width, uint32_t depth, int32_t channels, int64_t* bytes);

// Largest value of a sample of the depth (1 for bits, 1 for float, where the
// range is not fixed and has to be measured).
double NominalRange(uint32_t depth);

struct PixelView {
  const unsigned char* row0 = nullptr;   // first byte of row 0
  ptrdiff_t stride = 0;                  // bytes from one row to the next, may be negative
  int32_t width = 0;
  int32_t height = 0;
  uint32_t depth = 0;
  int32_t channels = 0;

  const unsigned char* Row(int32_t y) const { return row0 + stride * y; }
};

// Converts `count` samples of one channel starting at column x of row y to floats.
void ReadChannel(const PixelView& view, int32_t y, int32_t x, int32_t count, int32_t channel,
                 float* out);

}   // namespace kestrel

#endif
