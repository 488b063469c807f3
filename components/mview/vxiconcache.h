// The file-type icons of a thumbnail view, kept once per type and size and
// shared by every entry of that type: the desktop is asked for a type's icon
// only the first time. A type is a file's extension, or its whole name when
// it has none. At most 50 icons are kept; the one used longest ago goes
// first.
#ifndef VX_MVIEW_VXICONCACHE_H
#define VX_MVIEW_VXICONCACHE_H

#include <functional>
#include <list>
#include <memory>
#include <string>

class TVXBitmap;

class TVXIconCache {
 public:
  // Makes the icon of a file at a size into the bitmap; false when there is
  // none.
  using TIconSource = std::function<bool(const std::string& fileName, int size, TVXBitmap& icon)>;

  static constexpr size_t kLimit = 50;

  explicit TVXIconCache(TIconSource source);
  ~TVXIconCache();

  // Copies the icon of the file's type at the size into `icon`, asking the
  // source only for a type not kept yet; false when the source has none
  // (nothing is kept then, so a later call asks again).
  bool Get(const std::string& fileName, int size, TVXBitmap& icon);
  void Clear();
  size_t Count() const { return entries_.size(); }

 private:
  struct TEntry;
  TIconSource source_;
  std::list<TEntry> entries_;   // most recently used first
};

#endif
