// The data the template matcher passes between its steps.
//
// Samples are compared as float planes, one per compared channel (three for
// colour, one for gray). Window statistics and the template's model are kept
// in double precision; the correlation kernels fill PositionSums, from which
// the scores are formed in one place.
#ifndef KESTREL_MATCH_TYPES_H
#define KESTREL_MATCH_TYPES_H

#include <cstdint>
#include <vector>

#include "aligned_buffer.h"
#include "kestrel_error.h"
#include "kestrel_interface.h"
#include "pixel_layout.h"

namespace kestrel {

// A variance sum at or below this share of the data's range counts as flat:
// such a window carries no pattern and scores 0.
constexpr double kFlatRelative = 1e-7;

struct ComparedPlanes {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;        // compared channels: 3 (colour) or 1 (gray)
  ptrdiff_t stride = 0;        // floats from one row to the next
  int32_t rows = 0;            // rows allocated (>= height; the extra rows are zero)
  ptrdiff_t planeStride = 0;   // floats from one channel plane to the next
  AlignedBuffer storage;
  double offset[3] = {0, 0, 0};   // subtracted from every sample of the channel
  double range = 1.0;             // largest magnitude the data can take
  double rms[3] = {0, 0, 0};      // root mean square of the stored samples (or a bound on it)
  double maxAbs[3] = {0, 0, 0};   // largest stored magnitude (or a bound on it)
  bool integral = false;          // every stored sample is a whole number
  // The first scene row the storage holds: planes made a band of rows at a
  // time hold rows firstRow .. firstRow + rows - 1 only.
  int32_t firstRow = 0;

  float* Plane(int32_t c) const { return storage.Floats() + planeStride * c; }
  float* Row(int32_t c, int32_t y) const { return Plane(c) + stride * (y - firstRow); }
};

// A run of equal positive whole weight along a template row: columns start
// to end - 1 of row `row`.
struct WeightRun {
  int32_t row = 0, start = 0, end = 0;
  int32_t weight = 0;
};

// The template as the kernels use it: weights and the weighted zero-mean samples.
struct TemplateModel {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  bool masked = false;
  std::vector<double> weight;   // per pixel; all 1 without a mask
  double weightSum = 0;
  double weightMax = 0;
  double weightNorm2 = 0;               // Euclidean norm of the weights
  std::vector<double> samples[3];       // the template's samples
  std::vector<double> centred[3];       // weight * (sample - weighted mean)
  double mean[3] = {0, 0, 0};           // weighted mean per channel
  double centredNorm2[3] = {0, 0, 0};   // Euclidean norm of `centred`
  double varianceSum = 0;               // sum of weight * (sample - mean)^2
  bool flat = false;                    // no pattern: every score is 0
  // Whole-number samples and weights (no float data, no gray from colour):
  // scores can then be formed from exact integer sums.
  bool whole = false;
  double sampleMax = 0;                   // largest sample magnitude
  std::vector<int32_t> wholeWeight;       // the weights, when whole
  std::vector<int32_t> wholeSamples[3];   // the samples, when whole
  __int128 wholeWeightSum = 0;            // sum of weights
  __int128 wholeSum[3] = {0, 0, 0};       // weighted sum of the samples per channel
  __int128 wholeVariance = 0;             // weightSum x varianceSum, exactly
  std::vector<WeightRun> wholeRuns;       // the weights as runs, when whole
};

// Per position (column-major within a row, `cols` wide): the correlation
// numerator and the weighted variance sum of the scene window. A variance of
// exactly 0 marks a window proven flat, or proven to stay under a positive
// minimum score. The sums may hold a band of the
// positions' rows only, [firstRow, firstRow + rows); rows are numbered as in
// the scene all the same. They may also hold a strip of its columns only,
// read from a part of the scene whose column 0 is the scene's firstCol:
// kernels number the columns from 0 there, found positions lie firstCol
// further right.
struct PositionSums {
  int32_t cols = 0;
  int32_t rows = 0;
  int32_t firstRow = 0;
  int32_t firstCol = 0;
  AlignedBuffer numerator;
  AlignedBuffer variance;
  // Masked matches in 8-bit scenes: a lower bound on each window's weighted
  // variance sum (VarianceFloor), or empty.
  AlignedBuffer floor;
  double numeratorError = 0;   // bound on the absolute error of any numerator
  double varianceError = 0;    // bound on the absolute error of any variance

  int32_t EndRow() const { return firstRow + rows; }
  float* Numerator(int32_t y) const { return numerator.Floats() + int64_t(y - firstRow) * cols; }
  float* Variance(int32_t y) const { return variance.Floats() + int64_t(y - firstRow) * cols; }
  float* Floor(int32_t y) const { return floor.Floats() + int64_t(y - firstRow) * cols; }
};

struct MatchInput {
  const ComparedPlanes* scene = nullptr;
  // The scene's own pixels: exact scores read them where the shifted float
  // planes do not hold the samples exactly (float and luma samples).
  const PixelView* pixels = nullptr;
  const TemplateModel* templ = nullptr;
  double sceneFlatLimit = 0;   // a window variance sum at or below this is flat
  // Scene and template hold whole numbers small enough for exact 64-bit
  // window sums (WholeSumsFit).
  bool wholeSums = false;
};

}   // namespace kestrel

#endif
