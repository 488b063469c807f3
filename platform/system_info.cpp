// System version and physical memory from the kernel.
#include "system_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

SystemVersion QuerySystemVersion() {
  SystemVersion version;
  utsname name{};
  if (uname(&name) == 0) std::sscanf(name.release, "%d.%d", &version.major, &version.minor);
  return version;
}

uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return uint64_t(pages) * uint64_t(pageSize);
}

}  // namespace platform
