// The four-part file version that a library file carries, readable from the
// file without loading it.
//
// A library declares its version once, at namespace scope of one source file:
//
//     VX_FILE_VERSION_BLOCK(8, 1, 5, 0)
//
// This places a 28-byte record in the file's read-only data:
//
//     offset  size  field
//          0    16  marker: 0x89 "VXVERSIONBLOCK" 0x1A
//         16     2  major     (little-endian, as all fields)
//         18     2  minor
//         20     2  release
//         22     2  build
//         24     4  check = ~((major << 16 | minor) ^ (release << 16 | build))
//
// A reader scans the file for the marker and takes the first record whose
// check matches (platform/file_version.h). A file without one has no version.
// This header depends on nothing, so that separately built plug-ins can use it.
#ifndef VX_FILE_VERSION_BLOCK_H
#define VX_FILE_VERSION_BLOCK_H

#include <cstdint>

struct VXFileVersionRecord {
  unsigned char marker[16];
  uint16_t major;
  uint16_t minor;
  uint16_t release;
  uint16_t build;
  uint32_t check;
};
static_assert(sizeof(VXFileVersionRecord) == 28, "the record is packed by layout");

constexpr unsigned char kVXFileVersionMarker[16] = {0x89, 'V', 'X', 'V', 'E', 'R', 'S', 'I',
                                                    'O',  'N', 'B', 'L', 'O', 'C', 'K', 0x1A};

constexpr uint32_t VXFileVersionCheck(uint16_t major, uint16_t minor, uint16_t release,
                                      uint16_t build) {
  return ~((uint32_t(major) << 16 | minor) ^ (uint32_t(release) << 16 | build));
}

#define VX_FILE_VERSION_BLOCK(MAJOR, MINOR, RELEASE, BUILD)                               \
  extern "C" __attribute__((used, visibility("default")))                                 \
  const VXFileVersionRecord vx_file_version_record = {                                    \
      {0x89, 'V', 'X', 'V', 'E', 'R', 'S', 'I', 'O', 'N', 'B', 'L', 'O', 'C', 'K', 0x1A}, \
      MAJOR,                                                                              \
      MINOR,                                                                              \
      RELEASE,                                                                            \
      BUILD,                                                                              \
      VXFileVersionCheck(MAJOR, MINOR, RELEASE, BUILD)};

#endif
