// Shared helpers of the bitmap tests.
#include "bitmaps_support.h"

#include <algorithm>
#include <filesystem>
#include <random>

#include "process_files.h"
#include "vxsettings.h"

namespace fs = std::filesystem;

// Saves the memory threshold, temporary path and both fallback flags so the destructor can put
// them back, even though only the temporary path changes here. A random number in the folder name
// keeps tests from sharing a folder. The trailing "/" lets callers append a file name directly, as
// in TempDir() + "stream.bin".
ScopedBitmapSettings::ScopedBitmapSettings() {
  TVXGlobalSettings* s = VXGlobalSettings();
  threshold_ = s->MemoryThreshold();
  tempPath_ = s->TempPath();
  blockFallback_ = s->BlockFallbackAllowed();
  fileFallback_ = s->FileFallbackAllowed();
  std::random_device random;
  tempDir_ =
      (fs::temp_directory_path() / ("vxbmp-test-" + std::to_string(random()))).string() + "/";
  // The overload without an error_code throws if the folder cannot be made, so the test fails in
  // setup.
  fs::create_directories(tempDir_);
  s->SetTempPath(tempDir_);
}

ScopedBitmapSettings::~ScopedBitmapSettings() {
  TVXGlobalSettings* s = VXGlobalSettings();
  s->SetMemoryThreshold(threshold_);
  s->SetTempPath(tempPath_);
  s->SetBlockFallbackAllowed(blockFallback_);
  s->SetFileFallbackAllowed(fileFallback_);
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(tempDir_, ec);
}

// A name can show up both as an open file and in the folder listing; sorting then unique keeps one
// copy, so {"a","b"} plus {"b"} gives {"a","b"}.
std::vector<std::string> ScopedBitmapSettings::TempFiles() const {
  std::vector<std::string> names = OpenFileNames(tempDir_);
  for (const std::string& name : NamedFiles()) names.push_back(name);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::vector<std::string> ScopedBitmapSettings::NamedFiles() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tempDir_))
    names.push_back(entry.path().filename().string());
  return names;
}

void WritePattern(TVXBitmap& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* row = bitmap.Scanline(y);
    // Fills all RowLen bytes, so row padding holds the pattern too.
    for (int64_t i = 0; i < bitmap.RowLen(); ++i) row[i] = PatternByte(y, i);
  }
}

bool HasPattern(TVXBitmap& bitmap, int64_t bytes) {
  if (bytes < 0) bytes = bitmap.RowLen();
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.Scanline(y);
    // A missing scanline counts as a mismatch.
    if (!row) return false;
    for (int64_t i = 0; i < bytes; ++i)
      if (row[i] != PatternByte(y, i)) return false;
  }
  return true;
}
