// Scans a file for its version record.
#include "file_version.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "file_version_block.h"

namespace platform {

namespace {

uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The record at p (28 bytes available) when its check holds.
bool DecodeRecord(const unsigned char* p, std::string& version) {
  const uint16_t major = Le16(p + 16), minor = Le16(p + 18), release = Le16(p + 20),
                 build = Le16(p + 22);
  if (Le32(p + 24) != VXFileVersionCheck(major, minor, release, build)) return false;
  version = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(release) +
            "." + std::to_string(build);
  return true;
}

}   // namespace

std::string ReadFileVersion(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  constexpr size_t kChunk = 1 << 20;
  constexpr size_t kRecord = sizeof(VXFileVersionRecord);
  // Each window keeps the last record-length bytes of the previous one, so a
  // record that straddles two reads is still seen whole.
  std::vector<unsigned char> window;
  std::vector<unsigned char> chunk(kChunk);
  while (in) {
    in.read(reinterpret_cast<char*>(chunk.data()), std::streamsize(kChunk));
    const size_t got = size_t(in.gcount());
    if (got == 0) break;
    window.insert(window.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(got));
    auto it = window.begin();
    while (true) {
      it = std::search(it, window.end(), std::begin(kVXFileVersionMarker),
                       std::end(kVXFileVersionMarker));
      if (it == window.end() || size_t(window.end() - it) < kRecord) break;
      std::string version;
      if (DecodeRecord(&*it, version)) return version;
      ++it;
    }
    const size_t keep = std::min(window.size(), kRecord - 1);
    window.erase(window.begin(), window.end() - std::ptrdiff_t(keep));
  }
  return std::string();
}

}   // namespace platform
