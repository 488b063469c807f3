// Display pictures remembered by the exact pixels and settings they were made from.
#include "vxpicturememo.h"

#include <cstring>

namespace {

// FNV-1a over 8-byte words: only a first sieve, the bytes themselves decide.
uint64_t Mix(uint64_t hash, const uint8_t* bytes, size_t count) {
  constexpr uint64_t kPrime = 1099511628211ull;
  size_t i = 0;
  // Whole 8-byte words are folded in with one multiply each, and the 0 to 7 remaining bytes go one
  // at a time. A 9-byte row takes one word and one byte.
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    hash = (hash ^ word) * kPrime;
  }
  for (; i < count; ++i) hash = (hash ^ bytes[i]) * kPrime;
  return hash;
}

}   // namespace

bool TVXPictureMemo::Memorable(TVXBitmap& source) {
  // Size is counted at four bytes a pixel, so 512 x 512 is the largest square kept, at exactly
  // kLargestSource.
  const size_t bytes = size_t(source.Width()) * size_t(source.Height()) * 4;
  return source.PixelFormat() == vx24RGB && source.Width() > 0 && source.Height() > 0 &&
         bytes <= kLargestSource;
}

uint64_t TVXPictureMemo::SourceHash(TVXBitmap& source) {
  uint64_t hash = 14695981039346656037ull;
  // Only the width * 3 pixel bytes of each row are hashed, never row padding. This matches the
  // unpadded copies that SameSource compares against.
  const size_t rowBytes = size_t(source.Width()) * 3;
  for (int y = 0; y < source.Height(); ++y) hash = Mix(hash, source.Scanline(y), rowBytes);
  if (TVXBitmap* alpha = source.AlphaChannelOrNull())
    for (int y = 0; y < alpha->Height(); ++y)
      hash = Mix(hash, alpha->Scanline(y), size_t(alpha->Width()));
  return hash;
}

bool TVXPictureMemo::SameSource(const TEntry& entry, TVXBitmap& source) {
  if (entry.Width != source.Width() || entry.Height != source.Height()) return false;
  TVXBitmap* alpha = source.AlphaChannelOrNull();
  // A source that gained or lost alpha, or whose alpha differs in fullness or size, never counts
  // as equal.
  if (entry.HasAlpha != (alpha != nullptr)) return false;
  if (alpha && (entry.AlphaFull != alpha->Full() || alpha->Width() != entry.Width ||
                alpha->Height() != entry.Height))
    return false;
  const size_t rowBytes = size_t(entry.Width) * 3;
  // The byte-for-byte comparison decides. The hash only spares this work for entries that cannot
  // match.
  for (int y = 0; y < entry.Height; ++y)
    if (std::memcmp(entry.Pixels.data() + rowBytes * size_t(y), source.Scanline(y), rowBytes) != 0)
      return false;
  if (alpha)
    for (int y = 0; y < entry.Height; ++y)
      if (std::memcmp(entry.Alpha.data() + size_t(entry.Width) * size_t(y), alpha->Scanline(y),
                      size_t(entry.Width)) != 0)
        return false;
  return true;
}

TVXBitmap* TVXPictureMemo::Find(TVXBitmap& source, const TVXPictureRecipe& recipe,
                                TRect& pictureRect, std::optional<uint64_t>* sourceHash) {
  // A memo that is off, a source that is not memorable, or an empty memo with no caller wanting
  // the hash all return before any hashing.
  if (limit_ == 0 || !Memorable(source) || (entries_.empty() && !sourceHash)) return nullptr;
  const uint64_t hash = SourceHash(source);
  if (sourceHash) *sourceHash = hash;
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    // The cheap tests run first: hash, then recipe, then the full compare.
    if (it->Hash != hash || !(it->Recipe == recipe) || !SameSource(*it, source)) continue;
    // Moving the hit to the front keeps the list in use order, so the back entry is the next one
    // evicted.
    entries_.splice(entries_.begin(), entries_, it);
    ++hits_;
    pictureRect = entries_.front().PictureRect;
    // The bitmap stays owned by its entry and lives until that entry is replaced, evicted or
    // cleared.
    return entries_.front().Made.get();
  }
  return nullptr;
}

void TVXPictureMemo::Remember(TVXBitmap& source, const TVXPictureRecipe& recipe, TVXBitmap& picture,
                              const TRect& pictureRect, std::optional<uint64_t> sourceHash) {
  if (limit_ == 0 || !Memorable(source)) return;
  TEntry entry;
  entry.Recipe = recipe;
  entry.Width = source.Width();
  entry.Height = source.Height();
  // A hash passed in from Find is taken as this source's hash, so it must come from the same
  // unchanged source.
  entry.Hash = sourceHash ? *sourceHash : SourceHash(source);
  const size_t rowBytes = size_t(entry.Width) * 3;
  entry.Pixels.resize(rowBytes * size_t(entry.Height));
  for (int y = 0; y < entry.Height; ++y)
    std::memcpy(entry.Pixels.data() + rowBytes * size_t(y), source.Scanline(y), rowBytes);
  if (TVXBitmap* alpha = source.AlphaChannelOrNull()) {
    // An alpha channel sized unlike its picture means nothing is remembered.
    if (alpha->Width() != entry.Width || alpha->Height() != entry.Height) return;
    entry.HasAlpha = true;
    entry.AlphaFull = alpha->Full();
    entry.Alpha.resize(size_t(entry.Width) * size_t(entry.Height));
    for (int y = 0; y < entry.Height; ++y)
      std::memcpy(entry.Alpha.data() + size_t(entry.Width) * size_t(y), alpha->Scanline(y),
                  size_t(entry.Width));
  }
  entry.Made = std::make_unique<TVXBitmap>(&picture);
  entry.PictureRect = pictureRect;
  // The same source made again under the same recipe replaces its older copy.
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->Hash == entry.Hash && it->Recipe == recipe && SameSource(*it, source)) {
      entries_.erase(it);
      break;
    }
  // New entries go to the front, and the oldest ones beyond the limit fall off the back.
  entries_.push_front(std::move(entry));
  while (entries_.size() > limit_) entries_.pop_back();
}

void TVXPictureMemo::SetLimit(size_t limit) {
  // Lowering the limit evicts from the back at once. A limit of 0 empties the memo and turns Find
  // and Remember into no-ops.
  limit_ = limit;
  while (entries_.size() > limit_) entries_.pop_back();
}
