// Painting the thumbnail grid: the back buffer, each thumbnail's frame fill,
// picture and outline, and the display pictures (fitted, scaled, cropped and
// shadowed) kept in the display cache.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "colors.h"
#include "gdi_dc.h"
#include "vxdisplaypicture.h"
#include "vxmview.h"
#include "vxmview_frames.h"
#include "vxpixelblend.h"
#include "vxthumbfit.h"
#include "vxviewbackground.h"
#include "vxxBitmaps.h"

namespace {

// Paints the thumbnail grid into a back buffer and copies it to the window. Paint takes the view's
// lock, sizes the back buffer and caches, then repeats DrawEntries until one pass ends without an
// entry being removed. DrawEntries paints the background, gives the loader the visible range found
// by EntriesToPaint, loads or queues entries still without a picture, and draws each thumbnail.
// DrawThumbnail resolves the colours (ResolveFill, ThumbnailColors, then OnGetColors), fills the
// frame, and draws the display picture, the texts and the outline. Display pictures live in the
// display cache under a text key, and an entry's DisplayImage refers to one; DropDisplayImage and
// DropDisplayImages keep the two in step.
platform::COLORREF ToColorRef(TColor c) { return platform::ResolveColor(c); }

// The same resolution as ToColorRef, returned as a TColor for the round frame fill and outline
// drawers.
TColor Resolved(TColor c) { return TColor(platform::ResolveColor(c)); }

// The hatch brush of a frame fill style; bsSolid for the other styles.
platform::TBrushStyle HatchOf(TVXBackgroundStyle style) {
  switch (style) {
    case vxbsHorizontal: return platform::bsHorizontal;
    case vxbsVertical: return platform::bsVertical;
    case vxbsFDiagonal: return platform::bsFDiagonal;
    case vxbsBDiagonal: return platform::bsBDiagonal;
    case vxbsCross: return platform::bsCross;
    case vxbsDiagCross: return platform::bsDiagCross;
    default: return platform::bsSolid;
  }
}

}   // namespace

// Deletes the cached picture and clears the entry's handle, so the next DisplayPicture for this
// entry builds a new one.
void TVXCustomMView::DropDisplayImage(TVXImageInfo& entry) {
  if (entry.DisplayImage) displayCache_->Delete(entry.DisplayImage);
  entry.DisplayImage = nullptr;
}

// Takes the lock itself because callers may be outside Paint; every entry's handle is cleared
// along with the cache, so no entry keeps a handle the cache no longer holds.
void TVXCustomMView::DropDisplayImages() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (int i = 0; i < store_->ImageCount(); ++i) store_->Entry(i)->DisplayImage = nullptr;
  displayCache_->Clear();
}

TVXImageRef TVXCustomMView::DisplayPicture(int index, TVXImageInfo& entry, int boxWidth,
                                           int boxHeight) {
  // An entry with a file keys by its name, e.g. "a.jpg"; entry 7 without a file name keys as "7/".
  const std::string keyText =
      entry.FileName().empty() ? std::to_string(index) + "/" + entry.FileName() : entry.FileName();
  if (entry.DisplayImage) {
    // A cached picture is reused only while its key still matches and it has a width; otherwise it
    // is dropped and rebuilt below.
    if (displayCache_->Key(entry.DisplayImage) == VXHashKey(keyText) &&
        displayCache_->Width(entry.DisplayImage) > 0)
      return entry.DisplayImage;
    DropDisplayImage(entry);
  }
  // Without a stored image there is nothing to fit; DrawEntryPicture may then show the loading
  // icon.
  if (!entry.Image) return nullptr;
  TVXVirtualImageList& images = store_->ImageList();
  // Only normal and supplied pictures count as pictures; icons, placeholders and other states get
  // no clipping and a shadow only with the option.
  const bool picture = entry.LoadState == vxlsNormal || entry.LoadState == vxlsSupplied;
  // Icons and placeholders get a shadow only when asked to.
  const int shadow = picture || (optionsEx_ & vxtxShowShadowForIcons) ? ShadowSize() : 0;
  const int clipping = clipping_ >= 1 && picture ? clipping_ : 0;

  // Null when the stored image cannot be wrapped; no display picture is made then.
  std::unique_ptr<TVXBitmap> source = images.WrapImage(entry.Image);
  if (!source) return nullptr;
  if (OnImageOut) {
    // The application may change the picture: it gets a copy of its own.
    auto copy = std::make_unique<TVXBitmap>(source.get());
    source = std::move(copy);
    OnImageOut(this, index, source.get());
  }
  const TVXPictureRecipe recipe{boxWidth,
                                boxHeight,
                                picture,
                                (optionsEx_ & vxtxStretchSmallImages) != 0,
                                enableAlpha_,
                                shadow,
                                clipping,
                                displayFilter_,
                                softShadow_.OffsetXPixels(),
                                softShadow_.OffsetYPixels(),
                                softShadow_.Intensity(),
                                softShadow_.Radius(),
                                softShadow_.Color()};
  TVXBitmap result;
  if (!MakeDisplayPicture(*source, recipe, result, entry.PictureRect)) return nullptr;
  source.reset();
  TVXImageRef kept = KeepDisplayPicture(entry, result, keyText);
  // The fast thumbnail store keeps only the picture of an entry it can read again.
  if (kept && storeType_ == vxtFastThumb && entry.FrameReference()) store_->ReleaseFullImage(index);
  return kept;
}

