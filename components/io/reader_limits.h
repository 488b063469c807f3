// Bounds that the image readers apply to what a file declares, so that a
// hostile header cannot make a reader ask for storage no real image needs.
#ifndef VX_IO_READER_LIMITS_H
#define VX_IO_READER_LIMITS_H

#include <cstdint>
#include <string>

// Largest block a reader inflates from a compressed metadata chunk (texts,
// colour profiles), and largest ancillary chunk a reader looks at; larger
// ones are skipped.
constexpr int64_t vxMaxInflatedMetadataBytes = int64_t(64) << 20;

// The decoded-size limit in force: the settings' MaxDecodedImageBytes, or
// when that is negative half the physical memory (4 GiB when the machine
// does not say), never below 64 MiB.
int64_t VXDecodedImageLimit();

// The failure reason of an image beyond the limit.
std::string VXImageTooLargeText(int64_t limit);

// What one load may still allocate. Every buffer a reader needs for the
// decoded image (the bitmap's rows, its alpha channel, the reader's own row
// buffers) is taken from the same budget before it is allocated.
class TVXDecodeBudget {
 public:
  TVXDecodeBudget() : left_(VXDecodedImageLimit()) {}
  explicit TVXDecodeBudget(int64_t limit) : left_(limit) {}

  // Takes rows × rowBytes; false, taking nothing, when that is negative,
  // overflows or exceeds what is left.
  bool Take(int64_t rows, int64_t rowBytes);
  int64_t Left() const { return left_; }

 private:
  int64_t left_;
};

#endif
