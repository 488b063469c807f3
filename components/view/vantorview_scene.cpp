// The kept scene: the back buffer after the background and layer 0, reused
// when only the layers above changed. A match run clears the labels and
// restores the scene from its undo snapshot, which writes the same pixels
// again and reports a change; comparing what the drawing read, pixels
// included, tells such a change from a real one exactly. Whatever the key
// does not cover (a wallpaper, the application's drawing events, alpha
// channels, masks) keeps the full drawing.
#include <algorithm>
#include <cstring>

#include "vantorview.h"
#include "vantorview_scene.h"
#include "vxxBitmaps.h"

namespace {

// The bytes of a row that hold pixels; the padding after them is not read.
size_t RowBytes(TVXBitmap* image) { return (size_t(image->Width()) * image->BitCount() + 7) / 8; }

// The image is compared whole at every drawing and kept as a copy: beyond
// a few times what a drawing reads and writes, the comparison would cost
// more than the drawing it saves, and beyond this size the copy would cost
// too much memory.
constexpr size_t kKeptImageWork = 4;
constexpr size_t kMaxKeptImageBytes = size_t(64) << 20;

}   // namespace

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
  bool worthIt = false;
  if (keepable) {
    const size_t imageBytes = RowBytes(image) * size_t(image->Height());
    const size_t drawn = size_t(dest->Width()) * size_t(dest->Height()) * 3 +
                         RowBytes(image) * size_t(std::max(0, visibleRows_)) *
                             size_t(std::max(0, visibleCols_)) / size_t(image->Width());
    worthIt = imageBytes <= kMaxKeptImageBytes && imageBytes <= kKeptImageWork * drawn;
  }
  if (!worthIt) keptScene_.reset();
  return worthIt;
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
  k.PosX = base->PosXD();
  k.PosY = base->PosYD();
  k.Rotate = base->Rotate();
  k.Opacity = base->Opacity();
  k.Width = base->Width();
  k.Height = base->Height();
  k.Transparency = base->Transparency();
  k.Operation = base->Operation();
  k.BorderWidth = base->BorderWidth();
  k.SizeFlags = base->SizeFlags();
  k.BorderColor = base->BorderColor();
  k.LayerRect = base->CalcLayerRect();
  k.Format = image->PixelFormat();
  k.ImageWidth = image->Width();
  k.ImageHeight = image->Height();
  k.RangeMin = image->DisplayRangeMin();
  k.RangeMax = image->DisplayRangeMax();
  k.Contrast = image->Contrast();
  for (int c = 0; c < 3; ++c) k.ChannelOffsets[c] = image->ChannelOffset(c);
  k.BlackAndWhite = image->BlackAndWhite();
  k.ColorMapSize = image->ColorMap().size();
  return k;
}

bool TVantorView::KeptSceneCurrent() {
  const TRect whole{0, 0, backBuffer_->Width(), backBuffer_->Height()};
  if (!keptScene_) return false;
  UpdateExtent();
  UpdateLayout();
  UpdateVisibleRect();
  if (!SceneKeepable(backBuffer_.get(), whole, true)) return false;
  return SceneMatches(LayerPaintContext(0, whole, LayeredMode()));
}

bool TVantorView::SceneMatches(const TVXLayerPaintContext& context) {
  if (!keptScene_) return false;
  const TVXKeptScene& kept = *keptScene_;
  if (!(SceneKey(context) == kept.Key)) return false;
  const size_t cols = size_t(std::max(0, context.VisibleScreenWidth));
  const size_t rows = size_t(std::max(0, context.VisibleScreenHeight));
  if (kept.Columns.size() != (context.ColumnMap ? cols : 0) ||
      kept.Rows.size() != (context.RowMap ? rows : 0))
    return false;
  if (context.ColumnMap && !std::equal(kept.Columns.begin(), kept.Columns.end(), context.ColumnMap))
    return false;
  if (context.RowMap && !std::equal(kept.Rows.begin(), kept.Rows.end(), context.RowMap))
    return false;
  TVXBitmap* image = layers_[0]->Bitmap();
  if (kept.Palette != image->Palette()) return false;
  const size_t rowBytes = RowBytes(image);
  if (kept.ImageRowBytes != rowBytes) return false;
  const uint8_t* expected = kept.ImageRows.data();
  for (int y = 0; y < image->Height(); ++y, expected += rowBytes)
    if (std::memcmp(image->Scanline(y), expected, rowBytes) != 0) return false;
  return true;
}

bool TVantorView::RestoreKeptScene(TVXBitmap* dest, const TVXLayerPaintContext& context,
                                   const std::vector<TRect>* over) {
  if (!SceneMatches(context)) return false;
  const size_t rowBytes = size_t(dest->Width()) * 3;
  const uint8_t* picture = keptScene_->Picture.data();
  if (over == nullptr) {
    for (int y = 0; y < dest->Height(); ++y)
      std::memcpy(dest->Scanline(y), picture + size_t(y) * rowBytes, rowBytes);
    return true;
  }
  for (const TRect& r : *over) {
    const int left = std::max(0, r.Left), right = std::min(dest->Width(), r.Right);
    const int top = std::max(0, r.Top), bottom = std::min(dest->Height(), r.Bottom);
    if (left >= right) continue;
    for (int y = top; y < bottom; ++y)
      std::memcpy(dest->Scanline(y) + size_t(left) * 3,
                  picture + size_t(y) * rowBytes + size_t(left) * 3, size_t(right - left) * 3);
  }
  return true;
}

void TVantorView::KeepScene(TVXBitmap* dest, const TVXLayerPaintContext& context) {
  if (!keptScene_) keptScene_ = std::make_unique<TVXKeptScene>();
  TVXKeptScene& kept = *keptScene_;
  kept.Key = SceneKey(context);
  const size_t cols = size_t(std::max(0, context.VisibleScreenWidth));
  const size_t rows = size_t(std::max(0, context.VisibleScreenHeight));
  if (context.ColumnMap)
    kept.Columns.assign(context.ColumnMap, context.ColumnMap + cols);
  else
    kept.Columns.clear();
  if (context.RowMap)
    kept.Rows.assign(context.RowMap, context.RowMap + rows);
  else
    kept.Rows.clear();
  TVXBitmap* image = layers_[0]->Bitmap();
  kept.Palette = image->Palette();
  kept.ImageRowBytes = RowBytes(image);
  kept.ImageRows.resize(kept.ImageRowBytes * size_t(image->Height()));
  uint8_t* to = kept.ImageRows.data();
  for (int y = 0; y < image->Height(); ++y, to += kept.ImageRowBytes)
    std::memcpy(to, image->Scanline(y), kept.ImageRowBytes);
  const size_t pictureRowBytes = size_t(dest->Width()) * 3;
  kept.Picture.resize(pictureRowBytes * size_t(dest->Height()));
  to = kept.Picture.data();
  for (int y = 0; y < dest->Height(); ++y, to += pictureRowBytes)
    std::memcpy(to, dest->Scanline(y), pictureRowBytes);
}
