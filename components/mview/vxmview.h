// TVantorMView, the thumbnail view: the entries of its store shown as a grid
// of thumbnails painted through a back buffer, selection by mouse and keys
// with its events, the display pictures (scaled, with the soft shadow) kept
// in a cache, and the multi-image loader it creates on first use.
//
// Entries that have only a file name get their pictures from the loader
// threads while they are painted (vxmview_loader); with ThreadPoolSize 0, or
// for the selected entry, they are loaded at once on the GUI thread.
#ifndef VX_MVIEW_VXMVIEW_H
#define VX_MVIEW_VXMVIEW_H

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controls.h"
#include "vcl_canvas.h"
#include "vxmio.h"
#include "vxmview_layout.h"
#include "vxmview_loader.h"
#include "vxmview_store.h"
#include "vxsoftshadow.h"
#include "vxview.h"

namespace platform {
class GdiDC;
}
class TVantorIO;
class TVXFrameStamps;
class TVXIconCache;

using TVXMThumbnailOptionsEx = uint16_t;
constexpr TVXMThumbnailOptionsEx vxtxCenterThumbnailColumn = 1 << 0;
constexpr TVXMThumbnailOptionsEx vxtxShowIconForUnknownFormat = 1 << 1;
constexpr TVXMThumbnailOptionsEx vxtxShowIconWhileLoading = 1 << 2;
constexpr TVXMThumbnailOptionsEx vxtxShowShadowForIcons = 1 << 3;
constexpr TVXMThumbnailOptionsEx vxtxShowShadowForFolders = 1 << 4;
constexpr TVXMThumbnailOptionsEx vxtxEnableInternalIcons = 1 << 5;
constexpr TVXMThumbnailOptionsEx vxtxStretchSmallImages = 1 << 6;
constexpr TVXMThumbnailOptionsEx vxtxOnlyShowIcons = 1 << 7;
constexpr TVXMThumbnailOptionsEx vxtxFillWithImgBackground = 1 << 8;
constexpr TVXMThumbnailOptionsEx vxtxDrawTextFullWidth = 1 << 9;
constexpr TVXMThumbnailOptionsEx vxtxAutoPadThumbnailColumns = 1 << 10;
constexpr TVXMThumbnailOptionsEx vxtxCenterSingleFrame = 1 << 11;
constexpr TVXMThumbnailOptionsEx vxtxShowPreviewWhileDragging = 1 << 12;
constexpr TVXMThumbnailOptionsEx vxtxShowInsertPointWhileDragging = 1 << 13;
constexpr TVXMThumbnailOptionsEx vxtxDefaultOptions = 7270;

// How the view treats files that fail to load.
using TVXIOOptionsEx = uint8_t;
constexpr TVXIOOptionsEx vxixRemoveCorrupted = 1;   // remove the entry of a file that fails

using TVXMMouseInteract = uint8_t;
constexpr TVXMMouseInteract mmiScroll = 1;
constexpr TVXMMouseInteract mmiSelect = 2;

using TVXMKeyInteract = uint8_t;
constexpr TVXMKeyInteract mkiMoveSelected = 1;
constexpr TVXMKeyInteract mkiLetterNavigation = 2;
constexpr TVXMKeyInteract mkiScrollView = 4;
constexpr TVXMKeyInteract mkiMiscellaneous = 8;

using TVXMultiSelectionOptions = uint16_t;
constexpr TVXMultiSelectionOptions vxmoRegion = 1 << 0;
constexpr TVXMultiSelectionOptions vxmoSelectOnMouseUp = 1 << 1;
constexpr TVXMultiSelectionOptions vxmoLeaveOneSelected = 1 << 2;
constexpr TVXMultiSelectionOptions vxmoRegionOnShift = 1 << 3;
constexpr TVXMultiSelectionOptions vxmoOptimizeForDragging = 1 << 4;
constexpr TVXMultiSelectionOptions vxmoSelectOnRightClick = 1 << 5;
constexpr TVXMultiSelectionOptions vxmoForceCTRLKey = 1 << 6;
constexpr TVXMultiSelectionOptions vxmoHideSelectionRect = 1 << 7;
constexpr TVXMultiSelectionOptions vxmoDontSortMultiSelection = 1 << 8;
constexpr TVXMultiSelectionOptions vxmoPreventRectSelection = 1 << 9;
constexpr TVXMultiSelectionOptions vxmoDontSelectOnAdd = 1 << 10;

// What OnAfterEvent reports.
enum TVXMViewEvent : int {
  vxmeMouseDown = 0,
  vxmeMouseUp = 1,
  vxmeKeyDown = 2,
  vxmeKeyUp = 3,
  vxmePaint = 4,
  vxmeScroll = 5
};

