// The image view's drawing: the back buffer of the whole client area,
// redrawn (background, then the layers in list order) only when something
// changed, and copied to the window in one blit.
#include <algorithm>

#include "gdi_dc.h"
#include "system_metrics.h"
#include "vantorview.h"
#include "vcl_canvas.h"
#include "vxlayerbox.h"
#include "vxsettings.h"
#include "vxviewbackground.h"
#include "vxxBitmaps.h"

// Only layer 0 counts toward plain mode. It leaves plain mode once it is offset, rotated or not an
// image, and any further layer or the editing mode also forces layered mode.
bool TVantorView::LayeredMode() const {
  if (layers_.size() > 1 || layerEditingMode_) return true;
  const TVXLayer* base = layers_[0].get();
  return base->PosXD() != 0 || base->PosYD() != 0 || base->Rotate() != 0 ||
         base->Kind() != vxlkImage;
}

// Plain mode never draws fast. Any setting other than vxfFast or vxfNormal draws fast only while
// qualityCountdown_ is still positive.
bool TVantorView::FastLayerDrawing() const {
  if (!LayeredMode()) return false;
  switch (layersFastDrawing_) {
    case vxfFast: return true;
    case vxfNormal: return false;
    default: return qualityCountdown_ > 0;
  }
}

// Answers true whenever the layer cannot be shown to be opaque: it is not an image, has no bitmap,
// keeps alpha in its fourth byte, or has an alpha channel that is not full.
bool TVantorView::LayerMayShowUnder(TVXLayer* layer) const {
  if (layer->Kind() != vxlkImage) return true;
  TVXBitmap* image = layer->Bitmap();
  if (image == nullptr) return true;
  if (image->AlphaInFourthByte()) return true;
  TVXBitmap* alpha = image->AlphaChannelOrNull();
  return alpha != nullptr && !alpha->Full();
}

// Layer 0 hides the background only when it is drawn fully opaque with the plain operation 0, its
// pixels cannot show through, and no alpha channel is used while alpha is enabled.
bool TVantorView::Layer0HidesBackground() const {
  TVXLayer* base = layers_[0].get();
  if (base->Transparency() <= 254 || base->Opacity() < 1 || base->Operation() != 0) return false;
  TVXBitmap* image = base->Kind() == vxlkImage ? base->Bitmap() : nullptr;
  return !LayerMayShowUnder(base) && !(enableAlphaChannel_ && image->AlphaChannelOrNull());
}

void TVantorView::Paint(const platform::GdiRect& clip) {
  // A failed paint leaves the window as it was: an exception from the
  // drawing must not reach the window system's event loop.
  try {
    // Without a parent window nothing is painted unless PaintWhenOffScreen allows it.
    if (!HasParentWindow() && !PaintWhenOffScreen()) return;
    EnsureInitialized();
    const int cw = ClientWidth(), ch = ClientHeight();
    if (cw <= 0 || ch <= 0) return;
    // While painting is locked nothing is drawn, but fullRepaint_ is still cleared and OnPaint
    // still runs.
    if (paintLockCount_ == 0) {
      TRect rect{0, 0, cw, ch};
      // The clip is used only when no full repaint is pending and it is not empty.
      if (!fullRepaint_ && !clip.Empty())
        rect = TRect{clip.left, clip.top, clip.right, clip.bottom};
      PaintToCanvas(rect);
    }
    fullRepaint_ = false;
    if (OnPaint) OnPaint(this);
  } catch (...) {
  }
}

// The buffer is redrawn only when redrawNeeded_ is set; otherwise the kept pixels are shown again.
// Either way only the given rect, limited to the client area, is copied out.
void TVantorView::PaintToCanvas(const TRect& rect) {
  const int cw = ClientWidth(), ch = ClientHeight();
  TRect area = rect;
  if (backBuffer_->Width() != cw || backBuffer_->Height() != ch ||
      backBuffer_->PixelFormat() != vx24RGB) {
    backBuffer_->SetLocation(vxTBitmap);
    // If allocation fails, nothing is shown for this paint.
    if (!backBuffer_->Allocate(std::max(cw, 1), std::max(ch, 1), vx24RGB)) return;
    redrawNeeded_ = true;
    // A new buffer has nothing in it yet: all of it is drawn.
    area = TRect{0, 0, cw, ch};
  }
  if (redrawNeeded_) {
    DrawLayers(backBuffer_.get(), area, true, true);
    if (OnDrawBackBuffer) OnDrawBackBuffer(this);
    redrawNeeded_ = false;
  }
  platform::GdiBitmap* gdi = backBuffer_->GdiBitmap();
  if (gdi == nullptr) return;
  // A rect of {-10,0,900,600} on an 800 x 600 client is shown as {0,0,800,600}.
  const platform::GdiRect shown{std::max(0, rect.Left), std::max(0, rect.Top),
                                std::min(rect.Right, cw), std::min(rect.Bottom, ch)};
  if (OnDrawCanvas) {
    // The back buffer is kept from paint to paint: the application draws on
    // a copy of it, so that its drawing never piles up in the buffer.
    platform::GdiBitmap overlay;
    if (overlay.CopyFrom(*gdi)) {
      platform::VclCanvas canvas(&overlay);
      // The handler is given the whole client rect, although only the shown part is copied out. If
      // the copy fails, the buffer is shown without the overlay.
      OnDrawCanvas(this, canvas, TRect{0, 0, cw, ch});
      Blit(overlay, shown);
      return;
    }
  }
  Blit(*gdi, shown);
}

