// What a layer needs of the view that owns it: the zoom, the conversions
// between image and client coordinates, layer 0, and the notification that
// the layers changed. The image view implements it; the layer code knows no
// view class.
#ifndef VXLAYEROWNER_H
#define VXLAYEROWNER_H

#include "vxtypes.h"

class TVXBitmap;
class TVXLayer;

class IVXLayerOwner {
 public:
  virtual ~IVXLayerOwner() = default;

  virtual double ZoomX() const = 0;
  virtual double ZoomY() const = 0;
  virtual int XBmp2Scr(int x) const = 0;
  virtual int YBmp2Scr(int y) const = 0;
  virtual int XScr2Bmp(int x) const = 0;
  virtual int YScr2Bmp(int y) const = 0;
  // The view's client width, by which text layers bound word-wrapped
  // automatic sizing; 0 when the owner does not tell.
  virtual int OwnerClientWidth() const { return 0; }

  virtual int LayersCount() const = 0;
  virtual TVXLayer* LayerAt(int index) const = 0;
  virtual int LayerIndexOf(const TVXLayer* layer) const = 0;
  virtual int LayersCurrent() const = 0;
  // Multi-selection: layers keep their own selection flag.
  virtual bool AllowMultiSelect() const = 0;
  // Every layer is clipped to layer 0.
  virtual bool CropAllLayers() const { return false; }
  virtual TColor Background() const = 0;

  // A layer has just been drawn into its bitmap, before its effects and its
  // compositing; the owner may hand it to the application to draw on.
  virtual void BeforeDrawLayer(TVXBitmap* /*bitmap*/, int /*index*/) {}
  // Whether BeforeDrawLayer goes anywhere: image layers then draw from a copy.
  virtual bool HandlesBeforeDrawLayer() const { return false; }

  // Set by every layer change; the next Update reports it.
  virtual void SetLayersChanged() = 0;
  virtual void Update() = 0;
};

#endif
