// Writes the demo's image files: a baseline YCbCr JPEG through libjpeg, and 8-bit RGB or
// RGBA PNGs through libpng without colour chunks, so every reader sees the same bytes.
#pragma once

#include <string>

#include "template_match.h"

namespace demo_images {

// Each throws std::runtime_error naming the file on failure.
void WriteBaselineJpeg(const std::string& path, const MatchImage& image, int quality);
void WritePng(const std::string& path, const MatchImage& image);   // RGBA when image has alpha

}   // namespace demo_images
