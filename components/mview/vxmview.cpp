// The thumbnail view: properties, the store's operations as the view offers
// them, layout and scrolling, and loading files into entries.
#include "vxmview.h"

#include <algorithm>
#include <cmath>

#include "files.h"
#include "formats.h"
#include "system_metrics.h"
#include "vantorio.h"
#include "vxexception.h"
#include "vxiconcache.h"
#include "vxmview_frames.h"
#include "vxmview_placeholders.h"
#include "vxxBitmaps.h"

TVXCustomMView::TVXCustomMView(platform::Control* parent)
    : TVXView(parent),
      store_(std::make_unique<TVXMultiBitmap>(this, true)),
      displayCache_(std::make_unique<TVXVirtualImageList>("ICACHE", true)),
      iconCache_(std::make_unique<TVXIconCache>(FileTypeIconPicture)),
      backBuffer_(std::make_unique<TVXBitmap>()),
      frameStamps_(std::make_unique<TVXFrameStamps>()) {
  TVXView::SetBackground(clWindow);
  MouseWheelParams().Action = vxmwVScroll;
  MouseWheelParamsAlt().Action = vxmwZoom;
  // The display cache takes the store's image cache size as its limit; SetImageCacheSize keeps the
  // two in step.
  displayCache_->SetLimit(store_->ImageCacheSize());
  // The store's hooks forward to the view's own events with the view as sender, so handlers see
  // this control rather than the store.
  store_->OnDropDisplayImage = [this](TVXImageInfo& entry) { DropDisplayImage(entry); };
  store_->OnImageLoaded = [this](TVXCustomMultiBitmap*, int index) {
    if (OnImageLoaded) OnImageLoaded(this, index);
  };
  store_->OnChangedEx = [this](TVXCustomMultiBitmap*, const TVXListChange& change) {
    if (OnChangedEx) OnChangedEx(this, change);
  };
  // The texts start in the font the screen shows icon captions in.
  topTextFont_ = bottomTextFont_ = infoTextFont_ = platform::ScreenIconFont();
  // Measured once here from the info font just assigned, so it must stay below that assignment; it
  // feeds HeaderHeight in CurrentSettings.
  headerLineHeight_ = TextHeightOf(vxdtFileName, infoTextFont_);
  SyncThumbnailing();
  // The loader gets the view's recursive lock and two callbacks into this view, so it is built
  // last, after everything they touch exists.
  loader_ = std::make_unique<TVXMViewLoader>(
      lock_, [this](TVXLoadWorker& worker) { return PrepareWorker(worker); },
      [this](TVXLoadWorker& worker) { WorkerDone(worker); });
}

TVXCustomMView::~TVXCustomMView() {
  // Set first so that any layout requested during shutdown returns at once, because
  // UpdateLayoutAfterInsert checks it.
  destroying_ = true;
  // Loads in flight are cancelled and their threads waited for; results
  // already posted are dropped with the loader's message target.
  loader_->Shutdown();
  // The loader holds a pointer to this view; it goes first.
  mio_.reset();
  io_.reset();
}

// --- properties ---------------------------------------------------------------------

void TVXCustomMView::SetBackground(TColor value) {
  TVXView::SetBackground(value);
  // A background change moves no cell, so the view only repaints and runs no layout.
  Invalidate();
}

// Each generated setter returns early when the value is unchanged. Drops says whether cached
// display pictures depend on the value: every size and gap drops them, while GridWidth only relays
// out.
#define VX_MVIEW_LAYOUT_SETTER(Name, Field, Drops) \
  void TVXCustomMView::Set##Name(int v) {          \
    if (settings_.Field == v) return;              \
    settings_.Field = v;                           \
    if (Drops) DropDisplayImages();                \
    UpdateLayout(false);                           \
  }

VX_MVIEW_LAYOUT_SETTER(ThumbWidth, ThumbWidth, true)
VX_MVIEW_LAYOUT_SETTER(ThumbHeight, ThumbHeight, true)
VX_MVIEW_LAYOUT_SETTER(HorizBorder, HorizBorder, true)
VX_MVIEW_LAYOUT_SETTER(VertBorder, VertBorder, true)
VX_MVIEW_LAYOUT_SETTER(GridWidth, GridWidth, false)
VX_MVIEW_LAYOUT_SETTER(LeftGap, LeftGap, true)
VX_MVIEW_LAYOUT_SETTER(UpperGap, UpperGap, true)
VX_MVIEW_LAYOUT_SETTER(RightGap, RightGap, true)
VX_MVIEW_LAYOUT_SETTER(BottomGap, BottomGap, true)
#undef VX_MVIEW_LAYOUT_SETTER