constexpr TColor cl3DLight = 0xFF000016;

// The keyboard shortcuts of the view, each a key with its modifiers.
enum TVXKeyboardShortcut : uint8_t { vxksZoomIn, vxksZoomOut, vxksZoom100, vxksSelectAll };
struct TVXShortcutKey {
  uint16_t Key = 0;
  platform::TShiftState Shift = 0;
};
struct TVXKeyboardShortcuts {
  TVXShortcutKey ZoomIn{platform::VK_ADD, platform::ssCtrl};
  TVXShortcutKey ZoomOut{platform::VK_SUBTRACT, platform::ssCtrl};
  TVXShortcutKey Zoom100{'0', platform::ssCtrl};
  TVXShortcutKey SelectAll{'A', platform::ssCtrl};
};

// What a thumbnail shows above (top), below (bottom) and beside or under
// (info) its picture when the entry has no text of its own there.
enum TVXDisplayText : uint8_t {
  vxdtNone,         // nothing, and no room taken
  vxdtFileName,     // the file name without its folder
  vxdtFullPath,     // the file name as the entry holds it
  vxdtDimensions,   // "640 x 480", the image's size in its file
  vxdtIndex,        // the entry's position, counted from 1
};

enum TVXTextPlace : uint8_t { vxtpTop, vxtpBottom, vxtpInfo };

// One column of the vxmsColumns style: its header caption, its width in
// pixels and the text its cells show.
struct TVXMColumn {
  std::string Caption;
  int Width = 100;
  TVXDisplayText Kind = vxdtFileName;
};

// The entry field a filter pattern is matched against.
enum TVXSortBy : uint8_t {
  vxsbNone,
  vxsbFileName,
  vxsbFilePath,
  vxsbTopText,
  vxsbBottomText,
  vxsbInfoText
};

class TVXCustomMView : public TVXView, public IVXAttachedMView {
 public:
  using TIndexEvent = std::function<void(TVXCustomMView* sender, int index)>;
  using TNotifyEvent = std::function<void(TVXCustomMView* sender)>;
  using TSelectionChangingEvent =
      std::function<void(TVXCustomMView* sender, int index, bool& allow)>;
  using TImageOutEvent = std::function<void(TVXCustomMView* sender, int index, TVXBitmap* bitmap)>;
  using TWrongImageEvent =
      std::function<void(TVXCustomMView* sender, TVXBitmap* bitmap, bool& handled, int index)>;
  using TCreateParamsEvent =
      std::function<void(TVXCustomMView* sender, int index, TIOParams& params)>;
  using TGetColorsEvent =
      std::function<void(TVXCustomMView* sender, int index, int& borderWidth, TColor& borderColor,
                         TColor& fillColor, TVXBackgroundStyle& style)>;
  using TProgressEvent = std::function<void(TVXCustomMView* sender, int percent)>;
  using TDrawProgressEvent = std::function<void(TVXCustomMView* sender, int percent, int index)>;
  using TAfterEvent = std::function<void(TVXCustomMView* sender, TVXMViewEvent kind)>;
  using TImageAtPosEvent = std::function<void(TVXCustomMView* sender, int& index, int x, int y)>;
  using TChangedExEvent = std::function<void(TVXCustomMView* sender, const TVXListChange& change)>;
  using TGetLoadFilenameEvent =
      std::function<void(TVXCustomMView* sender, int index, std::string& fileName)>;
  using TFilterEvent = std::function<void(TVXCustomMView* sender, int index, bool& show)>;
  using TImageDrawEvent = std::function<void(TVXCustomMView* sender, int index,
                                             platform::VclCanvas& canvas, int left, int top)>;
  using TKeyboardShortcutEvent =
      std::function<void(TVXCustomMView* sender, TVXKeyboardShortcut shortcut, bool& cancel)>;
  using TZoomEvent = std::function<void(TVXCustomMView* sender, double& zoom)>;
  using TImageDrawExEvent =
      std::function<void(TVXCustomMView* sender, int index, TRect& frame, TVXBitmap* bitmap)>;
  using TImageDraw2Event =
      std::function<void(TVXCustomMView* sender, int index, TVXBitmap* bitmap, const TRect& frame)>;
  using TDrawCanvasEvent =
      std::function<void(TVXCustomMView* sender, platform::VclCanvas& canvas, const TRect& rect)>;

  explicit TVXCustomMView(platform::Control* parent);
  ~TVXCustomMView() override;

