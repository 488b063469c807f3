// The masked colour bound must never lose a match: at every window of small
// colour scenes (textured, with a flat patch, gray-ish with a small colour
// residual, a colourful template over a gray-ish scene) under binary, soft
// and ring masks it stays above the window's exact score, also with its gray
// correlation off by the stated rounding; the positions it leaves open hold
// every position reaching the minimum, and it rules most out where the
// colour residual is small or the scene's colour is; the summed scene's
// window variances and the open positions' numerators are the windows' own;
// and whole masked matches keep a planted copy at its score and drop it just
// above, as the definition does.
#include "masked_colour_bound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "compared_planes.h"
#include "exact_score.h"
#include "match_template.h"
#include "test_images.h"
#include "variance_floor.h"
#include "window_variance.h"

namespace {

using kestrel_test::TestImage;

constexpr uint32_t k8 = kstDepth8U;

using MaskShape = std::function<double(int32_t x, int32_t y, int32_t w, int32_t h)>;

double Circle(int32_t x, int32_t y, int32_t w, int32_t h) {
  const double dx = (x + 0.5) / w - 0.5, dy = (y + 0.5) / h - 0.5;
  return dx * dx + dy * dy <= 0.25 ? 255.0 : 0.0;
}

double Ring(int32_t x, int32_t y, int32_t w, int32_t h) {
  const bool hole = x > w / 4 && x < 3 * w / 4 && y > h / 4 && y < 3 * h / 4;
  return hole ? 0.0 : 200.0;
}

double Opaque(int32_t, int32_t, int32_t, int32_t) { return 255.0; }

enum class Look {
  Textured,         // colour texture, the template cut from it
  FlatPatch,        // the same with a flat patch over part of the scene
  GrayIsh,          // gray texture with a little colour noise
  ColourOverGray,   // a template of strong colour residual over a gray-ish scene
};

struct BoundCase {
  const char* name;
  Look look;
  MaskShape shape;   // null: a soft ellipse
  // Least share of positions the bound rules out at minimum 50 (0: none asked).
  double leastOut;
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

const BoundCase kCases[] = {
    {"textured_circle", Look::Textured, Circle, 0.0},
    {"textured_soft", Look::Textured, nullptr, 0.0},
    {"textured_ring", Look::Textured, Ring, 0.0},
    {"flat_patch_circle", Look::FlatPatch, Circle, 0.0},
    {"flat_patch_ring", Look::FlatPatch, Ring, 0.0},
    {"grayish_circle", Look::GrayIsh, Circle, 0.5},
    {"grayish_soft", Look::GrayIsh, nullptr, 0.5},
    {"colour_over_gray_circle", Look::ColourOverGray, Circle, 0.5},
    {"colour_over_gray_ring", Look::ColourOverGray, Ring, 0.5},
};

constexpr int32_t kSceneW = 72, kSceneH = 56, kTemplW = 14, kTemplH = 12;

TestImage MaskFor(const MaskShape& shape, int32_t w, int32_t h) {
  if (!shape) return kestrel_test::EllipseMask(w, h, k8);
  TestImage mask(w, h, k8, 1);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) mask.Set(x, y, 0, shape(x, y, w, h));
  return mask;
}

TestImage GrayIshScene(int32_t w, int32_t h, std::mt19937& rng) {
  const TestImage gray = kestrel_test::Texture(w, h, k8, 1, rng);
  TestImage scene(w, h, k8, 3);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int32_t c = 0; c < 3; ++c) scene.Set(x, y, c, gray.Get(x, y, 0));
  kestrel_test::AddNoise(scene, 0.02, rng);
  return scene;
}