void TVXCustomMView::SetTextMargin(int v) {
  // No equality check here: every call reaches TextsChanged, even with the same value.
  textMargin_ = v;
  TextsChanged();
}

void TVXCustomMView::SetStyle(TVXMStyle v) {
  if (settings_.Style == v) return;
  settings_.Style = v;
  DropDisplayImages();
  UpdateLayout(false);
}

void TVXCustomMView::SetDisplayMode(TVXMDisplayMode v) {
  // Unlike most setters, this one runs a layout even when the mode is unchanged, and it scrolls
  // the selection into view.
  settings_.DisplayMode = v;
  UpdateLayout(true);
}

void TVXCustomMView::SetRightToLeft(bool v) {
  if (settings_.RightToLeft == v) return;
  settings_.RightToLeft = v;
  UpdateLayout(true);
}

void TVXCustomMView::SetThumbnailOptionsEx(TVXMThumbnailOptionsEx v) {
  if (optionsEx_ == v) return;
  optionsEx_ = v;
  DropDisplayImages();
  UpdateLayout(false);
}

void TVXCustomMView::SetScreenPixelsPerInch(int v) {
  // Clamped to 1 so that ScreenScaleFor never receives zero or a negative density.
  screenPpi_ = std::max(v, 1);
  DropDisplayImages();
  UpdateLayout(false);
}

void TVXCustomMView::SetEnableMultiSelect(bool v) {
  enableMultiSelect_ = v;
  // Turning multi-select off empties the multi-selection; the single selected index stays.
  if (!v) multiSelection_.clear();
}

void TVXCustomMView::SetStoreType(TVXStoreType v) {
  // Held like the other writers of storeType_, so the type and the thumbnailing settings derived
  // from it change together for any code taking the same lock.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  storeType_ = v;
  SyncThumbnailing();
}

void TVXCustomMView::SetImageCacheSize(int v) {
  store_->SetImageCacheSize(v);
  displayCache_->SetLimit(store_->ImageCacheSize());
}

// Builds the layout input from settings_ plus values held elsewhere in the view, and every layout
// path goes through it so they agree. The header takes room only in column style with at least one
// column; a 15-pixel header line gives HeaderHeight 19.
TVXMLayoutSettings TVXCustomMView::CurrentSettings() const {
  TVXMLayoutSettings s = settings_;
  s.OuterMargin = OuterMargin();
  s.CenterThumbnailColumn = (optionsEx_ & vxtxCenterThumbnailColumn) != 0;
  s.AutoPadThumbnailColumns = (optionsEx_ & vxtxAutoPadThumbnailColumns) != 0;
  s.Zoom = zoom_;
  s.ScreenScale = ScreenScaleFor(screenPpi_);
  s.ScrollBarSize = platform::GetSystemMetrics(platform::SM_CYHSCROLL);
  s.TopTextHeight = topTextHeight_;
  s.BottomTextHeight = bottomTextHeight_;
  // Beside the picture the info text takes no room below it.
  const bool infoColumn =
      s.Style == vxmsFlatAndWide || s.Style == vxmsFilenames || s.Style == vxmsColumns;
  s.InfoTextHeight = infoColumn ? 0 : infoTextHeight_;
  s.ColumnWidths.clear();
  for (const TVXMColumn& column : columns_) s.ColumnWidths.push_back(column.Width);
  s.HeaderHeight = s.Style == vxmsColumns && !columns_.empty() ? headerLineHeight_ + 4 : 0;
  return s;
}

TPoint TVXCustomMView::PictureBoxSize() const {
  return PictureBox(CurrentSettings(), layout_.FrameWidth, layout_.FrameHeight, layout_.InfoWidth);
}

int TVXCustomMView::ShadowSize() const {
  if (!softShadow_.Enabled()) return 0;
  const int s = softShadow_.Size();
  // A shadow that SoftShadowFitsBox rejects for the box height counts as size 0; the shadow is not
  // shrunk to fit.
  return SoftShadowFitsBox(PictureBoxSize().Y, s) ? s : 0;
}

// Pushes storage type, box size, shadow, clipping, stretching and filter to the store. It is
// called after every layout and around each load, because these settings decide how thumbnails are
// made.
void TVXCustomMView::SyncThumbnailing() {
  TVXThumbnailing how;
  how.StoreType = storeType_;
  const TPoint box = PictureBoxSize();
  how.BoxWidth = box.X;
  how.BoxHeight = box.Y;
  how.ShadowSize = ShadowSize();
  how.Clipping = clipping_;
  how.StretchSmallImages = (optionsEx_ & vxtxStretchSmallImages) != 0;
  how.ResampleFilter = resampleFilter_;
  store_->SetThumbnailing(how);
}