TVXImageRef TVXCustomMView::KeepDisplayPicture(TVXImageInfo& entry, TVXBitmap& picture,
                                               const std::string& keyText) {
  // When the cache will not take the picture, the entry keeps no display image and the caller
  // draws nothing.
  TVXImageRef cached = displayCache_->AddImageKept(picture);
  if (!cached) return nullptr;
  displayCache_->SetKey(cached, keyText);
  entry.DisplayImage = cached;
  return cached;
}

void TVXCustomMView::DrawPicture(platform::GdiBitmap& target, TVXImageRef picture, int left,
                                 int top) {
  // The picture is blended straight from the cache's bits, clipped to the target: with left = -5,
  // width 100 and a target 80 wide, x0 = 5 and x1 = 85, so columns 5..84 land on target columns
  // 0..79.
  const int w = displayCache_->Width(picture);
  const int h = displayCache_->Height(picture);
  const uint8_t* bits = displayCache_->ImageBits(picture);
  if (!bits) return;
  const uint8_t* alpha = enableAlpha_ ? displayCache_->AlphaBits(picture) : nullptr;
  // Row strides as the image list computes them, for the 24-bit colour rows and the 8-bit alpha
  // rows.
  const int64_t rowBytes = TVXVirtualImageList::RowBytes(w, 24);
  const int64_t alphaBytes = TVXVirtualImageList::RowBytes(w, 8);
  // The target may use a different pixel size; BlendPixels24 steps through it at this stride.
  const int bytesPerPixel = target.BitsPerPixel() / 8;
  // Only the columns and rows inside the target are visited.
  const int x0 = std::max(0, -left);
  const int x1 = std::min(w, target.Width() - left);
  const int y0 = std::max(0, -top);
  const int y1 = std::min(h, target.Height() - top);
  if (x0 >= x1 || y0 >= y1) return;
  for (int y = y0; y < y1; ++y) {
    // The stored rows run bottom row first.
    const uint8_t* src = bits + rowBytes * (h - 1 - y);
    const uint8_t* a = alpha ? alpha + alphaBytes * (h - 1 - y) + x0 : nullptr;
    BlendPixels24(target.Row(top + y) + int64_t(left + x0) * bytesPerPixel, bytesPerPixel,
                  src + x0 * 3, a, x1 - x0);
  }
}

// Chooses by priority: the image's own background when that option is set; the hover colour in
// grid mode for an unselected entry or one whose selection the defocus hides; the selected colour
// (or cl3DLight when disabled or hidden by defocus); else the plain background. clNone falls back
// to the thumbnail background, then the view's background.
TColor TVXCustomMView::ResolveFill(int index, bool selected) const {
  TColor fill;
  const bool defocusHides = hideSelectionOnDefocus_ && !Focused();
  if (optionsEx_ & vxtxFillWithImgBackground) {
    fill = store_->ImageBackground(index);
  } else if (thumbsBackgroundHover_ != clNone && index == hoverIndex_ &&
             settings_.DisplayMode == mdGrid && (!selected || defocusHides)) {
    fill = thumbsBackgroundHover_;
  } else if (selected) {
    fill = Enabled() && (Focused() || !hideSelectionOnDefocus_) ? thumbsBackgroundSelected_
                                                                : cl3DLight;
  } else {
    fill = thumbsBackground_;
  }
  if (fill == clNone) fill = thumbsBackground_;
  if (fill == clNone) fill = Background();
  return fill;
}

