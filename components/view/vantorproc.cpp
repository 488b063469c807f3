// Undo and redo of image snapshots: saving pushes a copy of the working
// bitmap (kept in a temporary file by default), restoring assigns a snapshot
// back into the layer it was taken from.
#include "vantorproc.h"

#include <algorithm>

#include "vantorview.h"
#include "vxexception.h"
#include "vxxBitmaps.h"

TVantorProc::TVantorProc(bool withOwner) : autoUndo_(withOwner) {}

TVantorProc::~TVantorProc() = default;

void TVantorProc::SetAttachedVantor(TVantorView* view) {
  view_ = view;
  if (view_ == nullptr && !ownBitmap_) ownBitmap_ = std::make_unique<TVXBitmap>();
}

TVXBitmap* TVantorProc::WorkingBitmap() const {
  if (view_) return view_->VXBitmap();
  return ownBitmap_.get();
}

bool TVantorProc::Prepare() const {
  TVXBitmap* bitmap = WorkingBitmap();
  return bitmap != nullptr && !bitmap->IsEmpty();
}

bool TVantorProc::Push(TVXUndoStore& store, TVXUndoSource source, const std::string& caption) {
  if (undoLimit_ == 0 || !Prepare()) return false;
  // Selections, layers and objects are kept in streams whose format this
  // system does not have: only image snapshots are saved.
  if (source != vxuImage) return false;
  TVXBitmap* working = WorkingBitmap();
  if (working->Width() < 2 || working->Height() < 2) return false;
  auto snapshot = std::make_unique<TVXBitmap>();
  snapshot->SetFileStorageThreshold(0);
  snapshot->SetLocation(undoLocation_);
  try {
    snapshot->Assign(working);
  } catch (const EVXException&) {
    // A snapshot its file could not take in full (a full disk) is no
    // snapshot: every restore of it would give a damaged image.
    return false;
  }
  if (snapshot->Width() != working->Width() || snapshot->Height() != working->Height())
    return false;
  while (store.Count() >= undoLimit_) store.Delete(0);
  TVXUndoStoreInfo info;
  info.Caption = caption;
  info.Source = source;
  info.IndexTag = indexTag_;
  info.LayerIndex = view_ ? view_->LayersCurrent() : -1;
  store.Append({std::move(snapshot), info, working->ChangeStamp()});
  return true;
}

bool TVantorProc::SaveUndo(TVXUndoSource source, bool clearRedo) {
  return SaveUndo(std::string(), source, clearRedo);
}

bool TVantorProc::SaveUndo(const std::string& caption, TVXUndoSource source, bool clearRedo) {
  if (!Push(undo_, source, caption)) return false;
  if (clearRedo) ClearAllRedo();
  if (OnSaveUndo) OnSaveUndo(this, source);
  return true;
}

bool TVantorProc::SaveRedo(TVXUndoSource source) { return Push(redo_, source, std::string()); }

void TVantorProc::UndoAt(int position, bool removeEntry) { RestoreAt(true, position, removeEntry); }

void TVantorProc::RedoAt(int position, bool removeEntry) {
  RestoreAt(false, position, removeEntry);
}

void TVantorProc::RestoreAt(bool fromUndo, int position, bool removeEntry) {
  if (!Prepare()) return;
  TVXUndoStore& from = fromUndo ? undo_ : redo_;
  TVXUndoStore& to = fromUndo ? redo_ : undo_;
  const int n = from.Count();
  if (n == 0 || position < 0 || position >= n) return;
  const int k = n - 1 - position;
  if (removeEntry) {
    for (int i = n - 1; i >= k; --i) {
      const TVXUndoStoreInfo info = from.At(i).Info;
      if (i == n - 1) {
        // The current state goes to the other store first.
        const int before = to.Count();
        if (fromUndo)
          SaveRedo(info.Source);
        else
          SaveUndo(info.Source, false);
        if (to.Count() <= before) continue;
      } else {
        to.Append({std::move(from.At(i + 1).Image), info, from.At(i + 1).Stamp});
      }
      TVXUndoStoreInfo& target = to.At(to.Count() - 1).Info;
      target.Caption = info.Caption;
      target.LayerIndex = info.LayerIndex;
      target.Value = info.Value;
      target.IndexTag = info.IndexTag;
    }
  }
  TVXUndoStore::TEntry& entry = from.At(k);
  // An exception while restoring still removes the entries (when asked) and
  // refreshes the view before it goes on.
  try {
    bool handled = false;
    if (OnUndoRedo)
      OnUndoRedo(this, fromUndo, entry.Info.Source, entry.Image.get(), entry.Info.IndexTag,
                 handled);
    if (!handled && entry.Info.Source == vxuImage && entry.Image) {
      TVXBitmap* target = WorkingBitmap();
      if (view_ && entry.Info.LayerIndex >= 0) {
        const int layer = std::clamp(entry.Info.LayerIndex, 0, view_->LayersCount() - 1);
        if (TVXBitmap* b = view_->Layers(layer)->Kind() == vxlkImage
                               ? view_->Layers(layer)->Bitmap()
                               : nullptr)
          target = b;
      }
      TVXBitmap& snapshot = *entry.Image;
      // The working bitmap may have turned its rows since the snapshot was
      // taken (a copy for the vision library leaves it top-down). A kept
      // snapshot is turned the same way once: restoring it then copies into
      // the working bitmap's own block, and the next copy for the vision
      // library finds the rows already in order. Its pixels stay the same.
      if (!removeEntry && snapshot.RowOrderReversed() != target->RowOrderReversed() &&
          snapshot.Width() == target->Width() && snapshot.Height() == target->Height() &&
          snapshot.PixelFormat() == target->PixelFormat())
        snapshot.SetRowOrderReversed(target->RowOrderReversed());
      target->Assign(&snapshot);
      target->NotifyChanged();
      if (view_) {
        view_->Update();
        view_->ImageChange(2);
      }
      // The pixels are the snapshot's again: drawings kept of them hold.
      target->SetChangeStamp(entry.Stamp);
    }
  } catch (...) {
    if (removeEntry)
      for (int i = n - 1; i >= k; --i) from.Delete(i);
    Refresh();
    throw;
  }
  if (removeEntry)
    for (int i = n - 1; i >= k; --i) from.Delete(i);
  Refresh();
}

void TVantorProc::Refresh() {
  if (view_) view_->Invalidate();
}

std::string TVantorProc::UndoCaptions(int position) {
  const int i = undo_.Count() - 1 - position;
  return i >= 0 && i < undo_.Count() ? undo_.At(i).Info.Caption : std::string();
}

std::string TVantorProc::RedoCaptions(int position) {
  const int i = redo_.Count() - 1 - position;
  return i >= 0 && i < redo_.Count() ? redo_.At(i).Info.Caption : std::string();
}

const TVXUndoStoreInfo* TVantorProc::UndoInfo(int position) {
  const int i = undo_.Count() - 1 - position;
  return i >= 0 && i < undo_.Count() ? &undo_.At(i).Info : nullptr;
}

void TVantorProc::ClearUndo() {
  if (undo_.Count() > 0) undo_.Delete(undo_.Count() - 1);
}

void TVantorProc::ClearRedo(int position) {
  const int i = redo_.Count() - 1 - position;
  if (i >= 0 && i < redo_.Count()) redo_.Delete(i);
}
