// Where the plug-in keeps what it learns about this machine between
// processes: a folder of its own under the user's cache folder.
#ifndef KESTREL_USER_CACHE_H
#define KESTREL_USER_CACHE_H

#include <string>

namespace kestrel {

// The file that keeps measured transform plans, given the values of
// XDG_CACHE_HOME and HOME (either may be null): "kestrel/fftw-wisdom" under
// the cache folder, which is XDG_CACHE_HOME when it is an absolute path and
// else ".cache" in the home folder. Empty when there is no such folder.
std::string UserWisdomFile(const char* cacheHome, const char* home);

}   // namespace kestrel

#endif