// --- layout and scrolling ----------------------------------------------------------------

void TVXCustomMView::Update() { UpdateLayout(false); }

void TVXCustomMView::UpdateLayout(bool revealSelection) {
  UpdateLayoutAfterInsert(-1, revealSelection);
}

void TVXCustomMView::UpdateLayoutAfterInsert(int inserted, bool revealSelection) {
  // A held update lock, destruction or re-entry from a running layout skips the work. Setting
  // laidOutCount_ to -1 makes the next insert fall back to a whole layout.
  if (updateLockCount_ > 0 || destroying_ || inLayout_) {
    // Whatever changed meanwhile is seen by the next whole layout only.
    laidOutCount_ = -1;
    return;
  }
  inLayout_ = true;
  const int bar = platform::GetSystemMetrics(platform::SM_CYHSCROLL);
  const bool bars = HasParentWindow();
  // The sizes add back any visible scroll bar, so the layout decides on bars from the whole window
  // area.
  const int width = ClientWidth() + (bars && ScrollBarVisible(platform::SB_VERT) ? bar : 0);
  const int height = ClientHeight() + (bars && ScrollBarVisible(platform::SB_HORZ) ? bar : 0);
  const int oldColumns = layout_.Columns;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    TVXMLayoutSettings s = CurrentSettings();
    // With no parent window there are no scroll bars, so the layout reserves no room for them.
    if (!bars) s.ScrollBarSize = 0;
    // An insert first tries the incremental path. PlaceAllEntries runs for a non-insert (-1) or
    // whenever that path refuses.
    if (inserted < 0 || !PlaceInsertedEntry(inserted, s, width, height))
      PlaceAllEntries(s, width, height);
  }
  if (bars) {
    const bool allowV = ScrollBars() == ssBoth || ScrollBars() == ssVertical;
    const bool allowH = ScrollBars() == ssBoth || ScrollBars() == ssHorizontal;
    ShowScrollBar(platform::SB_VERT, allowV && layout_.VertScrollBar);
    ShowScrollBar(platform::SB_HORZ, allowH && layout_.HorzScrollBar);
    vScrollBarShown_ = ScrollBarVisible(platform::SB_VERT);
    hScrollBarShown_ = ScrollBarVisible(platform::SB_HORZ);
  }
  // Clamped after the layout because the ranges may have shrunk; for example, viewY_ 900 with a
  // new range of 600 becomes 600.
  viewX_ = std::clamp(viewX_, 0, layout_.ScrollRangeX);
  viewY_ = std::clamp(viewY_, 0, layout_.ScrollRangeY);
  auto setBar = [this](int which, int client, int range, int pos) {
    // Values are divided by ScrollBarFactor so that large ranges fit the bar's integer range. Max
    // is client + range - 1, so a full page ends exactly at the end. With factor 1, client 500 and
    // range 300, this gives Max 799, Page 500 and Pos up to 300.
    const double factor = ScrollBarFactor(client, range);
    platform::TScrollInfo info;
    info.Min = 0;
    info.Max = int((client + range - 1) / factor);
    info.Page = int(client / factor);
    info.Pos = int(pos / factor);
    SetScrollInfo(which, info);
  };
  if (bars) {
    setBar(platform::SB_VERT, layout_.ClientHeight, layout_.ScrollRangeY, viewY_);
    setBar(platform::SB_HORZ, layout_.ClientWidth, layout_.ScrollRangeX, viewX_);
  }
  SyncThumbnailing();
  inLayout_ = false;
  // When the column count changes, the selected cell jumps to another place, so the view is
  // re-centred on it.
  if (oldColumns != layout_.Columns && selectedIndex_ >= 0) {
    const TRect r = ThumbnailRect(selectedIndex_);
    SetViewXY(viewX_ + (r.Left + r.Right) / 2 - layout_.ClientWidth / 2,
              viewY_ + (r.Top + r.Bottom) / 2 - layout_.ClientHeight / 2, true, true);
  }
  if (revealSelection && selectedIndex_ >= 0) ScrollToReveal(selectedIndex_);
  Invalidate();
}

