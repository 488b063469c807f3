// The plug-in's file names under the user's cache folder.
#include "user_cache.h"

#include <filesystem>

namespace kestrel {

std::string UserWisdomFile(const char* cacheHome, const char* home) {
  std::filesystem::path folder;
  // A relative cache folder is not valid and is ignored, as for other programs.
  if (cacheHome != nullptr && cacheHome[0] == '/')
    folder = cacheHome;
  else if (home != nullptr && home[0] == '/')
    folder = std::filesystem::path(home) / ".cache";
  else
    return std::string();
  return (folder / "kestrel" / "fftw-wisdom").string();
}

}   // namespace kestrel
