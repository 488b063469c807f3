// Reading the version record out of a file without loading it.
#include "file_version.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "file_version_block.h"

namespace {

// Builds a version record byte for byte. r{} zeroes every byte before the fields are set. When
// validCheck is false, the check value has its low bit flipped, so it no longer matches the four
// parts.
std::vector<unsigned char> Record(uint16_t a, uint16_t b, uint16_t c, uint16_t d,
                                  bool validCheck = true) {
  VXFileVersionRecord r{};
  std::memcpy(r.marker, kVXFileVersionMarker, sizeof r.marker);
  r.major = a;
  r.minor = b;
  r.release = c;
  r.build = d;
  r.check = VXFileVersionCheck(a, b, c, d) ^ (validCheck ? 0u : 1u);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
  return std::vector<unsigned char>(bytes, bytes + sizeof r);
}

// Writes the parts back to back to a name made unique by process id and a counter. The stream is
// closed when the function returns, so the whole file is on disk before it is read.
std::string WriteFile(const std::vector<std::vector<unsigned char>>& parts) {
  static int n = 0;
  const auto path = std::filesystem::temp_directory_path() /
                    ("file-version-" + std::to_string(getpid()) + "-" + std::to_string(n++));
  std::ofstream out(path, std::ios::binary);
  for (const auto& part : parts)
    out.write(reinterpret_cast<const char*>(part.data()), std::streamsize(part.size()));
  return path.string();
}

TEST(ReadFileVersion, FindsTheFirstValidRecordWhereverItLies) {
  const std::vector<unsigned char> filler(1000, 0x55);
  // With (1 << 20) - 10 leading bytes, the record starts 10 bytes before the 1 MiB mark.
  const std::vector<unsigned char> nearChunk((1 << 20) - 10, 0x00);   // a record across two reads
  // The first 8 marker bytes alone, at the end of the file, must not be taken for a record.
  const std::vector<unsigned char> halfMarker(kVXFileVersionMarker, kVXFileVersionMarker + 8);
  const struct {
    const char* name;
    std::vector<std::vector<unsigned char>> parts;
    const char* expected;
  } cases[] = {
      {"plain", {filler, Record(8, 1, 5, 0), filler}, "8.1.5.0"},
      {"at start", {Record(1, 2, 3, 4)}, "1.2.3.4"},
      {"large parts", {Record(65535, 0, 65535, 1)}, "65535.0.65535.1"},
      {"bad check skipped", {Record(9, 9, 9, 9, false), filler, Record(8, 1, 4, 0)}, "8.1.4.0"},
      {"only bad check", {Record(8, 1, 5, 0, false)}, ""},
      {"across reads", {nearChunk, Record(8, 1, 5, 0)}, "8.1.5.0"},
      {"marker cut short", {filler, halfMarker}, ""},
      {"empty file", {}, ""},
  };
  for (const auto& c : cases) {
    const std::string path = WriteFile(c.parts);
    EXPECT_EQ(platform::ReadFileVersion(path), c.expected) << c.name;
    std::filesystem::remove(path);
  }
  EXPECT_EQ(platform::ReadFileVersion("/nonexistent/file.dll"), "");
}

}   // namespace
