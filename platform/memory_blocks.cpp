// Large memory blocks from the C library's allocator, with a limit on the
// size of one block.
#include "memory_blocks.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "system_info.h"

namespace platform {

namespace {
std::atomic<uint64_t> blockLimit{0};
// Larger requests cannot be addressed by pointer arithmetic anyway.
constexpr uint64_t kAddressable = uint64_t(PTRDIFF_MAX) / 2;
}   // namespace

void* AllocateBlock(uint64_t bytes, bool zeroed) {
  const uint64_t limit = blockLimit.load();
  if (bytes == 0 || bytes > kAddressable || (limit != 0 && bytes > limit)) return nullptr;
  // More than the machine's memory cannot be served; asking would only let
  // the allocator end the process.
  const uint64_t physical = PhysicalMemoryBytes();
  if (physical != 0 && bytes > physical) return nullptr;
  return zeroed ? std::calloc(1, size_t(bytes)) : std::malloc(size_t(bytes));
}

void FreeBlock(void* block) { std::free(block); }

void SetBlockLimit(uint64_t bytes) { blockLimit.store(bytes); }
uint64_t BlockLimit() { return blockLimit.load(); }

}   // namespace platform