  // --- TVXView ---------------------------------------------------------------
  void InitializeOnce() override {}
  void MouseWheelStep(int direction, int x, int y) override;
  void PaintDesignTimePlaceholder() override {}
  double Zoom() const override { return zoom_; }
  void SetZoom(double value) override;
  // The largest Zoom a setting, the wheel or a shortcut reaches; 0 or less
  // sets no limit. Every picture in view is made at the zoomed size, so the
  // limit is what keeps a few notches of the wheel from asking for
  // gigabytes.
  static constexpr double kDefaultMaxZoom = 1000;
  double MaxZoom() const { return maxZoom_; }
  void SetMaxZoom(double value);
  int ViewX() const override { return viewX_; }
  void SetViewX(int value) override { SetViewXY(value, viewY_, true, false); }
  int ViewY() const override { return viewY_; }
  void SetViewY(int value) override { SetViewXY(viewX_, value, false, true); }
  void SetBackground(TColor value) override;
  // Recomputes the layout and scroll ranges and repaints.
  void Update() override;

  // --- window handlers ---------------------------------------------------------
  void Paint(const platform::GdiRect& clip) override;
  void Resize() override;
  void MouseDown(platform::TMouseButton button, platform::TShiftState shift, int x, int y) override;
  void MouseUp(platform::TMouseButton button, platform::TShiftState shift, int x, int y) override;
  void MouseMove(platform::TShiftState shift, int x, int y) override;
  void MouseLeave() override;
  void DblClick(platform::TShiftState shift, int x, int y) override;
  void KeyDown(uint16_t& key, platform::TShiftState shift) override;
  void FocusChanged(bool focused) override;
  void ScrollMessage(int bar, int code, int pos) override;

  // --- layout properties ---------------------------------------------------------
  int ThumbWidth() const { return settings_.ThumbWidth; }
  void SetThumbWidth(int v);
  int ThumbHeight() const { return settings_.ThumbHeight; }
  void SetThumbHeight(int v);
  int HorizBorder() const { return settings_.HorizBorder; }
  void SetHorizBorder(int v);
  int VertBorder() const { return settings_.VertBorder; }
  void SetVertBorder(int v);
  int GridWidth() const { return settings_.GridWidth; }
  void SetGridWidth(int v);
  int TextMargin() const { return textMargin_; }
  void SetTextMargin(int v);
  int LeftGap() const { return settings_.LeftGap; }
  void SetLeftGap(int v);
  int UpperGap() const { return settings_.UpperGap; }
  void SetUpperGap(int v);
  int RightGap() const { return settings_.RightGap; }
  void SetRightGap(int v);
  int BottomGap() const { return settings_.BottomGap; }
  void SetBottomGap(int v);
  TVXMStyle Style() const { return settings_.Style; }
  void SetStyle(TVXMStyle v);
  TVXMDisplayMode DisplayMode() const { return settings_.DisplayMode; }
  void SetDisplayMode(TVXMDisplayMode v);
  // Right to left: the grid's columns run from the right, and Left and
  // Right move the other way.
  bool RightToLeft() const { return settings_.RightToLeft; }
  void SetRightToLeft(bool v);
  TVXMThumbnailOptionsEx ThumbnailOptionsEx() const { return optionsEx_; }
  void SetThumbnailOptionsEx(TVXMThumbnailOptionsEx v);
  // --- filter ---------------------------------------------------------------------------
  // Entries whose field does not match the pattern (wildcards * and ?, any
  // case, several patterns separated by ";") are hidden; "" and "*" show all.
  const std::string& Filter() const { return filter_; }
  void SetFilter(const std::string& v);
  TVXSortBy FilterField() const { return filterField_; }
  void SetFilterField(TVXSortBy v);
  // Hidden entries have no place in the grid and cannot be selected.
  bool IsShown(int index) const;
  int ShownCount() const { return int(shown_.size()); }
  // Runs the filter again (after entries' texts or names changed).
  void ApplyFilter();

  // --- thumbnail texts ----------------------------------------------------------------
  TVXDisplayText DefaultTopText() const { return defaultTopText_; }
  void SetDefaultTopText(TVXDisplayText v);
  TVXDisplayText DefaultBottomText() const { return defaultBottomText_; }
  void SetDefaultBottomText(TVXDisplayText v);
  TVXDisplayText DefaultInfoText() const { return defaultInfoText_; }
  void SetDefaultInfoText(TVXDisplayText v);
  const platform::TFont& TopTextFont() const { return topTextFont_; }
  void SetTopTextFont(const platform::TFont& v);
  const platform::TFont& BottomTextFont() const { return bottomTextFont_; }
  void SetBottomTextFont(const platform::TFont& v);
  const platform::TFont& InfoTextFont() const { return infoTextFont_; }
  void SetInfoTextFont(const platform::TFont& v);
  // The text shown at a place of an entry: its own text there, else the
  // default kind's text; empty where the place shows nothing.
  std::string ThumbnailText(int index, TVXTextPlace place);
  // The room a text line takes: the font's height + 2 + TextMargin, 0 for vxdtNone.
  int TextHeightOf(TVXDisplayText kind, const platform::TFont& font) const;
  // The text of a kind for an entry (vxdtNone: empty).
  std::string DisplayText(int index, TVXDisplayText kind);

