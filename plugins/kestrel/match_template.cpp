// The matcher's entry: checks the arguments, chooses a kernel, scores every
// position and keeps the best non-overlapping ones.
#include "match_template.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "colour_bound.h"
#include "compared_planes.h"
#include "correlate_dft.h"
#include "correlate_direct.h"
#include "correlate_tiled.h"
#include "cpu_features.h"
#include "exact_score.h"
#include "fft_plans.h"
#include "kernel_costs.h"
#include "match_types.h"
#include "parallel_for.h"
#include "scene_cache.h"
#include "suppress_overlaps.h"
#include "variance_floor.h"
#include "window_variance.h"

namespace kestrel {

namespace {

// Largest scene or template side the matcher takes on.
constexpr int64_t kMaxSide = int64_t(1) << 24;
// Largest number of compared samples of a scene whose float planes are made
// (planes, spectra and sums need a few times this many floats).
constexpr int64_t kMaxSamples = int64_t(1) << 30;
// Largest number of samples of an 8-bit scene that tiles read from the
// caller's pixels: nothing of the scene's size is made then but one bit per
// position for the suppression, so only the caller's memory limits it.
constexpr int64_t kMaxStreamedSamples = int64_t(1) << 36;
// Float planes of the whole scene beyond this many bytes are not made for an
// 8-bit scene: its tiles read the pixels instead.
constexpr int64_t kMaxPlaneBytes = int64_t(64) << 20;

std::string SizeText(const PixelView& v) {
  return std::to_string(v.width) + " x " + std::to_string(v.height);
}

void RequireImage(const PixelView& v, const char* role) {
  const std::string problem = FormatProblem(v.depth, v.channels);
  if (!problem.empty())
    throw KestrelError(kstInvalidArgument, std::string("the ") + role + ": " + problem);
  if (v.width <= 0 || v.height <= 0)
    throw KestrelError(kstInvalidArgument,
                       std::string("the ") + role + " is empty (" + SizeText(v) + " pixels)");
  if (v.row0 == nullptr)
    throw KestrelError(kstInvalidArgument, std::string("the ") + role + " has no pixels");
  if (v.width > kMaxSide || v.height > kMaxSide)
    throw KestrelError(kstOutOfMemory,
                       std::string("the ") + role + " is too large (" + SizeText(v) + " pixels)");
}

// Whether the kernels may read the scene's 8-bit pixels in place of float
// planes: each compared channel is one byte of a pixel, and the byte path's
// 32-bit column sums and 64-bit products hold for any template of fewer than
// 33000 rows and four million pixels.
bool ReadsPixels(const PixelView& scene, const PixelView& templ) {
  return StoresPixelsAlone(scene, ComparedChannels(scene, templ)) && templ.height < 33000 &&
         int64_t(templ.width) * templ.height < 4000000;
}

void Validate(const PixelView& scene, const PixelView& templ, const PixelView* mask,
              double minScore) {
  RequireImage(scene, "scene");
  RequireImage(templ, "template");
  if (mask != nullptr) {
    RequireImage(*mask, "mask");
    if (mask->channels != 1)
      throw KestrelError(kstInvalidArgument, "the mask has " + std::to_string(mask->channels) +
                                                 " channels; a mask has one");
    if (mask->width != templ.width || mask->height != templ.height)
      throw KestrelError(kstInvalidArgument, "the mask is " + SizeText(*mask) +
                                                 " pixels; it must have the template's size, " +
                                                 SizeText(templ));
  }
  if (std::isnan(minScore))
    throw KestrelError(kstInvalidArgument, "the minimum score is not a number");
  const int64_t samples = int64_t(scene.width) * scene.height * 3;
  if (samples > (ReadsPixels(scene, templ) ? kMaxStreamedSamples : kMaxSamples))
    throw KestrelError(kstOutOfMemory,
                       "the scene is too large to match in (" + SizeText(scene) + " pixels)");
}

// Below this minimum score the colour bound rules out too few positions to pay
// for its own transform.
constexpr double kBoundMinimum = 50.0;
// On tiles the bound shares nothing with the full path but the window
// variances, so giving up costs the first call in a scene nearly twice over:
// it is tried only where it rarely gives up (a 16-pixel template at 50 in a
// 2000 x 1500 photograph-like scene gave up, and took 0.9 x OpenCV's time
// instead of 0.4 x in its first call).
constexpr double kTiledBoundMinimum = 80.0;

// Whether an unmasked colour match first tries the colour bound, and how many
// exact scores it may spend before the full transform path is cheaper: the
// bound's transforms are under half of the full path's, and exact scores may
// cost the other half (each is two passes over the template's samples).
bool TriesColourBound(MatchKernel kernel, bool forced, int32_t channels, bool masked,
                      double minScore) {
  return kernel == MatchKernel::Dft && channels > 1 && !masked &&
         (forced || minScore >= kBoundMinimum);
}

// Whether masked tiles rule positions out by the variance floor: its exact
// sliding sums read 8-bit pixels, and it bounds scores from above only.
bool UsesVarianceFloor(bool masked, bool bytes, double minScore) {
  return masked && bytes && minScore > 0;
}

size_t ColourBoundBudget(const PixelView& scene, const PixelView& templ, int32_t channels,
                         bool forced) {
  if (forced) return SIZE_MAX;
  const double exactCost = 2.0 * templ.width * templ.height * channels;
  return size_t(0.5 * DftCost(scene.width, scene.height, channels, false) / exactCost);
}

// The same on tiles: the bound's tiles are one plane's of the full path's
// three, so the exact scores may take up half of the full path's estimate.
size_t TiledColourBoundBudget(const PixelView& scene, const PixelView& templ, int32_t channels,
                              bool forced) {
  if (forced) return SIZE_MAX;
  const double exactCost = 2.0 * templ.width * templ.height * channels;
  const KernelCosts c = EstimateKernelCosts(
      {scene.width, scene.height, templ.width, templ.height, channels, false, false});
  return size_t(0.5 * c.tiled / (exactCost * 1.6));   // 1.6 ns a multiply-add
}

// Whether the full path, after the colour bound has given up, is cheaper by
// tiles than by transforms of the whole scene (unless the scene's channel
// spectra are kept from an earlier match: then only the template's are made).
bool FullPathTiles(const PixelView& scene, const PixelView& templ, int32_t channels,
                   const CachedScene* known) {
  if (known != nullptr && known->spectra.channels.size() == size_t(channels)) return false;
  const KernelCosts c = EstimateKernelCosts(
      {scene.width, scene.height, templ.width, templ.height, channels, false, false});
  return c.tiled < c.wholeScene || !c.wholeSceneFits;
}

// A strip of the scene's positions and what reads it: the columns its
// windows cover, described with the whole scene's shifts, bounds and flat
// limit, so that it gives the sums the whole scene gives there.
struct SceneStrip {
  ComparedPlanes planes;
  PixelView pixels;
  MatchInput input;
};

// The strip of `cols` positions from column `firstCol` of a scene whose
// planes `whole` only describes.
void DescribeStrip(const MatchInput& whole, const PixelView& scene, int32_t firstCol, int32_t cols,
                   SceneStrip* strip) {
  DescribeColumns(*whole.scene, scene, firstCol, cols + whole.templ->width - 1, &strip->planes,
                  &strip->pixels);
  strip->input = whole;
  strip->input.scene = &strip->planes;
  strip->input.pixels = &strip->pixels;
}

// Marks the positions of a row that need a closer look: those whose rough
// score reaches `threshold`, and windows with less variance than `critical`,
// where the rough score may be far off. A variance of exactly 0 (a window
// proven flat or ruled out, scoring 0) needs a look only when `zeroScores`,
// that is when 0 reaches the minimum. Compares scale x numerator with
// threshold x sqrt(variance), which needs no division; built twice, for AVX2
// and for the baseline, and inlined into each.
__attribute__((always_inline)) inline void MarkRow(const float* __restrict num,
                                                   const float* __restrict var, int32_t cols,
                                                   float scale, float threshold, float critical,
                                                   bool zeroScores,
                                                   unsigned char* __restrict marks) {
  for (int32_t x = 0; x < cols; ++x) {
    const float v = var[x];
    const bool reaches = scale * num[x] >= threshold * std::sqrt(std::max(v, 0.0f));
    marks[x] = static_cast<unsigned char>((reaches | (v < critical)) & ((v != 0.0f) | zeroScores));
  }
}

__attribute__((target("avx2,fma"))) void MarkRowAvx2(const float* num, const float* var,
                                                     int32_t cols, float scale, float threshold,
                                                     float critical, bool zeroScores,
                                                     unsigned char* marks) {
  MarkRow(num, var, cols, scale, threshold, critical, zeroScores, marks);
}

void MarkRowPlain(const float* num, const float* var, int32_t cols, float scale, float threshold,
                  float critical, bool zeroScores, unsigned char* marks) {
  MarkRow(num, var, cols, scale, threshold, critical, zeroScores, marks);
}

// Every position of the rows `sums` holds that may reach the minimum, with
// bounds on its exact score from the position sums and their error bounds,
// one list per band of rows, appended to `bands`.
void BoundPositions(const MatchInput& input, const PositionSums& sums, double minScore,
                    std::vector<std::vector<BoundedCandidate>>* bands) {
  const TemplateModel& t = *input.templ;
  const double limit = input.sceneFlatLimit;
  const double eps = 2.0 * 1.2e-7;   // float storage of numerator and variance
  const double numError = sums.numeratorError, varError = sums.varianceError;
  // Room for the rounding of the exact score itself.
  constexpr double kExactRoom = 1e-9;
  // Below this variance the uncertainty of a score may exceed kSlack points;
  // above it, a fast score more than kSlack under the minimum is out for sure.
  constexpr double kSlack = 5.0;
  const double share = kSlack / 100.0 / 4.0;
  const double varianceCritical =
      std::max({t.varianceSum > 0 ? (numError / share) * (numError / share) / t.varianceSum : 0.0,
                varError / share, 2.0 * varError + limit});
  const int32_t rowsPerBand = std::max<int32_t>(1, (sums.rows + 63) / 64);
  const int32_t bandCount = (sums.rows + rowsPerBand - 1) / rowsPerBand;
  const size_t firstBand = bands->size();
  bands->resize(firstBand + size_t(bandCount));
  const auto markRow = UsesAvx2() ? MarkRowAvx2 : MarkRowPlain;
  ParallelFor(bandCount, [&](int64_t b) {
    std::vector<BoundedCandidate>& out = (*bands)[firstBand + size_t(b)];
    // Marks padded with zeros to whole words, which the scan skips at once.
    std::vector<unsigned char> marks((size_t(sums.cols) + 7) / 8 * 8, 0);
    const int32_t y0 = sums.firstRow + int32_t(b) * rowsPerBand;
    const int32_t y1 = std::min(sums.EndRow(), y0 + rowsPerBand);
    const float scale = float(100.0 / std::sqrt(std::max(t.varianceSum, 1e-300)));
    // A flat template marks every position (each scores 0 exactly).
    const float threshold = t.flat ? -HUGE_VALF : float(minScore - kSlack);
    const float critical = t.flat ? HUGE_VALF : float(varianceCritical);
    for (int32_t y = y0; y < y1; ++y) {
      const float* num = sums.Numerator(y);
      const float* var = sums.Variance(y);
      // A rough look at every position first, in vector instructions.
      markRow(num, var, sums.cols, scale, threshold, critical, 0.0 >= minScore, marks.data());
      for (size_t word = 0; word < marks.size(); word += 8) {
        uint64_t any;
        std::memcpy(&any, &marks[word], 8);
        if (any == 0) continue;
        for (int32_t x = int32_t(word); x < int32_t(word) + 8 && x < sums.cols; ++x) {
          if (!marks[size_t(x)]) continue;
          const double v = var[x];
          if (t.flat || v == 0 || v + varError <= limit) {
            // Proven flat: the score is 0 exactly.
            if (0.0 >= minScore) out.push_back({sums.firstCol + x, y, 0.0, 0.0});
            continue;
          }
          if (v - varError <= limit || v <= 2 * varError) {
            out.push_back({sums.firstCol + x, y, -100.0, 100.0});
            continue;
          }
          const double norm = std::sqrt(t.varianceSum * v);
          const double r = std::clamp(num[x] / norm, -1.0, 1.0);
          const double band = 100.0 * ((numError + eps * std::fabs(num[x])) / norm +
                                       std::fabs(r) * (varError + eps * v) / v) +
                              kExactRoom;
          const double score = 100.0 * r;
          if (score + band >= minScore)
            out.push_back({sums.firstCol + x, y, std::max(-100.0, score - band),
                           std::min(100.0, score + band)});
        }
      }
    }
  });
}

}   // namespace

MatchKernel ChooseKernel(int32_t sceneWidth, int32_t sceneHeight, int32_t templWidth,
                         int32_t templHeight, int32_t channels, bool masked, double minScore,
                         bool bytes) {
  const KernelCosts c =
      EstimateKernelCosts({sceneWidth, sceneHeight, templWidth, templHeight, channels, masked,
                           TriesColourBound(MatchKernel::Dft, false, channels, masked, minScore),
                           UsesVarianceFloor(masked, bytes, minScore)});
  const double wholeScene = c.wholeSceneFits ? c.wholeScene : HUGE_VAL;
  if (c.direct <= wholeScene && c.direct <= c.tiled) return MatchKernel::Direct;
  return c.tiled < wholeScene ? MatchKernel::Tiled : MatchKernel::Dft;
}

void MatchTemplate(const PixelView& scene, const PixelView& templ, const PixelView* mask,
                   double minScore, MatchResult* result, MatchKernel kernel) {
  const MatchActivity activity;
  Validate(scene, templ, mask, minScore);
  result->rects.clear();
  result->scores.clear();
  result->kernel = MatchKernel::Automatic;
  if (templ.width > scene.width || templ.height > scene.height) return;

  const int32_t channels = ComparedChannels(scene, templ);
  TemplateModel model;
  BuildTemplateModel(templ, mask, channels, &model);

  const bool forcedBound = kernel == MatchKernel::ColourBound;
  const bool forcedTiledBound = kernel == MatchKernel::TiledColourBound;
  if (forcedTiledBound) kernel = MatchKernel::Tiled;
  const bool chosen = kernel == MatchKernel::Automatic;
  const bool bytes = ReadsPixels(scene, templ);
  if (chosen) {
    kernel = ChooseKernel(scene.width, scene.height, templ.width, templ.height, channels,
                          mask != nullptr, minScore, bytes);
    // Direct sums read planes of the whole scene; beyond their budget tiles
    // read the pixels, at a small cost in time and none in memory.
    if (kernel == MatchKernel::Direct && bytes &&
        int64_t(scene.width) * scene.height * channels * int64_t(sizeof(float)) > kMaxPlaneBytes)
      kernel = MatchKernel::Tiled;
  }
  if (forcedBound) kernel = MatchKernel::Dft;
  // The first match at a new scene size goes by tiles, whose plans are made
  // ahead, while the planning thread makes the whole scene's for the matches
  // to come: planning them here took longer than the match itself.
  std::shared_ptr<const FftPlanSet> plans;
  if (kernel == MatchKernel::Dft) {
    const int32_t w = PaddedSize(scene.width), h = PaddedSize(scene.height);
    plans = chosen ? PlansReadyFor(w, h) : PlansFor(w, h);
    if (!plans) kernel = MatchKernel::Tiled;
  }
  bool tryBound = TriesColourBound(kernel, forcedBound, channels, mask != nullptr, minScore);
  const int64_t area = int64_t(templ.width) * templ.height;

  // A scene matched in just before brings its planes along, and with
  // transforms of the whole scene its spectra too.
  std::shared_ptr<const CachedScene> known;
  ptrdiff_t stride = (ptrdiff_t(scene.width) + 15) / 16 * 16;
  int32_t rows = scene.height;
  if (kernel == MatchKernel::Dft) {
    stride = plans->RealStride();
    rows = plans->Height();
    known = FindScene(scene, channels, plans->Width(), plans->Height());
    // A scene kept by the colour bound lacks the channel spectra; the full
    // path makes them afresh with the planes and keeps them.
    if (known && !tryBound && known->spectra.channels.size() != size_t(channels)) known = nullptr;
    // Where the bound gave up before in this scene, the full path goes first.
    if (known && chosen && tryBound && known->BoundGivesUp(minScore, area)) {
      tryBound = false;
      if (FullPathTiles(scene, templ, channels, known.get())) kernel = MatchKernel::Tiled;
    }
  } else if (kernel == MatchKernel::Tiled) {
    // Tiles read planes of any layout.
    known = FindScenePlanes(scene, channels);
  }
  // On tiles, the colour bound goes first as on the whole scene, unless it
  // gave up before in this scene.
  bool tryTiledBound = kernel == MatchKernel::Tiled && channels > 1 && mask == nullptr &&
                       (forcedTiledBound || minScore >= kTiledBoundMinimum);
  if (tryTiledBound && known && !forcedTiledBound && known->BoundGivesUp(minScore, area))
    tryTiledBound = false;
  const PixelView* byteView = bytes ? &scene : nullptr;
  // A scene kept without planes serves only matches that read its bytes,
  // and lends them no more than its hint: it is known by a fingerprint, so
  // the pixels are described afresh.
  const bool hintAlone = known && known->planes.storage.Data() == nullptr;
  if (hintAlone && !bytes) known = nullptr;
  const bool keptPlanes = known && !hintAlone;
  // Tiles of an 8-bit scene read its pixels directly: the float planes, four
  // times the pixels' size, are then not made at all.
  const bool fromPixels = !keptPlanes && kernel == MatchKernel::Tiled && bytes;
  ComparedPlanes built;
  if (fromPixels)
    DescribeBytePlanes(scene, channels, &built);
  else if (!keptPlanes)
    BuildScenePlanes(scene, channels, stride, rows, &built);
  const ComparedPlanes& planes = keptPlanes ? known->planes : built;

  MatchInput input;
  input.scene = &planes;
  input.templ = &model;
  input.pixels = &scene;
  const double flatSample = kFlatRelative * planes.range;
  input.sceneFlatLimit = flatSample * flatSample * channels * model.weightSum;
  input.wholeSums = WholeSumsFit(planes, model);

  // Masked matches in an 8-bit scene rule positions out by a variance floor
  // from exact sliding sums, before any of the weights' transforms.
  const std::vector<FloorRect> floorRects = UsesVarianceFloor(model.masked, bytes, minScore)
                                                ? ChooseFloorRects(model)
                                                : std::vector<FloorRect>();

  PositionSums sums;
  sums.cols = scene.width - templ.width + 1;
  sums.rows = scene.height - templ.height + 1;
  const int32_t positionCols = sums.cols, positionRows = sums.rows;
  // Tiles form the sums a band of rows of a strip of columns at a time, so
  // only one band's are held. A strip reads its columns of the pixels in
  // place; planes made for the whole scene are read whole.
  std::unique_ptr<TiledCorrelation> tiled;
  std::vector<int32_t> stripStarts = {0, positionCols};
  bool boundGaveUp = false;
  if (kernel == MatchKernel::Tiled) {
    const SumsBudget budget = SumsBudgetFor(!floorRects.empty());
    tiled = std::make_unique<TiledCorrelation>(input);
    if (planes.storage.Data() == nullptr) stripStarts = tiled->StripStarts(sums.cols, budget.strip);
    // Room for the widest strip.
    sums.cols = 0;
    for (size_t k = 0; k + 1 < stripStarts.size(); ++k)
      sums.cols = std::max(sums.cols, stripStarts[k + 1] - stripStarts[k]);
    sums.rows = std::min(positionRows, tiled->BandRows(sums.cols, budget.band));
  }
  sums.numerator = AlignedBuffer(size_t(sums.cols) * sums.rows * sizeof(float));
  sums.variance = AlignedBuffer(size_t(sums.cols) * sums.rows * sizeof(float));
  std::vector<BoundedCandidate> candidates;
  std::vector<std::vector<BoundedCandidate>> bands;
  SceneSpectra made;
  if (tiled) {
    const int32_t bandRows = sums.rows;
    SceneStrip strip;
    // Every band of every strip with its window variances formed, handed
    // to `step` (the strip's input, the sums) until it answers false.
    const auto eachBand = [&](const auto& step) {
      for (size_t k = 0; k + 1 < stripStarts.size(); ++k) {
        const int32_t firstCol = stripStarts[k];
        sums.firstCol = firstCol;
        sums.cols = stripStarts[k + 1] - firstCol;
        const bool whole = sums.cols == positionCols;
        if (!whole) DescribeStrip(input, scene, firstCol, sums.cols, &strip);
        const MatchInput& part = whole ? input : strip.input;
        const PixelView* partBytes = whole ? byteView : &strip.pixels;
        for (int32_t first = 0; first < positionRows; first += bandRows) {
          sums.firstRow = first;
          sums.rows = std::min(bandRows, positionRows - first);
          WindowVariance(*part.scene, partBytes, templ.width, templ.height, &sums);
          if (!step(part)) return false;
        }
      }
      return true;
    };
    bool bounded = false;
    if (tryTiledBound && ColourBoundApplies(input)) {
      TiledColourBound bound(input);
      const size_t budget = TiledColourBoundBudget(scene, templ, channels, forcedTiledBound);
      std::vector<Candidate> open;
      bounded = eachBand(
          [&](const MatchInput& part) { return bound.Band(part, sums, minScore, budget, &open); });
      if (bounded) {
        std::vector<Candidate> scored;
        ScoreOpenPositions(input, std::move(open), minScore, &scored);
        candidates.reserve(scored.size());
        for (const Candidate& c : scored) candidates.push_back({c.x, c.y, c.score, c.score});
        result->kernel = MatchKernel::TiledColourBound;
      } else {
        boundGaveUp = !forcedTiledBound;
      }
    }
    if (!bounded) {
      eachBand([&](const MatchInput& part) {
        if (!floorRects.empty()) VarianceFloor(*part.scene, *part.pixels, floorRects, &sums);
        tiled->Correlate(part, &sums, minScore);
        BoundPositions(part, sums, minScore, &bands);
        return true;
      });
      result->kernel = MatchKernel::Tiled;
    }
  } else {
    WindowVariance(planes, byteView, templ.width, templ.height, &sums);
    std::vector<Candidate> scored;
    const bool bounded =
        tryBound && ColourBoundApplies(input) &&
        ColourBoundMatches(input, *plans, known ? &known->spectra : nullptr, &made, sums, minScore,
                           ColourBoundBudget(scene, templ, channels, forcedBound), &scored);
    boundGaveUp = tryBound && !bounded && !forcedBound;
    if (bounded) {
      result->kernel = MatchKernel::ColourBound;
      candidates.reserve(scored.size());
      for (const Candidate& c : scored) candidates.push_back({c.x, c.y, c.score, c.score});
    } else if (chosen && tryBound && FullPathTiles(scene, templ, channels, known.get())) {
      // The bound kept too many positions; the full path then goes by tiles
      // where they are cheaper than transforms of the whole scene (over the
      // sums of all positions, whose variances are there already).
      tiled = std::make_unique<TiledCorrelation>(input);
      tiled->Correlate(&sums, minScore);
      result->kernel = MatchKernel::Tiled;
      BoundPositions(input, sums, minScore, &bands);
    } else {
      if (kernel == MatchKernel::Dft) {
        if (!floorRects.empty()) VarianceFloor(planes, *byteView, floorRects, &sums);
        CorrelateDft(input, *plans, known ? &known->spectra : nullptr, &made, &sums, minScore);
      } else {
        CorrelateDirect(input, &sums);
      }
      result->kernel = kernel;
      BoundPositions(input, sums, minScore, &bands);
    }
  }
  if (!candidates.empty()) bands.push_back(std::move(candidates));

  // Rank, suppression and the minimum all go by exact scores.
  const double workPerScore = 3.0 * templ.width * templ.height * channels;
  const std::vector<Candidate> kept =
      SuppressByExactScores(std::move(bands), templ.width, templ.height, minScore, workPerScore,
                            [&](int32_t x, int32_t y) { return ExactScore(input, x, y); });

  // Tiled planes are kept without a transform size: only tiles take them up.
  // Planes only described are kept just to remember where the colour bound
  // gave up, with a fingerprint of the pixels to know the scene again.
  if (!known && (plans || tiled) && (!fromPixels || boundGaveUp))
    known = KeepScene(scene, channels, plans ? plans->Width() : 0, plans ? plans->Height() : 0,
                      std::move(built), std::move(made));
  if (known && boundGaveUp) known->NoteBoundGaveUp(minScore, area);

  result->rects.reserve(kept.size());
  result->scores.reserve(kept.size());
  for (const Candidate& c : kept) {
    result->rects.push_back({c.x, c.y, templ.width, templ.height});
    result->scores.push_back(c.score);
  }
}

}   // namespace kestrel
