// The image view's drawing: the back buffer of the whole client area,
// redrawn (background, then the layers in list order) only when something
// changed, and copied to the window in one blit.
#include <algorithm>

#include "gdi_dc.h"
#include "system_metrics.h"
#include "vantorview.h"
#include "vantorview_scene.h"
#include "vxlayerbox.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

bool TVantorView::LayeredMode() const {
  if (layers_.size() > 1 || layerEditingMode_) return true;
  const TVXLayer* base = layers_[0].get();
  return base->PosXD() != 0 || base->PosYD() != 0 || base->Rotate() != 0 ||
         base->Kind() != vxlkImage;
}

bool TVantorView::FastLayerDrawing() const {
  if (!LayeredMode()) return false;
  switch (layersFastDrawing_) {
    case vxfFast: return true;
    case vxfNormal: return false;
    default: return qualityCountdown_ > 0;
  }
}

bool TVantorView::LayerMayShowUnder(TVXLayer* layer) const {
  if (layer->Kind() != vxlkImage) return true;
  TVXBitmap* image = layer->Bitmap();
  if (image == nullptr) return true;
  if (image->AlphaInFourthByte()) return true;
  TVXBitmap* alpha = image->AlphaChannelOrNull();
  return alpha != nullptr && !alpha->Full();
}

void TVantorView::Paint(const platform::GdiRect& clip) {
  // A failed paint leaves the window as it was: an exception from the
  // drawing must not reach the window system's event loop.
  try {
    if (!HasParentWindow() && !PaintWhenOffScreen()) return;
    EnsureInitialized();
    const int cw = ClientWidth(), ch = ClientHeight();
    if (cw <= 0 || ch <= 0) return;
    if (paintLockCount_ == 0) {
      TRect rect{0, 0, cw, ch};
      if (!fullRepaint_ && !clip.Empty())
        rect = TRect{clip.left, clip.top, clip.right, clip.bottom};
      PaintToCanvas(rect);
    }
    fullRepaint_ = false;
    if (OnPaint) {
      OnPaint(this);
      // The application may have drawn on the back buffer.
      bufferContents_->Forget();
    }
  } catch (...) {
  }
}

void TVantorView::PaintToCanvas(const TRect& rect) {
  const int cw = ClientWidth(), ch = ClientHeight();
  TRect area = rect;
  if (backBuffer_->Width() != cw || backBuffer_->Height() != ch ||
      backBuffer_->PixelFormat() != vx24RGB) {
    backBuffer_->SetLocation(vxTBitmap);
    bufferContents_->Forget();
    if (!backBuffer_->Allocate(std::max(cw, 1), std::max(ch, 1), vx24RGB)) return;
    redrawNeeded_ = true;
    // A new buffer has nothing in it yet: all of it is drawn.
    area = TRect{0, 0, cw, ch};
  }
  if (redrawNeeded_) {
    DrawLayers(backBuffer_.get(), area, true, true);
    if (OnDrawBackBuffer) {
      OnDrawBackBuffer(this);
      bufferContents_->Forget();
    }
    redrawNeeded_ = false;
  }
  platform::GdiBitmap* gdi = backBuffer_->GdiBitmap();
  if (gdi == nullptr) return;
  const platform::GdiRect r{std::max(0, rect.Left), std::max(0, rect.Top), std::min(rect.Right, cw),
                            std::min(rect.Bottom, ch)};
  const platform::GdiRect whole{0, 0, cw, ch};
  TVXBufferContents& held = *bufferContents_;
  // The window still shows the buffer but where it changed since: only
  // that goes out, and only when this paint can reach all of it.
  if (!held.AllUnshown && WindowHoldsLastBlits() &&
      std::all_of(held.Unshown.begin(), held.Unshown.end(), [&](const TRect& u) {
        return PaintReaches({u.Left, u.Top, u.Right, u.Bottom});
      })) {
    for (const TRect& u : held.Unshown) Blit(*gdi, {u.Left, u.Top, u.Right, u.Bottom});
    held.Shown();
    // A part of the window asked for by name is sent all the same.
    if (!(r == whole)) Blit(*gdi, r);
    return;
  }
  Blit(*gdi, r);
  if (r == whole && PaintReaches(whole) && WindowHoldsLastBlits()) held.Shown();
}

