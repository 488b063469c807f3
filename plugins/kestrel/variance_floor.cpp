// Rectangles for the variance floor, the floor of a band of positions, and
// the positions it leaves open.
#include "variance_floor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cpu_features.h"
#include "exact_score.h"
#include "kernel_costs.h"
#include "parallel_for.h"
#include "window_variance.h"

namespace kestrel {

namespace {

// Each rectangle costs one pass of sliding sums over the band, and finding
// it one pass over the template per weight level; beyond two, the thin
// strips that are left add little to the bound.
constexpr int kMaxFloorRects = 2;
// A further rectangle is taken only while its weight x area is at least this
// share of the first's.
constexpr double kLeastShare = 0.25;
// Weight levels tried for the rectangles: at most this many.
constexpr int kWeightLevels = 4;
// The floor's own rounding (float variances, float sums of a few terms) is
// far under this relative share, which the floor gives up.
constexpr double kShrink = 1.0 - 1e-5;

double Value(const FloorRect& r) { return r.weight * double(r.width) * r.height; }

// The rectangle of largest area whose cells all weigh at least `level`, by the
// largest rectangle under each row's histogram of runs.
FloorRect LargestRect(const std::vector<double>& weight, int32_t w, int32_t h, double level) {
  std::vector<int32_t> run(size_t(w) + 1, 0), stack;
  FloorRect best;
  int64_t bestArea = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x)
      run[size_t(x)] = weight[size_t(y) * w + x] >= level ? run[size_t(x)] + 1 : 0;
    stack.clear();
    for (int32_t x = 0; x <= w; ++x) {
      // run[w] stays 0 and empties the stack at the row's end.
      while (!stack.empty() && run[size_t(stack.back())] >= run[size_t(x)]) {
        const int32_t height = run[size_t(stack.back())];
        stack.pop_back();
        const int32_t left = stack.empty() ? 0 : stack.back() + 1;
        const int64_t area = int64_t(height) * (x - left);
        if (area > bestArea) {
          bestArea = area;
          best = {left, y - height + 1, x - left, height, 0.0};
        }
      }
      stack.push_back(x);
    }
  }
  if (bestArea == 0) return FloorRect{};
  best.weight = weight[size_t(best.y) * w + best.x];
  for (int32_t y = best.y; y < best.y + best.height; ++y)
    for (int32_t x = best.x; x < best.x + best.width; ++x)
      best.weight = std::min(best.weight, weight[size_t(y) * w + x]);
  return best;
}

// The weight levels the rectangles are sought at: the mask's own positive
// weights where it has few (a binary mask has one), else steps of the largest.
std::vector<double> WeightLevels(const std::vector<double>& weight, double weightMax) {
  std::vector<double> levels;
  for (double v : weight) {
    if (v <= 0 || std::find(levels.begin(), levels.end(), v) != levels.end()) continue;
    if (levels.size() == size_t(kWeightLevels)) {
      levels.clear();
      for (int k = kWeightLevels; k >= 1; --k) levels.push_back(weightMax * k / kWeightLevels);
      return levels;
    }
    levels.push_back(v);
  }
  return levels;
}

// The rectangle of most weight x area over the weight levels.
FloorRect BestRect(const std::vector<double>& weight, int32_t w, int32_t h,
                   const std::vector<double>& levels) {
  FloorRect best;
  for (double level : levels) {
    const FloorRect r = LargestRect(weight, w, h, level);
    if (r.weight > 0 && Value(r) > Value(best)) best = r;
  }
  return best;
}

}   // namespace

std::vector<FloorRect> ChooseFloorRects(const TemplateModel& t) {
  std::vector<FloorRect> rects;
  if (!(t.weightMax > 0)) return rects;
  // Weights of the cells no rectangle has taken yet.
  std::vector<double> left = t.weight;
  const std::vector<double> levels = WeightLevels(t.weight, t.weightMax);
  for (int k = 0; k < kMaxFloorRects; ++k) {
    const FloorRect r = BestRect(left, t.width, t.height, levels);
    // A one-sample rectangle has no variance.
    if (r.weight <= 0 || int64_t(r.width) * r.height < 2) break;
    if (!rects.empty() && Value(r) < kLeastShare * Value(rects.front())) break;
    rects.push_back(r);
    for (int32_t y = r.y; y < r.y + r.height; ++y)
      std::fill_n(&left[size_t(y) * t.width + r.x], r.width, 0.0);
  }
  return rects;
}