// Rebuilds shown_ (store indices in display order) and shownPosition_ (store index to display
// position, or -1 when filtered out) before computing the layout from the shown count.
void TVXCustomMView::PlaceAllEntries(const TVXMLayoutSettings& s, int width, int height) {
  const int count = store_->ImageCount();
  shown_.clear();
  shownPosition_.assign(size_t(count), -1);
  for (int i = 0; i < count; ++i) {
    if (!PassesFilter(i)) continue;
    shownPosition_[size_t(i)] = int(shown_.size());
    shown_.push_back(i);
  }
  layout_ = ComputeLayout(s, width, height, int(shown_.size()));
  for (int i = 0; i < count; ++i) {
    TVXImageInfo* entry = store_->Entry(i);
    const int k = shownPosition_[size_t(i)];
    entry->Hidden = k < 0;
    if (k < 0) {
      entry->Row = -1;
      entry->Column = -1;
      continue;
    }
    PlaceEntry(i, k);
  }
  // Only a complete, unfiltered layout records the count; otherwise -1 keeps PlaceInsertedEntry
  // from relying on the kept state.
  laidOutCount_ = int(shown_.size()) == count ? count : -1;
}

bool TVXCustomMView::PlaceInsertedEntry(int index, const TVXMLayoutSettings& s, int width,
                                        int height) {
  // Only an unfiltered list laid out whole before, one entry ago: then every
  // entry is shown in store order, and a cell's place depends on its
  // position and the grid alone. When the grid stays as it was, the new
  // cell is added at the end and only the entries from `index` on move one
  // place; the geometry is what a whole layout gives.
  const int count = store_->ImageCount();
  // If any of these checks fails, the kept state does not describe count - 1 entries shown in
  // store order, and the caller lays out everything.
  if (FiltersByPattern() || OnFilter || laidOutCount_ != count - 1 || index < 0 || index >= count ||
      int(shownPosition_.size()) != count || int(layout_.Cells.size()) != count - 1)
    return false;
  TVXMLayout next = ComputeLayout(s, width, height, count, false);
  // If pitch, columns or offsets differ, existing cells would move, so the incremental path cannot
  // be used.
  if (next.PitchWidth != layout_.PitchWidth || next.PitchHeight != layout_.PitchHeight ||
      next.Columns != layout_.Columns || next.OffsetX != layout_.OffsetX ||
      next.OffsetY != layout_.OffsetY)
    return false;
  // The old cells are moved into the new layout before PlaceCells runs over count entries.
  next.Cells = std::move(layout_.Cells);
  PlaceCells(next, s.DisplayMode, count);
  layout_ = std::move(next);
  shown_.push_back(count - 1);
  // Entries before index keep their cells. From index on, each store index equals its display
  // position; inserting at 3 of 10 entries re-places entries 3 to 9.
  for (int i = index; i < count; ++i) {
    shownPosition_[size_t(i)] = i;
    store_->Entry(i)->Hidden = false;
    PlaceEntry(i, i);
  }
  laidOutCount_ = count;
  return true;
}

// k is the display position, and row and column come from it. With zero columns every entry gets
// row 0, column 0, which avoids a division by zero.
void TVXCustomMView::PlaceEntry(int index, int k) {
  TVXImageInfo* entry = store_->Entry(index);
  entry->CellLeft = layout_.Cells[size_t(k)].X;
  entry->CellTop = layout_.Cells[size_t(k)].Y;
  entry->Row = layout_.Columns > 0 ? k / layout_.Columns : 0;
  entry->Column = layout_.Columns > 0 ? k % layout_.Columns : 0;
}

void TVXCustomMView::Resize() {
  if (inLayout_) return;
  // Display pictures are dropped on resize only when ThumbWidth is not positive; a fixed width
  // keeps them.
  if (settings_.ThumbWidth <= 0) DropDisplayImages();
  UpdateLayout(false);
}

void TVXCustomMView::SetViewXY(int x, int y, bool setX, bool setY) {
  // ViewChanging may alter the requested position (axis 0 for x, 1 for y). Its result is rounded
  // and then clamped to the scroll range.
  if (setX) x = int(std::nearbyint(ViewChanging(0, x)));
  if (setY) y = int(std::nearbyint(ViewChanging(1, y)));
  const int nx = setX ? std::clamp(x, 0, layout_.ScrollRangeX) : viewX_;
  const int ny = setY ? std::clamp(y, 0, layout_.ScrollRangeY) : viewY_;
  // When the clamped position is unchanged, nothing is repainted and the bars are left alone.
  if (nx == viewX_ && ny == viewY_) return;
  viewX_ = nx;
  viewY_ = ny;
  Invalidate();
  if (HasParentWindow()) {
    // Uses the same scaling as the bars set in UpdateLayoutAfterInsert, so the thumb matches the
    // view.
    auto pos = [](int client, int range, int value) {
      return int(value / ScrollBarFactor(client, range));
    };
    if (setX && ScrollBarVisible(platform::SB_HORZ))
      SetScrollPos(platform::SB_HORZ, pos(layout_.ClientWidth, layout_.ScrollRangeX, viewX_));
    if (setY && ScrollBarVisible(platform::SB_VERT))
      SetScrollPos(platform::SB_VERT, pos(layout_.ClientHeight, layout_.ScrollRangeY, viewY_));
  }
}

