// The text layer's construction and defaults.
#include "vxxTextLayer.h"

TVXTextLayer::TVXTextLayer(IVXLayerOwner* owner) : TVXLayer(owner, vxlkText) {
  RestoreDefaults();
  EndUpdating();
}

void TVXTextLayer::RestoreDefaults() { TVXLayer::RestoreDefaults(); }