TVXLayerPaintContext TVantorView::LayerPaintContext(size_t index, const TRect& clip,
                                                    bool layered) const {
  TVXLayer* layer = layers_[index].get();
  TResampleFilter filter = effectiveFilter_;
  const bool fixedSize = (layer->SizeFlags() & kLayerSizeInScreenPixels) != 0;
  if (!layered && (qualityCountdown_ > 0 || (zoomX_ == 100 && zoomY_ == 100 && !fixedSize))) {
    filter = rfNone;
  } else if (layer->Kind() == vxlkImage) {
    auto* imageLayer = static_cast<TVXImageLayer*>(layer);
    if (imageLayer->UseResampleFilter()) filter = imageLayer->ResampleFilter();
  }
  TVXLayerPaintContext context;
  if (colTables_.Built() && rowTables_.Built()) {
    context.ColumnMap = colTables_.ScrToBmp.data() + colTables_.ScrEntry;
    context.RowMap = rowTables_.ScrToBmp.data() + rowTables_.ScrEntry;
  }
  context.Clip = clip;
  context.DrawOffsetX = drawOffsetX_;
  context.DrawOffsetY = drawOffsetY_;
  context.VisibleScreenWidth = std::min(visibleScreenWidth_, colTables_.ScrCount);
  context.VisibleScreenHeight = std::min(visibleScreenHeight_, rowTables_.ScrCount);
  context.FirstCol = firstCol_;
  context.FirstRow = firstRow_;
  context.VisibleCols = visibleCols_;
  context.VisibleRows = visibleRows_;
  context.Filter = filter;
  context.Fast = FastLayerDrawing();
  context.PlainMode = !layered && !OnBeforeDrawLayer && context.ColumnMap != nullptr;
  context.EnableAlpha = enableAlphaChannel_;
  return context;
}

void TVantorView::DrawLayers(TVXBitmap* dest, const TRect& clip, bool drawBackground,
                             bool drawBoxes) {
  UpdateExtent();
  UpdateLayout();
  UpdateVisibleRect();
  if (layers_.empty() || dest == nullptr) return;
  if (dest->PixelFormat() != vx24RGB) dest->SetPixelFormat(vx24RGB);
  const bool layered = LayeredMode();
  const bool keep = SceneKeepable(dest, clip, drawBackground);
  // What the back buffer held before; from here on it is being drawn.
  TVXBufferContents* held = dest == backBuffer_.get() ? bufferContents_.get() : nullptr;
  std::vector<TRect> drawnBefore;
  TVXBufferContents unshownBefore;
  const bool wasOverScene = held != nullptr && held->OverKeptScene;
  if (held != nullptr) {
    drawnBefore = std::move(held->DrawnOver);
    unshownBefore.AllUnshown = held->AllUnshown;
    unshownBefore.Unshown = std::move(held->Unshown);
    // A drawing that fails half way leaves nothing known.
    held->Forget();
  }
  const TRect bounds{std::max(0, clip.Left), std::max(0, clip.Top),
                     std::min(dest->Width(), clip.Right), std::min(dest->Height(), clip.Bottom)};
  // What is drawn over the kept scene, clipped to what the drawing may touch.
  std::vector<TRect> drawnOver;
  auto drawnAt = [&](const TRect& r) {
    const TRect c{std::max(r.Left, bounds.Left), std::max(r.Top, bounds.Top),
                  std::min(r.Right, bounds.Right), std::min(r.Bottom, bounds.Bottom)};
    if (c.Right > c.Left && c.Bottom > c.Top) drawnOver.push_back(c);
  };
  bool overScene = false, partial = false;
  bool drawnAny = false;
  for (size_t i = 0; i < layers_.size(); ++i) {
    TVXLayer* layer = layers_[i].get();
    if (!layer->Visible() || int(i) == inPlaceLayer_) continue;
    if (layer->Kind() == vxlkImage) {
      TVXBitmap* image = layer->Bitmap();
      if (image == nullptr || (image->Width() < 2 && image->Height() < 2)) continue;
    }
    const TVXLayerPaintContext context = LayerPaintContext(i, clip, layered);
    if (i == 0 && keep) {
      // Where the buffer is the kept scene but under the last layers, only
      // their rectangles go back to it.
      partial = wasOverScene && RestoreKeptScene(dest, context, &drawnBefore);
      if (partial || (!wasOverScene && RestoreKeptScene(dest, context))) {
        ++keptSceneReuses_;
        partialRedraws_ += partial;
        overScene = true;
        drawnAny = true;
        continue;
      }
    }
    if (!drawnAny && drawBackground) PaintBackground(dest, clip, false, backgroundOuter_, false);
    if (i == 0 && backgroundOuter_ != clNone && LayerMayShowUnder(layer))
      PaintBackground(dest, clip, true, clNone, true);
    layer->PaintToView(dest, context);
    if (i == 0 && keep) {
      KeepScene(dest, context);
      overScene = true;
    }
    if (i > 0) {
      drawnAt(layer->LayerRect());
      drawnAt(layer->LastDrawRects().Dest);
    }
    if (OnDrawLayer) OnDrawLayer(this, dest, int(i), layer->LayerRect());
    drawnAny = true;
  }
  // An empty view shows its background alone.
  if (!drawnAny && drawBackground) PaintBackground(dest, clip, false, backgroundOuter_, false);
  // Boxes go over every layer, so that no layer hides another's grips.
  if (drawBoxes && layerEditingMode_) {
    for (size_t i = 0; i < layers_.size(); ++i) {
      TVXLayer* layer = layers_[i].get();
      if (layer->Visible() && layer->VisibleBox() && layer->IsSelected()) {
        DrawLayerBox(dest, layer->LayerRect(), !layer->Locked(), clip);
        drawnAt(layer->LayerRect());
        if (!layer->Locked())
          for (const TRect& grip : LayerGripRects(layer->LayerRect())) drawnAt(grip);
      }
    }
  }
  if (held == nullptr || !partial) {
    if (held != nullptr) {
      held->OverKeptScene = overScene;
      held->DrawnOver = std::move(drawnOver);
    }
    return;
  }
  held->OverKeptScene = true;
  held->AllUnshown = unshownBefore.AllUnshown;
  held->Unshown = std::move(unshownBefore.Unshown);
  for (const TRect& r : drawnBefore) held->Changed(r);
  for (const TRect& r : drawnOver) held->Changed(r);
  held->DrawnOver = std::move(drawnOver);
}

