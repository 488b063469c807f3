// The zoom steps of the thumbnail view: the levels its zoom keys step
// through (presets up to 150 %, then whole hundreds, and steps of 250 from
// 500 % on) and the view levels of the wheel's vxmwZoomView action.
#ifndef VX_MVIEW_VXMVIEW_ZOOM_H
#define VX_MVIEW_VXMVIEW_ZOOM_H

#include "vxmview_layout.h"

// The next level above (up) or below z; zooming out never goes under 1.
double NextZoomLevel(double z, bool up);

// The wheel's view levels: 0 vxmsColumns, 1 vxmsFilenames, 2 vxmsFlatAndWide,
// 3 vxmsFlat, and from 4 on vxmsLargeFlat at zoom 50 * level - 50.
int ZoomViewLevel(TVXMStyle style, double zoom);

#endif
