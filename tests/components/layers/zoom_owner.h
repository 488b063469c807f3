// A view as far as layers see one: a zoom, the mapping between image and
// screen pixels, and the layer list with the image as layer 0. Shared by the
// text layer's tests and the labels benchmark.
#ifndef ZOOM_OWNER_H
#define ZOOM_OWNER_H

#include <cmath>
#include <memory>
#include <vector>

#include "vxxLayers.h"
#include "vxxTextLayer.h"

class TZoomOwner : public IVXLayerOwner {
 public:
  explicit TZoomOwner(double zoom) : zoom_(zoom) {
    layers_.push_back(std::make_unique<TVXImageLayer>(this));
  }
  void SetZoom(double zoom) { zoom_ = zoom; }
  double ZoomX() const override { return zoom_; }
  double ZoomY() const override { return zoom_; }
  int XBmp2Scr(int x) const override { return int(std::floor(x * zoom_ / 100.0)); }
  int YBmp2Scr(int y) const override { return int(std::floor(y * zoom_ / 100.0)); }
  int XScr2Bmp(int x) const override { return int(std::floor(x * 100.0 / zoom_)); }
  int YScr2Bmp(int y) const override { return int(std::floor(y * 100.0 / zoom_)); }
  int LayersCount() const override { return int(layers_.size()); }
  TVXLayer* LayerAt(int i) const override { return layers_[size_t(i)].get(); }
  int LayerIndexOf(const TVXLayer* l) const override {
    for (size_t i = 0; i < layers_.size(); ++i)
      if (layers_[i].get() == l) return int(i);
    return -1;
  }
  int LayersCurrent() const override { return 0; }
  bool AllowMultiSelect() const override { return false; }
  TColor Background() const override { return clBlack; }
  void SetLayersChanged() override { changed = true; }
  void Update() override {}

  TVXTextLayer* AddText() {
    layers_.push_back(std::make_unique<TVXTextLayer>(this));
    return static_cast<TVXTextLayer*>(layers_.back().get());
  }
  bool changed = false;

 private:
  double zoom_;
  std::vector<std::unique_ptr<TVXLayer>> layers_;
};

#endif
