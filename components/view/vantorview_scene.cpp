// The kept scene: the back buffer after the background and layer 0, reused
// when only the layers above changed. Layer 0 and its image are named by
// their change stamps; a match run clears the labels and restores the scene
// from its undo snapshot, which brings the snapshot's stamp back with its
// pixels. Whatever the key does not cover (a wallpaper, the application's
// drawing events, alpha channels, masks) keeps the full drawing.
#include <algorithm>
#include <cstring>

#include "vantorview.h"
#include "vantorview_scene.h"
#include "vxxBitmaps.h"

bool TVantorView::SceneKeepable(TVXBitmap* dest, const TRect& clip, bool drawBackground) {
  const bool wholeBuffer = clip.Left <= 0 && clip.Top <= 0 && clip.Right >= dest->Width() &&
                           clip.Bottom >= dest->Height();
  // Only the back buffer is kept, and only from a drawing of all of it: a
  // clipped resample may differ inside its clip from the whole one.
  if (dest != backBuffer_.get() || !drawBackground || !wholeBuffer) return false;
  TVXLayer* base = layers_[0].get();
  TVXBitmap* image = base->Kind() == vxlkImage ? base->Bitmap() : nullptr;
  // Without layers above there is nothing to draw over a kept scene, and the
  // next layer changes the mode anyway: the memory goes.
  const bool keepable =
      layers_.size() > 1 && !layers_[1]->IsMask() && image != nullptr && base->Visible() &&
      inPlaceLayer_ != 0 && (image->Width() >= 2 || image->Height() >= 2) && !OnDrawBackground &&
      !OnBeforeDrawLayer && !OnDrawLayer && Wallpaper() == nullptr &&
      image->AlphaChannelOrNull() == nullptr && !image->AlphaInFourthByte() &&
      !image->IsVirtual() && image->RenderMask() == nullptr && image->ColorMap().size() <= 1;
  if (!keepable) keptScene_.reset();
  return keepable;
}

TVXSceneKey TVantorView::SceneKey(const TVXLayerPaintContext& context) {
  TVXLayer* base = layers_[0].get();
  TVXBitmap* image = base->Bitmap();
  TVXSceneKey k;
  k.BufferWidth = backBuffer_->Width();
  k.BufferHeight = backBuffer_->Height();
  k.ZoomX = zoomX_;
  k.ZoomY = zoomY_;
  k.ViewX = viewX_;
  k.ViewY = viewY_;
  k.Extent = extent_;
  k.DrawOffsetX = drawOffsetX_;
  k.DrawOffsetY = drawOffsetY_;
  k.ZoomedWidth = zoomedWidth_;
  k.ZoomedHeight = zoomedHeight_;
  k.FirstCol = firstCol_;
  k.FirstRow = firstRow_;
  k.VisibleCols = visibleCols_;
  k.VisibleRows = visibleRows_;
  k.VisibleScreenWidth = visibleScreenWidth_;
  k.VisibleScreenHeight = visibleScreenHeight_;
  k.Filter = context.Filter;
  k.Fast = context.Fast;
  k.PlainMode = context.PlainMode;
  k.Layered = LayeredMode();
  k.EnableAlpha = context.EnableAlpha;
  k.Background = Background();
  k.BackgroundOuter = backgroundOuter_;
  k.BackgroundColor2 = BackgroundColor2();
  k.GradientEndColor = GradientEndColor();
  k.BackgroundStyle = uint8_t(BackgroundStyle());
  k.GradientDir = GradientDir();
  k.ChessboardBrush = uint8_t(ChessboardBrushStyle());
  k.ChessboardSize = ChessboardSize();
  k.LayerStamp = base->ChangeStamp();
  k.ImageStamp = image->ChangeStamp();
  return k;
}

bool TVantorView::SceneMatches(const TVXLayerPaintContext& context) {
  return keptScene_ && SceneKey(context) == keptScene_->Key;
}

bool TVantorView::RestoreKeptScene(TVXBitmap* dest, const TVXLayerPaintContext& context) {
  if (!SceneMatches(context)) return false;
  const size_t rowBytes = size_t(dest->Width()) * 3;
  const uint8_t* picture = keptScene_->Picture.data();
  for (int y = 0; y < dest->Height(); ++y)
    std::memcpy(dest->Scanline(y), picture + size_t(y) * rowBytes, rowBytes);
  return true;
}

void TVantorView::KeepScene(TVXBitmap* dest, const TVXLayerPaintContext& context) {
  if (!keptScene_) keptScene_ = std::make_unique<TVXKeptScene>();
  TVXKeptScene& kept = *keptScene_;
  kept.Key = SceneKey(context);
  const size_t rowBytes = size_t(dest->Width()) * 3;
  kept.Picture.resize(rowBytes * size_t(dest->Height()));
  uint8_t* to = kept.Picture.data();
  for (int y = 0; y < dest->Height(); ++y, to += rowBytes)
    std::memcpy(to, dest->Scanline(y), rowBytes);
}