void TVXCustomMView::ScrollToReveal(int index) {
  const TRect r = ThumbnailRect(index);
  // An empty rectangle means the entry is not shown.
  if (r.Right <= r.Left) return;
  int x = viewX_;
  int y = viewY_;
  // Scrolls by the overhang but never past the cell's own left edge, so a cell wider than the
  // client shows its left part. The same rule holds vertically for the top edge.
  if (r.Left < 0)
    x += r.Left;
  else if (r.Right > layout_.ClientWidth)
    x += std::min(r.Right - layout_.ClientWidth, r.Left);
  if (r.Top < 0)
    y += r.Top;
  else if (r.Bottom > layout_.ClientHeight)
    y += std::min(r.Bottom - layout_.ClientHeight, r.Top);
  SetViewXY(x, y, true, true);
}

void TVXCustomMView::SetZoom(double value) {
  double z = value;
  // Zero is ignored. A negative value asks for a thumbnail height in pixels and becomes a
  // percentage of the unscaled height: with ThumbHeight 120, -180 gives 150%. Without a fixed
  // height, three quarters of the current frame width divided by the current zoom factor is used
  // as the unscaled height.
  if (z == 0) return;
  if (z < 0) {
    const double unscaled =
        settings_.ThumbHeight > 0
            ? settings_.ThumbHeight
            : std::nearbyint(
                  0.75 *
                  FrameSize(CurrentSettings(), ClientWidth(), ClientHeight(), ImageCount()).X /
                  (zoom_ / 100));
    z = -z / unscaled * 100;
  }
  if (maxZoom_ > 0) z = std::min(z, maxZoom_);
  // ViewChanging (axis 2) may adjust the zoom after the maximum has been applied.
  z = ViewChanging(2, z);
  // The same zoom again (the wheel at the limit) leaves the pictures as they are.
  if (z == zoom_) return;
  const double old = zoom_;
  // The view position scales with the zoom so that the same content stays at the top left; viewY_
  // 400 going from 100% to 200% becomes 800. This runs before zoom_ and the layout change, so it
  // is clamped to the old ranges.
  SetViewXY(int(std::nearbyint(viewX_ / (old / 100) * (z / 100))),
            int(std::nearbyint(viewY_ / (old / 100) * (z / 100))), true, true);
  zoom_ = z;
  DropDisplayImages();
  // Icons are fetched at the picture box size, which depends on the zoom, so the kept icons no
  // longer match.
  iconCache_->Clear();
  UpdateLayout(false);
}

void TVXCustomMView::SetMaxZoom(double value) {
  maxZoom_ = value;
  // Lowering the limit below the current zoom zooms out at once.
  if (maxZoom_ > 0 && zoom_ > maxZoom_) SetZoom(maxZoom_);
}

TRect TVXCustomMView::ThumbnailRect(int index) const {
  const int k = ShownPosition(index);
  // Filtered-out or unplaced entries give an empty rectangle, which callers test with Right <=
  // Left.
  if (k < 0 || k >= int(layout_.Cells.size())) return TRect{};
  const TPoint cell = layout_.Cells[size_t(k)];
  return TRect{cell.X - viewX_, cell.Y - viewY_, cell.X - viewX_ + layout_.FrameWidth,
               cell.Y - viewY_ + layout_.FrameHeight};
}

void TVXCustomMView::InvalidateEntry(int index) {
  const TRect r = ThumbnailRect(index);
  if (r.Right <= r.Left) return;
  // Grown by the selection width plus one pixel (at least 2), so the selection frame around the
  // cell is repainted too.
  const int grow = std::max(selectionWidth_, 1) + 1;
  InvalidateRect(platform::GdiRect{r.Left - grow, r.Top - grow, r.Right + grow, r.Bottom + grow});
}

// --- store operations ---------------------------------------------------------------------

int TVXCustomMView::AddEntry(int index) {
  // Out-of-range indices are clamped: a negative index inserts first and a large one appends.
  index = std::clamp(index, 0, ImageCount());
  {
    // The store, the loader and the shown-list bookkeeping change together under the lock that the
    // loader's threads also take.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    store_->InsertImage(index);
    loader_->EntryInserted(index);
    EntryInsertedShown(index);
  }
  // The selection keeps pointing at the same entry after entries shift up.
  if (selectedIndex_ >= index) ++selectedIndex_;
  allDisplayed_ = false;
  return index;
}

