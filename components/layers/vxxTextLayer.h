// The text layer: the box with a label that marks a match. Its text, font
// and drawing belong with the drawing canvas; here it is a layer of its kind.
#ifndef VXXTEXTLAYER_H
#define VXXTEXTLAYER_H

#include "vxxLayers.h"

class TVXTextLayer : public TVXLayer {
 public:
  explicit TVXTextLayer(IVXLayerOwner* owner);
  void RestoreDefaults() override;
};

#endif
