// Root operations of the library.
#include "library.h"

#include <memory>
#include <new>
#include <string>

#include "fft_plans.h"
#include "image.h"
#include "pixel_layout.h"
#include "version_info.h"

namespace kestrel {

namespace {

void RequireImageFormat(int32_t width, int32_t height, uint32_t depth, int32_t channels) {
  if (width < 0 || height < 0)
    throw KestrelError(kstInvalidArgument, "the size " + std::to_string(width) + " x " +
                                               std::to_string(height) + " is negative");
  const std::string problem = FormatProblem(depth, channels);
  if (!problem.empty()) throw KestrelError(kstInvalidArgument, problem);
  int64_t rowBytes = 0;
  if (!PackedRowBytes(width, depth, channels, &rowBytes) || rowBytes > INT32_MAX)
    throw KestrelError(kstInvalidArgument, "the image is too wide");
}

}   // namespace

TKestrelStatus Library::Information(int32_t what, TKestrelVersionInfo** info) {
  if (info != nullptr) *info = nullptr;
  return Run([&] {
    if (info == nullptr)
      throw KestrelError(kstInvalidArgument, "the information's address is null");
    if (what != kstInfoVersion)
      throw KestrelError(kstUnsupported, "information code " + std::to_string(what) +
                                             " is not known (1 asks for the version)");
    *info = new VersionInfo();
    return kstOk;
  });
}

TKestrelStatus Library::CreateImage(int32_t width, int32_t height, uint32_t depth, int32_t channels,
                                    TKestrelImage** image) {
  if (image != nullptr) *image = nullptr;
  return Run([&] {
    if (image == nullptr) throw KestrelError(kstInvalidArgument, "the image's address is null");
    RequireImageFormat(width, height, depth, channels);
    *image = new Image(width, height, depth, channels);
    return kstOk;
  });
}

TKestrelStatus Library::CreateImageFromPixels(int32_t width, int32_t height, uint32_t depth,
                                              int32_t channels, int32_t rowLength, const void* row0,
                                              TKestrelImage** image) {
  if (image != nullptr) *image = nullptr;
  return Run([&] {
    if (image == nullptr) throw KestrelError(kstInvalidArgument, "the image's address is null");
    RequireImageFormat(width, height, depth, channels);
    auto created = std::make_unique<Image>(width, height, depth, channels);
    created->CopyPixels(rowLength, row0);
    *image = created.release();
    return kstOk;
  });
}

TKestrelLibrary* CreateLibrary() noexcept {
  TKestrelLibrary* root = new (std::nothrow) Library();
  // The program makes its root when it loads the library, before the first
  // match: the tile plans matches use (every side the cost model picks for
  // templates of 8 to 256 pixels in scenes of 320 x 240 to 20000 x 15000,
  // the most often picked first) are made meanwhile, so that the first
  // match costs about what the later ones do.
  try {
    if (root != nullptr) PlanTilesAhead({512, 640, 384, 240, 320, 256, 768, 192, 128, 160, 1024});
  } catch (...) {
    // Planning ahead is only a saving: without it the first match plans for itself.
  }
  return root;
}

}   // namespace kestrel
