// The image view's layer list: layer 0 holds the image and is never removed;
// further layers are added above it, one of them is current.
#include <algorithm>

#include "colors.h"
#include "vantorview.h"
#include "vxexception.h"
#include "vxxBitmaps.h"

// Returns a pointer that the list still owns. An index outside 0 to count-1 is reported through
// RaiseVXError with code 4 and that index, instead of being returned as null.
TVXLayer* TVantorView::Layers(int index) const {
  if (index < 0 || index >= LayersCount()) RaiseVXError(4, index);
  return layers_[size_t(index)].get();
}

// Matches by pointer identity with a linear search. A layer not in the list, or a null pointer,
// gives -1.
int TVantorView::LayerIndexOf(const TVXLayer* layer) const {
  for (size_t i = 0; i < layers_.size(); ++i)
    if (layers_[i].get() == layer) return int(i);
  return -1;
}

int TVantorView::LayersAdd(TVXLayerKind kind, const TRect& rect) {
  return LayersInsert(LayersCount(), kind, rect);
}

int TVantorView::LayersAdd(int kind, const TRect& rect) {
  return LayersInsert(LayersCount(), kind, rect);
}

// The returned index is where the layer actually landed, which can differ from the one requested.
// It becomes the current layer without selection events, OnNewLayer fires with that index, and
// ImageChange(3) follows.
int TVantorView::LayersInsert(int index, int kind, const TRect& rect) {
  std::unique_ptr<TVXLayer> layer;
  const int width = rect.Right - rect.Left, height = rect.Bottom - rect.Top;
  if (kind == vxlkImage) {
    // A new image of the requested size filled with the background, or of
    // the view's image size when no size is given.
    TVXBitmap* current = VXBitmap();
    // With rect {0,0,0,0} and a 640 x 480 view image, the new image is 640 x 480; std::max below
    // keeps each side at least 1.
    const int w = width > 0 ? width : current->Width(), h = height > 0 ? height : current->Height();
    auto bitmap = std::make_unique<TVXBitmap>();
    // If the filled allocation fails, a 1 x 1 24-bit bitmap is used instead, so an image layer
    // always has a bitmap.
    if (!bitmap->AllocateFilled(std::max(w, 1), std::max(h, 1),
                                platform::ResolveColor(Background()), 255))
      bitmap->Allocate(1, 1, vx24RGB);
    layer = std::make_unique<TVXImageLayer>(this, std::move(bitmap));
  } else {
    layer = CreateLayer(kind, this);
  }
  // With 3 layers, index 7 becomes 3, an append, and -5 becomes 0.
  index = std::clamp(index, 0, LayersCount());
  // A mask stays directly above the layer it masks.
  if (index < LayersCount() && layers_[size_t(index)]->IsMask()) ++index;
  // Only an image layer may be inserted at position 0.
  if (kind != vxlkImage && index == 0) index = 1;
  layer->BeginUpdating();
  if (width > 0) layer->SetWidth(width);
  if (height > 0) layer->SetHeight(height);
  // Left or Top of -1 asks for automatic placement. The window size is turned into image pixels:
  // 800 client pixels at zoom 200 give 400. With a 200-pixel layer the offsets run 40, 80, 120;
  // the next would be 160, where 200+160+50 = 410 > 400, so it falls back to 40. Layers not at
  // least 90 smaller than the window keep the position they were created with.
  if (rect.Left == -1 || rect.Top == -1) {
    const double windowW = ClientWidth() / (zoomX_ / 100),
                 windowH = ClientHeight() / (zoomY_ / 100);
    if (layer->Width() + 90 < windowW && layer->Height() + 90 < windowH) {
      cascadeOffset_ += 40;
      if (layer->Width() + cascadeOffset_ + 50 > windowW ||
          layer->Height() + cascadeOffset_ + 50 > windowH)
        cascadeOffset_ = 40;
      layer->SetPosX(cascadeOffset_);
      layer->SetPosY(cascadeOffset_);
    }
  } else {
    layer->SetPosX(rect.Left);
    layer->SetPosY(rect.Top);
  }
  layer->EndUpdating();
  layers_.insert(layers_.begin() + index, std::move(layer));
  layersChanged_ = true;
  // Resetting to -1 makes the new index always count as a change, even when it equals the old
  // current index.
  layersCurrent_ = -1;
  SetLayersCurrentEx(index, false, true, true);
  if (OnNewLayer) OnNewLayer(this, index, TVXLayerKind(kind));
  ImageChange(3);
  return index;
}