// In plain mode there is no resampling while the quality countdown runs, or at 100% zoom for a
// layer not sized in screen pixels. Otherwise an image layer with its own filter overrides the
// view's filter.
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
  // The maps are set only when both tables are built, each starting at its ScrEntry offset;
  // otherwise they stay null and PlainMode is false.
  if (colTables_.Built() && rowTables_.Built()) {
    context.ColumnMap = colTables_.ScrToBmp.data() + colTables_.ScrEntry;
    context.RowMap = rowTables_.ScrToBmp.data() + rowTables_.ScrEntry;
  }
  context.Clip = clip;
  context.DrawOffsetX = drawOffsetX_;
  context.DrawOffsetY = drawOffsetY_;
  // Each visible size is limited to the table's entry count, so drawing never reads past the maps.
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
  // Extent, layout and visible rect are brought up to date before the empty check, so they are
  // refreshed even when nothing is drawn.
  UpdateExtent();
  UpdateLayout();
  UpdateVisibleRect();
  if (layers_.empty() || dest == nullptr) return;
  if (dest->PixelFormat() != vx24RGB) dest->SetPixelFormat(vx24RGB);
  // An empty view shows its background alone.
  if (!DrawEachLayer(dest, clip, drawBackground) && drawBackground)
    PaintBackground(dest, clip, false, backgroundOuter_, false);
  // Boxes go over every layer, so that no layer hides another's grips.
  if (drawBoxes && layerEditingMode_) DrawSelectedBoxes(dest, clip);
}

bool TVantorView::LayerDrawn(size_t index) const {
  TVXLayer* layer = layers_[index].get();
  // Hidden layers and the layer at inPlaceLayer_ are skipped. Every visible non-image layer is
  // drawn.
  if (!layer->Visible() || int(index) == inPlaceLayer_) return false;
  if (layer->Kind() != vxlkImage) return true;
  // The 1 x 1 placeholder of an empty view is not drawn.
  TVXBitmap* image = layer->Bitmap();
  return image != nullptr && (image->Width() >= 2 || image->Height() >= 2);
}

// Layers are drawn in list order, from 0 upward. The background is painted once, before the first
// layer that is drawn, and the result tells whether any layer was drawn.
bool TVantorView::DrawEachLayer(TVXBitmap* dest, const TRect& clip, bool drawBackground) {
  const bool layered = LayeredMode();
  const bool keep = SceneKeepable(dest, clip, drawBackground);
  bool drawnAny = false;
  for (size_t i = 0; i < layers_.size(); ++i) {
    if (!LayerDrawn(i)) continue;
    TVXLayer* layer = layers_[i].get();
    const TVXLayerPaintContext context = LayerPaintContext(i, clip, layered);
    // Layer 0 can be restored from a kept scene instead of being drawn. If the restore fails, it
    // is drawn and kept again.
    if (i == 0 && keep && RestoreKeptScene(dest, context)) {
      drawnAny = true;
      continue;
    }
    // If layer 0 is hidden, the background goes in just before layer 1.
    if (!drawnAny && drawBackground) PaintBackground(dest, clip, false, backgroundOuter_, false);
    // When an outer color is set, the whole buffer first gets that solid color; where layer 0 may
    // show through, its image area is painted again in the view's own background style.
    if (i == 0 && backgroundOuter_ != clNone && LayerMayShowUnder(layer))
      PaintBackground(dest, clip, true, clNone, true);
    layer->PaintToView(dest, context);
    if (i == 0 && keep) KeepScene(dest, context);
    if (OnDrawLayer) OnDrawLayer(this, dest, int(i), layer->LayerRect());
    drawnAny = true;
  }
  return drawnAny;
}

