// Depth codes and conversion of one channel of a pixel row to floats.
#include "pixel_layout.h"

#include <cstring>

#include "kestrel_interface.h"

namespace kestrel {

namespace {

// Gives 0 for every other depth, 1-bit included; PackedRowBytes handles 1-bit before it calls
// this.
int64_t BytesPerSample(uint32_t depth) {
  switch (depth) {
    case kstDepth8U: return 1;
    case kstDepth16U: return 2;
    case kstDepth32F: return 4;
    default: return 0;
  }
}

}   // namespace

std::string FormatProblem(uint32_t depth, int32_t channels) {
  // The checks run in order and only the first problem found is reported, so a bad depth hides a
  // bad channel count.
  if (depth != kstDepth8U && depth != kstDepth16U && depth != kstDepth32F && depth != kstDepth1)
    return "depth code " + std::to_string(depth) +
           " is not supported (0 = 8-bit, 2 = 16-bit, 5 = 32-bit float, 0xA0000001 = 1 bit)";
  if (channels != 1 && channels != 3 && channels != 4)
    return "channel count " + std::to_string(channels) + " is not supported (1, 3 or 4)";
  if (depth == kstDepth1 && channels != 1)
    return "1-bit images have one channel, not " + std::to_string(channels);
  return {};
}

bool PackedRowBytes(int64_t width, uint32_t depth, int32_t channels, int64_t* bytes) {
  // Capping the width at 2^40 keeps width x 4 channels x 4 bytes near 2^44, far inside int64.
  if (width < 0 || width > (int64_t(1) << 40)) return false;
  if (depth == kstDepth1) {
    *bytes = (width + 7) / 8;
    return true;
  }
  *bytes = width * channels * BytesPerSample(depth);
  return true;
}

double NominalRange(uint32_t depth) {
  switch (depth) {
    case kstDepth8U: return 255.0;
    case kstDepth16U: return 65535.0;
    default: return 1.0;
  }
}

void ReadChannel(const PixelView& view, int32_t y, int32_t x, int32_t count, int32_t channel,
                 float* out) {
  const unsigned char* row = view.Row(y);
  const int32_t step = view.channels;
  switch (view.depth) {
    case kstDepth8U: {
      // Samples are interleaved, so channel c of column x sits at byte x x channels + c: x = 2,
      // three channels, channel 1 gives byte 7.
      const unsigned char* p = row + int64_t(x) * step + channel;
      for (int32_t i = 0; i < count; ++i) out[i] = float(p[int64_t(i) * step]);
      break;
    }
    case kstDepth16U: {
      const unsigned char* p = row + (int64_t(x) * step + channel) * 2;
      for (int32_t i = 0; i < count; ++i) {
        uint16_t v;
        // memcpy reads the two bytes in host order without needing an aligned address.
        std::memcpy(&v, p + int64_t(i) * step * 2, 2);
        out[i] = float(v);
      }
      break;
    }
    case kstDepth32F: {
      const unsigned char* p = row + (int64_t(x) * step + channel) * 4;
      for (int32_t i = 0; i < count; ++i) std::memcpy(&out[i], p + int64_t(i) * step * 4, 4);
      break;
    }
    case kstDepth1: {
      // Rows are packed eight pixels a byte, the leftmost in the highest bit.
      for (int32_t i = 0; i < count; ++i) {
        const int64_t bit = int64_t(x) + i;
        // Column x = 5, i = 4 gives bit 9: byte 1, shifted right by 6.
        out[i] = float((row[bit >> 3] >> (7 - (bit & 7))) & 1);
      }
      break;
    }
    default:
      // An unknown depth yields zeros rather than reading the row.
      for (int32_t i = 0; i < count; ++i) out[i] = 0.0f;
  }
}

}   // namespace kestrel
