// The gray correlation by transforms, the colour bound, and exact scores for
// the positions the bound cannot rule out.
#include "colour_bound.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "compared_planes.h"
#include "cpu_features.h"
#include "correlate_tiled.h"
#include "exact_score.h"
#include "parallel_for.h"
#include "window_variance.h"

namespace kestrel {

namespace {

// As the transform kernel's error model, doubled: the summed spectra and the
// summed plane carry one more rounding each.
constexpr double kFftErrorFactor = 8.0;
constexpr double kFloatEpsilon = FLT_EPSILON / 2;
// Relative error of a window sum stored as float, with room for the double
// arithmetic before it.
constexpr double kStoredRelative = 1e-6;

struct Task {
  int32_t plane;   // 0: the template's gray part, 1: the summed scene
  FftChunk chunk;
};

// The template's gray part G (the per-pixel mean of its centred channels)
// with the squared norms of G and of the colour residual T_c - G.
struct GrayPart {
  std::vector<double> gray;
  double gray2 = 0;
  double residual2 = 0;
};

// The bound's constants for one template and scene. RulesOut decides which
// positions are skipped, so the whole-scene and the tiled paths share it: the
// stored window variances may be off by their float rounding and the summed
// variance by its running-sum error, each taken on the side that raises the
// bound; a window near flat is never ruled out (its exact score decides).
struct BoundMargins {
  double grayError;      // rounding of the gray correlation, absolute
  double residualNorm;   // |R|
  double templNorm;      // the template's centred norm
  double sumError;       // rounding of a window variance of the summed scene
  double limit;          // the scene's flat limit
  int32_t channels;

