// Procedural painting of the street backdrop. Every texture comes from seeded value
// noise, so the backdrop is the same on every run.
#include "street_backdrop.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "procedural_noise.h"

namespace demo_images {
namespace {

// A planned building spans columns [left, right) and runs from top downward. Window pitches set
// the size of each window cell.
struct Building {
  int left = 0;
  int right = 0;
  int top = 0;
  Rgb facade;
  bool windows = false;
  int windowPitchX = 18;
  int windowPitchY = 24;
};

// Buildings are laid out left to right, starting up to 40 px left of the frame, until one starts
// at or past the width. Each property uses HashUnit(i, k, seed) with its own k, so a seed always
// gives the same row. The gap lies in [0, gapRange); with gapRange 1 it is always 0.
std::vector<Building> PlanBuildings(const StreetGeometry& s, std::uint32_t seed, int minWidth,
                                    int widthRange, int minTop, int topRange, int gapRange,
                                    bool windows) {
  static const Rgb facades[] = {{168, 150, 132}, {150, 112, 98},  {176, 170, 158}, {128, 138, 148},
                                {196, 184, 160}, {140, 128, 120}, {184, 160, 140}};
  std::vector<Building> buildings;
  int x = -static_cast<int>(HashUnit(0, 0, seed) * 40);
  for (int i = 0; x < s.width; ++i) {
    Building b;
    b.left = x;
    b.right = x + minWidth + static_cast<int>(HashUnit(i, 1, seed) * widthRange);
    b.top = minTop + static_cast<int>(HashUnit(i, 2, seed) * topRange);
    // The modulo keeps the index below 7 even though HashUnit never reaches 1.
    b.facade = facades[static_cast<int>(HashUnit(i, 3, seed) * 7) % 7];
    b.windows = windows;
    b.windowPitchX = 16 + static_cast<int>(HashUnit(i, 4, seed) * 8);
    b.windowPitchY = 22 + static_cast<int>(HashUnit(i, 5, seed) * 6);
    buildings.push_back(b);
    x = b.right + static_cast<int>(HashUnit(i, 6, seed) * gapRange);
  }
  return buildings;
}

// Where buildings overlap, the first in the list wins. No bottom bound is tested because only sky
// rows ask.
const Building* BuildingAt(const std::vector<Building>& buildings, int x, int y) {
  for (const Building& b : buildings)
    if (x >= b.left && x < b.right && y >= b.top) return &b;
  return nullptr;
}

// Fair-weather cumulus low over the rooftops: flat grey bases, sunlit billowing tops.
Rgb Cumulus(const StreetGeometry& s, int x, int y, const Rgb& sky) {
  struct Cloud {
    double cx, base, width;
  };
  // Each cloud is given as its centre x, its base y and its width, in pixels.
  static const Cloud clouds[] = {{215, 238, 150}, {545, 226, 115}, {850, 232, 185}};
  Rgb c = sky;
  for (std::size_t i = 0; i < std::size(clouds); ++i) {
    const Cloud& k = clouds[i];
    const double dx = (x - k.cx) / k.width;
    const double up = (k.base - y) / (0.5 * k.width);
    // Pixels well below the base, or more than 0.8 widths to either side, are skipped before any
    // noise is computed.
    if (up < -0.1 || std::abs(dx) > 0.8) continue;
    const double billow = 0.42 + 0.3 * FractalNoise(x / 26.0, y / 22.0, 4,
                                                    s.seed + 81 + static_cast<std::uint32_t>(i));
    // Reach is an elliptical distance from a point 0.3 half-widths above the base. A pixel is
    // inside when its reach is below the noisy billow threshold, and it fades in across the base
    // line.
    const double reach = std::sqrt(dx * dx * 1.6 + (up - 0.3) * (up - 0.3) * 1.3);
    const double inside =
        (1.0 - SmoothStep(billow - 0.06, billow + 0.02, reach)) * SmoothStep(-0.1, 0.05, up);
    if (inside <= 0.0) continue;
    // Cloud bodies get brighter toward the top and toward the right, the sun's side.
    const double lit = std::clamp(0.35 + 0.55 * up + 0.25 * dx + 0.3 * (billow - 0.57), 0.0, 1.0);
    const Rgb body = Mix({170, 180, 198}, {253, 252, 248}, lit);
    c = Mix(c, body, 0.92 * inside);
  }
  return c;
}

Rgb FarBuilding(const StreetGeometry& s, const Building& b, int x, int y) {
  // Aerial haze: distant facades take most of their colour from the sky behind them.
  const Rgb body = Mix(b.facade, {118, 134, 160}, 0.55);
  // The noise is stretched 40 px vertically against 3 px across, which gives thin vertical
  // streaks.
  const double streak = 0.04 * (ValueNoise(x / 3.0, y / 40.0, s.seed + 11) - 0.5);
  // The sky is sampled at the fixed height skylineBase - 40, where the sky gradient reaches its
  // horizon colour.
  return Mix(Scale(body, 1.0 + streak), SkyColour(s, x, s.skylineBase - 40), 0.45);
}

Rgb NearBuilding(const StreetGeometry& s, const Building& b, int x, int y) {
  Rgb c = b.facade;
  const double grain = 0.05 * (FractalNoise(x / 6.0, y / 6.0, 3, s.seed + 21) - 0.5) +
                       0.02 * (HashUnit(x, y, s.seed + 22) - 0.5);
  c = Scale(c, 1.0 + grain);
  if (y < b.top + 4) c = Scale(c, 0.78);   // cornice
  // The window grid starts 8 px in from the left wall and 14 px below the top.
  const int localX = x - b.left - 8;
  const int localY = y - b.top - 14;
  // Whole windows only: a row of them that would run into the ground floor is left out.
  const int rowBottom = b.top + 14 + (localY / b.windowPitchY + 1) * b.windowPitchY;
  if (b.windows && localX >= 0 && localY >= 0 && x < b.right - 8 &&
      rowBottom < s.skylineBase - 10) {
    const int wx = localX % b.windowPitchX;
    const int wy = localY % b.windowPitchY;
    // Glass fills pitch - 7 columns and pitch - 9 rows of each cell; the rest is wall. With pitchX
    // 18, that is 11 px of glass and 7 px of wall.
    if (wx < b.windowPitchX - 7 && wy < b.windowPitchY - 9) {
      const int cellX = localX / b.windowPitchX;
      const int cellY = localY / b.windowPitchY;
      // The hash depends on the cell and the building's left edge, so about 14% of windows are
      // lit, and the same ones on every run.
      const double lit = HashUnit(cellX + b.left, cellY, s.seed + 23);
      // The reflected sky is sampled mirrored about the roof line, at 2·top - y.
      Rgb glass = Mix({54, 66, 84}, SkyColour(s, x, 2.0 * b.top - y), 0.35);
      if (lit > 0.86) glass = Mix(glass, {236, 208, 150}, 0.55);
      glass = Scale(glass, 0.8 + 0.4 * wy / double(b.windowPitchY));   // sill shadow at the top
      c = glass;
    } else if (wy == b.windowPitchY - 9 && wx < b.windowPitchX - 7) {
      c = Scale(c, 1.12);   // lit window sill
    }
  }
  // The sun stands to the right: facades darken toward their left edge and the ground.
  const double side = std::min(1.0, (x - b.left) / 25.0);
  const double ground = SmoothStep(s.skylineBase - 60, s.skylineBase, y);
  c = Scale(c, (0.86 + 0.14 * side) * (1.0 - 0.22 * ground));
  return Mix(c, SkyColour(s, x, s.skylineBase - 40), 0.12);
}

// Canopy coverage (0..1) and colour of a tree at a point.
bool TreeAt(const StreetGeometry& s, int treeX, int index, int x, int y, Rgb& colour,
            double& cover) {
  const double cx = treeX;
  // The crown is centred 84 px above the skyline base.
  const double cy = s.skylineBase - 84;
  const double radius = 44 + 10 * HashUnit(index, 9, s.seed);
  // Trunk.
  if (std::abs(x - cx) <= 4.5 && y >= cy && y < s.skylineBase + 4) {
    const double bark = 0.85 + 0.3 * ValueNoise(x / 2.0, y / 7.0, s.seed + 31);
    colour = Scale({88, 68, 50}, bark * (x > cx ? 1.1 : 0.85));
    cover = 1.0;
  } else {
    cover = 0.0;
  }
  const double dx = (x - cx) / radius;
  const double dy = (y - cy) / (radius * 0.92);
  const double d = std::sqrt(dx * dx + dy * dy);
  // The crown's noisy edge lies between 0.72 and 1.14 radii from its centre.
  const double edge = 0.72 + 0.42 * FractalNoise(x / 13.0, y / 13.0, 3, s.seed + 32 + index);
  const double canopy = 1.0 - SmoothStep(edge - 0.04, edge + 0.04, d);
  // Outside the crown, the result depends only on whether the trunk covered the point.
  if (canopy <= 0.0) return cover > 0.0;
  const double light = std::clamp(0.5 + 0.45 * (0.6 * dx - 0.8 * dy), 0.0, 1.0);
  const double leaves = FractalNoise(x / 3.5, y / 3.5, 3, s.seed + 33);
  Rgb leaf =
      Mix({38, 70, 34}, {128, 168, 74}, std::clamp(light * 0.8 + (leaves - 0.5) * 0.9, 0.0, 1.0));
  // Where crown and trunk overlap, the leaves are blended over the bark by canopy coverage.
  colour = cover > 0.0 ? Mix(colour, leaf, canopy) : leaf;
  cover = std::max(cover, canopy);
  return true;
}

Rgb Sidewalk(const StreetGeometry& s, int x, int y) {
  Rgb c{186, 180, 170};
  const double stains = FractalNoise(x / 40.0, y / 14.0, 4, s.seed + 41) - 0.5;
  const double grit = HashUnit(x, y, s.seed + 42) - 0.5;
  c = Scale(c, 1.0 + 0.10 * stains + 0.05 * grit);
  // Slabs: joints across every 96 pixels and one along the sidewalk.
  const int slabX = (x + 31) % 96;
  if (slabX < 2 || y == s.skylineBase + 33 || y == s.skylineBase + 34) c = Scale(c, 0.8);
  // The buildings shade the back of the sidewalk.
  c = Scale(c, 0.8 + 0.2 * SmoothStep(s.skylineBase, s.skylineBase + 26, y));
  return c;
}

Rgb Kerb(const StreetGeometry& s, int x, int y) {
  const double grit = HashUnit(x, y, s.seed + 51) - 0.5;
  // The top 5 rows of the kerb are its pale upper face; the rows below are the darker front face.
  const Rgb face = y < s.kerbTop + 5 ? Rgb{214, 211, 204} : Rgb{128, 126, 122};
  return Scale(face, 1.0 + 0.06 * grit + 0.05 * (ValueNoise(x / 20.0, 0.5, s.seed + 52) - 0.5));
}

Rgb Road(const StreetGeometry& s, int x, int y) {
  Rgb c{82, 84, 88};
  const double patches = FractalNoise(x / 180.0, y / 50.0, 4, s.seed + 61) - 0.5;
  const double gravel = FractalNoise(x / 1.7, y / 1.7, 2, s.seed + 62) - 0.5;
  c = Scale(c, 1.0 + 0.22 * patches + 0.24 * gravel);
  if (HashUnit(x, y, s.seed + 63) > 0.985) c = Mix(c, {168, 164, 156}, 0.6);   // pale stones
  // The lower lane is a cycle lane in smooth green paint, rubbed thin here and there.
  if (y >= s.centreLine + 12 && y < s.roadBottom - 4) {
    const double wear =
        0.12 * SmoothStep(0.62, 0.8, FractalNoise(x / 60.0, y / 16.0, 4, s.seed + 65));
    const double sheen = 0.05 * (FractalNoise(x / 25.0, y / 9.0, 3, s.seed + 66) - 0.5);
    const double edge = SmoothStep(s.centreLine + 12, s.centreLine + 14, y) *
                        (1.0 - SmoothStep(s.roadBottom - 6, s.roadBottom - 4, y));
    c = Mix(c, Scale({92, 128, 98}, 1.0 + sheen), edge * (0.88 - wear));
  }
  // Worn tyre tracks run along each lane.
  for (double track : {s.centreLine - 14.0, double(s.roadBottom) - 12.0})
    c = Scale(c, 1.0 - 0.10 * std::exp(-std::pow((y - track) / 7.0, 2)));
  // The gutter by the kerb holds shade and dirt.
  c = Scale(c, 0.78 + 0.22 * SmoothStep(s.roadTop, s.roadTop + 7, y));
  // Dashed centre line, worn in places.
  if (y >= s.centreLine && y < s.centreLine + 6 && (x + 20) % 120 < 70) {
    const double paint = 0.55 + 0.45 * FractalNoise(x / 5.0, y / 2.0, 2, s.seed + 64);
    c = Mix(c, {232, 230, 218}, paint);
  }
  return c;
}

}   // namespace

Rgb SkyColour(const StreetGeometry& s, double x, double y) {
  // t runs from 0 at the top to 1 at skylineBase - 40. The 1.35 power holds the deep blue further
  // down the sky.
  const double t = std::clamp(y / (s.skylineBase - 40.0), 0.0, 1.0);
  Rgb c = Mix({50, 102, 176}, {190, 212, 230}, std::pow(t, 1.35));
  const double d = std::hypot(x - s.sunX, y - s.sunY);
  // A wide halo (170 px) and a tight disc (42 px) add up to 0.92 at the sun itself.
  const double glow =
      0.42 * std::exp(-std::pow(d / 170.0, 2)) + 0.5 * std::exp(-std::pow(d / 42.0, 2));
  return Mix(c, {255, 247, 228}, std::min(1.0, glow));
}

FloatImage PaintStreetBackdrop(const StreetGeometry& s) {
  FloatImage image(s.width, s.height);
  // The far row starts higher (top 236 and up) than the near row (262 and up), so it shows above
  // the near roofs. The near row is painted after it and covers it below.
  const std::vector<Building> far = PlanBuildings(s, s.seed + 1, 40, 70, 236, 70, 1, false);
  const std::vector<Building> near = PlanBuildings(s, s.seed + 2, 80, 110, 262, 80, 40, true);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      Rgb c;
      // The bands run top to bottom: sky with buildings and trees, sidewalk with trees, kerb,
      // road, and a lower kerb.
      if (y < s.skylineBase) {
        c = SkyColour(s, x, y);
        const double t = std::clamp(y / (s.skylineBase - 40.0), 0.0, 1.0);
        const double n = FractalNoise(x / 300.0, y / 70.0, 5, s.seed + 71);
        const double cover = SmoothStep(0.52, 0.72, n) * (0.25 + 0.75 * t * t);
        const double body = SmoothStep(0.6, 0.85, n);
        // Under is positive where the cloud thickens upward (noise 12 px higher is denser), and
        // those parts are drawn lit.
        const double under =
            FractalNoise(x / 300.0, (y - 12) / 70.0, 5, s.seed + 71) - n;   // denser above: lit
        const Rgb cloud = Mix({184, 192, 208}, {252, 251, 248},
                              std::clamp(0.45 + 0.5 * body + 4.0 * under, 0.0, 1.0));
        c = Mix(c, cloud, 0.88 * cover);
        // Later layers overwrite earlier ones: cloud cover, cumulus, far buildings, near
        // buildings, then trees.
        c = Cumulus(s, x, y, c);
        if (const Building* b = BuildingAt(far, x, y)) c = FarBuilding(s, *b, x, y);
        if (const Building* b = BuildingAt(near, x, y)) c = NearBuilding(s, *b, x, y);
        for (std::size_t i = 0; i < s.treeX.size(); ++i) {
          Rgb leaf;
          double cover2 = 0;
          if (TreeAt(s, s.treeX[i], static_cast<int>(i), x, y, leaf, cover2))
            c = Mix(c, leaf, cover2);
        }
      } else if (y < s.kerbTop) {
        c = Sidewalk(s, x, y);
        for (std::size_t i = 0; i < s.treeX.size(); ++i) {
          Rgb leaf;
          double cover2 = 0;
          if (TreeAt(s, s.treeX[i], static_cast<int>(i), x, y, leaf, cover2))
            c = Mix(c, leaf, cover2);
        }
      } else if (y < s.roadTop) {
        c = Kerb(s, x, y);
      } else if (y < s.roadBottom) {
        c = Road(s, x, y);
      } else {
        // The lower kerb reuses Kerb 6 rows down, with its top 2 rows darkened to 0.7.
        c = Scale(Kerb(s, x, y + 6), y < s.roadBottom + 2 ? 0.7 : 1.0);
      }
      image.Set(x, y, c);
    }
  return image;
}

}   // namespace demo_images
