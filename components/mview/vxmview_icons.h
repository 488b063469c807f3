// The view's internal icons ("VXMVRES_1000": a picture still loading or a
// file of a known kind, "VXMVRES_1001": a missing file or an unknown format),
// PNG files of this folder compiled into the program.
#ifndef VX_MVIEW_VXMVIEW_ICONS_H
#define VX_MVIEW_VXMVIEW_ICONS_H

#include <cstdint>
#include <string>
#include <vector>

class TVXBitmap;

struct TVXInternalIcon {
  const char* Name;
  std::vector<uint8_t> Png;
};

// Every icon, in file-name order (generated at build time).
const std::vector<TVXInternalIcon>& VXInternalIconData();

// Decodes the icon of that name into the bitmap (24-bit with alpha); false
// for an unknown name.
bool LoadInternalIcon(const std::string& name, TVXBitmap& target);

#endif
