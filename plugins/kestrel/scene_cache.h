// The last scene matched in, kept with its planes and spectra.
//
// The program matches one template after another in the same scene, each
// time with a fresh copy of it. What depends only on the scene (its compared
// planes and their transforms) is kept for the most recent scene, recognised
// by comparing its pixels byte for byte, so a later match skips that work.
// A scene whose planes were only described keeps nothing but the hint where
// the colour bound gave up; it is recognised by a fingerprint of its pixels,
// since a copy would double the memory of the largest scenes, and a scene
// taken for another only loses a little time.
#ifndef KESTREL_SCENE_CACHE_H
#define KESTREL_SCENE_CACHE_H

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "correlate_dft.h"
#include "match_types.h"
#include "pixel_layout.h"

namespace kestrel {

struct CachedScene {
  int32_t width = 0, height = 0, channels = 0, compared = 0;
  uint32_t depth = 0;
  int32_t fftWidth = 0, fftHeight = 0;
  std::vector<unsigned char> pixels;   // packed rows, top-down; none for a hint alone
  uint64_t fingerprint = 0;            // of the pixels, for a hint alone
  ComparedPlanes planes;
  SceneSpectra spectra;

  // Whether the colour bound is likely to give up again in this scene: it
  // did for a template of `area` pixels at `minimum`, and a lower minimum or
  // a larger template lets more positions through. Only a hint for the
  // choice of kernel; it may be noted from several matches at once.
  bool BoundGivesUp(double minimum, int64_t area) const {
    return minimum <= boundGaveUpMinimum.load() && area >= boundGaveUpArea.load();
  }
  void NoteBoundGaveUp(double minimum, int64_t area) const {
    boundGaveUpMinimum.store(minimum);
    boundGaveUpArea.store(area);
  }
  mutable std::atomic<double> boundGaveUpMinimum{-HUGE_VAL};
  mutable std::atomic<int64_t> boundGaveUpArea{INT64_MAX};
};

// The kept scene if it holds exactly these pixels, compared the same way and
// transformed at this size; else null.
std::shared_ptr<const CachedScene> FindScene(const PixelView& view, int32_t compared,
                                             int32_t fftWidth, int32_t fftHeight);

// The kept scene if it holds exactly these pixels, compared the same way,
// whatever its transform size (for kernels that take planes of any layout).
std::shared_ptr<const CachedScene> FindScenePlanes(const PixelView& view, int32_t compared);

// Keeps a scene in place of the previous one (copies the pixels, or takes
// their fingerprint when there are neither planes nor spectra to keep); a
// scene needing more than 256 MB is not kept. A transform size of 0 x 0 keeps the
// planes alone, for the tiles. Returns the kept scene, or null.
std::shared_ptr<const CachedScene> KeepScene(const PixelView& view, int32_t compared,
                                             int32_t fftWidth, int32_t fftHeight,
                                             ComparedPlanes planes, SceneSpectra spectra);

// Forgets the kept scene (frees its memory).
void ForgetScene();

}   // namespace kestrel

#endif
