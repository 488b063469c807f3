// Display pictures remembered by what they were made from.
//
// Giving a borrowed picture back with its changes saved drops its display
// picture, and most often the pixels given back are the ones lent out (a
// handler that only read them). Making the display picture again resamples
// and shadows it, which is most of what a repaint after a click costs. The
// memo keeps the last pictures made together with a copy of the source's
// pixels and every setting they were made with; a source equal in every byte
// under the same settings gets the same picture back, anything else is made
// afresh. Only 24-bit sources are remembered, and only small ones: the memo
// holds copies of them.
#ifndef VX_MVIEW_VXPICTUREMEMO_H
#define VX_MVIEW_VXPICTUREMEMO_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "vxdisplaypicture.h"
#include "vxtypes.h"
#include "vxxBitmaps.h"

class TVXPictureMemo {
 public:
  // Sources above this many bytes are not copied into the memo.
  static constexpr size_t kLargestSource = size_t(1) << 20;

  explicit TVXPictureMemo(size_t limit = 16) : limit_(limit) {}

  // The picture made before from the same source and recipe, with its
  // picture rectangle; null when there is none. A found picture becomes the
  // most recently used. A memorable source's hash is left in *sourceHash
  // for the Remember that follows a miss.
  TVXBitmap* Find(TVXBitmap& source, const TVXPictureRecipe& recipe, TRect& pictureRect,
                  std::optional<uint64_t>* sourceHash = nullptr);
  // Keeps a copy of the source and of the picture made from it; the hash
  // Find gave for the same, unchanged source spares hashing it again.
  void Remember(TVXBitmap& source, const TVXPictureRecipe& recipe, TVXBitmap& picture,
                const TRect& pictureRect, std::optional<uint64_t> sourceHash = std::nullopt);
  // Whether Remember would keep this source.
  static bool Memorable(TVXBitmap& source);

  size_t Count() const { return entries_.size(); }
  // Pictures handed out again since the memo was made.
  int Hits() const { return hits_; }
  void SetLimit(size_t limit);
  void Clear() { entries_.clear(); }

 private:
  struct TEntry {
    TVXPictureRecipe Recipe;
    int Width = 0, Height = 0;
    uint64_t Hash = 0;
    std::vector<uint8_t> Pixels, Alpha;   // rows top first, without padding
    bool HasAlpha = false, AlphaFull = false;
    std::unique_ptr<TVXBitmap> Made;
    TRect PictureRect{};
  };

  static uint64_t SourceHash(TVXBitmap& source);
  static bool SameSource(const TEntry& entry, TVXBitmap& source);

  size_t limit_;
  int hits_ = 0;
  std::list<TEntry> entries_;   // most recently used first
};

#endif
