// One kept scene behind a lock; entries are never changed once kept.
#include "scene_cache.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "parallel_for.h"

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

// A 64-bit fingerprint of the packed rows: each row folded eight bytes at a
// time, bands of rows on all cores, the bands combined in order.
uint64_t Fingerprint(const PixelView& view) {
  constexpr uint64_t kPrime = 0x100000001b3ull, kMix = 0x9e3779b97f4a7c15ull;
  constexpr int32_t kBand = 64;
  const size_t rowBytes = size_t(RowBytes(view));
  const int32_t bands = (view.height + kBand - 1) / kBand;
  std::vector<uint64_t> folded(size_t(bands), 0);
  ParallelFor(bands, [&](int64_t b) {
    uint64_t h = kMix ^ uint64_t(b);
    const int32_t end = std::min(view.height, int32_t(b + 1) * kBand);
    for (int32_t y = int32_t(b) * kBand; y < end; ++y) {
      const unsigned char* row = view.Row(y);
      size_t i = 0;
      for (; i + 8 <= rowBytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, row + i, 8);
        h = (h ^ word) * kPrime;
      }
      for (; i < rowBytes; ++i) h = (h ^ row[i]) * kPrime;
      h = (h ^ (h >> 29)) * kMix;
    }
    folded[size_t(b)] = h;
  });
  uint64_t h = uint64_t(view.width) * kMix ^ uint64_t(view.height);
  for (uint64_t f : folded) h = (h ^ f) * kPrime + (h >> 31);
  return h;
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
  if (kept->pixels.empty()) return Fingerprint(view) == kept->fingerprint ? kept : nullptr;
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
                 spectra.summed.Capacity();
  for (const AlignedBuffer& b : spectra.channels) bytes += b.Capacity();
  const bool hintAlone = bytes == 0;
  // A hint counts the pixels' size all the same: the fingerprint of a scene
  // this large takes as long as a copy would.
  bytes += size_t(RowBytes(view)) * size_t(view.height);
  if (bytes > kMaxKeptBytes) return nullptr;
  auto scene = std::make_shared<CachedScene>();
  scene->width = view.width;
  scene->height = view.height;
  scene->channels = view.channels;
  scene->depth = view.depth;
  scene->compared = compared;
  scene->fftWidth = fftWidth;
  scene->fftHeight = fftHeight;
  if (hintAlone) {
    scene->fingerprint = Fingerprint(view);
  } else {
    const int64_t rowBytes = RowBytes(view);
    scene->pixels.resize(size_t(rowBytes) * view.height);
    for (int32_t y = 0; y < view.height; ++y)
      std::memcpy(&scene->pixels[size_t(rowBytes) * y], view.Row(y), size_t(rowBytes));
  }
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
