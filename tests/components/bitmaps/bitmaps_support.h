// Shared helpers of the bitmap tests: settings that restore themselves, a
// private temporary folder, and deterministic pixel patterns.
#ifndef BITMAPS_SUPPORT_H
#define BITMAPS_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "vxxBitmaps.h"

// Sets the memory threshold, temporary path and fallbacks for one test and
// puts the previous values back afterwards.
class ScopedBitmapSettings {
 public:
  ScopedBitmapSettings();
  ~ScopedBitmapSettings();
  const std::string& TempDir() const { return tempDir_; }
  // Names of the temporary files alive in the folder: those the process
  // holds open (their names are taken away at once) and any left on disk.
  std::vector<std::string> TempFiles() const;
  // Names the folder lists.
  std::vector<std::string> NamedFiles() const;

 private:
  int64_t threshold_;
  std::string tempPath_;
  bool blockFallback_;
  bool fileFallback_;
  std::string tempDir_;
};

// Byte i of logical row y of a pattern: different in every row and column.
inline uint8_t PatternByte(int y, int64_t i) { return uint8_t((y * 31 + i * 7 + 3) & 0xFF); }
// Writes the pattern into every byte of every row (padding included).
void WritePattern(TVXBitmap& bitmap);
// True when every row holds the pattern in its first `bytes` bytes (all of
// the row when bytes < 0).
bool HasPattern(TVXBitmap& bitmap, int64_t bytes = -1);

#endif
