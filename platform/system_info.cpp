// System version and physical memory from the kernel.
#include "system_info.h"

#include <cstdlib>
#include <string>

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

SystemVersion QuerySystemVersion() {
  SystemVersion version;
  utsname name{};
  // Reads the leading "major.minor" of the kernel release, so "6.8.0-generic" gives 6 and 8; on
  // failure both stay 0.
  if (uname(&name) == 0) std::sscanf(name.release, "%d.%d", &version.major, &version.minor);
  return version;
}

uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf answers -1 when unknown; 0 then tells AllocateBlock to apply no physical cap.
  if (pages <= 0 || pageSize <= 0) return 0;
  return uint64_t(pages) * uint64_t(pageSize);
}

bool CpuHasAvx2() {
  // Evaluated once, so changing the variable after the first call has no effect.
  static const bool allowed = [] {
    const char* off = std::getenv("VANTOR_NO_AVX2");
    if (off != nullptr && *off != '\0' && std::string(off) != "0") return false;
#if defined(__x86_64__) && defined(__GNUC__)
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
  }();
  return allowed;
}

}   // namespace platform