// Scene and template per look, with a noisy copy of the template planted so
// that some windows score high.
void MakeFixture(Look look, TestImage* scene, TestImage* templ) {
  std::mt19937 rng(41);
  if (look == Look::GrayIsh || look == Look::ColourOverGray)
    *scene = GrayIshScene(kSceneW, kSceneH, rng);
  else
    *scene = kestrel_test::Texture(kSceneW, kSceneH, k8, 3, rng);
  if (look == Look::FlatPatch) {
    TestImage flat(30, 24, k8, 3);
    for (int32_t y = 0; y < 24; ++y)
      for (int32_t x = 0; x < 30; ++x)
        for (int32_t c = 0; c < 3; ++c) flat.Set(x, y, c, 60 + 40 * c);
    scene->Paste(flat, 35, 20);
  }
  if (look == Look::ColourOverGray) {
    // Each channel its own texture: the residual carries much of the template.
    *templ = kestrel_test::Texture(kTemplW, kTemplH, k8, 3, rng);
  } else {
    *templ = scene->Crop(50, 3, kTemplW, kTemplH);
  }
  TestImage copy = *templ;
  kestrel_test::AddNoise(copy, 0.05, rng);
  scene->Paste(copy, 6, 30);
}

// What the bound reads of a scene, laid out as one tile whose block of
// positions is the whole scene's, with the exact values to hold it against.
struct Fixture {
  TestImage scene, templ, mask;
  kestrel::PixelView sceneView, maskView;
  kestrel::TemplateModel model;
  kestrel::ComparedPlanes planes;
  kestrel::MatchInput input;
  kestrel::PositionSums sums;       // plain variances and the floor
  std::vector<float> channels[3];   // the stored samples
  std::vector<float> gray;          // the exact gray correlation, as float
  std::vector<double> grayExact;    // the same in double, per position
  std::vector<double> summed;       // exact window variance sums of the summed scene
  std::vector<double> plain;        // exact plain window variance sums over the channels
  std::vector<double> numerator;    // exact numerators
  std::vector<double> weighted;     // exact weighted variance sums
  int32_t cols = 0, rows = 0;

  kestrel::ColourTilePlanes Tile() const {
    return {
        gray.data(), {channels[0].data(), channels[1].data(), channels[2].data()}, kSceneW, 1.0};
  }
  double Score(size_t k) const {
    if (weighted[k] <= 0) return 0;
    return 100.0 * numerator[k] / std::sqrt(model.varianceSum * weighted[k]);
  }
};

