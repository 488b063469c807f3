// The decoded-size limit and the budget the readers take their buffers from.
#include "reader_limits.h"

#include <algorithm>

#include "system_info.h"
#include "vxsettings.h"

// A configured value of zero or more is used as it is. Otherwise a 16 GiB machine gives 8 GiB, and
// a 100 MiB machine gives the 64 MiB floor.
int64_t VXDecodedImageLimit() {
  const int64_t configured = VXGlobalSettings()->MaxDecodedImageBytes();
  if (configured >= 0) return configured;
  constexpr int64_t floor = int64_t(64) << 20;
  const uint64_t physical = platform::PhysicalMemoryBytes();
  if (physical == 0) return int64_t(4) << 30;
  return std::max<int64_t>(floor,
                           static_cast<int64_t>(std::min<uint64_t>(physical / 2, INT64_MAX)));
}

std::string VXImageTooLargeText(int64_t limit) {
  return "Image too large: it needs more than the decoded-size limit of " + std::to_string(limit) +
         " bytes";
}

bool TVXDecodeBudget::Take(int64_t rows, int64_t rowBytes) {
  if (rows < 0 || rowBytes < 0) return false;
  // Comparing against left_/rows avoids overflowing rows×rowBytes. With 1000 left and 3 rows, 333
  // bytes fit and 334 fail. Zero rows take nothing.
  if (rows != 0 && rowBytes > left_ / rows) return false;
  left_ -= rows * rowBytes;
  return true;
}
