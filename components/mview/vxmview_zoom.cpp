// Zoom levels of the thumbnail view's zoom keys.
#include "vxmview_zoom.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr double kPresets[] = {1, 5, 10, 25, 33, 50, 75, 100, 150};

}   // namespace

// Going up, below 150 it returns the next preset above z (40 gives 50); from 150 on it returns the
// next multiple of the step (150 gives 200, 500 gives 750). Going down, up to 200 it returns the
// largest preset below z (1 stays 1); above that, 250 gives 200 and 750 gives 500.
double NextZoomLevel(double z, bool up) {
  if (up) {
    if (z < 150) {
      for (double preset : kPresets)
        if (preset > z) return preset;
    }
    const double step = z >= 500 ? 250 : 100;
    return (std::floor(std::trunc(z) / step) + 1) * step;
  }
  if (z <= 200) {
    for (auto it = std::rbegin(kPresets); it != std::rend(kPresets); ++it)
      if (*it < z) return *it;
    return 1;
  }
  const double step = z > 500 ? 250 : 100;
  return std::floor(std::trunc(z - 1) / step) * step;
}

int ZoomViewLevel(TVXMStyle style, double zoom) {
  switch (style) {
    case vxmsColumns: return 0;
    case vxmsFilenames: return 1;
    case vxmsFlatAndWide: return 2;
    case vxmsFlat: return 3;
    case vxmsLargeFlat: break;
  }
  // vxmsLargeFlat gives 4 for any zoom below 200, then one more level per 50: 200 gives 5 and 250
  // gives 6.
  return 4 + std::max(0, int(std::trunc((zoom - 150) / 50)));
}