void Build(const BoundCase& c, Fixture* f) {
  MakeFixture(c.look, &f->scene, &f->templ);
  f->mask = MaskFor(c.shape, kTemplW, kTemplH);
  f->sceneView = f->scene.View();
  f->maskView = f->mask.View();
  kestrel::BuildTemplateModel(f->templ.View(), &f->maskView, 3, &f->model);
  kestrel::DescribeBytePlanes(f->sceneView, 3, &f->planes);
  f->input.scene = &f->planes;
  f->input.templ = &f->model;
  f->input.pixels = &f->sceneView;
  const double flatSample = kestrel::kFlatRelative * f->planes.range;
  f->input.sceneFlatLimit = flatSample * flatSample * 3 * f->model.weightSum;
  f->input.wholeSums = kestrel::WholeSumsFit(f->planes, f->model);
  f->cols = kSceneW - kTemplW + 1;
  f->rows = kSceneH - kTemplH + 1;
  f->sums.cols = f->cols;
  f->sums.rows = f->rows;
  f->sums.variance = kestrel::AlignedBuffer(size_t(f->cols) * f->rows * sizeof(float));
  f->sums.numerator = kestrel::AlignedBuffer(size_t(f->cols) * f->rows * sizeof(float));
  kestrel::WindowVariance(f->planes, &f->sceneView, kTemplW, kTemplH, &f->sums);
  kestrel::VarianceFloor(f->planes, f->sceneView, kestrel::ChooseFloorRects(f->model), &f->sums);
  for (int32_t ch = 0; ch < 3; ++ch) {
    f->channels[ch].resize(size_t(kSceneW) * kSceneH);
    for (int32_t y = 0; y < kSceneH; ++y)
      kestrel::ReadStored(f->planes, &f->sceneView, ch, y, 0, kSceneW,
                          &f->channels[ch][size_t(y) * kSceneW]);
  }
  const kestrel::TemplateModel& t = f->model;
  f->gray.assign(size_t(kSceneW) * kSceneH, 0.0f);
  const size_t positions = size_t(f->cols) * f->rows;
  f->grayExact.resize(positions);
  f->summed.resize(positions);
  f->plain.resize(positions);
  f->numerator.resize(positions);
  f->weighted.resize(positions);
  for (int32_t y = 0; y < f->rows; ++y)
    for (int32_t x = 0; x < f->cols; ++x) {
      long double g = 0, num = 0, s1 = 0, s2 = 0, variance = 0;
      long double wSum[3] = {0, 0, 0}, wSq[3] = {0, 0, 0}, pSum[3] = {0, 0, 0}, pSq[3] = {0, 0, 0};
      for (int32_t j = 0; j < kTemplH; ++j)
        for (int32_t i = 0; i < kTemplW; ++i) {
          const size_t ti = size_t(j) * kTemplW + i;
          const size_t si = size_t(y + j) * kSceneW + x + i;
          long double s = 0, wg = 0;
          for (int32_t ch = 0; ch < 3; ++ch) {
            const long double p = f->channels[ch][si];
            s += p;
            wg += t.centred[ch][ti] / 3;
            num += t.centred[ch][ti] * p;
            wSum[ch] += t.weight[ti] * p;
            wSq[ch] += t.weight[ti] * p * p;
            pSum[ch] += p;
            pSq[ch] += p * p;
          }
          g += wg * s;
          s1 += s;
          s2 += s * s;
        }
      long double plain = 0;
      for (int32_t ch = 0; ch < 3; ++ch) {
        variance += wSq[ch] - wSum[ch] * wSum[ch] / t.weightSum;
        plain += pSq[ch] - pSum[ch] * pSum[ch] / (kTemplW * kTemplH);
      }
      const size_t k = size_t(y) * f->cols + x;
      f->grayExact[k] = double(g);
      f->gray[size_t(y) * kSceneW + x] = float(g);
      f->summed[k] = double(s2 - s1 * s1 / (kTemplW * kTemplH));
      f->numerator[k] = double(num);
      f->weighted[k] = double(variance);
      f->plain[k] = double(plain);
    }
}

bool Flat(const Fixture& f, size_t k) {
  return double(f.sums.variance.Floats()[k]) * f.model.weightMax <= f.input.sceneFlatLimit;
}

class MaskedColourBoundAt : public ::testing::TestWithParam<BoundCase> {};

// The numerator lies within |R| sqrt(min(V_w, wmax Q_box)) of the gray
// term, and the bound (with and without the summed scene's variances) is
// never under the exact score, nor when the gray correlation it is given
// is off by the stated rounding in either direction.
TEST_P(MaskedColourBoundAt, NeverUnderTheExactScore) {
  Fixture f;
  Build(GetParam(), &f);
  const kestrel::MaskedColourBound bound(f.input, 256.0 * 256.0);
  const double residual = bound.ResidualNorm(), error = bound.GrayError();
  int64_t scored = 0;
  for (int32_t y = 0; y < f.rows; ++y)
    for (int32_t x = 0; x < f.cols; ++x) {
      const size_t k = size_t(y) * f.cols + x;
      if (Flat(f, k)) continue;
      const double plain = f.sums.variance.Floats()[k], floor = f.sums.floor.Floats()[k];
      const double qBox = std::max(0.0, f.plain[k] - f.summed[k] / 3);
      const double reach = residual * std::sqrt(std::min(f.weighted[k], f.model.weightMax * qBox));
      ASSERT_LE(std::fabs(f.numerator[k] - f.grayExact[k]), reach * (1 + 1e-6) + 1e-6)
          << "at " << x << ", " << y;
      const double score = f.Score(k);
      for (const double off : {-0.99 * error, 0.0, 0.99 * error})
        for (const double summed : {f.summed[k], -1.0}) {
          ASSERT_GE(bound.ScoreBound(f.grayExact[k] + off, floor, plain, summed), score)
              << "at " << x << ", " << y << " gray off by " << off
              << (summed < 0 ? " without" : " with") << " the summed variance";
        }
      ++scored;
    }
  EXPECT_GT(scored, int64_t(f.cols) * f.rows / 2);
}