void TVXCustomMView::InsertImage(int index) { UpdateLayoutAfterInsert(AddEntry(index), false); }

void TVXCustomMView::MIOInsertEntry(int index) {
  const int before = selectedIndex_;
  index = AddEntry(index);
  // Remembered so that MIODeleteEntry can restore the earlier selection if this load fails.
  loaderInserted_ = index;
  selectionBeforeInsert_ = before;
  const bool dontSelect = (multiSelectionOptions_ & vxmoDontSelectOnAdd) != 0;
  // The new entry is selected unless told not to, but LeaveOneSelected still selects it when
  // nothing was selected.
  const bool select =
      !dontSelect || ((multiSelectionOptions_ & vxmoLeaveOneSelected) && selectedIndex_ < 0);
  if (select) SelectIndex(index);
  if (OnCreateImage) OnCreateImage(this, index);
  UpdateLayoutAfterInsert(index, select);
  if (select && OnSelectionChanged) OnSelectionChanged(this);
}

void TVXCustomMView::MIODeleteEntry(int index) {
  // Only the entry the loader added most recently gets its selection restored; any other index is
  // an ordinary delete.
  if (index < 0 || index != loaderInserted_) {
    DeleteImage(index);
    return;
  }
  // Passing the selection on to the entry that takes the failed one's place
  // would move the user's selection with every bad file.
  loaderInserted_ = -1;
  const int previous = selectionBeforeInsert_;
  DeleteImage(index);
  if (selectedIndex_ != previous && previous < ImageCount()) {
    SelectIndex(previous);
    UpdateLayout(true);
    if (OnSelectionChanged) OnSelectionChanged(this);
  }
}

void TVXCustomMView::DeleteImage(int index) {
  if (index < 0 || index >= ImageCount()) return;
  // Multi-selection indices would be stale after the shift, so they are dropped rather than
  // renumbered.
  multiSelection_.clear();
  if (OnDestroyImage) OnDestroyImage(this, index);
  const int previous = selectedIndex_;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The loader hears of the deletion before the store removes the entry. shownPosition_ is
    // trimmed so it keeps one slot per entry until the layout rebuilds it.
    loader_->EntryDeleted(index);
    store_->DeleteImage(index);
    if (index < int(shownPosition_.size())) shownPosition_.erase(shownPosition_.begin() + index);
  }
  const int count = ImageCount();
  // The entry list moved under the selection: the index is re-set without
  // going through the selecting step's range check first.
  selectedIndex_ = -1;
  // An entry deleted before the selection shifts it down (selected 5, delete 2: selects 4).
  // Deleting the selected last entry selects the new last. Otherwise the same index is kept,
  // capped at the new last entry. With no selection (-1), nothing gets selected.
  if (index < previous)
    SelectIndex(previous - 1);
  else if (index == previous && index == count)
    SelectIndex(count - 1);
  else if (previous >= 0)
    SelectIndex(std::min(previous, count - 1));
  UpdateLayout(true);
  if (OnChanged) OnChanged(this);
  if (OnSelectionChanged) OnSelectionChanged(this);
}

void TVXCustomMView::Clear() {
  multiSelection_.clear();
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Loads in flight are cancelled under the lock, before the store is emptied.
    loader_->CancelAll();
    store_->Clear();
    displayCache_->Clear();
  }
  selectedIndex_ = -1;
  UpdateLayout(false);
}

void TVXCustomMView::SetImageFileName(int index, const std::string& fileName) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  store_->SetImageFileName(index, fileName);
}

void TVXCustomMView::SetImage(int index, TVXBitmap* bitmap) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Refreshed first so the store works from the current box, shadow and filter settings when the
  // image is stored.
  SyncThumbnailing();
  store_->SetImageEx(index, bitmap, nullptr, true);
  UpdateLayout(false);
}

TVXBitmap* TVXCustomMView::GetTVXBitmap(int index, bool fullSize) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (index < 0 || index >= ImageCount()) return nullptr;
  TVXImageInfo* entry = store_->Entry(index);
  // A thumbnail store may hold a reduced image, so a full-size request reloads when the kept image
  // is smaller than the source in either dimension.
  const bool thumbs = storeType_ == vxtThumb || storeType_ == vxtFastThumb;
  bool load = !entry->Image;
  if (entry->Image && fullSize && thumbs)
    load = store_->ImageWidth(index) < entry->SourceWidth ||
           store_->ImageHeight(index) < entry->SourceHeight;
  if (load) {
    // Only vxtThumb reloads at full size; other types reload as their own store type.
    if (fullSize && storeType_ == vxtThumb)
      LoadFullSize(index);
    else
      LoadEntryNow(index, storeType_);
  }
  return store_->GetTVXBitmap(index, fullSize);
}

