// Dynamic libraries over dlopen.
#include "dynamic_library.h"

#include <dlfcn.h>
#include <fenv.h>
#include <link.h>

#include "files.h"

// One object with this name in each copy of the platform layer; see
// RunningInLibrary.
extern "C" __attribute__((visibility("default"))) const char vantor_platform_anchor = 0;

namespace platform {

namespace {
thread_local std::string lastError;

// The loaded object that holds an address, told by its entry in the link
// map: for the main program the C library names the object after argv[0],
// which may be relative, a symlink or a bare name found through PATH, so
// names cannot tell the program from a library.
const link_map* ObjectOf(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return nullptr;
  return map;
}

const link_map* MainProgram() {
  static const link_map* const program = [] {
    link_map* map = nullptr;
    void* self = dlopen(nullptr, RTLD_NOW);
    if (self == nullptr) return static_cast<link_map*>(nullptr);
    if (dlinfo(self, RTLD_DI_LINKMAP, &map) != 0) map = nullptr;
    dlclose(self);
    return map;
  }();
  return program;
}

bool InMainProgram(const void* address) {
  const link_map* object = ObjectOf(address);
  return object == nullptr || object == MainProgram();
}

std::string ModuleFileOf(const void* address) {
  if (InMainProgram(address)) return ExecutableName();
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return std::string();
  return info.dli_fname;
}
bool IsComponentLibrary(const std::string& file) {
  return ExtractFileName(file).rfind("libvantor_", 0) == 0;
}

// Whether a loaded object names one of the component libraries among the
// libraries it needs.
bool NeedsComponentLibrary(const link_map* object) {
  if (object->l_ld == nullptr) return false;
  ElfW(Addr) strings = 0;
  for (const ElfW(Dyn)* entry = object->l_ld; entry->d_tag != DT_NULL; ++entry)
    if (entry->d_tag == DT_STRTAB) strings = entry->d_un.d_ptr;
  if (strings == 0) return false;
  // The loader has made the table's address absolute in most objects; in
  // the others it is still relative to the object's base.
  if (strings < object->l_addr) strings += object->l_addr;
  for (const ElfW(Dyn)* entry = object->l_ld; entry->d_tag != DT_NULL; ++entry)
    if (entry->d_tag == DT_NEEDED &&
        IsComponentLibrary(reinterpret_cast<const char*>(strings + entry->d_un.d_val)))
      return true;
  return false;
}

// The library that opened the component libraries for itself (an
// interpreter's module, a plug-in): the first loaded object, other than the
// program and the component libraries, that needs one of them. Only asked
// when they are outside the program's scope, where nothing of the program
// needs them.
const link_map* HostOfComponents() {
  for (const link_map* object = MainProgram(); object != nullptr; object = object->l_next) {
    if (object == MainProgram() || object->l_name == nullptr || object->l_name[0] == '\0' ||
        IsComponentLibrary(object->l_name))
      continue;
    if (NeedsComponentLibrary(object)) return object;
  }
  return nullptr;
}
}   // namespace

ModuleHandle LoadLibrary(const std::string& name) {
  fenv_t fpEnvironment;
  fegetenv(&fpEnvironment);
  void* handle = name.empty() ? nullptr : dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  fesetenv(&fpEnvironment);
  if (handle == nullptr) {
    const char* error = name.empty() ? "empty library name" : dlerror();
    lastError = error ? error : "";
  }
  return reinterpret_cast<ModuleHandle>(handle);
}

void* FindEntry(ModuleHandle module, const char* entry) {
  if (module == 0) return nullptr;
  return dlsym(reinterpret_cast<void*>(module), entry);
}

void FreeLibrary(ModuleHandle module) {
  if (module != 0) dlclose(reinterpret_cast<void*>(module));
}

std::string ModuleFileName(ModuleHandle module) {
  link_map* map = nullptr;
  if (module == 0 || dlinfo(reinterpret_cast<void*>(module), RTLD_DI_LINKMAP, &map) != 0 ||
      map == nullptr || map->l_name == nullptr)
    return std::string();
  return map->l_name;
}

std::string LastLibraryError() { return lastError; }

bool RunningInLibrary() {
  if (InMainProgram(reinterpret_cast<const void*>(&RunningInLibrary))) return false;
  // In a shared library of its own, the component set belongs to the program
  // when it is in the program's lookup scope: the executable, the libraries
  // it was linked with and those opened for all. A library that a plug-in or
  // an interpreter's module brought in for itself is not, nor is a copy built
  // into such a library (it finds the program's anchor, or none, not its own).
  // The program's handle, not RTLD_DEFAULT: a library bound to itself
  // (-Bsymbolic) would see its own anchor first in its default scope.
  static void* const program = dlopen(nullptr, RTLD_NOW);
  return program == nullptr || dlsym(program, "vantor_platform_anchor") != &vantor_platform_anchor;
}

std::string CurrentModuleFolder() {
  if (!RunningInLibrary()) return ExecutableFolder();
  const std::string own = ModuleFileOf(reinterpret_cast<const void*>(&CurrentModuleFolder));
  if (IsComponentLibrary(own))
    if (const link_map* host = HostOfComponents()) return ExtractFilePath(host->l_name);
  return ExtractFilePath(own);
}

}   // namespace platform
