// What the platform tells about the machine: its system version and memory.
#ifndef PLATFORM_SYSTEM_INFO_H
#define PLATFORM_SYSTEM_INFO_H

#include <cstdint>

namespace platform {

enum class SystemFamily { Linux, WindowsNT };

struct SystemVersion {
  SystemFamily family = SystemFamily::Linux;
  int major = 0;
  int minor = 0;
  // Windows NT 5.0, 5.1 and 5.2; never the case here.
  bool IsNT5Family() const { return family == SystemFamily::WindowsNT && major == 5; }
};

SystemVersion QuerySystemVersion();

// Total physical memory in bytes; 0 when it cannot be determined.
uint64_t PhysicalMemoryBytes();

// Whether the processor's AVX2 instructions may be used: false when the
// processor lacks them, or when the environment variable VANTOR_NO_AVX2 is
// set to anything but "0" (so the plain paths can be exercised on a machine
// that has AVX2). Read once.
bool CpuHasAvx2();

}   // namespace platform

#endif
