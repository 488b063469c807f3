// The desktop's icon for a file's type: the MIME type from the shared MIME
// database (by name and content), its icon from the current icon theme, then
// the type's generic icon. Pixels are 32-bit B, G, R, A, top row first.
#ifndef PLATFORM_GUI_FILE_ICONS_H
#define PLATFORM_GUI_FILE_ICONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct FileTypeIcon {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Bgra;
};

// False when the theme has no icon for the type (the caller draws its own).
bool GetFileTypeIcon(const std::string& fileName, int size, FileTypeIcon& icon);

}   // namespace platform

#endif
