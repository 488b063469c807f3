// Shared helpers of the thumbnail tests: a private temporary folder for the
// stores' files, pixel patterns, and PNG and JPEG files written at test time.
#ifndef MVIEW_SUPPORT_H
#define MVIEW_SUPPORT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "test_application.h"
#include "vxxBitmaps.h"

// Points the global temporary path at a fresh folder for one test.
class ScopedTempFolder {
 public:
  ScopedTempFolder();
  ~ScopedTempFolder();
  const std::string& Path() const { return dir_; }
  // Names of the temporary files alive in the folder that start with the prefix.
  std::vector<std::string> Files(const std::string& prefix) const;
  // Size of the one file with that prefix, -1 when there is not exactly one.
  int64_t SizeOfOnly(const std::string& prefix) const;

 private:
  std::string saved_;
  std::string dir_;
};

// The global AutoScale setting (kept out of the view's units, whose base
// declares the background styles the settings also name).
bool AutoScaleEnabled();
void SetAutoScaleEnabled(bool value);

// Pixel (x, y) of pattern `seed`, different in every pixel of small images.
TRGB PatternPixel(int seed, int x, int y);
// A 24-bit bitmap filled with the pattern; with alpha, alpha = (x * 5 + y * 3) & 255.
void MakePatternBitmap(TVXBitmap& bitmap, int width, int height, int seed, bool alpha = false);
bool HasPatternPixels(TVXBitmap& bitmap, int seed);

// Writes an 8-bit RGB (or RGBA) PNG of the pattern; the file name.
std::string WritePng(const std::string& fileName, int width, int height, int seed,
                     bool alpha = false);
// Writes a baseline JPEG of the pattern.
std::string WriteJpeg(const std::string& fileName, int width, int height, int seed);
void WriteBytes(const std::string& fileName, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& fileName);

#endif