  // --- the wide styles' info column ---------------------------------------------------
  // The width of the info column of vxmsFlatAndWide, vxmsColumns and
  // vxmsFilenames; -1 (the default) takes it from the style.
  int InfoColumnWidth() const { return settings_.InfoColumnWidth; }
  void SetInfoColumnWidth(int v);
  // The columns of vxmsColumns, left to right, captioned in a header above
  // the grid (none: the info column shows the info text).
  const std::vector<TVXMColumn>& Columns() const { return columns_; }
  void SetColumns(const std::vector<TVXMColumn>& v);
  // The header's height: one line of the info text's font and 4 pixels, 0
  // without columns or in another style.
  int ColumnsHeaderHeight() const { return layout_.HeaderHeight; }

  // The screen's pixels per inch used with the global AutoScale setting.
  int ScreenPixelsPerInch() const { return screenPpi_; }
  void SetScreenPixelsPerInch(int v);

  // --- painting properties ---------------------------------------------------------
  TColor ThumbnailsBackground() const { return thumbsBackground_; }
  void SetThumbnailsBackground(TColor v) {
    thumbsBackground_ = v;
    Invalidate();
  }
  TColor ThumbnailsBackgroundSelected() const { return thumbsBackgroundSelected_; }
  void SetThumbnailsBackgroundSelected(TColor v) {
    thumbsBackgroundSelected_ = v;
    Invalidate();
  }
  TColor ThumbnailsBackgroundHover() const { return thumbsBackgroundHover_; }
  void SetThumbnailsBackgroundHover(TColor v) {
    thumbsBackgroundHover_ = v;
    Invalidate();
  }
  // The fill style of frames; the hatch styles draw their lines in the fill
  // colour over the view's background, the others are drawn by the views'
  // background painter with the fill as their colour.
  TVXBackgroundStyle ThumbnailsBackgroundStyle() const { return thumbsBackgroundStyle_; }
  void SetThumbnailsBackgroundStyle(TVXBackgroundStyle v) {
    thumbsBackgroundStyle_ = v;
    Invalidate();
  }
  int ThumbnailsBorderWidth() const { return thumbsBorderWidth_; }
  void SetThumbnailsBorderWidth(int v) {
    thumbsBorderWidth_ = v;
    Invalidate();
  }
  TColor ThumbnailsBorderColor() const { return thumbsBorderColor_; }
  void SetThumbnailsBorderColor(TColor v) {
    thumbsBorderColor_ = v;
    Invalidate();
  }
  bool ThumbnailsInternalBorder() const { return internalBorder_; }
  void SetThumbnailsInternalBorder(bool v) {
    internalBorder_ = v;
    Invalidate();
  }
  TColor ThumbnailsInternalBorderColor() const { return internalBorderColor_; }
  void SetThumbnailsInternalBorderColor(TColor v) {
    internalBorderColor_ = v;
    Invalidate();
  }
  int SelectionWidth() const { return selectionWidth_; }
  void SetSelectionWidth(int v) {
    selectionWidth_ = v;
    Invalidate();
  }
  TColor SelectionColor() const { return selectionColor_; }
  void SetSelectionColor(TColor v) {
    selectionColor_ = v;
    Invalidate();
  }
  bool VisibleSelection() const { return visibleSelection_; }
  void SetVisibleSelection(bool v) {
    visibleSelection_ = v;
    Invalidate();
  }
  bool HideSelectionOnDefocus() const { return hideSelectionOnDefocus_; }
  void SetHideSelectionOnDefocus(bool v) {
    hideSelectionOnDefocus_ = v;
    Invalidate();
  }
  bool EnableAlphaChannel() const { return enableAlpha_; }
  void SetEnableAlphaChannel(bool v) {
    enableAlpha_ = v;
    DropDisplayImages();
    Invalidate();
  }
  TResampleFilter ThumbnailDisplayFilter() const { return displayFilter_; }
  void SetThumbnailDisplayFilter(TResampleFilter v) {
    displayFilter_ = v;
    DropDisplayImages();
    Invalidate();
  }
  int ThumbnailClipping() const { return clipping_; }
  void SetThumbnailClipping(int v) {
    clipping_ = std::max(0, std::min(v, 100));
    DropDisplayImages();
    Invalidate();
  }
  TResampleFilter ThumbnailResampleFilter() const { return resampleFilter_; }
  void SetThumbnailResampleFilter(TResampleFilter v) { resampleFilter_ = v; }
  // Frame fills and outlines with rounded corners.
  bool RoundedFrames() const { return roundedFrames_; }
  void SetRoundedFrames(bool v) {
    roundedFrames_ = v;
    Invalidate();
  }
  TVXVSoftShadow& SoftShadow() { return softShadow_; }

