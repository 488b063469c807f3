// The variance floor of masked matches: its rectangles lie inside the mask
// and apart, it never exceeds a window's weighted variance (a floor above it
// would lose matches), the open positions' variances summed directly are the
// windows' own, and masked matches by tiles keep every position the
// definition keeps, also where the floor is far below the true variance.
#include "variance_floor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "compared_planes.h"
#include "correlate_tiled.h"
#include "exact_score.h"
#include "match_template.h"
#include "test_images.h"
#include "window_variance.h"

namespace {

using kestrel_test::TestImage;

constexpr uint32_t k8 = kstDepth8U;

// Weight 0..255 at each template pixel.
using MaskShape = std::function<double(int32_t x, int32_t y, int32_t w, int32_t h)>;

double Circle(int32_t x, int32_t y, int32_t w, int32_t h) {
  const double dx = (x + 0.5) / w - 0.5, dy = (y + 0.5) / h - 0.5;
  return dx * dx + dy * dy <= 0.25 ? 255.0 : 0.0;
}

// A frame with a hole: no rectangle may reach into the hole.
double Ring(int32_t x, int32_t y, int32_t w, int32_t h) {
  const bool hole = x > w / 4 && x < 3 * w / 4 && y > h / 4 && y < 3 * h / 4;
  return hole ? 0.0 : 200.0;
}

// Weights rising along the rows and columns: every rectangle's least weight differs.
double Ramp(int32_t x, int32_t y, int32_t w, int32_t h) { return 255.0 * (x + y + 1) / (w + h); }

double Opaque(int32_t, int32_t, int32_t, int32_t) { return 255.0; }

double Clear(int32_t, int32_t, int32_t, int32_t) { return 0.0; }

TestImage MaskOf(const MaskShape& shape, int32_t w, int32_t h) {
  TestImage mask(w, h, k8, 1);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) mask.Set(x, y, 0, shape(x, y, w, h));
  return mask;
}

struct FloorCase {
  const char* name;
  MaskShape shape;
  int32_t channels;
  int32_t templW, templH;
};

void PrintTo(const FloorCase& c, std::ostream* os) { *os << c.name; }

const FloorCase kFloorCases[] = {
    {"circle_gray", Circle, 1, 21, 17},
    {"circle_colour", Circle, 3, 16, 16},
    {"soft_ellipse_colour", nullptr, 3, 19, 13},
    {"ring_gray", Ring, 1, 20, 20},
    {"ramp_colour", Ramp, 3, 12, 15},
    {"opaque_gray", Opaque, 1, 9, 11},
};

TestImage MaskFor(const FloorCase& c) {
  return c.shape ? MaskOf(c.shape, c.templW, c.templH)
                 : kestrel_test::EllipseMask(c.templW, c.templH, k8);
}

class FloorRects : public ::testing::TestWithParam<FloorCase> {};

TEST_P(FloorRects, LieInsideTheMaskApartAtTheirLeastWeight) {
  const FloorCase& c = GetParam();
  std::mt19937 rng(3);
  const TestImage templ = kestrel_test::Texture(c.templW, c.templH, k8, c.channels, rng);
  const TestImage mask = MaskFor(c);
  const kestrel::PixelView maskView = mask.View();
  kestrel::TemplateModel model;
  kestrel::BuildTemplateModel(templ.View(), &maskView, c.channels, &model);
  const std::vector<kestrel::FloorRect> rects = kestrel::ChooseFloorRects(model);
  ASSERT_FALSE(rects.empty());
  std::vector<int> taken(size_t(c.templW) * c.templH, 0);
  for (const kestrel::FloorRect& r : rects) {
    ASSERT_GE(r.x, 0);
    ASSERT_GE(r.y, 0);
    ASSERT_LE(r.x + r.width, c.templW);
    ASSERT_LE(r.y + r.height, c.templH);
    EXPECT_GE(int64_t(r.width) * r.height, 2);
    double least = HUGE_VAL;
    for (int32_t y = r.y; y < r.y + r.height; ++y)
      for (int32_t x = r.x; x < r.x + r.width; ++x) {
        least = std::min(least, model.weight[size_t(y) * c.templW + x]);
        EXPECT_EQ(taken[size_t(y) * c.templW + x]++, 0)
            << "rectangles overlap at " << x << ", " << y;
      }
    EXPECT_GT(r.weight, 0.0);
    EXPECT_EQ(r.weight, least);
  }
}