// notify controls the layer events, update the redraw, and deselect the clearing of other
// selections under multi-selection. The steps run in order: deselect the others, move the current
// layer, then make sure the current layer is selected.
void TVantorView::SetLayersCurrentEx(int index, bool notify, bool update, bool deselect) {
  bool changed = false;
  if (deselect && AllowMultiSelect()) {
    for (size_t i = 0; i < layers_.size(); ++i)
      if (int(i) != index && layers_[i]->Selected()) {
        layers_[i]->SetSelected(false);
        changed = true;
        if (notify) LayerNotify(int(i), vxlDeselected);
      }
  }
  if (index >= 0 && index < LayersCount() && index != layersCurrent_) {
    // Unselectable layers hand the choice down to the next selectable one.
    while (index > 0 && !layers_[size_t(index)]->Selectable()) --index;
    layersCurrent_ = index;
    currentIsImage_ = layers_[size_t(index)]->Kind() == vxlkImage;
    CallChangeListeners(vxccCurrentLayer);
    changed = true;
    // Without multi-selection the current layer is the selected one.
    if (notify && !AllowMultiSelect()) LayerNotify(index, vxlSelected);
  }
  // This runs even when the current layer did not move, so under multi-selection the current layer
  // is always selected too.
  if (AllowMultiSelect() && layersCurrent_ >= 0 && layers_[size_t(layersCurrent_)]->Selectable() &&
      !layers_[size_t(layersCurrent_)]->Selected()) {
    layers_[size_t(layersCurrent_)]->SetSelected(true);
    changed = true;
    if (notify) LayerNotify(layersCurrent_, vxlSelected);
  }
  if (changed && update) {
    if (notify && LayeredMode() && layersFastDrawing_ == vxfDelayed)
      StartDelayedQuality(false);
    else
      Update();
  }
  if (changed && layersCurrent_ >= 0 && OnLayerSelectionChange) OnLayerSelectionChange(this);
}

// All layers above 0 are dropped. With resetBackground, layer 0 gets its defaults back, its box is
// hidden, it is locked, and its bitmap is refilled with the background at the same size.
void TVantorView::LayersClear(bool resetBackground) {
  while (layers_.size() > 1) layers_.pop_back();
  layersCurrent_ = -1;
  // Passing deselect as false means no selection is cleared, since only layer 0 is left.
  SetLayersCurrentEx(0, false, true, false);
  if (resetBackground) {
    TVXLayer* base = layers_[0].get();
    base->RestoreDefaults();
    base->SetVisibleBox(false);
    base->SetLocked(true);
    TVXBitmap* image = base->Bitmap();
    image->AllocateFilled(image->Width(), image->Height(), platform::ResolveColor(Background()),
                          255);
    Update();
    ImageChange(2);
  }
}

// -3 clears everything and resets the background. -2 removes every selected layer above 0, walking
// from the top down so each erase shifts only indexes already visited. Any other value is checked
// by Layers(), which raises on a bad index.
void TVantorView::LayersRemove(int index) {
  if (index == -3) return LayersClear(true);
  auto remove = [this](int i) {
    // vxlBeforeRemove fires while the layer is still at i, and vxlRemoved fires after the erase
    // with that same index.
    LayerNotify(i, vxlBeforeRemove);
    layers_.erase(layers_.begin() + i);
    LayerNotify(i, vxlRemoved);
  };
  if (index == -2) {
    for (int i = LayersCount() - 1; i >= 1; --i)
      if (layers_[size_t(i)]->IsSelected()) remove(i);
  } else {
    Layers(index);
    // Layer 0 holds the image and stays.
    if (index == 0) return;
    remove(index);
  }
  layersChanged_ = true;
  // With 5 layers and the last one current, removing it leaves 4 layers and makes index 3 current.
  const int current = std::min(layersCurrent_, LayersCount() - 1);
  layersCurrent_ = -1;
  SetLayersCurrentEx(current, false, true, false);
}
