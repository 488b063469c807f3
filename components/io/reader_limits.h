// Bounds that the image readers apply to what a file declares, so that a
// hostile header cannot make a reader ask for storage no real image needs.
#ifndef VX_IO_READER_LIMITS_H
#define VX_IO_READER_LIMITS_H

#include <cstdint>

// Largest decoded pixel storage (row length times height) a reader allocates:
// 4 GiB, well beyond any photograph or scan this system opens.
constexpr int64_t vxMaxDecodedImageBytes = int64_t(1) << 32;

// Largest block a reader inflates from a compressed metadata chunk (texts,
// colour profiles); larger blocks are treated as damaged.
constexpr int64_t vxMaxInflatedMetadataBytes = int64_t(64) << 20;

#endif
