// A small loadable library that asks the platform layer where it runs, so a
// test can see the answer from inside a library rather than the program.
#include <cstring>
#include <string>

#include "dynamic_library.h"

extern "C" __attribute__((visibility("default"))) bool probe_running_in_library() {
  return platform::RunningInLibrary();
}

// Copies the folder of this library into the caller's buffer; answers its length.
extern "C" __attribute__((visibility("default"))) size_t probe_module_folder(char* buffer,
                                                                             size_t size) {
  const std::string folder = platform::CurrentModuleFolder();
  if (size > 0) {
    const size_t n = folder.size() < size - 1 ? folder.size() : size - 1;
    std::memcpy(buffer, folder.data(), n);
    buffer[n] = '\0';
  }
  return folder.size();
}
