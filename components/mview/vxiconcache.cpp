/*
 * Keeps file-type icons in a list ordered most recently used first. Get reduces a file name to its
 * type and looks for an entry of that type and size. A hit is moved to the front; on a miss the
 * source is asked, and when the list is full the back entry is dropped before the new one is
 * pushed. Either way the caller receives the front entry's icon through Assign.
 */
#include "vxiconcache.h"

#include <algorithm>
#include <cctype>

#include "vxxBitmaps.h"

namespace {

// The lower-case extension with its dot, or the whole name (folders left
// out) when it has none.
std::string TypeOf(const std::string& fileName) {
  const size_t slash = fileName.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // A leading dot (dot == 0, as in ".profile") counts as no extension, so the whole name becomes
  // the type.
  std::string type = dot == std::string::npos || dot == 0 ? name : name.substr(dot);
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return type;
}

}   // namespace

struct TVXIconCache::TEntry {
  std::string Type;
  int Size;
  std::unique_ptr<TVXBitmap> Icon;
};

TVXIconCache::TVXIconCache(TIconSource source) : source_(std::move(source)) {}

TVXIconCache::~TVXIconCache() = default;

bool TVXIconCache::Get(const std::string& fileName, int size, TVXBitmap& icon) {
  const std::string type = TypeOf(fileName);
  auto hit = std::find_if(entries_.begin(), entries_.end(),
                          [&](const TEntry& e) { return e.Size == size && e.Type == type; });
  if (hit == entries_.end()) {
    auto made = std::make_unique<TVXBitmap>();
    if (!source_ || !source_(fileName, size, *made)) return false;
    if (entries_.size() >= kLimit) entries_.pop_back();
    entries_.push_front(TEntry{type, size, std::move(made)});
  } else {
    entries_.splice(entries_.begin(), entries_, hit);
  }
  icon.Assign(entries_.front().Icon.get());
  return true;
}

void TVXIconCache::Clear() { entries_.clear(); }
