// A view of an image's rows for the resamplers and the row converters: size,
// samples per pixel, sample type and a row accessor. One routine written over
// it serves every pixel format, the alpha channel and plain memory blocks.
#ifndef PIXEL_ROWS_H
#define PIXEL_ROWS_H

#include <cstdint>
#include <functional>

enum class TVXSampleType : uint8_t {
  Bit1,   // one bit per pixel, most significant bit leftmost (Channels is 1)
  U8,
  U16,
  F32,
};

struct TVXPixelRows {
  int32_t Width = 0;
  int32_t Height = 0;
  int Channels = 1;
  TVXSampleType Sample = TVXSampleType::U8;
  // Address of the first byte of a row. On file storage the address is valid
  // only until the next call, so routines hold at most one row of each image.
  std::function<uint8_t*(int32_t row)> Row;
  // Row addresses stay valid and rows may be reached from several threads at
  // once; only then do the resamplers split their work over threads.
  bool Stable = false;

  int BytesPerSample() const {
    switch (Sample) {
      case TVXSampleType::U16: return 2;
      case TVXSampleType::F32: return 4;
      default: return 1;
    }
  }
  // Bytes one row of pixels occupies (without alignment padding).
  int64_t PixelBytes() const {
    if (Sample == TVXSampleType::Bit1) return (int64_t(Width) + 7) / 8;
    return int64_t(Width) * Channels * BytesPerSample();
  }
  bool Empty() const { return Width <= 0 || Height <= 0 || !Row; }

  // Rows of one memory block; stride may be negative for bottom-up blocks.
  static TVXPixelRows Memory(uint8_t* firstRow, int64_t stride, int32_t width, int32_t height,
                             int channels, TVXSampleType sample) {
    TVXPixelRows rows;
    rows.Width = width;
    rows.Height = height;
    rows.Channels = channels;
    rows.Sample = sample;
    rows.Stable = true;
    rows.Row = [firstRow, stride](int32_t row) { return firstRow + int64_t(row) * stride; };
    return rows;
  }
};

#endif