void TVXCustomMView::LoadFullSize(int index) {
  TVXImageInfo* entry = store_->Entry(index);
  const TIOParams* params = store_->ImageParams(index);
  // An entry that came without a name (from a stream) is found again
  // through the file its parameters name, as "file::frame", for this load only.
  const bool borrowName =
      entry->FileName().empty() && entry->Identifier == -1 && params && !params->FileName().empty();
  if (!borrowName) {
    LoadEntryNow(index, vxtNormal);
    return;
  }
  // The borrowed name is cleared again on both a normal return and an exception.
  entry->SetFileName(params->FileName() + "::" + std::to_string(params->ImageIndex()));
  try {
    LoadEntryNow(index, vxtNormal);
  } catch (...) {
    entry->SetFileName("");
    throw;
  }
  entry->SetFileName("");
}

void TVXCustomMView::ReleaseBitmap(int index, bool saveChanges) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  store_->ReleaseBitmap(index, saveChanges);
  // Only a saved change can alter what the cell shows, so only then is it repainted.
  if (saveChanges) InvalidateEntry(index);
}

TVantorMIO& TVXCustomMView::MIO() {
  // The starter thread reads the loader's settings under the lock.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Made on first use, with its events forwarded to the view's own events.
  if (!mio_) {
    mio_ = std::make_unique<TVantorMIO>();
    mio_->SetAttachedMView(this);
    mio_->OnProgress = [this](TVantorMIO*, int percent) {
      if (OnIOProgress) OnIOProgress(this, percent);
    };
    mio_->OnFinishWork = [this](TVantorMIO*) {
      if (OnFinishWork) OnFinishWork(this);
    };
  }
  return *mio_;
}

// --- loading into entries ---------------------------------------------------------------

void TVXCustomMView::PrepareParams(int index, TIOParams& params, TVXStoreType type) {
  if (type == vxtNormal) {
    // Width and height 0 with the default JPEG settings are used for a full-size load.
    params.SetWidth(0);
    params.SetHeight(0);
    params.JPEG_Scale = IOParamDefaults().JPEG_Scale();
    params.JPEG_DCTMethod = IOParamDefaults().JPEG_DCTMethod();
  } else {
    // Only a thumbnail is kept, so a reader that can decode at a reduced
    // scale (JPEG) needs to deliver no more than the box, with room for the
    // part that clipping cuts away.
    const TPoint box = PictureBoxSize();
    // Clipping is a percentage added to the box, and fast thumbnails take twice that. A 200 × 150
    // box with clipping 10 gives 220 × 165 for vxtThumb and 240 × 180 for vxtFastThumb. The 64-bit
    // products keep large boxes from overflowing.
    const int64_t margin = type == vxtFastThumb ? 2 * int64_t(clipping_) : clipping_;
    params.SetWidth(int32_t(int64_t(box.X) * (100 + margin) / 100));
    params.SetHeight(int32_t(int64_t(box.Y) * (100 + margin) / 100));
    params.JPEG_Scale = ioJPEG_AUTOCALC;
  }
  // The handler runs last, so it can override any of these values.
  if (OnCreateParams) OnCreateParams(this, index, params);
}

void TVXCustomMView::PrepareLoad(TVantorIO& io, TVXBitmap* target, int index, int frame,
                                 bool autoAdjustDPI) {
  io.PrepareFrameLoad(target, store_->ImageBackground(index), autoAdjustDPI, frame);
  PrepareParams(index, io.Params(), storeType_);
}