// The bound of a window is the largest f(V) = (a + |R| sqrt(min(V, q))) /
// sqrt(T V) over every weighted variance V the floor allows, also where the
// gray term is negative and f rises from the floor.
TEST_P(MaskedColourBoundAt, CoversEveryVarianceAboveTheFloor) {
  Fixture f;
  Build(GetParam(), &f);
  const kestrel::MaskedColourBound bound(f.input, 256.0 * 256.0);
  const double residual = bound.ResidualNorm(), templNorm = std::sqrt(f.model.varianceSum);
  for (int32_t y = 0; y < f.rows; y += 3)
    for (int32_t x = 0; x < f.cols; x += 3) {
      const size_t k = size_t(y) * f.cols + x;
      const double plain = f.sums.variance.Floats()[k], floor = f.sums.floor.Floats()[k];
      if (Flat(f, k) || !(floor > 0)) continue;
      const double q = f.model.weightMax * std::max(0.0, plain - f.summed[k] / 3);
      // Gray terms of either sign, and negative ones that the colour term
      // outweighs only once V passes the floor.
      const double atQ = residual * std::sqrt(q), atFloor = residual * std::sqrt(floor);
      for (const double gray :
           {f.grayExact[k], -f.grayExact[k], 0.0, -0.5 * atQ, -0.5 * atFloor, -atFloor}) {
        const double b = bound.ScoreBound(gray, floor, plain, f.summed[k]);
        for (double v = floor; v < 1e4 * floor; v *= 1.25) {
          const double fv =
              100.0 * (gray + residual * std::sqrt(std::min(v, q))) / (templNorm * std::sqrt(v));
          ASSERT_GE(b, fv) << "at " << x << ", " << y << " gray " << gray << " V " << v;
        }
      }
    }
}

// A gray template (no colour residual) and a floor at the weighted variance
// itself leave the bound no slack but the gray correlation's rounding: given
// a correlation that far under the exact one, the bound still reaches the
// exact score, and the best windows stay open at a minimum just under their
// score.
TEST_P(MaskedColourBoundAt, ToleratesTheGrayRoundingWithoutOtherSlack) {
  const BoundCase& c = GetParam();
  Fixture f;
  MakeFixture(c.look, &f.scene, &f.templ);
  // The look's template made gray.
  TestImage gray(kTemplW, kTemplH, k8, 3);
  for (int32_t y = 0; y < kTemplH; ++y)
    for (int32_t x = 0; x < kTemplW; ++x) {
      const double v = (f.templ.Get(x, y, 0) + f.templ.Get(x, y, 1) + f.templ.Get(x, y, 2)) / 3;
      for (int32_t ch = 0; ch < 3; ++ch) gray.Set(x, y, ch, std::round(v));
    }
  // The scene's sums as the look's; the gray template's own numerators.
  Build(c, &f);
  f.templ = gray;
  kestrel::BuildTemplateModel(f.templ.View(), &f.maskView, 3, &f.model);
  const kestrel::TemplateModel& t = f.model;
  for (int32_t y = 0; y < f.rows; ++y)
    for (int32_t x = 0; x < f.cols; ++x) {
      long double num = 0;
      for (int32_t j = 0; j < kTemplH; ++j)
        for (int32_t i = 0; i < kTemplW; ++i)
          for (int32_t ch = 0; ch < 3; ++ch)
            num += t.centred[ch][size_t(j) * kTemplW + i] *
                   (long double)f.channels[ch][size_t(y + j) * kSceneW + x + i];
      f.numerator[size_t(y) * f.cols + x] = double(num);
    }
  const kestrel::MaskedColourBound bound(f.input, 256.0 * 256.0);
  ASSERT_LT(bound.ResidualNorm(), 1e-6 * std::sqrt(t.varianceSum));
  const double error = bound.GrayError();
  // The gray term equals the numerator; read it that far low, and put the
  // floor just under the weighted variance.
  for (int32_t y = 0; y < f.rows; ++y)
    for (int32_t x = 0; x < f.cols; ++x) {
      const size_t k = size_t(y) * f.cols + x;
      f.gray[size_t(y) * kSceneW + x] = float(f.numerator[k] - 0.99 * error);
      f.sums.floor.Floats()[k] = std::nextafter(float(f.weighted[k]), 0.0f);
    }
  std::vector<size_t> best;
  for (size_t k = 0; k < f.numerator.size(); ++k)
    if (!Flat(f, k) && f.Score(k) > 10) best.push_back(k);
  std::sort(best.begin(), best.end(), [&](size_t a, size_t b) { return f.Score(a) > f.Score(b); });
  best.resize(std::min<size_t>(best.size(), 5));
  ASSERT_FALSE(best.empty());
  const kestrel::PositionBlock block{0, 0, f.cols, f.rows};
  for (size_t k : best) {
    const double score = f.Score(k), floor = f.sums.floor.Floats()[k];
    EXPECT_GE(bound.ScoreBound(f.gray[(k / f.cols) * kSceneW + k % f.cols], floor,
                               f.sums.variance.Floats()[k], f.summed[k]),
              score)
        << "position " << k;
    std::vector<unsigned char> open;
    bound.MarkOpen(f.Tile(), f.sums, block, score - 1e-9, &open);
    EXPECT_TRUE(open[k]) << "position " << k << " scoring " << score;
  }
}