  // `gray` is the gray part's correlation at the position, scaled; `v` the
  // window's variance sum over the channels, `w` the summed scene's. Free of
  // branches, so that loops over positions run in vector instructions: a
  // window too flat to bound (low <= limit) is never ruled out, whatever
  // the rest gives there.
  bool RulesOut(double gray, double v, double w, double minScore) const {
    const double low = v * (1 - kStoredRelative) - sumError;
    const double high = v * (1 + kStoredRelative) + sumError;
    const double wLow = w * (1 - kStoredRelative) - sumError;
    const double colour = std::max(0.0, high - wLow / channels);
    const double numerator = gray + grayError + residualNorm * std::sqrt(colour);
    const double variance = numerator >= 0 ? low : high;
    double upper = 100.0 * numerator / (templNorm * std::sqrt(std::max(variance, limit)));
    upper += 1e-7 + 1e-9 * std::fabs(upper);
    return (low > limit) & (upper < minScore);
  }
};

// Marks the positions of a row that the bound cannot rule out. Without a
// branch per position the loop runs in vector instructions; built twice, for
// AVX2 and for the baseline, and inlined into each.
__attribute__((always_inline)) inline void MarkOpenRow(const BoundMargins& margins,
                                                       const float* __restrict gray,
                                                       const float* __restrict var,
                                                       const float* __restrict w, int32_t cols,
                                                       double minScore,
                                                       unsigned char* __restrict marks) {
  for (int32_t x = 0; x < cols; ++x)
    marks[x] = static_cast<unsigned char>(!margins.RulesOut(gray[x], var[x], w[x], minScore));
}

__attribute__((target("avx2,fma"))) void MarkOpenRowAvx2(const BoundMargins& margins,
                                                         const float* gray, const float* var,
                                                         const float* w, int32_t cols,
                                                         double minScore, unsigned char* marks) {
  MarkOpenRow(margins, gray, var, w, cols, minScore, marks);
}

void MarkOpenRowPlain(const BoundMargins& margins, const float* gray, const float* var,
                      const float* w, int32_t cols, double minScore, unsigned char* marks) {
  MarkOpenRow(margins, gray, var, w, cols, minScore, marks);
}

GrayPart SplitGrayPart(const TemplateModel& t) {
  const size_t n = size_t(t.width) * t.height;
  GrayPart part;
  part.gray.resize(n);
  for (size_t i = 0; i < n; ++i) {
    double m = 0;
    for (int32_t c = 0; c < t.channels; ++c) m += t.centred[c][i];
    m /= t.channels;
    for (int32_t c = 0; c < t.channels; ++c)
      part.residual2 += (t.centred[c][i] - m) * (t.centred[c][i] - m);
    part.gray2 += m * m;
    part.gray[i] = m;
  }
  return part;
}

}   // namespace

bool ColourBoundApplies(const MatchInput& input) {
  const TemplateModel& t = *input.templ;
  return t.channels > 1 && !t.masked && !t.flat && input.scene->integral;
}

bool ColourBoundMatches(const MatchInput& input, const FftPlanSet& plans, const SceneSpectra* known,
                        SceneSpectra* made, const PositionSums& sums, double minScore,
                        size_t budget, std::vector<Candidate>* matches) {
  const ComparedPlanes& scene = *input.scene;
  const TemplateModel& t = *input.templ;
  const int32_t channels = t.channels;
  const size_t n = size_t(t.width) * t.height;
  const ptrdiff_t cs = plans.ComplexStride(), rs = plans.RealStride();
  const int32_t height = plans.Height();
  auto asComplex = [](const AlignedBuffer& b) { return static_cast<fftwf_complex*>(b.Data()); };

  // The template's gray part and the norm of its colour residual.
  AlignedBuffer gray(plans.PlaneBytes());
  std::memset(gray.Data(), 0, plans.PlaneBytes());
  const GrayPart part = SplitGrayPart(t);
  const double residual2 = part.residual2, gray2 = part.gray2;
  for (int32_t y = 0; y < t.height; ++y)
    for (int32_t x = 0; x < t.width; ++x)
      gray.Floats()[rs * y + x] = float(part.gray[size_t(y) * t.width + x]);
  const double residualNorm = std::sqrt(residual2);

  // The summed scene, laid out as a real plane of the transforms. Whole-number
  // samples sum exactly in float.
  ComparedPlanes summed;
  summed.width = scene.width;
  summed.height = scene.height;
  summed.channels = 1;
  summed.stride = rs;
  summed.rows = height;
  summed.planeStride = rs * height;
  summed.storage = AlignedBuffer(plans.PlaneBytes());
  summed.integral = true;
  for (int32_t c = 0; c < channels; ++c) {
    summed.maxAbs[0] += scene.maxAbs[c];
    summed.rms[0] += scene.rms[c];
  }
  summed.range = scene.range * channels;
  ParallelFor(height, [&](int64_t yy) {
    const int32_t y = int32_t(yy);
    float* row = summed.Row(0, y);
    if (y >= scene.height) {
      std::memset(row, 0, sizeof(float) * size_t(rs));
      return;
    }
    std::memcpy(row, scene.Row(0, y), sizeof(float) * size_t(scene.width));
    for (int32_t c = 1; c < channels; ++c) {
      const float* s = scene.Row(c, y);
      for (int32_t x = 0; x < scene.width; ++x) row[x] += s[x];
    }
    std::memset(row + scene.width, 0, sizeof(float) * size_t(rs - scene.width));
  });
  PositionSums summedSums;
  summedSums.cols = sums.cols;
  summedSums.rows = sums.rows;
  summedSums.variance = AlignedBuffer(size_t(sums.cols) * sums.rows * sizeof(float));
  WindowVariance(summed, nullptr, t.width, t.height, &summedSums);

  // The summed scene's spectrum: kept, the sum of kept channel spectra, or
  // made from the summed plane, in place and in row and column chunks
  // alongside the template's.
  const bool summedKnown = known != nullptr && known->summed.Data() != nullptr;
  const bool channelsKnown =
      !summedKnown && known != nullptr && known->channels.size() == size_t(channels);
  const bool makeSummed = !summedKnown && !channelsKnown;
  if (makeSummed) made->summed = std::move(summed.storage);
  const AlignedBuffer* sceneSpectrum = summedKnown ? &known->summed : &made->summed;
  std::vector<fftwf_complex*> planes{asComplex(gray)};
  std::vector<int32_t> planeRows{t.height};
  if (makeSummed) {
    planes.push_back(asComplex(made->summed));
    planeRows.push_back(scene.height);
  }

  // Forward: only the rows that hold samples, then the columns.
  std::vector<Task> tasks;
  for (size_t i = 0; i < planes.size(); ++i)
    for (FftChunk chunk : plans.RowChunks(planeRows[i])) tasks.push_back({int32_t(i), chunk});
  ParallelFor(int64_t(tasks.size()), [&](int64_t k) {
    plans.RowsForward(planes[size_t(tasks[size_t(k)].plane)], tasks[size_t(k)].chunk);
  });
  const std::vector<FftChunk> columns = plans.ColumnChunks();
  tasks.clear();
  for (size_t i = 0; i < planes.size(); ++i)
    for (FftChunk chunk : columns) tasks.push_back({int32_t(i), chunk});
  ParallelFor(int64_t(tasks.size()), [&](int64_t k) {
    plans.ColumnsForward(planes[size_t(tasks[size_t(k)].plane)], tasks[size_t(k)].chunk);
  });

  // Product with the conjugate of the template's spectrum, in place.
  const int32_t spectrumWidth = plans.SpectrumWidth();
  const std::vector<FftChunk> allRows = plans.RowChunks(height);
  ParallelFor(int64_t(allRows.size()), [&](int64_t k) {
    const FftChunk chunk = allRows[size_t(k)];
    for (int32_t y = chunk.start; y < chunk.start + chunk.count; ++y) {
      const ptrdiff_t base = 2 * cs * y;
      float* __restrict g = gray.Floats() + base;
      if (channelsKnown) {
        const float* a0 = known->channels[0].Floats() + base;
        for (int32_t x = 0; x < 2 * spectrumWidth; x += 2) {
          float ar = a0[x], ai = a0[x + 1];
          for (int32_t c = 1; c < channels; ++c) {
            ar += known->channels[size_t(c)].Floats()[base + x];
            ai += known->channels[size_t(c)].Floats()[base + x + 1];
          }
          const float br = g[x], bi = g[x + 1];
          g[x] = ar * br + ai * bi;
          g[x + 1] = ai * br - ar * bi;
        }
      } else {
        const float* __restrict a = sceneSpectrum->Floats() + base;
        for (int32_t x = 0; x < 2 * spectrumWidth; x += 2) {
          const float ar = a[x], ai = a[x + 1], br = g[x], bi = g[x + 1];
          g[x] = ar * br + ai * bi;
          g[x + 1] = ai * br - ar * bi;
        }
      }
    }
  });
  ParallelFor(int64_t(columns.size()),
              [&](int64_t k) { plans.ColumnsBackward(asComplex(gray), columns[size_t(k)]); });
  const std::vector<FftChunk> outRows = plans.RowChunks(sums.rows);
  ParallelFor(int64_t(outRows.size()),
              [&](int64_t k) { plans.RowsBackward(asComplex(gray), outRows[size_t(k)]); });

  // The bound at every position; survivors are scored exactly.
  const double scale = 1.0 / (double(plans.Width()) * height);
  const double lg = std::log2(double(plans.Width()) * height);
  const double grayError =
      2 * kFloatEpsilon * std::sqrt(gray2) *
      (kFftErrorFactor * lg * summed.rms[0] + std::sqrt(double(n)) * summed.maxAbs[0]);
  // Absolute rounding of a variance from running sums of up to n squares.
  const double sumError = 1e-13 * double(n) * summed.maxAbs[0] * summed.maxAbs[0];
  const double limit = input.sceneFlatLimit;
  const double templNorm = std::sqrt(t.varianceSum);
  const BoundMargins margins{grayError, residualNorm, templNorm, sumError, limit, channels};
  std::atomic<size_t> survivors{0};
  std::vector<std::vector<Candidate>> rows(size_t(sums.rows));
  // A rough bound in float first, in vector instructions: its error stays far
  // below kSlack points (the colour term's cancellation costs at most
  // sqrt(2 eps) of the window's norm), so only positions it cannot rule out,
  // and windows near flat, get the bound with proven margins.
  constexpr double kSlack = 1.0;
  const float roughScale = float(scale), roughError = float(grayError);
  const float roughResidual = float(residualNorm), roughInverse = 1.0f / float(channels);
  const float roughNorm = float(100.0 / templNorm);
  const double roughFloor = 4 * limit + 1e-30;
  ParallelFor(sums.rows, [&](int64_t yy) {
    const int32_t y = int32_t(yy);
    if (survivors.load(std::memory_order_relaxed) > budget) return;
    const float* first = gray.Floats() + rs * y;
    const float* var = sums.Variance(y);
    const float* w = summedSums.Variance(y);
    std::vector<float> rough(size_t(sums.cols));
    for (int32_t x = 0; x < sums.cols; ++x) {
      const float colour = std::max(0.0f, var[x] - w[x] * roughInverse);
      const float numerator =
          first[x] * roughScale + roughError + roughResidual * std::sqrt(colour);
      rough[size_t(x)] = roughNorm * numerator / std::sqrt(std::max(var[x], FLT_MIN));
    }
    std::vector<Candidate>& out = rows[size_t(y)];
    for (int32_t x = 0; x < sums.cols; ++x) {
      if (rough[size_t(x)] < minScore - kSlack && var[x] > roughFloor) continue;
      if (margins.RulesOut(first[x] * scale, var[x], w[x], minScore)) continue;
      out.push_back({sums.firstCol + x, y, 0.0});
    }
    survivors.fetch_add(out.size(), std::memory_order_relaxed);
  });
  if (survivors.load() > budget) return false;

  std::vector<Candidate> open;
  open.reserve(survivors.load());
  for (const std::vector<Candidate>& r : rows) open.insert(open.end(), r.begin(), r.end());
  ScoreOpenPositions(input, std::move(open), minScore, matches);
  return true;
}

void ScoreOpenPositions(const MatchInput& input, std::vector<Candidate> open, double minScore,
                        std::vector<Candidate>* matches) {
  ParallelFor(int64_t(open.size()), [&](int64_t i) {
    Candidate& c = open[size_t(i)];
    c.score = ExactScore(input, c.x, c.y);
  });
  matches->clear();
  for (const Candidate& c : open)
    if (c.score >= minScore) matches->push_back(c);
}

struct TiledColourBound::Parts {
  explicit Parts(const MatchInput& in) : input(in) {}
  const MatchInput& input;
  TemplateModel gray;        // the template's gray part as a one-channel template
  ComparedPlanes summed;     // the scene's channels summed, the rows of one band
  MatchInput grayInput;      // the gray part against the summed scene
  double residualNorm = 0;   // |R|, the norm of the colour residual
  double sumError = 0;       // rounding of a window variance of the summed scene
  std::unique_ptr<TiledCorrelation> tiles;
};

TiledColourBound::TiledColourBound(const MatchInput& input)
    : parts_(std::make_unique<Parts>(input)) {
  Parts& p = *parts_;
  const ComparedPlanes& scene = *input.scene;
  const TemplateModel& t = *input.templ;
  const int32_t channels = t.channels;
  const size_t n = size_t(t.width) * t.height;

  TemplateModel& g = p.gray;
  g.width = t.width;
  g.height = t.height;
  g.channels = 1;
  g.weight.assign(n, 1.0);
  g.weightSum = double(n);
  g.weightMax = 1.0;
  g.weightNorm2 = std::sqrt(double(n));
  GrayPart part = SplitGrayPart(t);
  const double residual2 = part.residual2, gray2 = part.gray2;
  g.centred[0] = std::move(part.gray);
  g.centredNorm2[0] = std::sqrt(gray2);
  g.varianceSum = gray2;
  p.residualNorm = std::sqrt(residual2);

  // Whole-number samples sum exactly in float. The summed rows are made for
  // one band at a time (see Band): a plane of the whole scene would take as
  // much memory as all the tiles' work together.
  ComparedPlanes& summed = p.summed;
  summed.width = scene.width;
  summed.height = scene.height;
  summed.channels = 1;
  summed.stride = (ptrdiff_t(scene.width) + 15) / 16 * 16;
  summed.rows = 0;
  summed.integral = true;
  for (int32_t c = 0; c < channels; ++c) {
    summed.maxAbs[0] += scene.maxAbs[c];
    summed.rms[0] += scene.rms[c];
  }
  summed.range = scene.range * channels;
  p.sumError = 1e-13 * double(n) * summed.maxAbs[0] * summed.maxAbs[0];

  p.grayInput.scene = &p.summed;
  p.grayInput.templ = &p.gray;
  p.grayInput.pixels = nullptr;
  p.grayInput.sceneFlatLimit = input.sceneFlatLimit;
  p.tiles = std::make_unique<TiledCorrelation>(p.grayInput);
}

TiledColourBound::~TiledColourBound() = default;

namespace {

// The summed rows that the window variances and the tiles of the positions
// `sums` holds read: from the band's first row to the last row its last row
// of tiles covers, over the columns `input` reads.
void SumBandRows(const MatchInput& input, const TiledCorrelation& tiles, const PositionSums& sums,
                 ComparedPlanes* summed) {
  const ComparedPlanes& scene = *input.scene;
  summed->width = scene.width;
  summed->stride = (ptrdiff_t(scene.width) + 15) / 16 * 16;
  const int32_t channels = input.templ->channels;
  const int32_t tileRows = tiles.TileRows();
  const int64_t covered = (int64_t(sums.rows) + tileRows - 1) / tileRows * tileRows;
  const int32_t first = sums.firstRow;
  const int32_t end =
      int32_t(std::min<int64_t>(scene.height, first + covered + input.templ->height - 1));
  const size_t bytes = size_t(summed->stride) * size_t(end - first) * sizeof(float);
  if (summed->storage.Capacity() < bytes) {
    summed->storage = AlignedBuffer();
    summed->storage = AlignedBuffer(bytes);
  }
  summed->firstRow = first;
  summed->rows = end - first;
  summed->planeStride = summed->stride * summed->rows;
  // The channels come from the planes or, where only described, the pixels.
  ParallelFor(end - first, [&](int64_t r) {
    const int32_t y = first + int32_t(r);
    float* row = summed->Row(0, y);
    ReadStored(scene, input.pixels, 0, y, 0, scene.width, row);
    thread_local std::vector<float> channel;
    channel.resize(size_t(scene.width));
    for (int32_t c = 1; c < channels; ++c) {
      ReadStored(scene, input.pixels, c, y, 0, scene.width, channel.data());
      for (int32_t x = 0; x < scene.width; ++x) row[x] += channel[size_t(x)];
    }
    std::memset(row + scene.width, 0, sizeof(float) * size_t(summed->stride - scene.width));
  });
}

}   // namespace

bool TiledColourBound::Band(const PositionSums& sums, double minScore, size_t budget,
                            std::vector<Candidate>* open) {
  return Band(parts_->input, sums, minScore, budget, open);
}

bool TiledColourBound::Band(const MatchInput& part, const PositionSums& sums, double minScore,
                            size_t budget, std::vector<Candidate>* open) {
  Parts& p = *parts_;
  const TemplateModel& t = *p.input.templ;
  const int32_t channels = t.channels;
  SumBandRows(part, *p.tiles, sums, &p.summed);
  PositionSums gray;
  gray.cols = sums.cols;
  gray.rows = sums.rows;
  gray.firstRow = sums.firstRow;
  gray.numerator = AlignedBuffer(size_t(sums.cols) * sums.rows * sizeof(float));
  gray.variance = AlignedBuffer(size_t(sums.cols) * sums.rows * sizeof(float));
  // The window variances of the summed scene, then the gray part's correlation.
  WindowVariance(p.summed, nullptr, t.width, t.height, &gray);
  p.tiles->Correlate(&gray, -HUGE_VAL);
  // As the whole-scene bound's margin: the tiles' own bound, doubled for the
  // summed plane's rounding.
  const double grayError = 2.0 * gray.numeratorError;
  const double limit = p.input.sceneFlatLimit;
  const double templNorm = std::sqrt(t.varianceSum);
  const BoundMargins margins{grayError, p.residualNorm, templNorm, p.sumError, limit, channels};
  std::atomic<size_t> kept{0};
  std::vector<std::vector<Candidate>> rows(size_t(sums.rows));
  const auto markRow = UsesAvx2() ? MarkOpenRowAvx2 : MarkOpenRowPlain;
  ParallelFor(sums.rows, [&](int64_t r) {
    if (open_ + kept.load(std::memory_order_relaxed) > budget) return;
    const int32_t y = sums.firstRow + int32_t(r);
    // Marks padded with zeros to whole words, which the scan skips at once.
    thread_local std::vector<unsigned char> marks;
    marks.assign((size_t(sums.cols) + 7) / 8 * 8, 0);
    markRow(margins, gray.Numerator(y), sums.Variance(y), gray.Variance(y), sums.cols, minScore,
            marks.data());
    std::vector<Candidate>& out = rows[size_t(r)];
    for (size_t word = 0; word < marks.size(); word += 8) {
      uint64_t any;
      std::memcpy(&any, &marks[word], 8);
      if (any == 0) continue;
      for (size_t x = word; x < word + 8; ++x)
        if (marks[x]) out.push_back({sums.firstCol + int32_t(x), y, 0.0});
    }
    kept.fetch_add(out.size(), std::memory_order_relaxed);
  });
  open_ += kept.load();
  if (open_ > budget) return false;
  for (const std::vector<Candidate>& r : rows) open->insert(open->end(), r.begin(), r.end());
  return true;
}

}   // namespace kestrel