INSTANTIATE_TEST_SUITE_P(Masks, FloorRects, ::testing::ValuesIn(kFloorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FloorRects, OpaqueMaskGivesTheWholeTemplateAndClearMaskNone) {
  std::mt19937 rng(4);
  const TestImage templ = kestrel_test::Texture(10, 7, k8, 1, rng);
  for (const bool opaque : {true, false}) {
    const TestImage mask = MaskOf(opaque ? MaskShape(Opaque) : MaskShape(Clear), 10, 7);
    const kestrel::PixelView maskView = mask.View();
    kestrel::TemplateModel model;
    kestrel::BuildTemplateModel(templ.View(), &maskView, 1, &model);
    const std::vector<kestrel::FloorRect> rects = kestrel::ChooseFloorRects(model);
    if (!opaque) {
      EXPECT_TRUE(rects.empty());
      continue;
    }
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].x, 0);
    EXPECT_EQ(rects[0].y, 0);
    EXPECT_EQ(rects[0].width, 10);
    EXPECT_EQ(rects[0].height, 7);
  }
}

// The weighted variance sum over all channels of the window at (x, y), summed
// here in long double from the pixels.
double WeightedVariance(const TestImage& scene, const kestrel::TemplateModel& t, int32_t x,
                        int32_t y) {
  long double total = 0;
  for (int32_t c = 0; c < t.channels; ++c) {
    long double sum = 0, squares = 0;
    for (int32_t j = 0; j < t.height; ++j)
      for (int32_t i = 0; i < t.width; ++i) {
        const long double w = t.weight[size_t(j) * t.width + i], v = scene.Get(x + i, y + j, c);
        sum += w * v;
        squares += w * v * v;
      }
    total += squares - sum * sum / t.weightSum;
  }
  return double(total);
}

class Floor : public ::testing::TestWithParam<FloorCase> {};

// A scene of texture, a flat patch and a strip of noise, so that neighbouring
// windows differ and a rectangle read at a wrong offset would show.
TEST_P(Floor, StaysUnderEveryWindowsWeightedVariance) {
  const FloorCase& c = GetParam();
  std::mt19937 rng(11);
  TestImage scene = kestrel_test::Texture(90, 64, k8, c.channels, rng);
  TestImage flat(30, 20, k8, c.channels);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x)
      for (int32_t ch = 0; ch < c.channels; ++ch) flat.Set(x, y, ch, 90);
  scene.Paste(flat, 40, 30);
  TestImage strip = scene.Crop(0, 5, 90, 6);
  kestrel_test::AddNoise(strip, 0.4, rng);
  scene.Paste(strip, 0, 5);
  const TestImage templ = scene.Crop(7, 9, c.templW, c.templH);
  const TestImage mask = MaskFor(c);
  const kestrel::PixelView maskView = mask.View(), sceneView = scene.View();
  kestrel::TemplateModel model;
  kestrel::BuildTemplateModel(templ.View(), &maskView, c.channels, &model);
  kestrel::ComparedPlanes planes;
  kestrel::DescribeBytePlanes(sceneView, c.channels, &planes);
  kestrel::PositionSums sums;
  sums.cols = scene.width - c.templW + 1;
  // A band that starts below the first row, as the matcher's later bands do.
  sums.firstRow = 3;
  sums.rows = scene.height - c.templH + 1 - sums.firstRow;
  kestrel::VarianceFloor(planes, sceneView, kestrel::ChooseFloorRects(model), &sums);
  int64_t positive = 0;
  for (int32_t y = sums.firstRow; y < sums.EndRow(); ++y)
    for (int32_t x = 0; x < sums.cols; ++x) {
      const double floor = sums.Floor(y)[x];
      const double exact = WeightedVariance(scene, model, x, y);
      ASSERT_LE(floor, exact * (1 + 1e-12)) << "at " << x << ", " << y;
      positive += floor > 0;
    }
  // The floor has substance: most windows of the texture get a positive one.
  EXPECT_GT(positive, int64_t(sums.cols) * sums.rows / 2);
}

