// The empty street that the demo scene's objects are placed on: sky with sun and
// clouds, a hazy skyline, trees, a paved sidewalk, a kerb and a two-lane asphalt road.
#pragma once

#include <cstdint>
#include <vector>

#include "float_image.h"

namespace demo_images {

// Rows of the street's bands and the points the light comes from.
struct StreetGeometry {
  int width = 1000;
  int height = 700;
  int skylineBase = 400;   // where buildings meet the sidewalk
  int kerbTop = 470;
  int roadTop = 481;
  int centreLine = 580;   // top row of the dashed line between the lanes
  int roadBottom = 692;
  double sunX = 940;
  double sunY = 40;
  std::vector<int> treeX;   // trunk centres, along the back of the sidewalk
  std::uint32_t seed = 2026;
};

FloatImage PaintStreetBackdrop(const StreetGeometry& street);

// The sky's colour at a point, also used for reflections in windows.
Rgb SkyColour(const StreetGeometry& street, double x, double y);

}   // namespace demo_images