// The third argument passes whether the layer is unlocked.
void TVantorView::DrawSelectedBoxes(TVXBitmap* dest, const TRect& clip) {
  for (const auto& layer : layers_)
    if (layer->Visible() && layer->VisibleBox() && layer->IsSelected())
      DrawLayerBox(dest, layer->LayerRect(), !layer->Locked(), clip);
}

void TVantorView::PaintViewBackground(TVXBitmap* target, TVXBackgroundStyle style, TColor color,
                                      TColor color2, const TRect& imageRect, const TRect& area,
                                      const TRect& clip) {
  // A blurred copy of the image is made only for the blurred style. The wallpaper is painted over
  // the background afterwards.
  TVXBitmap* blurred =
      style == vxbsBlurredImage ? BlurredImage(target->Width(), target->Height()) : nullptr;
  ::PaintViewBackground(*this, target, style, color, color2, imageRect, area, clip, blurred);
  PaintViewWallpaper(*this, target, area, clip);
}

void TVantorView::PaintBackground(TVXBitmap* dest, const TRect& clip, bool inner, TColor color,
                                  bool alphaCase) {
  TVXLayer* base = layers_[0].get();
  const int bw = dest->Width(), bh = dest->Height();
  // Skips the work when layer 0 sits unshifted and unrotated at the origin, covers the whole
  // buffer, matches the extent and hides the background, unless the alpha case applies with alpha
  // enabled.
  if (!inner && base->PosXD() == 0 && base->PosYD() == 0 && base->Rotate() == 0 &&
      drawOffsetX_ < 1 && drawOffsetY_ < 1 && visibleScreenWidth_ >= bw &&
      visibleScreenHeight_ >= bh && !(alphaCase && enableAlphaChannel_) &&
      Layer0HidesBackground() && base->Width() == extent_.Right - extent_.Left &&
      base->Height() == extent_.Bottom - extent_.Top)
    return;
  TRect area = inner ? TRect{drawOffsetX_, drawOffsetY_, drawOffsetX_ + visibleScreenWidth_,
                             drawOffsetY_ + visibleScreenHeight_}
                     : TRect{0, 0, bw, bh};
  // Nothing is painted when area and clip do not overlap.
  if (std::max(area.Left, clip.Left) >= std::min(area.Right, clip.Right) ||
      std::max(area.Top, clip.Top) >= std::min(area.Bottom, clip.Bottom))
    return;
  // The handler draws through a DC limited to the clip, and setting handled replaces the built-in
  // painting.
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
  // An explicit color is painted solid; clNone uses the view's own style and Background().
  const TVXBackgroundStyle style = color == clNone ? BackgroundStyle() : vxbsSolid;
  const TColor main = color == clNone ? Background() : color;
  // Under an opaque image drawn in plain mode nothing of the background
  // stays visible: only the margins around it are painted.
  const bool covered = !inner && !LayeredMode() && !OnBeforeDrawLayer && base->Visible() &&
                       Layer0HidesBackground() && base->Bitmap()->Width() >= 2 &&
                       style != vxbsSoftShadow && style != vxbsCropShadow && style != vxbsCropped &&
                       style != vxbsPhotoLike && Wallpaper() == nullptr;
  if (!covered) {
    PaintViewBackground(dest, style, main, BackgroundColor2(), imageRect, area, clip);
    return;
  }
  // The four strips lie above, below, left and right of the image, the side strips only over the
  // image's rows, so no corner is painted twice. With clip {0,0,800,600} and image
  // {100,50,700,550} they are {0,0,800,50}, {0,550,800,600}, {0,50,100,550} and {700,50,800,550}.
  const TRect margins[4] = {
      {clip.Left, clip.Top, clip.Right, std::min(clip.Bottom, imageRect.Top)},
      {clip.Left, std::max(clip.Top, imageRect.Bottom), clip.Right, clip.Bottom},
      {clip.Left, std::max(clip.Top, imageRect.Top), std::min(clip.Right, imageRect.Left),
       std::min(clip.Bottom, imageRect.Bottom)},
      {std::max(clip.Left, imageRect.Right), std::max(clip.Top, imageRect.Top), clip.Right,
       std::min(clip.Bottom, imageRect.Bottom)}};
  // A strip is empty when the image reaches that edge of the clip, and it is skipped. Each strip
  // is passed as the clip, while the layout still uses the full area.
  for (const TRect& m : margins)
    if (m.Right > m.Left && m.Bottom > m.Top)
      PaintViewBackground(dest, style, main, BackgroundColor2(), imageRect, area, m);
}