INSTANTIATE_TEST_SUITE_P(Masks, Floor, ::testing::ValuesIn(kFloorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A masked template over an 8-bit scene, wired as the matcher hands it to
// its kernels (the scene read in place).
struct ByteInput {
  ByteInput(const TestImage& scene, const TestImage& templ, const TestImage& mask, int32_t channels)
      : sceneView(scene.View()), maskView(mask.View()) {
    kestrel::BuildTemplateModel(templ.View(), &maskView, channels, &model);
    kestrel::DescribeBytePlanes(sceneView, channels, &planes);
    input.scene = &planes;
    input.templ = &model;
    input.pixels = &sceneView;
    input.wholeSums = kestrel::WholeSumsFit(planes, model);
  }
  ByteInput(const ByteInput&) = delete;
  ByteInput& operator=(const ByteInput&) = delete;

  const kestrel::PixelView sceneView, maskView;
  kestrel::TemplateModel model;
  kestrel::ComparedPlanes planes;
  kestrel::MatchInput input;
};

class OpenPositions : public ::testing::TestWithParam<FloorCase> {};

// The numerators and plain variances of tiles and the floor of a textured
// scene with planted copies: at several minima every position whose exact
// score reaches the minimum stays open, and every position that correlates
// negatively with the template is out (it can reach no positive minimum).
TEST_P(OpenPositions, KeepWhatMayReachTheMinimumAndDropNegativeCorrelations) {
  const FloorCase& c = GetParam();
  std::mt19937 rng(31);
  TestImage scene = kestrel_test::Texture(96, 80, k8, c.channels, rng);
  const TestImage templ = scene.Crop(11, 9, c.templW, c.templH);
  TestImage copy = templ;
  kestrel_test::AddNoise(copy, 0.1, rng);
  scene.Paste(copy, 60, 50);
  const TestImage mask = MaskFor(c);
  const ByteInput byteInput(scene, templ, mask, c.channels);
  const kestrel::PixelView& sceneView = byteInput.sceneView;
  const kestrel::TemplateModel& model = byteInput.model;
  const kestrel::ComparedPlanes& planes = byteInput.planes;
  const kestrel::MatchInput& input = byteInput.input;
  // The tiles' numerators beside the plain variances the matcher gives them.
  kestrel::PositionSums sums, numerators;
  for (kestrel::PositionSums* p : {&sums, &numerators}) {
    p->cols = scene.width - c.templW + 1;
    p->rows = scene.height - c.templH + 1;
    p->numerator = kestrel::AlignedBuffer(size_t(p->cols) * p->rows * sizeof(float));
    p->variance = kestrel::AlignedBuffer(size_t(p->cols) * p->rows * sizeof(float));
    kestrel::WindowVariance(planes, &sceneView, c.templW, c.templH, p);
  }
  kestrel::TiledCorrelation(input).Correlate(&numerators, -HUGE_VAL);
  std::memcpy(sums.numerator.Data(), numerators.numerator.Data(),
              size_t(sums.cols) * sums.rows * sizeof(float));
  sums.numeratorError = numerators.numeratorError;
  kestrel::VarianceFloor(planes, sceneView, kestrel::ChooseFloorRects(model), &sums);
  const std::vector<double> scores = kestrel_test::ReferenceScores(scene, templ, &mask);
  const kestrel::PositionBlock block{0, 0, sums.cols, sums.rows};
  int64_t negative = 0;
  for (const double minScore : {1.0, 40.0, 90.0}) {
    std::vector<unsigned char> open;
    kestrel::MarkOpenPositions(input, sums, minScore, block, &open);
    for (int32_t y = 0; y < sums.rows; ++y)
      for (int32_t x = 0; x < sums.cols; ++x) {
        const double score = scores[size_t(y) * sums.cols + x];
        const bool isOpen = open[size_t(y) * sums.cols + x] != 0;
        if (score >= minScore) {
          ASSERT_TRUE(isOpen) << "scoring " << score << " at " << x << ", " << y;
        }
        if (score < -1e-3) {
          ASSERT_FALSE(isOpen) << "scoring " << score << " at " << x << ", " << y;
          ++negative;
        }
      }
  }
  EXPECT_GT(negative, 0);
}

INSTANTIATE_TEST_SUITE_P(Masks, OpenPositions, ::testing::ValuesIn(kFloorCases),
                         [](const auto& info) { return std::string(info.param.name); });

class DirectVariances : public ::testing::TestWithParam<FloorCase> {};

// Open positions scattered over a block away from the scene's corner, many
// or a few: whole weights over 8-bit pixels go by runs of equal weight where
// many are open, sample by sample where a few are, as fractional weights do;
// every way gives each window's weighted variance, and closed positions get 0.
TEST_P(DirectVariances, GiveEachOpenWindowsWeightedVariance) {
  const FloorCase& c = GetParam();
  std::mt19937 rng(23);
  const TestImage scene = kestrel_test::Texture(70, 60, k8, c.channels, rng);
  const TestImage templ = scene.Crop(5, 4, c.templW, c.templH);
  for (const auto& [whole, spacing] :
       {std::pair{true, 5}, std::pair{true, 397}, std::pair{false, 5}}) {
    // A mask of fractional weights has no whole runs.
    TestImage mask = MaskFor(c);
    if (!whole) {
      TestImage fractional(c.templW, c.templH, kstDepth32F, 1);
      for (int32_t y = 0; y < c.templH; ++y)
        for (int32_t x = 0; x < c.templW; ++x) fractional.Set(x, y, 0, mask.Get(x, y, 0) / 7.0);
      mask = fractional;
    }
    const ByteInput byteInput(scene, templ, mask, c.channels);
    const kestrel::TemplateModel& model = byteInput.model;
    ASSERT_EQ(model.whole, whole);
    kestrel::PositionSums sums;
    sums.cols = scene.width - c.templW + 1;
    sums.rows = scene.height - c.templH + 1;
    sums.variance = kestrel::AlignedBuffer(size_t(sums.cols) * sums.rows * sizeof(float));
    const kestrel::PositionBlock block{7, 5, sums.cols - 9, sums.rows - 8};
    std::vector<unsigned char> open(size_t(block.width) * block.height);
    for (size_t i = 0; i < open.size(); ++i) open[i] = (i * 7919) % spacing == 0;
    // The plain variances the direct sums replace: large, so no window reads as flat.
    std::fill_n(sums.variance.Floats(), size_t(sums.cols) * sums.rows, 1e30f);
    kestrel::DirectVariances(byteInput.input, block, open, &sums);
    for (int32_t y = 0; y < block.height; ++y)
      for (int32_t x = 0; x < block.width; ++x) {
        const float got = sums.Variance(block.y0 + y)[block.x0 + x];
        if (!open[size_t(y) * block.width + x]) {
          EXPECT_EQ(got, 0.0f);
          continue;
        }
        const double exact = WeightedVariance(scene, model, block.x0 + x, block.y0 + y);
        ASSERT_NEAR(got, exact, 1e-6 * exact + 1e-3)
            << (whole ? "whole" : "fractional") << " weights, one in " << spacing << " open, at "
            << x << ", " << y;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Masks, DirectVariances, ::testing::ValuesIn(kFloorCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ThresholdCase {
  const char* name;
  int32_t channels;
  MaskShape shape;
};

void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << c.name; }

class MaskedTilesAtTheMinimum : public ::testing::TestWithParam<ThresholdCase> {};

// A template whose middle, where the floor's rectangle lies, is nearly flat:
// the floor there is far below the weighted variance, and the copies planted
// with more and more noise score from near 100 down. A minimum just under a
// planted copy's score keeps it, one just over drops it, and the matches
// equal the definition's.
TEST_P(MaskedTilesAtTheMinimum, KeepWhatTheDefinitionKeeps) {
  const ThresholdCase& c = GetParam();
  constexpr int32_t kW = 26, kH = 22;
  std::mt19937 rng(17);
  TestImage scene = kestrel_test::Texture(360, 260, k8, c.channels, rng);
  TestImage templ = kestrel_test::Texture(kW, kH, k8, c.channels, rng);
  for (int32_t y = kH / 4; y < 3 * kH / 4; ++y)
    for (int32_t x = kW / 4; x < 3 * kW / 4; ++x)
      for (int32_t ch = 0; ch < c.channels; ++ch) templ.Set(x, y, ch, 120 + (x + y) % 2);
  const TestImage mask = MaskOf(c.shape, kW, kH);
  const kestrel::PixelView maskView = mask.View();
  struct Planted {
    int32_t x, y;
  };
  const Planted planted[] = {{30, 20}, {150, 100}, {290, 200}, {70, 210}};
  double noise = 0.02;
  for (const Planted& p : planted) {
    TestImage copy = templ;
    kestrel_test::AddNoise(copy, noise, rng);
    scene.Paste(copy, p.x, p.y);
    noise *= 2.5;
  }
  const std::vector<double> scores = kestrel_test::ReferenceScores(scene, templ, &mask);
  const int32_t cols = scene.width - kW + 1;
  for (const Planted& p : planted) {
    const double score = scores[size_t(p.y) * cols + p.x];
    for (const double step : {-1e-9, 1e-9}) {
      kestrel::MatchResult result;
      kestrel::MatchTemplate(scene.View(), templ.View(), &maskView, score + step, &result,
                             kestrel::MatchKernel::Tiled);
      bool found = false;
      for (const auto& r : result.rects) found |= r.x == p.x && r.y == p.y;
      EXPECT_EQ(found, step < 0) << "copy at " << p.x << ", " << p.y << " scoring " << score;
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
}

const ThresholdCase kThresholdCases[] = {
    {"circle_gray", 1, Circle},
    {"circle_colour", 3, Circle},
    {"ring_colour", 3, Ring},
};

INSTANTIATE_TEST_SUITE_P(Masks, MaskedTilesAtTheMinimum, ::testing::ValuesIn(kThresholdCases),
                         [](const auto& info) { return std::string(info.param.name); });

}   // namespace