void TVXCustomMView::FillFrame(platform::GdiDC& dc, const TRect& frame, TColor fill,
                               TVXBackgroundStyle style) {
  const platform::GdiRect r{frame.Left, frame.Top, frame.Right, frame.Bottom};
  const platform::TBrushStyle hatch = HatchOf(style);
  // Hatch styles paint the view's background first, then the hatch lines in the fill colour with a
  // transparent background mode, restoring the old mode afterwards.
  if (hatch != platform::bsSolid) {
    // Hatch lines in the fill colour over the view's background.
    dc.FillRect(r, platform::GdiBrush{platform::bsSolid, ToColorRef(Background())});
    const platform::GdiBkMode mode = dc.BkMode();
    dc.SetBkMode(platform::TRANSPARENT);
    dc.FillRect(r, platform::GdiBrush{hatch, ToColorRef(fill)});
    dc.SetBkMode(mode);
  } else if (style != vxbsSolid) {
    // Gradients, chessboard, textures and the rest: the views' background
    // painter over the frame alone.
    const TRect area{frame.Left, frame.Top, frame.Right, frame.Bottom};
    PaintViewBackground(*this, backBuffer_.get(), style, fill, BackgroundColor2(), TRect{}, area,
                        area);
  } else if (roundedFrames_) {
    // Rounded frames go to the back buffer through the stamp cache.
    FillRoundFrame(*backBuffer_, frame.Left, frame.Top, frame.Right + 1, frame.Bottom + 1,
                   Resolved(fill), frameStamps_.get());
  } else {
    dc.FillRect(r, platform::GdiBrush{platform::bsSolid, ToColorRef(fill)});
  }
}

TVXCustomMView::TThumbColors TVXCustomMView::ThumbnailColors(int index, bool selected) const {
  TThumbColors c;
  c.Fill = ResolveFill(index, selected);
  // A selected entry uses the selection width when it is zero or more: with selection width -1 and
  // border width 2 the width is 2.
  c.Width = selected && selectionWidth_ >= 0 ? selectionWidth_ : thumbsBorderWidth_;
  // Width below one or single mode means no outline; a disabled view, or a selection hidden by
  // defocus, draws it in clBtnShadow.
  if (c.Width < 1 || settings_.DisplayMode == mdSingle)
    c.Outline = clNone;
  else if (!Enabled() || (hideSelectionOnDefocus_ && !Focused()))
    c.Outline = clBtnShadow;
  else
    c.Outline = selected ? selectionColor_ : thumbsBorderColor_;
  c.Style = thumbsBackgroundStyle_;
  return c;
}

void TVXCustomMView::DrawEntryPicture(platform::GdiBitmap& target, platform::GdiDC& dc, int index,
                                      int boxLeft, int boxTop) {
  TVXImageInfo* entry = store_->Entry(index);
  // The picture is centred in the picture box: a box 120 wide and a picture 100 wide give left =
  // boxLeft + 10.
  const TPoint box = PictureBoxSize();
  TVXImageRef picture = DisplayPicture(index, *entry, box.X, box.Y);
  if (!picture) {
    if (!entry->Image && (optionsEx_ & vxtxShowIconWhileLoading) &&
        (optionsEx_ & vxtxEnableInternalIcons))
      DrawLoadingIcon(target, boxLeft, boxTop, box.X, box.Y);
    return;
  }
  const int left = boxLeft + (box.X - displayCache_->Width(picture)) / 2;
  const int top = boxTop + (box.Y - displayCache_->Height(picture)) / 2;
  DrawPicture(target, picture, left, top);
  // PictureRect, set when the display picture was made, is offset by the picture's corner;
  // placeholders get no internal border.
  if (internalBorder_ && entry->LoadState != vxlsPlaceholder) {
    const TRect& r = entry->PictureRect;
    dc.FrameRect(platform::GdiRect{left + r.Left, top + r.Top, left + r.Right, top + r.Bottom},
                 platform::GdiBrush{platform::bsSolid, ToColorRef(internalBorderColor_)});
  }
}

void TVXCustomMView::DrawOutline(platform::GdiDC& dc, const TRect& frame, int width,
                                 TColor outline) {
  // Rounded outlines straddle the frame by half the width, e.g. width 4 spreads 2 pixels each way;
  // square ones grow outward, one rectangle per pixel of width.
  if (roundedFrames_) {
    OutlineRoundFrame(*backBuffer_, frame.Left - width / 2, frame.Top - width / 2,
                      frame.Right + width / 2, frame.Bottom + width / 2, width, Resolved(outline),
                      frameStamps_.get());
    return;
  }
  const platform::GdiBrush brush{platform::bsSolid, ToColorRef(outline)};
  for (int k = 0; k < width; ++k)
    dc.FrameRect(
        platform::GdiRect{frame.Left - k, frame.Top - k, frame.Right + k + 1, frame.Bottom + k + 1},
        brush);
}