void VarianceFloor(const ComparedPlanes& scene, const PixelView& bytes,
                   const std::vector<FloorRect>& rects, PositionSums* sums) {
  const size_t count = size_t(sums->cols) * sums->rows;
  if (sums->floor.Capacity() < count * sizeof(float))
    sums->floor = AlignedBuffer(count * sizeof(float));
  std::memset(sums->floor.Data(), 0, count * sizeof(float));
  // One rectangle's window variances, at its offset: its windows start
  // rect.x columns and rect.y rows after the positions'.
  PositionSums part;
  for (const FloorRect& r : rects) {
    part.cols = sums->cols + r.x;
    part.rows = sums->rows;
    part.firstRow = sums->firstRow + r.y;
    const size_t bytesNeeded = size_t(part.cols) * part.rows * sizeof(float);
    if (part.variance.Capacity() < bytesNeeded) part.variance = AlignedBuffer(bytesNeeded);
    WindowVariance(scene, &bytes, r.width, r.height, &part);
    const double weight = r.weight * kShrink;
    ParallelFor(sums->rows, [&](int64_t row) {
      const int32_t y = sums->firstRow + int32_t(row);
      const float* v = part.Variance(y + r.y) + r.x;
      float* out = sums->Floor(y);
      for (int32_t x = 0; x < sums->cols; ++x) out[x] = float(out[x] + weight * v[x]);
    });
  }
}

namespace {

// One row of MarkOpenPositions: marks and counts. Built for AVX2 and for the
// baseline, inlined into each.
__attribute__((always_inline)) inline int64_t MarkOpenRow(const float* __restrict num,
                                                          const float* __restrict floor,
                                                          const float* __restrict plain, int32_t n,
                                                          double numError, double k,
                                                          double weightMax, double limit,
                                                          unsigned char* __restrict open) {
  constexpr double kEps = 2.0 * 1.2e-7;   // float storage of the numerator
  int64_t count = 0;
  for (int32_t x = 0; x < n; ++x) {
    const double a = double(num[x]) + std::fabs(double(num[x])) * kEps + numError;
    const bool o =
        (a > 0) & (a * a >= k * double(floor[x])) & (double(plain[x]) * weightMax > limit);
    open[x] = static_cast<unsigned char>(o);
    count += o;
  }
  return count;
}

__attribute__((target("avx2,fma"))) int64_t MarkOpenRowAvx2(const float* num, const float* floor,
                                                            const float* plain, int32_t n,
                                                            double numError, double k,
                                                            double weightMax, double limit,
                                                            unsigned char* open) {
  return MarkOpenRow(num, floor, plain, n, numError, k, weightMax, limit, open);
}

int64_t MarkOpenRowPlain(const float* num, const float* floor, const float* plain, int32_t n,
                         double numError, double k, double weightMax, double limit,
                         unsigned char* open) {
  return MarkOpenRow(num, floor, plain, n, numError, k, weightMax, limit, open);
}

}   // namespace

// A position is out when
//   100 (numerator + |numerator| eps + numeratorError) < (minScore - room) sqrt(T floor),
// T the template's variance sum: the left side bounds 100 x the exact
// numerator from above, the right side's root is at most the exact norm, and
// the room covers the rounding of the exact score that would be reported. A
// left side of 0 or less is out at once (the minimum is positive); else both
// sides are compared squared, which needs no root.
int64_t MarkOpenPositions(const MatchInput& input, const PositionSums& sums, double minScore,
                          const PositionBlock& block, std::vector<unsigned char>* open) {
  constexpr double kExactRoom = 1e-9;
  const double r = std::max(minScore - kExactRoom, 0.0) / 100.0;
  const double k = r * r * input.templ->varianceSum;
  // Windows flat under any weights score 0 and are out as well.
  const double weightMax = input.templ->weightMax, limit = input.sceneFlatLimit;
  const auto markRow = UsesAvx2() ? MarkOpenRowAvx2 : MarkOpenRowPlain;
  open->resize(size_t(block.width) * block.height);
  int64_t count = 0;
  for (int32_t y = 0; y < block.height; ++y)
    count += markRow(sums.Numerator(block.y0 + y) + block.x0, sums.Floor(block.y0 + y) + block.x0,
                     sums.Variance(block.y0 + y) + block.x0, block.width, sums.numeratorError, k,
                     weightMax, limit, &(*open)[size_t(y) * block.width]);
  return count;
}

