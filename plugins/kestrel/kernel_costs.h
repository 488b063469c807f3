// Estimated time of each way to form the correlation sums, from a small cost
// model whose constants (measured on this machine class) sit in one table.
#ifndef KESTREL_KERNEL_COSTS_H
#define KESTREL_KERNEL_COSTS_H

#include <cstdint>

namespace kestrel {

struct MatchSizes {
  int32_t sceneWidth = 0, sceneHeight = 0;
  int32_t templWidth = 0, templHeight = 0;
  int32_t channels = 0;
  bool masked = false;
  // The whole-scene path rules most positions out by the colour bound first.
  bool colourBound = false;
  // Masked tiles rule most positions out by the variance floor first.
  bool varianceFloor = false;
};

// In nanoseconds of one core.
struct KernelCosts {
  double direct = 0;
  double wholeScene = 0;
  double tiled = 0;
  int32_t tileSide = 0;   // the tile side the tiled estimate is for
  // Bytes the whole-scene path holds at once (planes and spectra of the
  // padded scene, all positions' sums), and whether that is within bounds:
  // beyond them only tiles are chosen, whose memory grows with the tile.
  double wholeSceneBytes = 0;
  bool wholeSceneFits = true;
};

KernelCosts EstimateKernelCosts(const MatchSizes& sizes);

// The tile side (from a fixed list of transform-friendly sizes) with the
// least estimated time for these sizes.
int32_t TileSide(const MatchSizes& sizes);

// The same for a match about to run, where a side whose plans are not made
// yet (`planned` says which are) costs their making too: a few milliseconds,
// which a small match feels and a large one does not.
int32_t TileSideNow(const MatchSizes& sizes, bool (*planned)(int32_t side));

// One transform of a square tile of this side.
double TileTransformCost(int32_t side);

// One transform of a whole scene padded to transform-friendly sizes.
double SceneTransformCost(int32_t paddedWidth, int32_t paddedHeight);

// A masked window's weighted variance summed directly over this many samples.
double DirectVarianceCost(int64_t samples);

// A window's correlation summed directly over this many samples.
double DirectCorrelationCost(int64_t samples);

// Masked windows' weighted variances summed by runs of equal weight: `steps`
// runs over all windows and channels, after running sums of `prefixPoints`
// samples.
double RunVariancesCost(int64_t steps, int64_t prefixPoints);

}   // namespace kestrel

#endif