void TVXCustomMView::DrawThumbnail(platform::GdiBitmap& target, int index) {
  TRect frame = ThumbnailRect(index);
  // Selection shows only when visibleSelection_ is on; the multi-selection is searched linearly
  // for each thumbnail.
  const bool selected =
      visibleSelection_ &&
      (index == selectedIndex_ ||
       std::find(multiSelection_.begin(), multiSelection_.end(), index) != multiSelection_.end());
  if (OnBeforeImageDraw) {
    platform::VclCanvas canvas(&target);
    OnBeforeImageDraw(this, index, canvas, frame.Left, frame.Top);
  }
  if (OnBeforeImageDrawEx) OnBeforeImageDrawEx(this, index, frame, backBuffer_.get());
  TThumbColors c = ThumbnailColors(index, selected);
  if (OnGetColors) OnGetColors(this, index, c.Width, c.Outline, c.Fill, c.Style);

  platform::GdiDC dc(&target);
  // A fill of clNone, which OnGetColors can set, leaves the background painted earlier.
  if (c.Fill != clNone) FillFrame(dc, frame, c.Fill, c.Style);
  // The picture box starts after the left and upper gaps, which depend on whether an info column
  // is shown.
  const TVXMGaps gaps = ResolveGaps(CurrentSettings(), layout_.InfoWidth > 0);
  DrawEntryPicture(target, dc, index, frame.Left + gaps.Left, frame.Top + gaps.Upper);
  DrawTexts(target, index, frame, gaps, PictureBoxSize());
  if (OnImageDraw) {
    platform::VclCanvas canvas(&target);
    OnImageDraw(this, index, canvas, frame.Left, frame.Top);
  }
  if (OnImageDraw2) OnImageDraw2(this, index, backBuffer_.get(), frame);
  // A handler that places the frame itself draws its own outline.
  if (c.Width >= 1 && c.Outline != clNone && !OnBeforeImageDrawEx)
    DrawOutline(dc, frame, c.Width, c.Outline);
}

// With a client of 500 x 300 and a pitch of 100 x 100, the display cache limit becomes at least 5
// * 3 = 15 cells (only when the image cache holds 100 or more), and the stamp limit is 2 * (5 + 2)
// * (3 + 2) = 70.
void TVXCustomMView::FitPaintCaches(int cw, int ch) {
  if (layout_.PitchWidth <= 0 || layout_.PitchHeight <= 0) return;
  if (store_->ImageCacheSize() >= 100) {
    const int cells = ((cw + layout_.PitchWidth - 1) / layout_.PitchWidth) *
                      ((ch + layout_.PitchHeight - 1) / layout_.PitchHeight);
    displayCache_->SetLimit(std::max(store_->ImageCacheSize(), cells));
  }
  // A fill and an outline for each thumbnail that can show at once.
  const int cells = (cw / layout_.PitchWidth + 2) * (ch / layout_.PitchHeight + 2);
  frameStamps_->SetLimit(size_t(2 * cells));
}

// FirstVisible and LastVisible cover entries overlapping the client area; Drawn holds those whose
// frame, grown by the selection width (at least one pixel), meets the area being painted. Single
// mode considers only the selected entry.
TVXCustomMView::TPaintList TVXCustomMView::EntriesToPaint(const platform::GdiRect& area) const {
  TPaintList list;
  const int cw = layout_.ClientWidth;
  const int ch = layout_.ClientHeight;
  auto consider = [&](int i) {
    const TRect f = ThumbnailRect(i);
    if (f.Right > 0 && f.Bottom > 0 && f.Left < cw && f.Top < ch) {
      // The first visible entry starts the range while it is still empty.
      if (list.LastVisible < list.FirstVisible) list.FirstVisible = i;
      list.LastVisible = i;
    }
    const int grow = std::max(selectionWidth_, 1);
    const platform::GdiRect r{f.Left - grow, f.Top - grow, f.Right + grow + 1, f.Bottom + grow + 1};
    if (!platform::IntersectRects(r, area).Empty()) list.Drawn.push_back(i);
  };
  if (settings_.DisplayMode == mdSingle) {
    if (selectedIndex_ >= 0 && IsShown(selectedIndex_)) consider(selectedIndex_);
  } else {
    for (int i : shown_) consider(i);
  }
  return list;
}