namespace {

// Whether the run sums hold exactly in their integers: 32-bit prefix sums of
// a row of samples and their squares, 64-bit weighted sums of a window.
bool RunsApply(const MatchInput& input, int32_t prefixWidth) {
  const TemplateModel& t = *input.templ;
  return input.wholeSums && !t.wholeRuns.empty() && input.pixels != nullptr &&
         input.pixels->depth == kstDepth8U && t.wholeWeightSum > 0 && prefixWidth < 33000 &&
         t.weightMax * 65025.0 * t.width * t.height < 4e18;
}

// Open marks are bytes of 0 or 1, read eight at a time: a word of closed
// positions is passed over at once.
uint64_t MarkWord(const unsigned char* o) {
  uint64_t word;
  std::memcpy(&word, o, sizeof word);
  return word;
}

// Calls open(x) for each open position x of a row of `n` marks and gives
// the others variance 0 in `var`.
template <class Open>
void VisitRow(const unsigned char* o, int32_t n, float* var, Open&& open) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    if (MarkWord(o + x) == 0) {
      std::fill_n(var + x, 8, 0.0f);
      continue;
    }
    for (int32_t k = x; k < x + 8; ++k) o[k] ? open(k) : void(var[k] = 0.0f);
  }
  for (; x < n; ++x) o[x] ? open(x) : void(var[x] = 0.0f);
}

