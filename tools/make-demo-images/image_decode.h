// Reads the demo's image files the way the program does: JPEG through libjpeg with its
// default decompression settings into 8-bit RGB, PNG through libpng expanded to 8-bit
// RGB plus an alpha plane when the file carries transparency.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "template_match.h"

namespace demo_images {

// What a JPEG file's header says about how it was encoded.
struct JpegFormat {
  int width = 0;
  int height = 0;
  int components = 0;
  int colorSpace = 0;   // libjpeg's J_COLOR_SPACE of the stored data
  bool progressive = false;
  bool arithmetic = false;
  int precision = 0;     // bits per sample
  int frameMarker = 0;   // second byte of the SOFn marker: 0xC0 for baseline
};

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

// The SOFn marker byte of a JPEG stream, or 0 when none is found before the scan.
int JpegFrameMarker(const std::vector<std::uint8_t>& bytes);

// Each throws std::runtime_error naming the file and the decoder's message.
JpegFormat ReadJpegFormat(const std::string& path);
MatchImage DecodeJpeg(const std::string& path);
MatchImage DecodePng(const std::string& path);

}   // namespace demo_images