  // --- input properties --------------------------------------------------------------
  TVXKeyboardShortcuts& KeyboardShortcuts() { return shortcuts_; }
  TVXMMouseInteract MouseInteract() const { return mouseInteract_; }
  void SetMouseInteract(TVXMMouseInteract v) { mouseInteract_ = v; }
  TVXMKeyInteract KeyInteract() const { return keyInteract_; }
  void SetKeyInteract(TVXMKeyInteract v) { keyInteract_ = v; }
  bool EnableMultiSelect() const { return enableMultiSelect_; }
  void SetEnableMultiSelect(bool v);
  TVXMultiSelectionOptions MultiSelectionOptions() const { return multiSelectionOptions_; }
  void SetMultiSelectionOptions(TVXMultiSelectionOptions v) { multiSelectionOptions_ = v; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }

  // --- store -----------------------------------------------------------------------
  TVXIOOptionsEx IOOptionsEx() const { return ioOptionsEx_; }
  void SetIOOptionsEx(TVXIOOptionsEx v) { ioOptionsEx_ = v; }
  TVXMultiBitmap& MultiBitmap() { return *store_; }
  // The rounded frames kept for pasting into later paints.
  const TVXFrameStamps& FrameStamps() const { return *frameStamps_; }
  TVXStoreType StoreType() const { return storeType_; }
  void SetStoreType(TVXStoreType v);
  int ImageCacheSize() const { return store_->ImageCacheSize(); }
  void SetImageCacheSize(int v);
  int ImageCount() const { return store_->ImageCount(); }
  // The most loader threads at a time; 0 loads every entry on the GUI thread.
  int ThreadPoolSize();
  void SetThreadPoolSize(int v);
  // Entries after the last visible one that are queued as well.
  int LookAhead() const { return lookAhead_; }
  void SetLookAhead(int v) { lookAhead_ = std::max(v, 0); }
  // Entries this far around the visible ones keep reloadable images; -1 keeps all.
  int KeepDistance() const { return keepDistance_; }
  void SetKeepDistance(int v) { keepDistance_ = std::max(v, -1); }
  // Queues an entry for the loader threads at a position of the request list
  // (-1: the end); false when a thread cannot load it. Requests live only
  // while their entries are visible (or in the look-ahead) at the last paint.
  bool QueueLoad(int index, int position, bool lookAhead = false);
  // Requests wait or a loader thread's result has not been stored yet.
  bool LoaderBusy();
  // The entries requested from the loader threads, in order.
  std::vector<int> LoadRequests();
  // A new empty entry (at the end for an index at or past the count).
  void InsertImage(int index);
  // Removes an entry and passes the selection on as the entry list changes.
  void DeleteImage(int index);
  void Clear();
  void SetImageFileName(int index, const std::string& fileName);
  std::string ImageFileName(int index) const { return store_->ImageFileName(index); }
  // Lends the entry's bitmap, loading the entry first when it has no image.
  // None for an index outside the store.
  TVXBitmap* GetTVXBitmap(int index, bool fullSize = false);
  // Gives it back; with saveChanges the pixels are stored and redrawn.
  void ReleaseBitmap(int index, bool saveChanges);
  // Sets an entry's image from a bitmap, as a load does.
  void SetImage(int index, TVXBitmap* bitmap);
  // The multi-image loader, created and attached on first use.
  TVantorMIO& MIO();
  uint8_t BusyKind() const { return busyKind_; }

  // --- selection -----------------------------------------------------------------------
  int SelectedIndex() const override { return selectedIndex_; }
  // By program: no OnImageSelect; reveals the entry and raises OnSelectionChanged.
  void SetSelectedIndex(int value);
  void DeselectAll();
  // Multi-select only: every shown entry, the last one current.
  void SelectAll();
  int MultiSelectedImagesCount() const { return int(multiSelection_.size()); }
  int MultiSelectedImages(int position) const;
  // The shown entry at a client point, or -1.
  int ImageAtPos(int x, int y, bool strict = true);
  int HoverIndex() const { return hoverIndex_; }

