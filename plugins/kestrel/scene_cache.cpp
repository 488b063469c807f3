// One kept scene behind a lock; entries are never changed once kept.
#include "scene_cache.h"

#include <cstring>
#include <mutex>
#include <utility>

namespace kestrel {

namespace {

std::mutex& CacheMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const CachedScene>& Kept();

std::shared_ptr<const CachedScene>& Kept() {
  // The kept buffers go back to the pool when the library unloads.
  static const bool poolFirst = (EnsureBufferPool(), true);
  (void)poolFirst;
  static std::shared_ptr<const CachedScene> kept;
  return kept;
}

int64_t RowBytes(const PixelView& view) {
  int64_t bytes = 0;
  PackedRowBytes(view.width, view.depth, view.channels, &bytes);
  return bytes;
}

}   // namespace

std::shared_ptr<const CachedScene> FindScene(const PixelView& view, int32_t compared,
                                             int32_t fftWidth, int32_t fftHeight) {
  std::shared_ptr<const CachedScene> kept = FindScenePlanes(view, compared);
  if (!kept || kept->fftWidth != fftWidth || kept->fftHeight != fftHeight) return nullptr;
  return kept;
}

std::shared_ptr<const CachedScene> FindScenePlanes(const PixelView& view, int32_t compared) {
  std::shared_ptr<const CachedScene> kept;
  {
    std::lock_guard<std::mutex> lock(CacheMutex());
    kept = Kept();
  }
  if (!kept || kept->width != view.width || kept->height != view.height ||
      kept->depth != view.depth || kept->channels != view.channels || kept->compared != compared)
    return nullptr;
  const int64_t rowBytes = RowBytes(view);
  for (int32_t y = 0; y < view.height; ++y)
    if (std::memcmp(view.Row(y), &kept->pixels[size_t(rowBytes) * y], size_t(rowBytes)) != 0)
      return nullptr;
  return kept;
}

std::shared_ptr<const CachedScene> KeepScene(const PixelView& view, int32_t compared,
                                             int32_t fftWidth, int32_t fftHeight,
                                             ComparedPlanes planes, SceneSpectra spectra) {
  // A very large scene is not worth holding on to between calls.
  constexpr size_t kMaxKeptBytes = size_t(256) << 20;
  size_t bytes = planes.storage.Capacity() + spectra.squares.Capacity() +
                 spectra.summed.Capacity() + size_t(RowBytes(view)) * size_t(view.height);
  for (const AlignedBuffer& b : spectra.channels) bytes += b.Capacity();
  if (bytes > kMaxKeptBytes) return nullptr;
  auto scene = std::make_shared<CachedScene>();
  scene->width = view.width;
  scene->height = view.height;
  scene->channels = view.channels;
  scene->depth = view.depth;
  scene->compared = compared;
  scene->fftWidth = fftWidth;
  scene->fftHeight = fftHeight;
  const int64_t rowBytes = RowBytes(view);
  scene->pixels.resize(size_t(rowBytes) * view.height);
  for (int32_t y = 0; y < view.height; ++y)
    std::memcpy(&scene->pixels[size_t(rowBytes) * y], view.Row(y), size_t(rowBytes));
  scene->planes = std::move(planes);
  scene->spectra = std::move(spectra);
  std::shared_ptr<const CachedScene> kept = scene;
  std::shared_ptr<const CachedScene> old;
  std::lock_guard<std::mutex> lock(CacheMutex());
  old = std::exchange(Kept(), std::move(scene));
  return kept;
}

void ForgetScene() {
  std::shared_ptr<const CachedScene> old;
  std::lock_guard<std::mutex> lock(CacheMutex());
  old = std::exchange(Kept(), nullptr);
}

}   // namespace kestrel
