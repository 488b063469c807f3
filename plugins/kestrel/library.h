// The library's root object: version information and the making of images.
#ifndef KESTREL_LIBRARY_H
#define KESTREL_LIBRARY_H

#include "kestrel_interface.h"
#include "ref_counted.h"

namespace kestrel {

class Library final : public RefCounted<TKestrelLibrary> {
 public:
  TKestrelStatus Information(int32_t what, TKestrelVersionInfo** info) override;
  TKestrelStatus CreateImage(int32_t width, int32_t height, uint32_t depth, int32_t channels,
                             TKestrelImage** image) override;
  TKestrelStatus CreateImageFromPixels(int32_t width, int32_t height, uint32_t depth,
                                       int32_t channels, int32_t rowLength, const void* row0,
                                       TKestrelImage** image) override;
};

// A new root with one reference, or null when memory runs out.
TKestrelLibrary* CreateLibrary() noexcept;

}   // namespace kestrel

#endif