  // --- geometry -----------------------------------------------------------------------
  const TVXMLayout& Layout() const { return layout_; }
  // The frame of an entry in client coordinates (empty when not shown).
  TRect ThumbnailRect(int index) const;
  TPoint PictureBoxSize() const;
  int ShadowSize() const;

  // --- events --------------------------------------------------------------------------
  TIndexEvent OnImageSelect;
  TIndexEvent OnImageDeselect;
  TSelectionChangingEvent OnSelectionChanging;
  TNotifyEvent OnSelectionChanged;
  TIndexEvent OnCreateImage;
  TIndexEvent OnDestroyImage;
  TIndexEvent OnImageLoaded;
  TImageOutEvent OnImageOut;
  TWrongImageEvent OnWrongImage;
  TCreateParamsEvent OnCreateParams;
  TProgressEvent OnIOProgress;
  TNotifyEvent OnFinishWork;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnChanged;
  TChangedExEvent OnChangedEx;
  TAfterEvent OnAfterEvent;
  TImageAtPosEvent OnImageAtPos;
  TGetColorsEvent OnGetColors;
  TDrawProgressEvent OnDrawProgress;
  TNotifyEvent OnAllDisplayed;
  TNotifyEvent OnPaint;
  // Raised on the starter thread, under the view's lock.
  TGetLoadFilenameEvent OnGetLoadFilename;
  // Decides, with the filter, which entries are shown.
  TFilterEvent OnFilter;
  // Before a thumbnail is drawn, with the frame's top-left; after its
  // picture, texts and marks (before its outline).
  TImageDrawEvent OnBeforeImageDraw;
  TImageDrawEvent OnImageDraw;
  // Before a thumbnail is drawn, with its frame in the back buffer: the
  // handler may move or resize the frame, and then draws its outline itself.
  TImageDrawExEvent OnBeforeImageDrawEx;
  // After the picture, texts and OnImageDraw, with the back buffer and the frame.
  TImageDraw2Event OnImageDraw2;
  // Before a zoom key or select-all acts; it may cancel it.
  TKeyboardShortcutEvent OnKeyboardShortcut;
  // Before the wheel zooms in or out; they may change the new zoom.
  TZoomEvent OnZoomIn;
  TZoomEvent OnZoomOut;
  // Over everything drawn, just before it goes to the screen.
  TDrawCanvasEvent OnDrawCanvas;

  // --- IVXAttachedMView -------------------------------------------------------------------
  IVXMultiImageStore& MIOStore() override { return *store_; }
  void MIOInsertEntry(int index) override;
  // A failed load takes its entry away and gives the selection back.
  void MIODeleteEntry(int index) override;
  bool MIOLoadEntry(int index, const std::string& fileName, int32_t fileType, int frame,
                    TVantorMIO& loader) override;
  void SetBusyKind(uint8_t kind) override { busyKind_ = kind; }

  // The view's lock, taken before the store's.
  std::recursive_mutex& Lock() { return lock_; }
  // The display cache ("ICACHE").
  TVXVirtualImageList& DisplayCache() { return *displayCache_; }

 protected:
  bool PaintWhenOffScreen() const override { return true; }

 private:
  struct TPress {
    bool Pressed = false;
    int X = 0, Y = 0;
    int ScrollX = 0, ScrollY = 0;
    int Index = -1;
    bool WasSelected = false;
    int KeepOnly = -1;
    bool Changed = false;
    bool Range = false;
  };