// The smallest block holding the open positions of `block` (height 0 if
// none), and how many there are.
PositionBlock OpenBounds(const PositionBlock& block, const std::vector<unsigned char>& open,
                         int64_t* count) {
  int32_t x0 = block.width, x1 = -1, y0 = block.height, y1 = -1;
  for (int32_t y = 0; y < block.height; ++y) {
    const unsigned char* o = &open[size_t(y) * block.width];
    int32_t first = -1, last = -1, x = 0;
    const auto look = [&](int32_t k) {
      if (!o[k]) return;
      ++*count;
      if (first < 0) first = k;
      last = k;
    };
    for (; x + 8 <= block.width; x += 8)
      if (MarkWord(o + x) != 0)
        for (int32_t k = x; k < x + 8; ++k) look(k);
    for (; x < block.width; ++x) look(x);
    if (first < 0) continue;
    x0 = std::min(x0, first);
    x1 = std::max(x1, last);
    y0 = std::min(y0, y);
    y1 = y;
  }
  if (x1 < 0) return {block.x0, block.y0, 0, 0};
  return {block.x0 + x0, block.y0 + y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Per channel and row of the scene under `bounds`' windows: running sums of
// the samples and of their squares, each row `length` = width + 1 long.
void RowPrefixSums(const PixelView& pixels, int32_t channels, const PositionBlock& area,
                   std::vector<int32_t>* prefix) {
  const size_t length = size_t(area.width) + 1;
  prefix->resize(size_t(channels) * area.height * 2 * length);
  const int32_t step = pixels.channels;
  for (int32_t c = 0; c < channels; ++c)
    for (int32_t r = 0; r < area.height; ++r) {
      const unsigned char* s = pixels.Row(area.y0 + r) + ptrdiff_t(area.x0) * step + c;
      int32_t* sums = &(*prefix)[(size_t(c) * area.height + r) * 2 * length];
      int32_t* squares = sums + length;
      sums[0] = squares[0] = 0;
      for (int32_t i = 0; i < area.width; ++i) {
        const int32_t v = s[ptrdiff_t(i) * step];
        sums[i + 1] = sums[i] + v;
        squares[i + 1] = squares[i] + v * v;
      }
    }
}

// A run of equal weight as offsets into the row prefix sums from a window's
// first sample: where its sums start and end.
struct RunOffsets {
  int32_t start, end;
  int32_t weight;
};

// One window's weighted variance sum times the weight sum, from the row
// prefix sums at `first` (its first row, channel 0): exact in integers.
__int128 RunVariance(const TemplateModel& t, const std::vector<RunOffsets>& runs,
                     const int32_t* first, size_t channelStep, size_t length) {
  __int128 variance = 0;
  for (int32_t c = 0; c < t.channels; ++c) {
    const int32_t* s = first + size_t(c) * channelStep;
    const int32_t* q = s + length;
    int64_t sum = 0, squares = 0;
    for (const RunOffsets& run : runs) {
      sum += int64_t(run.weight) * (s[run.end] - s[run.start]);
      squares += int64_t(run.weight) * (q[run.end] - q[run.start]);
    }
    variance += t.wholeWeightSum * squares - __int128(sum) * sum;
  }
  return variance;
}

// DirectVariances by runs of equal weight: exact integer sums, as
// WindowWeightedVariance's.
void RunVariances(const MatchInput& input, const PositionBlock& block,
                  const std::vector<unsigned char>& open, const PositionBlock& bounds,
                  PositionSums* sums) {
  const TemplateModel& t = *input.templ;
  const PositionBlock area{bounds.x0, bounds.y0, bounds.width + t.width - 1,
                           bounds.height + t.height - 1};
  thread_local std::vector<int32_t> prefix;
  RowPrefixSums(*input.pixels, t.channels, area, &prefix);
  const size_t length = size_t(area.width) + 1;
  const size_t channelStep = size_t(area.height) * 2 * length;
  const double weightSum = double(t.wholeWeightSum);
  thread_local std::vector<RunOffsets> runs;
  runs.clear();
  for (const WeightRun& run : t.wholeRuns) {
    const int32_t row = int32_t(size_t(run.row) * 2 * length);
    runs.push_back({row + run.start, row + run.end, run.weight});
  }
  for (int32_t y = 0; y < block.height; ++y) {
    float* var = sums->Variance(block.y0 + y) + block.x0;
    const unsigned char* o = &open[size_t(y) * block.width];
    // Rows above the open ones have no prefix sums: reached only for an open window.
    const int32_t py = block.y0 + y - area.y0;
    VisitRow(o, block.width, var, [&](int32_t x) {
      const int32_t px = block.x0 + x - area.x0;
      const int32_t* first = &prefix[size_t(py) * 2 * length + size_t(px)];
      const __int128 variance = RunVariance(t, runs, first, channelStep, length);
      var[x] = MaskedVariance(input, var[x], double(variance) / weightSum);
    });
  }
}

}   // namespace

namespace {

// Estimated time of the open windows' variances summed by runs over the row
// prefix sums of `bounds`' windows (infinite where runs do not apply).
double RunsCost(const MatchInput& input, const PositionBlock& bounds, int64_t open) {
  const TemplateModel& t = *input.templ;
  if (!RunsApply(input, bounds.width + t.width)) return HUGE_VAL;
  return RunVariancesCost(
      open * int64_t(t.wholeRuns.size()) * t.channels,
      (int64_t(bounds.width) + t.width) * (bounds.height + t.height) * t.channels);
}

// The same, each window summed sample by sample.
double SamplesCost(const MatchInput& input, int64_t open) {
  const TemplateModel& t = *input.templ;
  return double(open) * DirectVarianceCost(int64_t(t.width) * t.height * t.channels);
}

}   // namespace

double DirectVariancesCost(const MatchInput& input, const PositionBlock& block, int64_t open) {
  if (open == 0) return 0.0;
  return std::min(RunsCost(input, block, open), SamplesCost(input, open));
}

// The prefix sums of runs cost the whole area the open windows cover: a few
// windows scattered over a tile are summed sooner one by one.
void DirectVariances(const MatchInput& input, const PositionBlock& block,
                     const std::vector<unsigned char>& open, PositionSums* sums) {
  int64_t count = 0;
  const PositionBlock bounds = OpenBounds(block, open, &count);
  if (RunsCost(input, bounds, count) <= SamplesCost(input, count)) {
    RunVariances(input, block, open, bounds, sums);
    return;
  }
  for (int32_t y = 0; y < block.height; ++y) {
    float* var = sums->Variance(block.y0 + y) + block.x0;
    VisitRow(&open[size_t(y) * block.width], block.width, var, [&](int32_t x) {
      var[x] =
          MaskedVariance(input, var[x], WindowWeightedVariance(input, block.x0 + x, block.y0 + y));
    });
  }
}

float MaskedVariance(const MatchInput& input, float plain, double weighted) {
  if (double(plain) * input.templ->weightMax <= input.sceneFlatLimit) return 0.0f;
  return std::max(float(weighted), FLT_MIN);
}

}   // namespace kestrel
