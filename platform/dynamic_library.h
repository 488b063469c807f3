// Dynamic libraries: load by path or bare name, look up entries, free.
#ifndef PLATFORM_DYNAMIC_LIBRARY_H
#define PLATFORM_DYNAMIC_LIBRARY_H

#include <cstdint>
#include <string>

namespace platform {

// A loaded library; 0 when none. Printable as a decimal number.
using ModuleHandle = uintptr_t;

// A name without a folder is searched in the system's library search order;
// a name with a folder is loaded from there only. Answers 0 on failure,
// without any message to the user, and keeps the floating-point environment.
ModuleHandle LoadLibrary(const std::string& name);
void* FindEntry(ModuleHandle module, const char* entry);
void FreeLibrary(ModuleHandle module);
// The file a loaded library came from, or empty.
std::string ModuleFileName(ModuleHandle module);

// The text of the last loader failure of this thread, for diagnostics.
std::string LastLibraryError();

// True when the component set runs inside a library that a program loaded
// (a plug-in built with it, or one that loaded the component libraries for
// itself) rather than in the program, whether the program holds it in the
// executable or was linked with its shared libraries. The folder of that
// library (the one built with it, or the one that opened its shared
// libraries), with a trailing separator; else the executable's folder.
bool RunningInLibrary();
std::string CurrentModuleFolder();

}   // namespace platform

#endif