  // A new entry in the store, the loader and the shown list, the
  // selection kept on its entry; the index it got.
  int AddEntry(int index);
  // Columns, cells, content size and scroll bars from the view's settings
  // and size, optionally scrolling the selection into view; then repaints.
  void UpdateLayout(bool revealSelection);
  // The same after one entry was inserted (`inserted`, or -1 for none):
  // when the grid stays as it was only the entries from it on move.
  void UpdateLayoutAfterInsert(int inserted, bool revealSelection);
  // Every shown entry its cell (the filter run again).
  void PlaceAllEntries(const TVXMLayoutSettings& s, int width, int height);
  // The inserted entry and those after it their cells; false when the grid
  // changed and every entry must be placed.
  bool PlaceInsertedEntry(int index, const TVXMLayoutSettings& s, int width, int height);
  // Gives entry `index` the cell at position `k` of the layout.
  void PlaceEntry(int index, int k);
  TVXMLayoutSettings CurrentSettings() const;
  void SetViewXY(int x, int y, bool setX, bool setY);
  void ScrollToReveal(int index);
  void InvalidateEntry(int index);
  void DropDisplayImages();
  void DropDisplayImage(TVXImageInfo& entry);
  void SyncThumbnailing();
  bool AllowSelection(int index);
  // How a selecting step treats the multi-selection: it replaces it; Ctrl
  // or Shift toggles the entry, a toggled-off entry leaving nothing
  // current; or toggles within a Shift range, which always keeps one current.
  enum class TSelectMode { Replace, Toggle, ToggleInRange };
  void SelectIndex(int index, TSelectMode mode = TSelectMode::Replace);
  void SelectByClick(int x, int y, platform::TShiftState shift);
  void AfterEvent(TVXMViewEvent kind);
  bool LoadEntryNow(int index, TVXStoreType asType);
  // Loads an entry of a thumbnail store at its full size.
  void LoadFullSize(int index);
  void PrepareParams(int index, TIOParams& params, TVXStoreType type);
  // Points a single-image loader at a target bitmap for loading frame
  // `frame` into entry `index`, with the parameters the store type asks for.
  void PrepareLoad(TVantorIO& io, TVXBitmap* target, int index, int frame, bool autoAdjustDPI);
  void FailedImage(TVXBitmap& bitmap, int index, TVXLoadState& state);
  TVXImageRef DisplayPicture(int index, TVXImageInfo& entry, int boxWidth, int boxHeight);
  TVXImageRef KeepDisplayPicture(TVXImageInfo& entry, TVXBitmap& picture,
                                 const std::string& keyText);
  void DrawThumbnail(platform::GdiBitmap& target, int index);
  // Loads or queues an entry the paint reached without a picture; true
  // when the entry failed and was removed (vxixRemoveCorrupted).
  bool LoadWhilePainting(int index);
  struct TPaintList {
    int FirstVisible = 0;
    int LastVisible = -1;
    std::vector<int> Drawn;   // entries meeting the area to repaint
  };
  TPaintList EntriesToPaint(const platform::GdiRect& area) const;
  // Background and thumbnails into the back buffer; false when an entry was
  // removed on the way and the drawing must start again.
  bool DrawEntries(platform::GdiBitmap& target, const platform::GdiRect& area);
  void FitPaintCaches(int clientWidth, int clientHeight);
  void QueueLookAhead();
  void UnloadFarEntries();
  void DrawLoadingIcon(platform::GdiBitmap& target, int boxLeft, int boxTop, int boxWidth,
                       int boxHeight);
  void DrawTexts(platform::GdiBitmap& target, int index, const TRect& frame, const TVXMGaps& gaps,
                 const TPoint& box);
  void TextsChanged();
  void DrawColumnsHeader(platform::GdiBitmap& target);
  void DrawColumnCells(platform::VclCanvas& canvas, int index, const TRect& frame, int boxTop,
                       int boxBottom);
  bool PassesFilter(int index);
  // Whether the filter pattern hides entries that do not match it.
  bool FiltersByPattern() const;
  int ShownPosition(int index) const;
  // A new entry counts as shown until the next layout runs the filter.
  void EntryInsertedShown(int index);
  bool LetterNavigation(uint16_t key);
  // The shown position a navigation key moves the selection to, or -1.
  int KeyTargetPosition(uint16_t key) const;
  void MoveSelectionByKey(uint16_t key, platform::TShiftState shift);
  void ScrollAfterKeyMove(int target, uint16_t key);
  void ScrollByKey(uint16_t key);
  // The zoom keys and select-all; false when the key is none of them.
  bool KeyboardShortcut(uint16_t key, platform::TShiftState shift);
  // Applies a level of the wheel's vxmwZoomView steps.
  void SetZoomViewLevel(int level);
  // The loader threads' callbacks, under the view's lock.
  bool PrepareWorker(TVXLoadWorker& worker);
  void WorkerDone(TVXLoadWorker& worker);
  void DrawPicture(platform::GdiBitmap& target, TVXImageRef picture, int left, int top);
  TColor ResolveFill(int index, bool selected) const;
  // "Image <selected index> of <count> (<zoom>%)"; empty for an empty store.
  std::string PositionCaption() const;
  void FillFrame(platform::GdiDC& dc, const TRect& frame, TColor fill, TVXBackgroundStyle style);
  struct TThumbColors {
    int Width = 0;   // of the outline
    TColor Outline = clNone;
    TColor Fill = clNone;
    TVXBackgroundStyle Style = vxbsSolid;
  };
  // A thumbnail's colours before OnGetColors.
  TThumbColors ThumbnailColors(int index, bool selected) const;
  // The entry's picture centred in its box (or the loading icon).
  void DrawEntryPicture(platform::GdiBitmap& target, platform::GdiDC& dc, int index, int boxLeft,
                        int boxTop);
  void DrawOutline(platform::GdiDC& dc, const TRect& frame, int width, TColor outline);