bool TVXCustomMView::MIOLoadEntry(int index, const std::string& fileName, int32_t fileType,
                                  int frame, TVantorMIO& loader) {
  // The whole load runs under the lock and reuses a single io_, which is made on first use.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (index < 0 || index >= ImageCount()) return false;
  if (!io_) io_ = std::make_unique<TVantorIO>();
  TVXBitmap bitmap;
  TVantorIO& io = *io_;
  PrepareLoad(io, &bitmap, index, frame, loader.AutoAdjustDPI());
  io.OnProgress = [this](TVantorIO*, int percent) {
    if (OnIOProgress) OnIOProgress(this, percent);
  };
  io.OnFinishWork = nullptr;
  if (OnIOProgress)
    io.OnFinishWork = [this](TVantorIO*) {
      if (OnFinishWork) OnFinishWork(this);
    };
  try {
    // A false return and an ordinary exception both mark the load as aborted. Only a plug-in
    // library error is rethrown, after the bitmap is detached from io.
    if (!io.LoadFromFileFormat(fileName, fileType)) io.SetAborting(true);
  } catch (const std::exception& error) {
    io.SetAborting(true);
    if (IsPlugInLibraryError(error)) {
      io.SetBitmap(nullptr);
      throw;
    }
  }
  const bool loaded = !io.Aborting();
  TVXImageInfo* entry = store_->Entry(index);
  // A loaded entry without a name takes the loaded file's name. A failed one keeps its earlier
  // load state, which FailedImage may change.
  if (loaded && entry->FileName().empty()) store_->SetImageFileName(index, fileName);
  TVXLoadState state = loaded ? vxlsNormal : entry->LoadState;
  if (!loaded) FailedImage(bitmap, index, state);
  entry->LoadState = state;
  SyncThumbnailing();
  // The image is stored even on failure. The cached display picture is dropped afterwards, so the
  // next paint builds it from the new image.
  store_->SetImageEx(index, &bitmap, &io.Params(), true);
  io.SetBitmap(nullptr);
  if (entry->DisplayImage) DropDisplayImage(*entry);
  // A stored image moves no cell; only a filter, which reads the entry, can
  // change the grid.
  if (FiltersByPattern() || OnFilter)
    UpdateLayout(false);
  else
    InvalidateEntry(index);
  return loaded;
}

bool TVXCustomMView::LoadEntryNow(int index, TVXStoreType asType) {
  TVXImageInfo* entry = store_->Entry(index);
  if (!entry || entry->FileName().empty()) return false;
  // The store type is switched for this load only and restored on both paths. Thumbnailing is
  // re-synced each time because it depends on the type.
  const TVXStoreType saved = storeType_;
  storeType_ = asType;
  int32_t frame = 0;
  // EntryFileOf splits the name into file and frame, as in the "file::frame" names that
  // LoadFullSize builds.
  const std::string filePart = EntryFileOf(entry->FileName(), &frame);
  bool loaded = false;
  try {
    loaded = MIOLoadEntry(index, filePart, FileTypeFromExtension(filePart), frame, MIO());
  } catch (...) {
    storeType_ = saved;
    SyncThumbnailing();
    throw;
  }
  storeType_ = saved;
  SyncThumbnailing();
  return loaded;
}

void TVXCustomMView::FailedImage(TVXBitmap& bitmap, int index, TVXLoadState& state) {
  const TPoint box = PictureBoxSize();
  const bool folderOrDrive = state == vxlsFolder || state == vxlsDrive;
  // Folders, drives and icon-only mode skip the white picture and the OnWrongImage handler. If the
  // handler sets handled, its drawing is kept and the state becomes vxlsSupplied.
  if (!folderOrDrive && !(optionsEx_ & vxtxOnlyShowIcons)) {
    bitmap.Allocate(std::max(box.X, 1), std::max(box.Y, 1), vx24RGB);
    bitmap.Fill(clWhite);
    bitmap.RemoveAlphaChannel();
    bool handled = false;
    if (OnWrongImage) OnWrongImage(this, &bitmap, handled, index);
    if (handled) {
      state = vxlsSupplied;
      return;
    }
  }
  if (!folderOrDrive) state = vxlsPlaceholder;
  const std::string name = EntryFileOf(store_->ImageFileName(index));
  const bool exists = !name.empty() && platform::FileExists(name);
  // Icons are never scaled without filtering: rfNone becomes rfFastLinear.
  const TResampleFilter filter = displayFilter_ == rfNone ? rfFastLinear : displayFilter_;
  std::string internal;
  // Fallbacks run in order. The type's icon, at the smaller box side, comes from the cache when
  // the file exists and icons are wanted for unknown formats or the entry is a folder or drive.
  // Next comes an internal icon, and last the question-mark picture.
  if (exists && ((optionsEx_ & vxtxShowIconForUnknownFormat) || folderOrDrive)) {
    if (iconCache_->Get(name, std::min(box.X, box.Y), bitmap)) {
      if (OnImageOut) OnImageOut(this, index, &bitmap);
      return;
    }
    // Without a themed icon for the type the generic picture icon stands in.
    internal = "VXMVRES_1000";
  } else if (optionsEx_ & vxtxEnableInternalIcons) {
    internal =
        (optionsEx_ & vxtxShowIconForUnknownFormat) || !exists ? "VXMVRES_1001" : "VXMVRES_1000";
  }
  // If no internal icon was chosen, or FittedInternalIcon fails, the question mark is drawn.
  if (!internal.empty() && FittedInternalIcon(internal, box.X, box.Y, filter, bitmap)) return;
  QuestionMarkPicture(box.X, box.Y, bottomTextFont_, bitmap);
}