// Returns false when LoadWhilePainting removed an entry, which shifts later indexes; Paint then
// repaints from the start.
bool TVXCustomMView::DrawEntries(platform::GdiBitmap& target, const platform::GdiRect& area) {
  {
    const TRect client{0, 0, backBuffer_->Width(), backBuffer_->Height()};
    const TRect clip{area.left, area.top, area.right, area.bottom};
    PaintViewBackground(*this, backBuffer_.get(), BackgroundStyle(), Background(),
                        BackgroundColor2(), TRect{}, client, clip);
    PaintViewWallpaper(*this, backBuffer_.get(), client, clip);
  }
  const int count = ImageCount();
  const TPaintList list = EntriesToPaint(area);
  // The visible entries decide what the loader threads keep working on.
  loader_->Requests().SetWindow(list.FirstVisible, list.LastVisible, lookAhead_);
  loader_->SetLookAheadActive(lookAhead_ > 0);
  // Requests are queued in drawing order: LoadWhilePainting advances this position for each entry
  // it hands to the loader.
  queuePosition_ = 0;
  bool everyDrawnHadPicture = true;
  bool loadedNow = false;
  for (int i : list.Drawn) {
    if (count > 1 && OnDrawProgress)
      OnDrawProgress(this, int(std::trunc(double(i) / count * 100)), i);
    TVXImageInfo* entry = store_->Entry(i);
    // loadedNow is set for any entry without a picture, even one with no file name to load.
    if (!entry->Image && !entry->DisplayImage) {
      loadedNow = true;
      if (!entry->FileName().empty() && LoadWhilePainting(i)) return false;
    }
    // A failure inside one thumbnail must not stop the others from painting.
    try {
      DrawThumbnail(target, i);
    } catch (const std::exception&) {
    }
    if (!entry->Image && !entry->DisplayImage) everyDrawnHadPicture = false;
  }
  if (count > 1 && OnDrawProgress) OnDrawProgress(this, 100, -1);
  QueueLookAhead();
  const bool waiting = loader_->Busy();
  // OnAllDisplayed fires when every drawn entry has a picture, the loader is idle, and either the
  // view was not already all displayed or this pass found missing pictures; a missing picture or a
  // busy loader clears the flag.
  if (everyDrawnHadPicture && !waiting && (!allDisplayed_ || loadedNow)) {
    allDisplayed_ = true;
    if (OnAllDisplayed) OnAllDisplayed(this);
  } else if (!everyDrawnHadPicture || waiting) {
    allDisplayed_ = false;
  }
  // Runs after the look-ahead has been queued, keeping entries within the larger of the look-ahead
  // and keep distance around the visible range.
  UnloadFarEntries();
  return true;
}

std::string TVXCustomMView::PositionCaption() const {
  // With selected index 3, ten images and a zoom of 149.6, the caption reads "Image 3 of 10
  // (150%)".
  if (ImageCount() == 0) return {};
  return "Image " + std::to_string(SelectedIndex()) + " of " + std::to_string(ImageCount()) + " (" +
         std::to_string(std::lround(Zoom())) + "%)";
}

void TVXCustomMView::Paint(const platform::GdiRect& clip) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const int cw = ClientWidth();
  const int ch = ClientHeight();
  if (cw <= 0 || ch <= 0) return;
  // A new back buffer is allocated whenever the client size or the pixel format changed.
  if (backBuffer_->Width() != cw || backBuffer_->Height() != ch ||
      backBuffer_->PixelFormat() != vx24RGB) {
    backBuffer_ = std::make_unique<TVXBitmap>();
    backBuffer_->SetLocation(vxTBitmap);
    backBuffer_->Allocate(cw, ch, vx24RGB);
  }
  platform::GdiBitmap* target = backBuffer_->Canvas();
  // Without a canvas for the back buffer nothing is painted or copied.
  if (!target) return;
  FitPaintCaches(cw, ch);
  // Only the part of the clip inside the client area is painted and copied.
  const platform::GdiRect area = platform::IntersectRects(clip, platform::GdiRect{0, 0, cw, ch});
  // An entry removed while it was loaded moves the others: start again.
  while (!DrawEntries(*target, area)) {
  }
  if (settings_.Style == vxmsColumns) DrawColumnsHeader(*target);
  if (OnDrawCanvas) {
    // Drawn into the back buffer just before the one copy to the window, so
    // what the application adds reaches the screen with the thumbnails.
    platform::VclCanvas canvas(target);
    try {
      OnDrawCanvas(this, canvas, TRect{0, 0, cw, ch});
    } catch (const std::exception&) {
      // A failing handler must not stop the window from showing the grid.
    }
  }
  // A halftone stretch to the same size copies the pixels unchanged, so the
  // plain copy serves screens of every depth.
  if (DrawVersion()) SetCaption(PositionCaption());
  Blit(*target, area);
  // OnPaint runs after the copy, when the window already shows the new grid.
  if (OnPaint) OnPaint(this);
}
