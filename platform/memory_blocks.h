// Large memory blocks for pixel storage. A request the process cannot serve
// answers null instead of ending the program, so that callers can fall back
// to other storage.
#ifndef PLATFORM_MEMORY_BLOCKS_H
#define PLATFORM_MEMORY_BLOCKS_H

#include <cstddef>
#include <cstdint>

namespace platform {

// A block of `bytes` bytes, zero-filled when asked; null on failure or when
// the request is larger than the block limit or the physical memory.
void* AllocateBlock(uint64_t bytes, bool zeroed);
void FreeBlock(void* block);

// The largest single block AllocateBlock hands out; 0 means no limit other
// than the machine's. Lets a process keep headroom for other work (and lets
// the fallbacks of large images be exercised).
void SetBlockLimit(uint64_t bytes);
uint64_t BlockLimit();

}   // namespace platform

#endif
