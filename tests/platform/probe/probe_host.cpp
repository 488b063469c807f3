// A program that holds none of the component libraries: it opens the library
// named by its argument for itself alone, as an interpreter opens a module,
// and prints what the library answers: "1" or "0" for running in a library,
// then its folder.
#include <dlfcn.h>

#include <cstddef>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  auto running = reinterpret_cast<bool (*)()>(dlsym(library, "probe_running_in_library"));
  auto folderOf =
      reinterpret_cast<size_t (*)(char*, size_t)>(dlsym(library, "probe_module_folder"));
  if (running == nullptr || folderOf == nullptr) return 1;
  char folder[4096];
  folderOf(folder, sizeof folder);
  std::printf("%d %s\n", running() ? 1 : 0, folder);
  return 0;
}