  std::recursive_mutex lock_;
  std::unique_ptr<TVXMultiBitmap> store_;
  std::unique_ptr<TVXVirtualImageList> displayCache_;
  std::unique_ptr<TVXIconCache> iconCache_;   // file-type icons shared by the entries
  std::unique_ptr<TVantorMIO> mio_;
  std::unique_ptr<TVantorIO> io_;
  std::unique_ptr<TVXBitmap> backBuffer_;
  std::unique_ptr<TVXFrameStamps> frameStamps_;   // rounded frames drawn before, to paste
  std::unique_ptr<TVXMViewLoader> loader_;
  std::unique_ptr<TVXBitmap> loadingIcon_;   // scaled to fit loadingIconBox_
  TPoint loadingIconBox_{};
  TVXMLayoutSettings settings_;
  TVXMLayout layout_;
  TVXVSoftShadow softShadow_;
  TVXStoreType storeType_ = vxtNormal;
  TVXIOOptionsEx ioOptionsEx_ = 0;
  TVXMThumbnailOptionsEx optionsEx_ = vxtxDefaultOptions;
  int textMargin_ = 0;
  int screenPpi_ = 96;
  double zoom_ = 100;
  double maxZoom_ = kDefaultMaxZoom;
  int viewX_ = 0;
  int viewY_ = 0;
  TColor thumbsBackground_ = clNone;
  TColor thumbsBackgroundSelected_ = 16575194;
  TColor thumbsBackgroundHover_ = 16774117;
  TVXBackgroundStyle thumbsBackgroundStyle_ = vxbsSolid;
  int thumbsBorderWidth_ = 1;
  TColor thumbsBorderColor_ = 0xFF00000F;   // clBtnFace
  bool internalBorder_ = false;
  TColor internalBorderColor_ = clBlack;
  int selectionWidth_ = 1;
  TColor selectionColor_ = 13542013;
  bool visibleSelection_ = true;
  bool hideSelectionOnDefocus_ = false;
  bool enableAlpha_ = true;
  TResampleFilter displayFilter_ = rfNone;
  int clipping_ = 0;
  TResampleFilter resampleFilter_ = rfFastLinear;
  bool roundedFrames_ = true;
  TVXMMouseInteract mouseInteract_ = mmiSelect;
  TVXMKeyInteract keyInteract_ = mkiMoveSelected | mkiMiscellaneous;
  TVXKeyboardShortcuts shortcuts_;
  bool enableMultiSelect_ = false;
  TVXMultiSelectionOptions multiSelectionOptions_ = 0;
  bool readOnly_ = false;
  int selectedIndex_ = -1;
  std::vector<int> multiSelection_;
  int anchor_ = -1;
  bool userAction_ = false;
  bool destroying_ = false;
  bool ignoreNextPress_ = false;
  int clickOnSelected_ = -1;
  TPress press_;
  int hoverIndex_ = -1;
  bool hoverReferenceSet_ = false;
  TPoint hoverReference_{};
  uint8_t busyKind_ = 0;
  bool allDisplayed_ = false;
  bool inLayout_ = false;
  int loaderInserted_ = -1;   // the entry the loader added last
  int selectionBeforeInsert_ = -1;
  TVXDisplayText defaultTopText_ = vxdtNone;
  TVXDisplayText defaultBottomText_ = vxdtNone;
  TVXDisplayText defaultInfoText_ = vxdtNone;
  platform::TFont topTextFont_;
  platform::TFont bottomTextFont_;
  platform::TFont infoTextFont_;
  int topTextHeight_ = 0;   // TextHeightOf the three, kept by TextsChanged
  int bottomTextHeight_ = 0;
  int infoTextHeight_ = 0;
  std::vector<TVXMColumn> columns_;
  int headerLineHeight_ = 0;   // one line of the info text's font, for the columns header
  std::string filter_;
  TVXSortBy filterField_ = vxsbNone;
  std::vector<int> shown_;           // the shown entries in store order
  std::vector<int> shownPosition_;   // each entry's place among them, -1 when hidden
  // Entries of the last layout when it showed every entry, else -1: an
  // insert after it may be laid out on its own.
  int laidOutCount_ = -1;
  int lookAhead_ = 0;
  int keepDistance_ = 15;
  int queuePosition_ = 0;   // where the paint queues its next entry
  // The thumbnail settings at the last queueing, for the loader threads to
  // make stored thumbnails with; under the lock.
  TVXThumbnailing queuedThumbnailing_;
};

class TVantorMView : public TVXCustomMView {
 public:
  using TVXCustomMView::TVXCustomMView;
};

#endif