void TVantorView::PaintBackground(TVXBitmap* dest, const TRect& clip, bool inner, TColor color,
                                  bool alphaCase) {
  TVXLayer* base = layers_[0].get();
  const int bw = dest->Width(), bh = dest->Height();
  if (!inner && base->PosXD() == 0 && base->PosYD() == 0 && base->Rotate() == 0 &&
      drawOffsetX_ < 1 && drawOffsetY_ < 1 && visibleScreenWidth_ >= bw &&
      visibleScreenHeight_ >= bh && !(alphaCase && enableAlphaChannel_) &&
      base->Transparency() > 254 && base->Opacity() >= 1 && base->Operation() == 0 &&
      base->Width() == extent_.Right - extent_.Left &&
      base->Height() == extent_.Bottom - extent_.Top)
    return;
  TRect area = inner ? TRect{drawOffsetX_, drawOffsetY_, drawOffsetX_ + visibleScreenWidth_,
                             drawOffsetY_ + visibleScreenHeight_}
                     : TRect{0, 0, bw, bh};
  if (std::max(area.Left, clip.Left) >= std::min(area.Right, clip.Right) ||
      std::max(area.Top, clip.Top) >= std::min(area.Bottom, clip.Bottom))
    return;
  if (OnDrawBackground) {
    platform::GdiBitmap* gdi = dest->Canvas();
    platform::GdiDC dc(gdi);
    dc.IntersectClipRect({clip.Left, clip.Top, clip.Right, clip.Bottom});
    bool handled = false;
    OnDrawBackground(this, dc, area, handled);
    if (handled) return;
  }
  const TRect imageRect{drawOffsetX_, drawOffsetY_, drawOffsetX_ + visibleScreenWidth_,
                        drawOffsetY_ + visibleScreenHeight_};
  const TVXBackgroundStyle style = color == clNone ? BackgroundStyle() : vxbsSolid;
  const TColor main = color == clNone ? Background() : color;
  // Under an opaque image drawn in plain mode nothing of the background
  // stays visible: only the margins around it are painted.
  const bool covered =
      !inner && !LayeredMode() && !OnBeforeDrawLayer && base->Visible() &&
      base->Transparency() > 254 && base->Opacity() >= 1 && base->Operation() == 0 &&
      !LayerMayShowUnder(base) && !(enableAlphaChannel_ && base->Bitmap()->AlphaChannelOrNull()) &&
      base->Bitmap()->Width() >= 2 && style != vxbsSoftShadow && style != vxbsCropShadow &&
      style != vxbsCropped && style != vxbsPhotoLike && Wallpaper() == nullptr;
  if (!covered) {
    PaintViewBackground(dest, style, main, BackgroundColor2(), imageRect, area, clip);
    return;
  }
  const TRect margins[4] = {
      {clip.Left, clip.Top, clip.Right, std::min(clip.Bottom, imageRect.Top)},
      {clip.Left, std::max(clip.Top, imageRect.Bottom), clip.Right, clip.Bottom},
      {clip.Left, std::max(clip.Top, imageRect.Top), std::min(clip.Right, imageRect.Left),
       std::min(clip.Bottom, imageRect.Bottom)},
      {std::max(clip.Left, imageRect.Right), std::max(clip.Top, imageRect.Top), clip.Right,
       std::min(clip.Bottom, imageRect.Bottom)}};
  for (const TRect& m : margins)
    if (m.Right > m.Left && m.Bottom > m.Top)
      PaintViewBackground(dest, style, main, BackgroundColor2(), imageRect, area, m);
}
