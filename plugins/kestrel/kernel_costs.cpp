// The cost model of the correlation kernels.
#include "kernel_costs.h"

#include <algorithm>
#include <cmath>

#include "fft_plans.h"
#include "parallel_for.h"

namespace kestrel {

namespace {

// Costs of this machine class (two cores, 1 MB second-level cache each), in
// nanoseconds of one core per unit, measured with the kernels themselves.
struct CostTable {
  double directMultiplyAdd;      // one template sample at one position, unmasked
  double directMaskedFactor;     // a masked direct sample costs this many
  double transformPointLog;      // one point x log2(points) of a transform in cache
  double transformCall;          // fixed cost of one transform call
  double tileUncachedFactor;     // tiles twice the cached side cost this many
  int32_t cachedSide;            // largest square tile whose planes stay in second-level cache
  double sceneUncachedFactor;    // whole scenes beyond the shared cache cost this many
  double cachedScenePoints;      // largest whole scene whose planes stay in the shared cache
  double pointPass;              // one pass over one point of a plane (loads, products)
  double directVarianceSample;   // one sample of a masked window's variance summed directly
  double runStep;                // one run of equal weight of such a window, from running sums
  double tilePlanning;           // making one tile side's plans (2.5 to 10 ms, cores waiting)
};
constexpr CostTable kCost = {1.6, 2.4, 0.2, 5.0e3, 1.4, 512, 2.0, 2.0e6, 0.5, 1.1, 1.1, 6.0e6};

// Share of masked tiles whose positions the variance floor leaves open, so
// that they take the weights' transforms too (on photographs, about one in
// ten at minima 50 and 96).
constexpr double kFloorShare = 0.15;

// Largest working memory of the whole-scene path. A 4000 x 3000 colour scene
// took 350 MB more resident memory that way, for no time saved over tiles;
// 2000 x 1500 colour stays within it.
constexpr double kMaxWholeSceneBytes = 128.0 * 1024 * 1024;

// Tile sides tried, all products of 2, 3 and 5. Sides with a factor 15 or
// 3 x 5 x 2^k above 240 (80, 96, 120, 480, 960, 1280) are left out: their
// transforms took 1.5 to 2 times as long per point as their neighbours here.
constexpr int32_t kTileSides[] = {64,  128, 160, 192, 240,  256,  320,
                                  384, 512, 640, 768, 1024, 1536, 2048};

double Transform(double points, double factor) {
  return points * std::log2(points) * kCost.transformPointLog * factor + kCost.transformCall;
}

double TiledCost(const MatchSizes& s, int32_t side) {
  const double cols = s.sceneWidth - s.templWidth + 1, rows = s.sceneHeight - s.templHeight + 1;
  // Tiles run side by side, one per thread: a last round with fewer tiles
  // than threads takes as long as a full one.
  const double workers = WorkerCount();
  const double tiles = std::ceil(std::ceil(cols / (side - s.templWidth + 1)) *
                                 std::ceil(rows / (side - s.templHeight + 1)) / workers) *
                       workers;
  const double points = double(side) * side;
  const double transforms = !s.masked         ? s.channels + 1
                            : s.varianceFloor ? s.channels + 1 + kFloorShare * (s.channels + 2)
                                              : 2 * s.channels + 3;
  const int passes = !s.masked         ? 2 * s.channels
                     : s.varianceFloor ? 2 * s.channels + 4
                                       : 4 * s.channels + 2;
  return tiles * (transforms * TileTransformCost(side) + points * passes * kCost.pointPass);
}

}   // namespace

int32_t TileSide(const MatchSizes& s) { return TileSideNow(s, nullptr); }

int32_t TileSideNow(const MatchSizes& s, bool (*planned)(int32_t side)) {
  const int32_t largest = std::max(s.templWidth, s.templHeight);
  int32_t best = 0;
  double bestCost = 0;
  for (int32_t side : kTileSides) {
    if (side < 2 * largest) continue;
    double cost = TiledCost(s, side);
    if (planned != nullptr && !planned(side)) cost += kCost.tilePlanning * WorkerCount();
    if (best == 0 || cost < bestCost) {
      best = side;
      bestCost = cost;
    }
  }
  // Templates beyond the largest side: a tile twice their size.
  return best != 0 ? best : PaddedSize(2 * largest);
}

double TileTransformCost(int32_t side) {
  // Each doubling beyond the cached side costs the factor once more.
  const double factor =
      side <= kCost.cachedSide
          ? 1.0
          : std::pow(kCost.tileUncachedFactor, std::log2(double(side) / kCost.cachedSide));
  return Transform(double(side) * side, factor);
}

double SceneTransformCost(int32_t paddedWidth, int32_t paddedHeight) {
  const double points = double(paddedWidth) * paddedHeight;
  return Transform(points, points <= kCost.cachedScenePoints ? 1.0 : kCost.sceneUncachedFactor);
}

double DirectVarianceCost(int64_t samples) { return double(samples) * kCost.directVarianceSample; }

double DirectCorrelationCost(int64_t samples) { return double(samples) * kCost.directMultiplyAdd; }

double RunVariancesCost(int64_t steps, int64_t prefixPoints) {
  return double(steps) * kCost.runStep + double(prefixPoints) * kCost.pointPass;
}

KernelCosts EstimateKernelCosts(const MatchSizes& s) {
  KernelCosts costs;
  const double positions =
      double(s.sceneWidth - s.templWidth + 1) * (s.sceneHeight - s.templHeight + 1);
  costs.direct = positions * s.templWidth * s.templHeight * s.channels * kCost.directMultiplyAdd *
                 (s.masked ? kCost.directMaskedFactor : 1.0);

  const double scenePoints = double(PaddedSize(s.sceneWidth)) * PaddedSize(s.sceneHeight);
  // The bound transforms the summed scene and the template's gray part, and
  // brings one back.
  const double transforms = !s.masked         ? (s.colourBound ? 3 : 2 * s.channels + 1)
                            : s.varianceFloor ? 2 * s.channels + 2 + kFloorShare * (s.channels + 2)
                                              : 3 * s.channels + 4;
  const double factor = scenePoints <= kCost.cachedScenePoints ? 1.0 : kCost.sceneUncachedFactor;
  costs.wholeScene = transforms * Transform(scenePoints, factor) +
                     scenePoints * (s.masked ? 3 * s.channels : s.channels) * kCost.pointPass;
  // The channels' planes and spectra, the summed or weights' spectra, and
  // two floats of sums per position.
  const int planes = s.masked ? 3 * s.channels + 2 : 2 * s.channels + 1;
  costs.wholeSceneBytes = scenePoints * sizeof(float) * planes + positions * 2 * sizeof(float);
  costs.wholeSceneFits = costs.wholeSceneBytes <= kMaxWholeSceneBytes;

  costs.tileSide = TileSide(s);
  costs.tiled = TiledCost(s, costs.tileSide);
  return costs;
}

}   // namespace kestrel
