// Decoding the internal icons through the PNG reader.
#include "vxmview_icons.h"

#include <cstring>

#include "bsvxutils.h"
#include "formats.h"
#include "vantorio.h"
#include "vxxBitmaps.h"

// Copies the first icon with a matching name into a memory stream, rewinds it and decodes it as
// PNG into target. The bitmap is detached again before io is destroyed.
bool LoadInternalIcon(const std::string& name, TVXBitmap& target) {
  for (const TVXInternalIcon& icon : VXInternalIconData()) {
    if (name != icon.Name) continue;
    TVXMemoryStream stream;
    stream.Write(icon.Png.data(), int64_t(icon.Png.size()));
    stream.SetPosition(0);
    TVantorIO io;
    io.SetBitmap(&target);
    const bool loaded = io.LoadFromStreamFormat(stream, ioPNG);
    io.SetBitmap(nullptr);
    return loaded;
  }
  return false;
}