// Every position reaching the minimum stays open; where the colour residual
// or the scene's colour is small, most are ruled out at 50.
TEST_P(MaskedColourBoundAt, LeavesOpenEveryPositionReachingTheMinimum) {
  const BoundCase& c = GetParam();
  Fixture f;
  Build(c, &f);
  const kestrel::MaskedColourBound bound(f.input, 256.0 * 256.0);
  const kestrel::PositionBlock block{0, 0, f.cols, f.rows};
  int64_t reaching = 0;
  for (const double minScore : {20.0, 50.0, 80.0, 96.0}) {
    std::vector<unsigned char> open;
    const int64_t count = bound.MarkOpen(f.Tile(), f.sums, block, minScore, &open);
    int64_t marked = 0;
    for (size_t k = 0; k < open.size(); ++k) {
      marked += open[k];
      if (f.Score(k) >= minScore && !Flat(f, k)) {
        ++reaching;
        ASSERT_TRUE(open[k]) << "position " << k % f.cols << ", " << k / f.cols << " scoring "
                             << f.Score(k) << " ruled out at " << minScore;
      }
    }
    EXPECT_EQ(count, marked);
    if (minScore == 50.0 && c.leastOut > 0) {
      EXPECT_LE(double(count), (1 - c.leastOut) * double(open.size())) << "at minimum 50";
    }
  }
  // The planted copy reaches every minimum but the strictest.
  EXPECT_GT(reaching, 0);
}

// The open positions' numerators summed from the tile's channels equal the
// exact ones, the others are 0.
TEST_P(MaskedColourBoundAt, OpenNumeratorsAreTheWindowsOwn) {
  Fixture f;
  Build(GetParam(), &f);
  const kestrel::MaskedColourBound bound(f.input, 256.0 * 256.0);
  const kestrel::PositionBlock block{0, 0, f.cols, f.rows};
  std::vector<unsigned char> open(size_t(f.cols) * f.rows);
  for (size_t k = 0; k < open.size(); ++k) open[k] = k % 3 != 1;
  std::fill_n(f.sums.numerator.Floats(), open.size(), 7.0f);
  bound.OpenNumerators(f.Tile(), block, open, &f.sums);
  for (size_t k = 0; k < open.size(); ++k) {
    const double got = f.sums.numerator.Floats()[k];
    if (!open[k]) {
      ASSERT_EQ(got, 0.0) << "closed position " << k;
      continue;
    }
    ASSERT_NEAR(got, f.numerator[k], 1e-6 * std::fabs(f.numerator[k]) + 1e-3) << "position " << k;
  }
}

