// Reads the four-part file version that a library carries (file_version_block.h).
#ifndef PLATFORM_FILE_VERSION_H
#define PLATFORM_FILE_VERSION_H

#include <string>

namespace platform {

// "major.minor.release.build" in decimal, or empty when the file has no valid
// version record or cannot be read. The file is read, never loaded.
std::string ReadFileVersion(const std::string& path);

}   // namespace platform

#endif
