// TVantorProc, the image view's processing component, for undo: an undo
// store and a redo store of snapshots of the working bitmap (the bitmap of
// the attached view's current layer). A restore can leave its entry in the
// store, so that the same snapshot is restored again and again.
#ifndef VANTORPROC_H
#define VANTORPROC_H

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bsvxdefs.h"
#include "vxtypes.h"

class TVXBitmap;
class TVantorView;

enum TVXUndoSource : uint8_t {
  vxuUnknown,
  vxuImage,
  vxuSelection,
  vxuObject,
  vxuLayer,
  vxuFullLayer,
  vxuObjectsAndLayers
};

struct TVXUndoStoreInfo {
  std::string Caption;
  TVXUndoSource Source = vxuUnknown;
  int32_t Value = 0;
  int32_t IndexTag = -1;
  // The view's current layer at save time; −1 when not saved from a view.
  int32_t LayerIndex = -1;
};

// An ordered list of snapshots, index 0 the oldest; it owns them.
class TVXUndoStore {
 public:
  struct TEntry {
    std::unique_ptr<TVXBitmap> Image;
    TVXUndoStoreInfo Info;
    // The saved bitmap's change stamp: a restore brings that content back.
    uint64_t Stamp = 0;
  };
  int Count() const { return int(entries_.size()); }
  TEntry& At(int index) { return entries_[size_t(index)]; }
  void Append(TEntry entry) { entries_.push_back(std::move(entry)); }
  void Delete(int index) { entries_.erase(entries_.begin() + index); }
  void Clear() { entries_.clear(); }

 private:
  std::vector<TEntry> entries_;
};

class TVantorProc {
 public:
  using TVXSaveUndoEvent = std::function<void(TVantorProc* sender, TVXUndoSource source)>;
  using TVXOnUndoRedoEvent =
      std::function<void(TVantorProc* sender, bool isUndo, TVXUndoSource source, TVXBitmap* undoObj,
                         int index, bool& handled)>;

  // withOwner: created by a view (or another owner), which turns AutoUndo on.
  explicit TVantorProc(bool withOwner = false);
  ~TVantorProc();
  TVantorProc(const TVantorProc&) = delete;
  TVantorProc& operator=(const TVantorProc&) = delete;

  TVantorView* AttachedVantor() const { return view_; }
  // The view's current bitmap becomes the working bitmap; null detaches and
  // gives the component a bitmap of its own.
  void SetAttachedVantor(TVantorView* view);
  // The bitmap saved and restored: the attached view's current one.
  TVXBitmap* WorkingBitmap() const;

  int UndoLimit() const { return undoLimit_; }
  void SetUndoLimit(int value) { undoLimit_ = std::max(0, value); }
  TVXLocation UndoLocation() const { return undoLocation_; }
  void SetUndoLocation(TVXLocation value) { undoLocation_ = value; }
  bool AutoUndo() const { return autoUndo_; }
  void SetAutoUndo(bool value) { autoUndo_ = value; }
  bool AutoConvertFormat() const { return autoConvertFormat_; }
  void SetAutoConvertFormat(bool value) { autoConvertFormat_ = value; }
  int32_t IndexTag() const { return indexTag_; }
  void SetIndexTag(int32_t value) { indexTag_ = value; }

  // True when an entry was pushed. Only image snapshots are kept.
  bool SaveUndo(TVXUndoSource source = vxuImage, bool clearRedo = true);
  bool SaveUndo(const std::string& caption, TVXUndoSource source = vxuImage, bool clearRedo = true);
  bool SaveRedo(TVXUndoSource source = vxuImage);
  void Undo(bool removeEntry = true) { UndoAt(0, removeEntry); }
  void UndoAt(int position, bool removeEntry = true);
  void Redo(bool removeEntry = true) { RedoAt(0, removeEntry); }
  void RedoAt(int position, bool removeEntry = true);

  bool CanUndo() const { return undo_.Count() > 0; }
  bool CanRedo() const { return redo_.Count() > 0; }
  int UndoCount() const { return undo_.Count(); }
  int RedoCount() const { return redo_.Count(); }
  // Captions counted from the newest entry; empty outside the store.
  std::string UndoCaptions(int position);
  std::string RedoCaptions(int position);
  void ClearUndo();
  void ClearRedo(int position = 0);
  void ClearAllUndo() { undo_.Clear(); }
  void ClearAllRedo() { redo_.Clear(); }
  const TVXUndoStoreInfo* UndoInfo(int position);

  TVXSaveUndoEvent OnSaveUndo;
  TVXOnUndoRedoEvent OnUndoRedo;

 private:
  bool Prepare() const;
  bool Push(TVXUndoStore& store, TVXUndoSource source, const std::string& caption);
  void RestoreAt(bool fromUndo, int position, bool removeEntry);
  void Refresh();

  TVantorView* view_ = nullptr;
  std::unique_ptr<TVXBitmap> ownBitmap_;
  TVXUndoStore undo_;
  TVXUndoStore redo_;
  int undoLimit_ = 1;
  TVXLocation undoLocation_ = vxFile;
  bool autoUndo_ = false;
  bool autoConvertFormat_ = true;
  int32_t indexTag_ = -1;
};

#endif