// The summed scene's window variances never exceed the exact ones and are
// within rounding of them.
TEST_P(MaskedColourBoundAt, SummedWindowVariancesAreTheWindowsOwn) {
  Fixture f;
  Build(GetParam(), &f);
  std::vector<double> summed;
  // Every row, then only the rows holding a position of a scattered few.
  std::vector<unsigned char> needed(f.summed.size(), 0);
  for (size_t k = 0; k < needed.size(); k += 97) needed[k] = 1;
  const unsigned char* const everyRow = nullptr;
  for (const unsigned char* marks : {everyRow, static_cast<const unsigned char*>(needed.data())}) {
    kestrel::SummedWindowVariances(f.Tile(), kTemplW, kTemplH, f.cols, f.rows, marks, &summed);
    ASSERT_EQ(summed.size(), f.summed.size());
    for (size_t k = 0; k < summed.size(); ++k) {
      if (marks != nullptr && !marks[k]) continue;
      ASSERT_LE(summed[k], f.summed[k] + 1e-9) << "position " << k;
      ASSERT_NEAR(summed[k], f.summed[k], 1e-9 * f.summed[k] + 1e-6) << "position " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MaskedColourBoundAt, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct PlantedCase {
  const char* name;
  MaskShape shape;
  bool grayScene;
};

void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.name; }

class MaskedColourMatchAtTheMinimum : public ::testing::TestWithParam<PlantedCase> {};

// A template of strong colour residual planted with some noise in a scene
// large enough for several tiles: a minimum just under the copy's score
// keeps it, one just over drops it, and the matches equal the definition's.
TEST_P(MaskedColourMatchAtTheMinimum, KeepsWhatTheDefinitionKeeps) {
  const PlantedCase& c = GetParam();
  constexpr int32_t kW = 18, kH = 16, kX = 201, kY = 137;
  std::mt19937 rng(5);
  TestImage scene =
      c.grayScene ? GrayIshScene(320, 240, rng) : kestrel_test::Texture(320, 240, k8, 3, rng);
  const TestImage templ = kestrel_test::Texture(kW, kH, k8, 3, rng);
  TestImage copy = templ;
  kestrel_test::AddNoise(copy, 0.06, rng);
  scene.Paste(copy, kX, kY);
  const TestImage mask = MaskFor(c.shape, kW, kH);
  const kestrel::PixelView maskView = mask.View();
  const std::vector<double> scores = kestrel_test::ReferenceScores(scene, templ, &mask);
  const double score = scores[size_t(kY) * (scene.width - kW + 1) + kX];
  // High enough for the tiles to try the bound.
  ASSERT_GT(score, 85.0);
  for (const double step : {-1e-9, 1e-9}) {
    kestrel::MatchResult result;
    kestrel::MatchTemplate(scene.View(), templ.View(), &maskView, score + step, &result,
                           kestrel::MatchKernel::Tiled);
    bool found = false;
    for (const auto& r : result.rects) found |= r.x == kX && r.y == kY;
    EXPECT_EQ(found, step < 0) << "minimum " << score + step;
    const std::vector<kestrel_test::RefMatch> expected =
        kestrel_test::ReferenceMatches(scene, templ, &mask, score + step);
    ASSERT_EQ(result.rects.size(), expected.size()) << "minimum " << score + step;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(result.rects[i].x, expected[i].x);
      EXPECT_EQ(result.rects[i].y, expected[i].y);
      EXPECT_NEAR(result.scores[i], expected[i].score, 1e-9);
    }
  }
}

const PlantedCase kPlantedCases[] = {
    {"circle_textured", Circle, false}, {"circle_grayish", Circle, true},
    {"soft_grayish", nullptr, true},    {"ring_textured", Ring, false},
    {"opaque_grayish", Opaque, true},
};

INSTANTIATE_TEST_SUITE_P(Masks, MaskedColourMatchAtTheMinimum, ::testing::ValuesIn(kPlantedCases),
                         [](const auto& info) { return std::string(info.param.name); });

}   // namespace
