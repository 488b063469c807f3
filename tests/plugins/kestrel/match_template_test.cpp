// The matcher against a plain double-precision reference: every format, with
// and without a mask, both kernels; the error bounds of the fast kernel; exact
// decisions at the minimum; flat windows; suppression and order.
#include "match_template.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "compared_planes.h"
#include "correlate_dft.h"
#include "correlate_direct.h"
#include "correlate_tiled.h"
#include "fft_plans.h"
#include "kernel_costs.h"
#include "scene_cache.h"
#include "suppress_overlaps.h"
#include "test_images.h"
#include "window_variance.h"

namespace {

using kestrel::MatchKernel;
using kestrel_test::RefMatch;
using kestrel_test::TestImage;

struct MatchCase {
  const char* name;
  int32_t sceneW, sceneH, templW, templH;
  uint32_t sceneDepth;
  int32_t sceneChannels;
  uint32_t templDepth;
  int32_t templChannels;
  bool masked;
  MatchKernel kernel;
  double minScore;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

constexpr uint32_t k8 = kstDepth8U, k16 = kstDepth16U, kF = kstDepth32F, k1 = kstDepth1;
constexpr MatchKernel kDirect = MatchKernel::Direct, kDft = MatchKernel::Dft,
                      kAuto = MatchKernel::Automatic, kTiled = MatchKernel::Tiled;

const MatchCase kCases[] = {
    {"gray8_direct", 64, 48, 9, 7, k8, 1, k8, 1, false, kDirect, 60},
    {"gray8_dft", 64, 48, 9, 7, k8, 1, k8, 1, false, kDft, 60},
    {"gray8_masked_direct", 64, 48, 12, 10, k8, 1, k8, 1, true, kDirect, 60},
    {"gray8_masked_dft", 64, 48, 12, 10, k8, 1, k8, 1, true, kDft, 60},
    {"colour8_direct", 70, 50, 11, 8, k8, 3, k8, 3, false, kDirect, 55},
    {"colour8_dft", 70, 50, 11, 8, k8, 3, k8, 3, false, kDft, 55},
    {"colour8_masked_dft", 70, 50, 14, 12, k8, 3, k8, 3, true, kDft, 55},
    {"colour8_masked_direct", 70, 50, 14, 12, k8, 3, k8, 3, true, kDirect, 55},
    {"bgra_scene_bgr_template", 60, 45, 10, 9, k8, 4, k8, 3, false, kDft, 55},
    {"colour_scene_gray_template", 60, 45, 10, 9, k8, 3, k8, 1, false, kDft, 55},
    {"gray_scene_colour_template_masked", 60, 45, 10, 9, k8, 1, k8, 4, true, kDirect, 55},
    {"gray16_dft", 66, 40, 13, 9, k16, 1, k16, 1, false, kDft, 60},
    {"colour16_masked_dft", 66, 40, 13, 9, k16, 3, k16, 3, true, kDft, 60},
    {"float_dft", 50, 52, 8, 11, kF, 1, kF, 1, false, kDft, 60},
    {"float_colour_masked_direct", 50, 52, 8, 11, kF, 3, kF, 3, true, kDirect, 60},
    {"float_scene_8bit_template", 50, 52, 8, 11, kF, 1, k8, 1, false, kDft, 60},
    {"bits_dft", 80, 40, 16, 12, k1, 1, k1, 1, false, kDft, 50},
    {"bits_scene_8bit_template_direct", 80, 40, 16, 12, k1, 1, k8, 1, false, kDirect, 50},
    {"template_as_large_as_scene", 20, 15, 20, 15, k8, 3, k8, 3, false, kAuto, -100},
    {"template_one_row_high", 40, 30, 12, 1, k8, 1, k8, 1, false, kDft, 80},
    {"template_one_pixel", 12, 9, 1, 1, k8, 1, k8, 1, false, kAuto, -100},
    {"many_candidates_low_minimum", 48, 40, 6, 5, k8, 1, k8, 1, false, kDft, 0},
    {"every_position_negative_minimum", 30, 24, 5, 4, k8, 3, k8, 3, true, kDft, -100},
    // Tiles: scenes of several tiles, positions near every tile edge.
    {"gray8_tiled", 230, 170, 14, 11, k8, 1, k8, 1, false, kTiled, 60},
    {"colour8_tiled", 230, 170, 14, 11, k8, 3, k8, 3, false, kTiled, 55},
    {"colour8_masked_tiled", 230, 170, 14, 11, k8, 3, k8, 3, true, kTiled, 55},
    {"colour16_masked_tiled", 200, 150, 21, 16, k16, 3, k16, 3, true, kTiled, 55},
    {"float_masked_tiled", 200, 150, 21, 16, kF, 1, kF, 1, true, kTiled, 55},
    {"bits_tiled", 200, 130, 16, 12, k1, 1, k1, 1, false, kTiled, 50},
    {"colour8_tiled_low_minimum", 160, 120, 9, 8, k8, 3, k8, 3, false, kTiled, 0},
    {"colour8_masked_tiled_every_position", 140, 100, 10, 9, k8, 3, k8, 3, true, kTiled, -100},
    {"colour8_automatic_low_minimum", 200, 150, 12, 10, k8, 3, k8, 3, false, kAuto, 20},
};

class MatchAgainstReference : public ::testing::TestWithParam<MatchCase> {};

// Scene texture with the template planted (with noise) at a second place and
// the cut-out template; matches exist near both places.
void MakeFixture(const MatchCase& c, std::mt19937& rng, TestImage* scene, TestImage* templ,
                 TestImage* mask) {
  *scene = kestrel_test::Texture(c.sceneW, c.sceneH, c.sceneDepth, c.sceneChannels, rng);
  TestImage cut = scene->Crop(c.sceneW - c.templW, 0, c.templW, c.templH);
  if (c.templW < c.sceneW / 2 && c.templH < c.sceneH) {
    TestImage copy = cut;
    if (c.sceneDepth != k1) kestrel_test::AddNoise(copy, 0.03, rng);
    scene->Paste(copy, 1, c.sceneH - c.templH);   // at the left and bottom borders
  }
  *templ = TestImage(c.templW, c.templH, c.templDepth, c.templChannels);
  const double scale = kestrel_test::RangeOf(c.templDepth) / kestrel_test::RangeOf(c.sceneDepth);
  for (int32_t y = 0; y < c.templH; ++y)
    for (int32_t x = 0; x < c.templW; ++x)
      for (int32_t ch = 0; ch < c.templChannels; ++ch)
        templ->Set(x, y, ch, cut.Get(x, y, std::min(ch, c.sceneChannels - 1)) * scale);
  if (c.masked) *mask = kestrel_test::EllipseMask(c.templW, c.templH, k8);
}

TEST_P(MatchAgainstReference, FindsTheSameMatchesWithTheSameScores) {
  const MatchCase& c = GetParam();
  std::mt19937 rng(1234);
  TestImage scene, templ, mask;
  MakeFixture(c, rng, &scene, &templ, &mask);
  const TestImage* maskPtr = c.masked ? &mask : nullptr;
  const kestrel::PixelView maskView = mask.View();

  kestrel::MatchResult result;
  kestrel::MatchTemplate(scene.View(), templ.View(), c.masked ? &maskView : nullptr, c.minScore,
                         &result, c.kernel);
  const std::vector<RefMatch> expected =
      kestrel_test::ReferenceMatches(scene, templ, maskPtr, c.minScore);

  ASSERT_EQ(result.rects.size(), expected.size());
  ASSERT_EQ(result.scores.size(), expected.size());
  ASSERT_FALSE(expected.empty()) << "the fixture should produce matches";
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("match " + std::to_string(i));
    EXPECT_EQ(result.rects[i].x, expected[i].x);
    EXPECT_EQ(result.rects[i].y, expected[i].y);
    EXPECT_EQ(result.rects[i].width, c.templW);
    EXPECT_EQ(result.rects[i].height, c.templH);
    EXPECT_NEAR(result.scores[i], expected[i].score, 1e-3);
    EXPECT_TRUE(std::isfinite(result.scores[i]));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MatchAgainstReference, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The fast kernel's stated error bounds must hold against the direct sums.
struct BoundCase {
  const char* name;
  int32_t sceneW, sceneH, templW, templH;
  uint32_t depth;
  int32_t channels;
  bool masked;
  double offset;   // added to float scenes: a large constant strains precision
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class DftErrorBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(DftErrorBound, HoldsAgainstDirectSums) {
  const BoundCase& c = GetParam();
  std::mt19937 rng(77);
  TestImage scene = kestrel_test::Texture(c.sceneW, c.sceneH, c.depth, c.channels, rng);
  if (c.offset != 0)
    for (int32_t y = 0; y < scene.height; ++y)
      for (int32_t x = 0; x < scene.width; ++x)
        for (int32_t ch = 0; ch < c.channels; ++ch)
          scene.Set(x, y, ch, scene.Get(x, y, ch) + c.offset);
  const TestImage templ = scene.Crop(3, 5, c.templW, c.templH);
  const TestImage mask = kestrel_test::EllipseMask(c.templW, c.templH, k8);
  const kestrel::PixelView maskView = mask.View();

  kestrel::TemplateModel model;
  kestrel::BuildTemplateModel(templ.View(), c.masked ? &maskView : nullptr, c.channels, &model);
  auto plans = kestrel::PlansFor(kestrel::PaddedSize(c.sceneW), kestrel::PaddedSize(c.sceneH));
  kestrel::ComparedPlanes planes;
  kestrel::BuildScenePlanes(scene.View(), c.channels, plans->RealStride(), plans->Height(),
                            &planes);
  kestrel::MatchInput input;
  input.scene = &planes;
  input.templ = &model;
  input.sceneFlatLimit = 0;

  auto makeSums = [&](kestrel::PositionSums* sums) {
    sums->cols = c.sceneW - c.templW + 1;
    sums->rows = c.sceneH - c.templH + 1;
    sums->numerator = kestrel::AlignedBuffer(size_t(sums->cols) * sums->rows * 4);
    sums->variance = kestrel::AlignedBuffer(size_t(sums->cols) * sums->rows * 4);
    kestrel::WindowVariance(planes, nullptr, c.templW, c.templH, sums);
  };
  kestrel::PositionSums whole, tiled, direct;
  makeSums(&whole);
  makeSums(&tiled);
  makeSums(&direct);
  kestrel::SceneSpectra spectra;
  kestrel::CorrelateDft(input, *plans, nullptr, &spectra, &whole, -HUGE_VAL);
  kestrel::CorrelateTiled(input, &tiled);
  kestrel::CorrelateDirect(input, &direct);

  for (const kestrel::PositionSums* sums : {&whole, &tiled}) {
    SCOPED_TRACE(sums == &whole ? "whole scene" : "tiles");
    const kestrel::PositionSums& fast = *sums;
    double worstNum = 0, worstVar = 0;
    for (int32_t y = 0; y < fast.rows; ++y)
      for (int32_t x = 0; x < fast.cols; ++x) {
        const double dn = std::fabs(double(fast.Numerator(y)[x]) - direct.Numerator(y)[x]) -
                          2.5e-7 * std::fabs(direct.Numerator(y)[x]);
        const double dv = std::fabs(double(fast.Variance(y)[x]) - direct.Variance(y)[x]) -
                          2.5e-7 * std::fabs(direct.Variance(y)[x]);
        worstNum = std::max(worstNum, dn / fast.numeratorError);
        if (c.masked) worstVar = std::max(worstVar, dv / fast.varianceError);
      }
    // The bounds are meant to hold with room to spare.
    EXPECT_LT(worstNum, 0.5) << "numerator error / bound";
    EXPECT_LT(worstVar, 0.5) << "variance error / bound";
  }
}

const BoundCase kBoundCases[] = {
    {"gray8", 200, 150, 40, 30, k8, 1, false, 0},
    {"colour8", 200, 150, 40, 30, k8, 3, false, 0},
    {"colour8_masked", 200, 150, 40, 30, k8, 3, true, 0},
    {"gray16_masked", 180, 120, 33, 21, k16, 1, true, 0},
    {"float_offset_masked", 160, 100, 30, 20, kF, 1, true, 5e4},
    {"colour8_large_template", 220, 160, 120, 100, k8, 3, true, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, DftErrorBound, ::testing::ValuesIn(kBoundCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A minimum equal to a position's exact score up to rounding is decided by
// the exact score, whichever kernel formed the sums.
// Window variance sums straight from 8-bit rows against those from the float
// planes and against the plain definition: both are exact for whole numbers,
// so they agree to the last bit, and a flat window gives exactly 0.
struct VarianceCase {
  const char* name;
  int32_t sceneW, sceneH, channels, windowW, windowH;
};

const VarianceCase kVarianceCases[] = {
    {"gray", 57, 41, 1, 9, 7},
    {"colour", 61, 37, 3, 12, 5},
    {"bgra_fourth_byte_ignored", 40, 30, 4, 6, 11},
    {"one_pixel_window", 23, 19, 3, 1, 1},
    {"window_as_wide_as_the_scene", 33, 29, 3, 33, 4},
    {"window_as_tall_as_the_scene", 31, 26, 1, 5, 26},
};

TEST(WindowVariance, BytePathMatchesPlanesAndDefinition) {
  std::mt19937 rng(17);
  for (const VarianceCase& c : kVarianceCases) {
    SCOPED_TRACE(c.name);
    TestImage scene = kestrel_test::Texture(c.sceneW, c.sceneH, k8, c.channels, rng);
    // A flat block as large as the window, so at least one window is flat.
    for (int32_t y = 0; y < c.windowH; ++y)
      for (int32_t x = 0; x < c.windowW; ++x)
        for (int32_t k = 0; k < c.channels; ++k) scene.Set(x, y, k, 77 + k);
    const kestrel::PixelView view = scene.View();
    const int32_t compared = c.channels == 1 ? 1 : 3;
    kestrel::ComparedPlanes planes;
    kestrel::BuildScenePlanes(view, compared, (c.sceneW + 15) / 16 * 16, c.sceneH, &planes);
    auto makeSums = [&](const kestrel::PixelView* bytes, kestrel::PositionSums* sums) {
      sums->cols = c.sceneW - c.windowW + 1;
      sums->rows = c.sceneH - c.windowH + 1;
      sums->numerator = kestrel::AlignedBuffer(size_t(sums->cols) * sums->rows * 4);
      sums->variance = kestrel::AlignedBuffer(size_t(sums->cols) * sums->rows * 4);
      kestrel::WindowVariance(planes, bytes, c.windowW, c.windowH, sums);
    };
    kestrel::PositionSums fromBytes, fromPlanes;
    makeSums(&view, &fromBytes);
    makeSums(nullptr, &fromPlanes);
    EXPECT_EQ(fromBytes.Variance(0)[0], 0.0f) << "flat window";
    for (int32_t y = 0; y < fromBytes.rows; ++y)
      for (int32_t x = 0; x < fromBytes.cols; ++x) {
        double expected = 0;
        for (int32_t k = 0; k < compared; ++k) {
          double sum = 0, squares = 0;
          for (int32_t v = 0; v < c.windowH; ++v)
            for (int32_t u = 0; u < c.windowW; ++u) {
              const double s = scene.Get(x + u, y + v, k);
              sum += s;
              squares += s * s;
            }
          expected += squares - sum * sum / (double(c.windowW) * c.windowH);
        }
        ASSERT_EQ(fromBytes.Variance(y)[x], fromPlanes.Variance(y)[x]) << "at " << x << ", " << y;
        ASSERT_NEAR(fromBytes.Variance(y)[x], expected, 1e-6 * expected + 1e-9)
            << "at " << x << ", " << y;
      }
  }
}

TEST(MatchThreshold, DecidesAtTheMinimumExactly) {
  std::mt19937 rng(5);
  TestImage scene = kestrel_test::Texture(90, 70, k8, 1, rng);
  TestImage templ = scene.Crop(60, 10, 20, 16);
  TestImage copy = templ;
  kestrel_test::AddNoise(copy, 0.05, rng);
  scene.Paste(copy, 5, 40);
  const std::vector<double> scores = kestrel_test::ReferenceScores(scene, templ, nullptr);
  const int32_t cols = 90 - 20 + 1;
  const double planted = scores[size_t(40) * cols + 5];
  ASSERT_LT(planted, 99.9);
  for (MatchKernel kernel : {kDirect, kDft}) {
    for (double delta : {-1e-9, 1e-9}) {
      kestrel::MatchResult result;
      kestrel::MatchTemplate(scene.View(), templ.View(), nullptr, planted + delta, &result, kernel);
      bool found = false;
      for (const auto& r : result.rects) found |= r.x == 5 && r.y == 40;
      EXPECT_EQ(found, delta < 0) << "delta " << delta;
      for (double s : result.scores) EXPECT_GE(s, planted + delta);
    }
  }
}

TEST(MatchFlat, FlatWindowsAndFlatTemplatesScoreZero) {
  std::mt19937 rng(9);
  TestImage scene = kestrel_test::Texture(60, 40, k8, 3, rng);
  // Left half flat grey.
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 30; ++x)
      for (int32_t c = 0; c < 3; ++c) scene.Set(x, y, c, 77);
  const TestImage textured = scene.Crop(35, 5, 10, 8);
  const TestImage flat = scene.Crop(2, 2, 10, 8);
  const TestImage mask = kestrel_test::EllipseMask(10, 8, k8);
  const kestrel::PixelView maskView = mask.View();
  for (MatchKernel kernel : {kDirect, kDft}) {
    for (const kestrel::PixelView* m :
         {static_cast<const kestrel::PixelView*>(nullptr), &maskView}) {
      kestrel::MatchResult result;
      kestrel::MatchTemplate(scene.View(), textured.View(), m, -100, &result, kernel);
      ASSERT_FALSE(result.scores.empty());
      for (size_t i = 0; i < result.scores.size(); ++i) {
        ASSERT_TRUE(std::isfinite(result.scores[i]));
        if (result.rects[i].x + 10 <= 30) {
          EXPECT_EQ(result.scores[i], 0.0);
        }
      }
      kestrel::MatchTemplate(scene.View(), flat.View(), m, -100, &result, kernel);
      ASSERT_FALSE(result.scores.empty());
      for (double s : result.scores) EXPECT_EQ(s, 0.0);
      kestrel::MatchTemplate(scene.View(), flat.View(), m, 0.5, &result, kernel);
      EXPECT_TRUE(result.scores.empty());
    }
  }
}

TEST(MatchOrder, TiesRankByRowThenColumn) {
  std::mt19937 rng(3);
  TestImage scene(100, 60, k8, 1);
  const TestImage pattern = kestrel_test::Texture(12, 10, k8, 1, rng);
  scene.Paste(pattern, 70, 10);
  scene.Paste(pattern, 5, 30);
  scene.Paste(pattern, 40, 10);
  for (MatchKernel kernel : {kDirect, kDft}) {
    kestrel::MatchResult result;
    kestrel::MatchTemplate(scene.View(), pattern.View(), nullptr, 99.9, &result, kernel);
    ASSERT_EQ(result.rects.size(), 3u);
    const int32_t expected[3][2] = {{40, 10}, {70, 10}, {5, 30}};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(result.rects[size_t(i)].x, expected[i][0]);
      EXPECT_EQ(result.rects[size_t(i)].y, expected[i][1]);
      EXPECT_DOUBLE_EQ(result.scores[size_t(i)], 100.0);
    }
  }
}

struct OverlapCase {
  int32_t dx, dy;
  bool overlaps;
};

TEST(SuppressOverlaps, MoreThanHalfTheAreaSuppresses) {
  // 10 x 10 template: half the area is 50 pixels, which does not suppress.
  const OverlapCase cases[] = {{5, 0, false}, {4, 0, true},  {0, 5, false}, {0, 4, true},
                               {3, 3, false}, {2, 2, true},  {9, 9, false}, {10, 0, false},
                               {-4, 0, true}, {0, -6, false}};
  for (const OverlapCase& c : cases) {
    const kestrel::Candidate a{20, 20, 90}, b{20 + c.dx, 20 + c.dy, 80};
    EXPECT_EQ(kestrel::OverlapsMoreThanHalf(a, b, 10, 10), c.overlaps) << c.dx << "," << c.dy;
  }
}

TEST(SuppressOverlaps, OnlyKeptMatchesSuppress) {
  // B is suppressed by A; C overlaps only B, so it stays.
  const std::vector<kestrel::BoundedCandidate> in{{8, 0, 97, 97}, {0, 0, 99, 99}, {4, 0, 98, 98}};
  const std::vector<kestrel::Candidate> kept = kestrel::SuppressByExactScores(
      in, 10, 10, 0, 1, [](int32_t, int32_t) -> double { throw std::logic_error("all known"); });
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].x, 0);
  EXPECT_EQ(kept[1].x, 8);
}

// Many positions with loose bounds around exact scores that often tie: the
// kept list equals plain greedy suppression over the exact scores, and a
// position's exact score is asked for at most once. Template sizes from a
// single pixel (nothing overlaps) to wider than the grid's cells, and the
// cost of a score from cheap (large batches on all threads) to dear (small
// batches); some positions are missing, as where the bound ruled them out.
// The grid lies at the scene's origin, or far into a wide scene across the
// places where the map of suppressed positions is cut into pieces.
struct SuppressionCase {
  int32_t width, height;
  double workPerScore;
  int missingEvery;   // 0: every position is a candidate
  int32_t originX = 0, originY = 0;
};

TEST(SuppressOverlaps, ByExactScoresEqualsGreedyOverExactScores) {
  constexpr int32_t kCols = 120, kRows = 90;
  const SuppressionCase cases[] = {
      {7, 5, 100.0, 0},         {1, 1, 100.0, 0},          {16, 16, 1.0, 3},
      {3, 9, 1e6, 5},           {40, 2, 768.0, 0},         {7, 5, 100.0, 0, 4036, 20},
      {40, 30, 1.0, 3, 12230, 100}, {1, 1, 100.0, 0, 8150, 0}};
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> step(-40, 200);
  std::uniform_real_distribution<double> slack(0.0, 3.0);
  std::vector<double> exact(size_t(kCols) * kRows);
  for (double& e : exact) e = std::clamp(step(rng) * 0.5, -100.0, 100.0);   // ties in steps of 0.5
  for (const SuppressionCase& sc : cases)
    for (double minScore : {-100.0, 20.0, 80.0}) {
      const std::string where = std::to_string(sc.width) + " x " + std::to_string(sc.height) +
                                " at " + std::to_string(sc.originX) + ", " +
                                std::to_string(sc.originY) + ", minimum " +
                                std::to_string(minScore);
      const auto index = [&](int32_t x, int32_t y) {
        return size_t(y - sc.originY) * kCols + size_t(x - sc.originX);
      };
      std::vector<kestrel::BoundedCandidate> in;
      std::vector<kestrel::Candidate> reference;
      for (int32_t y = 0; y < kRows; ++y)
        for (int32_t x = 0; x < kCols; ++x) {
          if (sc.missingEvery != 0 && (x * 31 + y * 17) % sc.missingEvery == 0) continue;
          const double e = exact[size_t(y) * kCols + x];
          const bool known = (x + y) % 7 == 0;
          const int32_t px = sc.originX + x, py = sc.originY + y;
          in.push_back({px, py, known ? e : e - slack(rng), known ? e : e + slack(rng)});
          if (e >= minScore) reference.push_back({px, py, e});
        }
      std::shuffle(in.begin(), in.end(), rng);
      std::sort(reference.begin(), reference.end(), kestrel::RanksBefore);
      std::vector<kestrel::Candidate> greedy;
      for (const kestrel::Candidate& c : reference) {
        bool suppressed = false;
        for (const kestrel::Candidate& k : greedy)
          suppressed |= kestrel::OverlapsMoreThanHalf(c, k, sc.width, sc.height);
        if (!suppressed) greedy.push_back(c);
      }
      std::vector<std::atomic<int>> asked(exact.size());
      const std::vector<kestrel::Candidate> kept = kestrel::SuppressByExactScores(
          in, sc.width, sc.height, minScore, sc.workPerScore, [&](int32_t x, int32_t y) {
            ++asked[index(x, y)];   // batches never hold a position twice
            return exact[index(x, y)];
          });
      ASSERT_EQ(kept.size(), greedy.size()) << where;
      for (size_t i = 0; i < kept.size(); ++i) {
        ASSERT_EQ(kept[i].x, greedy[i].x) << where << ", match " << i;
        ASSERT_EQ(kept[i].y, greedy[i].y) << where << ", match " << i;
        EXPECT_EQ(kept[i].score, greedy[i].score);
      }
      for (const std::atomic<int>& a : asked) ASSERT_LE(a.load(), 1) << where;
      // The same positions in uneven lists, as bands of rows hand them over.
      std::vector<std::vector<kestrel::BoundedCandidate>> lists(4);
      for (size_t i = 0; i < in.size(); ++i) lists[std::min<size_t>(3, i * i % 7)].push_back(in[i]);
      const std::vector<kestrel::Candidate> fromLists = kestrel::SuppressByExactScores(
          std::move(lists), sc.width, sc.height, minScore, sc.workPerScore,
          [&](int32_t x, int32_t y) { return exact[index(x, y)]; });
      ASSERT_EQ(fromLists.size(), greedy.size()) << where;
      for (size_t i = 0; i < fromLists.size(); ++i) {
        ASSERT_EQ(fromLists[i].x, greedy[i].x) << where << ", match " << i;
        ASSERT_EQ(fromLists[i].y, greedy[i].y) << where << ", match " << i;
      }
    }
}

TEST(MatchTemplate, TemplateLargerThanSceneGivesNoMatches) {
  const TestImage scene(20, 20, k8, 1), templ(21, 5, k8, 1);
  kestrel::MatchResult result;
  result.scores.push_back(1);
  kestrel::MatchTemplate(scene.View(), templ.View(), nullptr, 0, &result);
  EXPECT_TRUE(result.rects.empty());
  EXPECT_TRUE(result.scores.empty());
}

// The choice follows the cost model: position by position for the smallest
// work, the whole scene while its planes stay in cache (and the colour bound
// cuts its transforms), tiles beyond.
TEST(ChooseKernel, FollowsTheCheapestEstimate) {
  EXPECT_EQ(kestrel::ChooseKernel(200, 150, 2, 2, 1, false), kDirect);
  EXPECT_EQ(kestrel::ChooseKernel(100, 80, 100, 80, 3, true), kDirect);
  EXPECT_EQ(kestrel::ChooseKernel(640, 480, 16, 16, 3, false, 96), kDft);
  EXPECT_EQ(kestrel::ChooseKernel(4000, 3000, 100, 100, 3, true), kTiled);
  EXPECT_EQ(kestrel::ChooseKernel(4000, 3000, 16, 16, 3, false, 50), kTiled);
  // Where the colour bound would make the whole scene the quicker, its
  // padded planes and spectra would take hundreds of megabytes: tiles.
  const kestrel::KernelCosts large =
      kestrel::EstimateKernelCosts({4000, 3000, 100, 100, 3, false, true});
  EXPECT_LT(large.wholeScene, large.tiled);
  EXPECT_FALSE(large.wholeSceneFits);
  EXPECT_GT(large.wholeSceneBytes, 4000.0 * 3000 * 4 * 7);
  EXPECT_EQ(kestrel::ChooseKernel(4000, 3000, 100, 100, 3, false, 50), kTiled);
  EXPECT_TRUE(kestrel::EstimateKernelCosts({2000, 1500, 100, 100, 3, false, true}).wholeSceneFits);
  struct Sizes {
    int32_t sw, sh, tw, th, channels;
    bool masked;
    double minScore;
  };
  const Sizes table[] = {{640, 480, 16, 16, 3, false, 96},
                         {1000, 700, 48, 48, 3, true, 50},
                         {2000, 1500, 100, 100, 1, false, 50},
                         {4000, 3000, 200, 200, 3, true, 96},
                         {300, 200, 5, 5, 1, false, 0}};
  for (const Sizes& z : table) {
    const kestrel::KernelCosts c =
        kestrel::EstimateKernelCosts({z.sw, z.sh, z.tw, z.th, z.channels, z.masked,
                                      !z.masked && z.channels == 3 && z.minScore >= 50});
    // The whole scene only while its working memory stays within bounds.
    const double whole = c.wholeSceneFits ? c.wholeScene : HUGE_VAL;
    const double cheapest = std::min({c.direct, whole, c.tiled});
    const MatchKernel expected = cheapest == c.direct  ? kDirect
                                 : cheapest == c.tiled ? kTiled
                                                       : kDft;
    EXPECT_EQ(kestrel::ChooseKernel(z.sw, z.sh, z.tw, z.th, z.channels, z.masked, z.minScore),
              expected)
        << z.sw << "x" << z.sh << ", template " << z.tw;
    // A tile holds the template at least twice over in each direction.
    EXPECT_GE(c.tileSide, 2 * std::max(z.tw, z.th));
  }
}

// A match about to run weighs the making of plans not made yet: a small one
// takes a side that is ready, a large one the side that is cheapest anyway.
TEST(TileSideNow, ASideNotPlannedYetCostsItsPlanning) {
  const kestrel::MatchSizes small{640, 480, 16, 16, 3, false};
  const kestrel::MatchSizes large{20000, 15000, 100, 100, 3, false};
  auto none = [](int32_t) { return false; };
  auto all = [](int32_t) { return true; };
  auto only384 = [](int32_t side) { return side == 384; };
  for (const kestrel::MatchSizes& s : {small, large}) {
    EXPECT_EQ(kestrel::TileSideNow(s, all), kestrel::TileSide(s));
    EXPECT_EQ(kestrel::TileSideNow(s, none), kestrel::TileSide(s)) << "all sides cost the same more";
  }
  ASSERT_NE(kestrel::TileSide(small), 384);
  EXPECT_EQ(kestrel::TileSideNow(small, only384), 384);
  ASSERT_NE(kestrel::TileSide(large), 384);
  EXPECT_EQ(kestrel::TileSideNow(large, only384), kestrel::TileSide(large));
}

// The first match at a scene size does not wait for the whole scene's
// transforms to be planned: it goes by tiles while they are planned aside,
// and the matches after it use them. Both answer exactly alike.
TEST(ChooseKernel, FirstMatchAtANewSceneSizeGoesByTilesMeanwhile) {
  // A size no other test of this program matches at.
  constexpr int32_t kW = 652, kH = 474, kT = 16;
  ASSERT_EQ(kestrel::ChooseKernel(kW, kH, kT, kT, 3, false, 96), kDft);
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> sample(0, 255);
  TestImage scene(kW, kH, k8, 3);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      for (int32_t ch = 0; ch < 3; ++ch)
        scene.Set(x, y, ch, (x / 7 * 37 + y / 5 * 11 + ch * 50 + sample(rng) / 8) % 256);
  const TestImage templ = scene.Crop(201, 133, kT, kT);
  kestrel::MatchResult first, later;
  kestrel::ForgetScene();
  kestrel::MatchTemplate(scene.View(), templ.View(), nullptr, 96, &first, kAuto);
  EXPECT_TRUE(first.kernel == kTiled || first.kernel == MatchKernel::TiledColourBound)
      << "not planned yet: " << int(first.kernel);
  kestrel::WaitForBackgroundPlans();
  kestrel::ForgetScene();
  kestrel::MatchTemplate(scene.View(), templ.View(), nullptr, 96, &later, kAuto);
  EXPECT_TRUE(later.kernel == kDft || later.kernel == MatchKernel::ColourBound)
      << "planned by now: " << int(later.kernel);
  ASSERT_FALSE(first.rects.empty());
  EXPECT_EQ(first.rects[0].x, 201);
  EXPECT_EQ(first.rects[0].y, 133);
  EXPECT_EQ(first.scores[0], 100.0);
  ASSERT_EQ(later.rects.size(), first.rects.size());
  for (size_t k = 0; k < first.rects.size(); ++k) {
    EXPECT_EQ(later.rects[k].x, first.rects[k].x) << "match " << k;
    EXPECT_EQ(later.rects[k].y, first.rects[k].y) << "match " << k;
    EXPECT_EQ(later.scores[k], first.scores[k]) << "match " << k;
  }
}

// A gray-ish colour scene of a repeating pattern at a minimum of 50: a great
// many positions survive the colour bound, which gives up; the full path then
// goes by tiles where they are cheaper than whole-scene transforms. It must
// answer exactly as the whole-scene path and the tiles asked for directly do.
TEST(ChooseKernel, FullPathAfterTheColourBoundGivesTheSameMatches) {
  constexpr int32_t kW = 800, kH = 600, kT = 24;
  const kestrel::KernelCosts costs =
      kestrel::EstimateKernelCosts({kW, kH, kT, kT, 3, false, false});
  ASSERT_EQ(kestrel::ChooseKernel(kW, kH, kT, kT, 3, false, 50), kDft) << "the bound is tried";
  ASSERT_LT(costs.tiled, costs.wholeScene) << "after it, tiles are the cheaper full path";
  std::mt19937 rng(29);
  std::uniform_int_distribution<int> noise(-20, 20);
  TestImage scene(kW, kH, k8, 3);
  const double pi = std::acos(-1.0);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const double v = 128 + 60 * std::sin(2 * pi * x / 8) * std::sin(2 * pi * y / 8) + noise(rng);
      for (int32_t ch = 0; ch < 3; ++ch) scene.Set(x, y, ch, std::round(v) + ((x + ch) % 3));
    }
  const TestImage templ = scene.Crop(300, 200, kT, kT);
  kestrel::MatchResult automatic, whole, tiles;
  kestrel::ForgetScene();
  // A size matched at before: the whole scene's transforms are planned.
  kestrel::PlansFor(kestrel::PaddedSize(kW), kestrel::PaddedSize(kH));
  kestrel::MatchTemplate(scene.View(), templ.View(), nullptr, 50, &automatic, kAuto);
  kestrel::MatchTemplate(scene.View(), templ.View(), nullptr, 50, &whole, kDft);
  kestrel::MatchTemplate(scene.View(), templ.View(), nullptr, 50, &tiles, kTiled);
  EXPECT_EQ(automatic.kernel, kTiled);
  EXPECT_EQ(whole.kernel, kDft);
  EXPECT_EQ(tiles.kernel, kTiled);
  ASSERT_FALSE(automatic.rects.empty());
  // Again in the kept scene, where the bound gave up: straight to the tiles.
  kestrel::MatchResult again;
  kestrel::MatchTemplate(scene.View(), templ.View(), nullptr, 50, &again, kAuto);
  EXPECT_EQ(again.kernel, kTiled);
  for (const kestrel::MatchResult* other : {&whole, &tiles, &again}) {
    SCOPED_TRACE(other == &whole ? "whole scene" : other == &tiles ? "tiles" : "again");
    ASSERT_EQ(other->rects.size(), automatic.rects.size());
    for (size_t k = 0; k < automatic.rects.size(); ++k) {
      EXPECT_EQ(other->rects[k].x, automatic.rects[k].x) << "match " << k;
      EXPECT_EQ(other->rects[k].y, automatic.rects[k].y) << "match " << k;
      EXPECT_EQ(other->scores[k], automatic.scores[k]) << "match " << k;
    }
  }
}

}   // namespace

namespace {

// Matches running at once on new scene sizes plan their transforms at the
// same time; each must still get the answer it gets alone.
TEST(MatchConcurrency, SimultaneousMatchesAgreeWithSequentialOnes) {
  struct Job {
    TestImage scene, templ;
    kestrel::MatchResult alone, together;
  };
  std::vector<Job> jobs(4);
  std::mt19937 rng(31);
  for (size_t i = 0; i < jobs.size(); ++i) {
    jobs[i].scene = kestrel_test::Texture(97 + 13 * int32_t(i), 61 + 7 * int32_t(i), k8, 3, rng);
    jobs[i].templ = jobs[i].scene.Crop(20, 10, 24, 18);
  }
  std::vector<std::thread> threads;
  for (Job& j : jobs)
    threads.emplace_back([&j] {
      kestrel::MatchTemplate(j.scene.View(), j.templ.View(), nullptr, 50, &j.together, kDft);
    });
  for (std::thread& t : threads) t.join();
  for (Job& j : jobs) {
    kestrel::MatchTemplate(j.scene.View(), j.templ.View(), nullptr, 50, &j.alone, kDft);
    ASSERT_EQ(j.alone.scores.size(), j.together.scores.size());
    ASSERT_FALSE(j.alone.scores.empty());
    for (size_t k = 0; k < j.alone.scores.size(); ++k) {
      EXPECT_EQ(j.alone.rects[k].x, j.together.rects[k].x);
      EXPECT_EQ(j.alone.rects[k].y, j.together.rects[k].y);
      EXPECT_DOUBLE_EQ(j.alone.scores[k], j.together.scores[k]);
    }
  }
}

}   // namespace

namespace {

// The kept scene: later matches in the same scene reuse its planes and
// transforms, also when tiles and whole-scene transforms take turns, and must
// answer exactly as a first match does; changed pixels are a new scene. A
// first match by tiles in an 8-bit scene reads the pixels without making
// planes, and must answer to the bit as tiles over kept planes do.
TEST(MatchSceneCache, ReusedSceneGivesTheSameAnswers) {
  for (int32_t channels : {3, 1}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    std::mt19937 rng(41);
    const TestImage scene = kestrel_test::Texture(160, 120, k8, channels, rng);
    const TestImage mask = kestrel_test::EllipseMask(30, 22, k8);
    const kestrel::PixelView maskView = mask.View();
    struct Step {
      int32_t x, y;
      bool masked;
      MatchKernel kernel;
    };
    const Step steps[] = {{10, 20, false, kDft}, {90, 60, true, kDft},    {40, 80, true, kTiled},
                          {120, 5, false, kDft}, {70, 40, false, kTiled}, {15, 90, true, kTiled},
                          {100, 30, true, kDft}};
    for (const Step& s : steps) {
      SCOPED_TRACE(std::to_string(s.x) + ", " + std::to_string(s.y));
      const TestImage templ = scene.Crop(s.x, s.y, 30, 22);
      const kestrel::PixelView* m = s.masked ? &maskView : nullptr;
      kestrel::MatchResult warm, cold;
      kestrel::MatchTemplate(scene.View(), templ.View(), m, 40, &warm, s.kernel);
      kestrel::ForgetScene();
      kestrel::MatchTemplate(scene.View(), templ.View(), m, 40, &cold, s.kernel);
      ASSERT_EQ(warm.scores.size(), cold.scores.size());
      ASSERT_FALSE(warm.scores.empty());
      EXPECT_EQ(warm.rects[0].x, s.x);
      EXPECT_EQ(warm.rects[0].y, s.y);
      for (size_t k = 0; k < warm.scores.size(); ++k) {
        EXPECT_EQ(warm.rects[k].x, cold.rects[k].x);
        EXPECT_EQ(warm.rects[k].y, cold.rects[k].y);
        EXPECT_EQ(warm.scores[k], cold.scores[k]);
      }
    }
  }
}

// Where the colour bound gave up in a scene, it is taken to give up again for
// as low a minimum and as large a template, and for nothing stricter.
TEST(MatchSceneCache, RemembersWhereTheColourBoundGaveUp) {
  kestrel::CachedScene scene;
  EXPECT_FALSE(scene.BoundGivesUp(-100, INT64_MAX)) << "nothing noted yet";
  scene.NoteBoundGaveUp(50, 100 * 100);
  struct Ask {
    double minimum;
    int64_t area;
    bool givesUp;
  };
  const Ask asks[] = {{50, 100 * 100, true},  {20, 200 * 200, true}, {50.5, 100 * 100, false},
                      {96, 200 * 200, false}, {50, 99 * 100, false}, {-100, 16 * 16, false}};
  for (const Ask& a : asks)
    EXPECT_EQ(scene.BoundGivesUp(a.minimum, a.area), a.givesUp)
        << "minimum " << a.minimum << ", area " << a.area;
}

// A scene kept for its hint alone (planes only described, no spectra) holds
// a fingerprint rather than a copy of its pixels, and is known again by the
// same pixels in other memory, but not after any one byte has changed.
TEST(MatchSceneCache, HintAloneIsKnownByItsPixelsWithoutACopy) {
  std::mt19937 rng(47);
  const TestImage scene = kestrel_test::Texture(301, 203, k8, 3, rng);
  kestrel::ComparedPlanes described;
  kestrel::DescribeBytePlanes(scene.View(), 3, &described);
  const std::shared_ptr<const kestrel::CachedScene> kept =
      kestrel::KeepScene(scene.View(), 3, 0, 0, std::move(described), kestrel::SceneSpectra());
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(kept->pixels.empty());
  const TestImage same = scene;
  EXPECT_EQ(kestrel::FindScenePlanes(same.View(), 3), kept);
  EXPECT_EQ(kestrel::FindScenePlanes(same.View(), 1), nullptr) << "compared otherwise";
  // First, middle and last byte of the rows.
  for (const size_t at : {size_t(0), same.bytes.size() / 2 + 1, same.bytes.size() - 1}) {
    TestImage changed = scene;
    changed.bytes[at] ^= 1;
    EXPECT_EQ(kestrel::FindScenePlanes(changed.View(), 3), nullptr) << "byte " << at;
  }
  kestrel::ForgetScene();
}

TEST(MatchSceneCache, ChangedPixelsAreNotTakenForTheKeptScene) {
  for (MatchKernel kernel : {kDft, kTiled}) {
    SCOPED_TRACE(kernel == kDft ? "whole scene" : "tiles");
    std::mt19937 rng(43);
    TestImage scene = kestrel_test::Texture(150, 100, k8, 1, rng);
    const TestImage pattern = kestrel_test::Texture(24, 20, k8, 1, rng);
    scene.Paste(pattern, 10, 10);
    kestrel::MatchResult result;
    kestrel::MatchTemplate(scene.View(), pattern.View(), nullptr, 99, &result, kernel);
    ASSERT_EQ(result.rects.size(), 1u);
    EXPECT_EQ(result.rects[0].x, 10);
    // The same memory, one pixel row region rewritten: the pattern has moved.
    TestImage moved = kestrel_test::Texture(150, 100, k8, 1, rng);
    moved.Paste(pattern, 100, 70);
    scene.bytes = moved.bytes;
    kestrel::MatchTemplate(scene.View(), pattern.View(), nullptr, 99, &result, kernel);
    ASSERT_EQ(result.rects.size(), 1u);
    EXPECT_EQ(result.rects[0].x, 100);
    EXPECT_EQ(result.rects[0].y, 70);
  }
}

}   // namespace

namespace {

// A template cut from the scene is an exact copy of the window it came from:
// that window scores 100 exactly and is found at a minimum of 100, whatever
// the depth, the colours, the mask and the kernel. No score leaves [-100, 100].
enum class MaskKind { None, Binary, Soft };

struct CopyCase {
  const char* name;
  uint32_t depth;
  int32_t channels;
  MaskKind mask;
  MatchKernel kernel;
};

const CopyCase kCopyCases[] = {
    {"gray8", k8, 1, MaskKind::None, kDft},
    {"gray8_direct", k8, 1, MaskKind::None, kDirect},
    {"gray8_soft", k8, 1, MaskKind::Soft, kDft},
    {"colour8", k8, 3, MaskKind::None, kDft},
    {"colour8_bound", k8, 3, MaskKind::None, MatchKernel::ColourBound},
    {"colour8_direct", k8, 3, MaskKind::None, kDirect},
    {"colour8_binary", k8, 3, MaskKind::Binary, kDft},
    {"colour8_soft", k8, 3, MaskKind::Soft, kDft},
    {"colour8_soft_direct", k8, 3, MaskKind::Soft, kDirect},
    {"bgra8_as_gray_soft", k8, 4, MaskKind::Soft, kDft},
    {"gray16", k16, 1, MaskKind::None, kDft},
    {"colour16_binary", k16, 3, MaskKind::Binary, kDft},
    {"colour16_soft", k16, 3, MaskKind::Soft, kDirect},
    {"float_gray", kF, 1, MaskKind::None, kDft},
    {"float_gray_soft", kF, 1, MaskKind::Soft, kDft},
    {"float_colour_binary", kF, 3, MaskKind::Binary, kDirect},
    {"float_colour", kF, 3, MaskKind::None, kDft},
    {"bits", k1, 1, MaskKind::None, kDft},
    {"bits_binary", k1, 1, MaskKind::Binary, kDirect},
    {"colour8_soft_tiled", k8, 3, MaskKind::Soft, kTiled},
    {"gray16_tiled", k16, 1, MaskKind::None, kTiled},
    {"float_colour_binary_tiled", kF, 3, MaskKind::Binary, kTiled},
    {"bits_tiled", k1, 1, MaskKind::None, kTiled},
};

TEST(MatchExactCopy, ScoresExactlyOneHundredAndIsFoundAtOneHundred) {
  for (const CopyCase& c : kCopyCases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(2024);
    TestImage scene = kestrel_test::Texture(96, 72, c.depth, c.channels, rng);
    if (c.depth == k1) {
      // Smooth bits are mostly flat; fine noise gives every window a pattern.
      std::bernoulli_distribution bit(0.5);
      for (int32_t y = 0; y < scene.height; ++y)
        for (int32_t x = 0; x < scene.width; ++x) scene.Set(x, y, 0, bit(rng) ? 1 : 0);
    }
    constexpr int32_t kW = 17, kH = 13;
    TestImage mask;
    if (c.mask == MaskKind::Soft) mask = kestrel_test::EllipseMask(kW, kH, k8);
    if (c.mask == MaskKind::Binary) {
      mask = TestImage(kW, kH, k8, 1);
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) mask.Set(x, y, 0, (x * 7 + y * 3) % 5 == 0 ? 0 : 255);
    }
    const kestrel::PixelView maskView = mask.View();
    const kestrel::PixelView* m = c.mask == MaskKind::None ? nullptr : &maskView;
    // Enough places that rounding luck cannot carry the case.
    for (int32_t place = 0; place < 12; ++place) {
      const int32_t x = (place * 37) % (scene.width - kW), y = (place * 23) % (scene.height - kH);
      const TestImage templ = scene.Crop(x, y, kW, kH);
      kestrel::MatchResult result;
      kestrel::MatchTemplate(scene.View(), templ.View(), m, 100.0, &result, c.kernel);
      bool found = false;
      for (size_t i = 0; i < result.rects.size(); ++i) {
        EXPECT_EQ(result.scores[i], 100.0);
        found |= result.rects[i].x == x && result.rects[i].y == y;
      }
      EXPECT_TRUE(found) << "copy of the window at " << x << ", " << y;
      kestrel::MatchTemplate(scene.View(), templ.View(), m, -100.0, &result, c.kernel);
      ASSERT_FALSE(result.scores.empty());
      EXPECT_EQ(result.scores.front(), 100.0);
      for (double s : result.scores) {
        EXPECT_LE(s, 100.0);
        EXPECT_GE(s, -100.0);
      }
    }
  }
}

}   // namespace

namespace {

// Matches, their order and the suppression between them follow the scores
// that are reported: the whole list equals the double-precision reference
// where every position reaching the minimum takes part, also at minima that
// keep most positions and with soft masks, where fast scores are least sure.
struct OrderCase {
  const char* name;
  uint32_t depth;
  int32_t channels;
  bool masked;
  MatchKernel kernel;
  double minScore;
};

const OrderCase kOrderCases[] = {
    {"soft_gray_all", k8, 1, true, kDft, -100},
    {"soft_gray_50", k8, 1, true, kDft, 50},
    {"soft_colour_all", k8, 3, true, kDft, -100},
    {"soft_colour_50", k8, 3, true, kDft, 50},
    {"soft_colour_50_direct", k8, 3, true, kDirect, 50},
    {"soft_colour16_50", k16, 3, true, kDft, 50},
    {"soft_float_all", kF, 1, true, kDft, -100},
    {"colour_all", k8, 3, false, kDft, -100},
    {"colour_50_bound", k8, 3, false, MatchKernel::ColourBound, 50},
    {"soft_colour_all_tiled", k8, 3, true, kTiled, -100},
    {"soft_colour_50_tiled", k8, 3, true, kTiled, 50},
};

TEST(MatchSuppression, FollowsTheReportedScoresAgainstTheReference) {
  for (const OrderCase& c : kOrderCases) {
    SCOPED_TRACE(c.name);
    for (uint32_t seed : {11u, 12u, 13u}) {
      std::mt19937 rng(seed);
      // A gentle texture: many neighbours score close to each other.
      TestImage scene = kestrel_test::Texture(72, 56, c.depth, c.channels, rng);
      const TestImage templ = scene.Crop(30, 20, 15, 12);
      TestImage copy = templ;
      kestrel_test::AddNoise(copy, 0.2, rng);
      scene.Paste(copy, 4, 40);
      const TestImage mask = kestrel_test::EllipseMask(15, 12, k8);
      const kestrel::PixelView maskView = mask.View();
      kestrel::MatchResult result;
      kestrel::MatchTemplate(scene.View(), templ.View(), c.masked ? &maskView : nullptr, c.minScore,
                             &result, c.kernel);
      const std::vector<RefMatch> expected =
          kestrel_test::ReferenceMatches(scene, templ, c.masked ? &mask : nullptr, c.minScore);
      ASSERT_EQ(result.rects.size(), expected.size()) << "seed " << seed;
      for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(result.rects[i].x, expected[i].x) << "seed " << seed << ", match " << i;
        ASSERT_EQ(result.rects[i].y, expected[i].y) << "seed " << seed << ", match " << i;
        EXPECT_NEAR(result.scores[i], expected[i].score, 1e-9);
        if (i > 0) {
          EXPECT_GE(result.scores[i - 1], result.scores[i]);
        }
      }
    }
  }
}

// Bits: scores take few distinct values, so many positions tie exactly, and
// a tie ranks by row and column. Rounding in double precision may break such
// a tie either way, so the definition is held here in whole numbers: with n
// pixels, the score is N / sqrt(A B) for N = n Sts - St Ss, A = n Stt - St^2,
// B = n Sss - Ss^2, and scores compare by their signs and squares.
struct WholeScore {
  int32_t x, y;
  int64_t n, ab;   // ab = A B; a flat window (B = 0) scores 0

  // Sign of (this score - that score).
  int Compare(const WholeScore& o) const {
    const int s1 = (n > 0) - (n < 0), s2 = (o.n > 0) - (o.n < 0);
    if (s1 != s2) return s1 < s2 ? -1 : 1;
    if (s1 == 0) return 0;
    const __int128 l = __int128(n) * n * o.ab, r = __int128(o.n) * o.n * ab;
    return s1 * ((l > r) - (l < r));
  }
  bool Reaches(double minimum) const {
    const int64_t m = int64_t(minimum);   // whole minima only
    if (m <= 0 && n >= 0) return true;
    if (m > 0) return n > 0 && __int128(10000) * n * n >= __int128(m) * m * ab;
    return n < 0 && __int128(10000) * n * n <= __int128(m) * m * ab;
  }
};

std::vector<WholeScore> WholeReferenceMatches(const TestImage& scene, const TestImage& templ,
                                              double minScore) {
  const int32_t tw = templ.width, th = templ.height;
  const int64_t count = int64_t(tw) * th;
  int64_t st = 0, stt = 0;
  for (int32_t j = 0; j < th; ++j)
    for (int32_t i = 0; i < tw; ++i) {
      const int64_t t = int64_t(templ.Get(i, j, 0));
      st += t;
      stt += t * t;
    }
  const int64_t a = count * stt - st * st;
  std::vector<WholeScore> candidates;
  for (int32_t y = 0; y + th <= scene.height; ++y)
    for (int32_t x = 0; x + tw <= scene.width; ++x) {
      int64_t ss = 0, sss = 0, sts = 0;
      for (int32_t j = 0; j < th; ++j)
        for (int32_t i = 0; i < tw; ++i) {
          const int64_t s = int64_t(scene.Get(x + i, y + j, 0)), t = int64_t(templ.Get(i, j, 0));
          ss += s;
          sss += s * s;
          sts += s * t;
        }
      const int64_t b = count * sss - ss * ss;
      const WholeScore w{x, y, b == 0 ? 0 : count * sts - st * ss, a * b};
      if (w.Reaches(minScore)) candidates.push_back(w);
    }
  std::sort(candidates.begin(), candidates.end(), [](const WholeScore& p, const WholeScore& q) {
    const int c = p.Compare(q);
    if (c != 0) return c > 0;
    return p.y != q.y ? p.y < q.y : p.x < q.x;
  });
  std::vector<WholeScore> kept;
  for (const WholeScore& c : candidates) {
    bool suppressed = false;
    for (const WholeScore& k : kept)
      suppressed |= kestrel::OverlapsMoreThanHalf({c.x, c.y, 0}, {k.x, k.y, 0}, tw, th);
    if (!suppressed) kept.push_back(c);
  }
  return kept;
}

TEST(MatchSuppression, BitsAtLowMinimaKeepEveryMatchOfTheDefinition) {
  for (double minScore : {-100.0, 0.0, 20.0, 40.0}) {
    for (uint32_t seed : {3u, 4u, 5u, 6u}) {
      std::mt19937 rng(seed);
      TestImage scene(64, 48, k1, 1);
      std::bernoulli_distribution bit(0.5);
      for (int32_t y = 0; y < scene.height; ++y)
        for (int32_t x = 0; x < scene.width; ++x) scene.Set(x, y, 0, bit(rng) ? 1 : 0);
      const TestImage templ = scene.Crop(20, 10, 8, 6);
      const std::vector<WholeScore> expected = WholeReferenceMatches(scene, templ, minScore);
      for (MatchKernel kernel : {kDirect, kDft, kTiled}) {
        kestrel::MatchResult result;
        kestrel::MatchTemplate(scene.View(), templ.View(), nullptr, minScore, &result, kernel);
        ASSERT_EQ(result.rects.size(), expected.size())
            << "minimum " << minScore << ", seed " << seed;
        for (size_t i = 0; i < expected.size(); ++i) {
          ASSERT_EQ(result.rects[i].x, expected[i].x) << "minimum " << minScore << ", match " << i;
          ASSERT_EQ(result.rects[i].y, expected[i].y) << "minimum " << minScore << ", match " << i;
          const WholeScore& e = expected[i];
          const double score = e.n == 0 ? 0.0 : 100.0 * double(e.n) / std::sqrt(double(e.ab));
          EXPECT_NEAR(result.scores[i], score, 1e-9);
        }
      }
    }
  }
}

}   // namespace

namespace {

// Resident memory of this process in kB, now or at its peak since the last
// ResetPeakResident, from the kernel's process status.
long ResidentKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  return -1;
}

void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// ThreadSanitizer keeps several bytes of shadow for every byte touched, and
// AddressSanitizer keeps freed blocks resident in its quarantine (the
// transform library alone frees a few hundred megabytes of small scratch
// blocks over a wide scene's tiles), so resident memory says nothing about
// the plug-in's own there.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryIsTheProgramsOwn = false;
#else
constexpr bool kResidentMemoryIsTheProgramsOwn = true;
#endif

// Scenes beyond the budget for transforms of the whole scene, whose float
// planes alone would take four times their pixels: the match streams tiles
// from the pixels, one strip of columns at a time, and grows resident memory
// by less than the scene's float planes (the sums of a band of tile rows
// across the whole width would take more in the wide ones). Copies of the
// template, exact and with noise, lie in the corners, in the middle, and on
// both sides of every border between strips; each is found once, with the
// score the definition gives at that position and the match the definition
// finds in a small scene cut around it.
struct LargeSceneCase {
  const char* name;
  int32_t width, height, templW, templH, channels;
  double minScore;
  bool masked;
  MatchKernel kernel;   // the one the automatic choice takes
  bool wide;            // the sums take several strips
};

void PrintTo(const LargeSceneCase& c, std::ostream* os) { *os << c.name; }

class MatchLargeScene : public ::testing::TestWithParam<LargeSceneCase> {};

// Where the matcher's strips of positions begin, past the first.
std::vector<int32_t> StripBorders(const TestImage& scene, const TestImage& templ,
                                  const kestrel::PixelView* mask, int32_t channels,
                                  double minScore) {
  kestrel::TemplateModel model;
  kestrel::BuildTemplateModel(templ.View(), mask, channels, &model);
  kestrel::ComparedPlanes planes;
  kestrel::DescribeBytePlanes(scene.View(), channels, &planes);
  kestrel::MatchInput input;
  input.scene = &planes;
  input.templ = &model;
  // 8-bit scenes: masked matches at a positive minimum use the variance floor.
  const bool floor = mask != nullptr && minScore > 0;
  const std::vector<int32_t> starts = kestrel::TiledCorrelation(input).StripStarts(
      scene.width - templ.width + 1, kestrel::SumsBudgetFor(floor).strip);
  return std::vector<int32_t>(starts.begin() + 1, starts.end() - 1);
}

TEST_P(MatchLargeScene, StreamsStripsFromThePixelsAndScoresAsTheDefinition) {
  const LargeSceneCase& c = GetParam();
  const int32_t w = c.width, h = c.height, tw = c.templW, th = c.templH;
  std::mt19937 rng(61);
  TestImage scene(w, h, k8, c.channels);
  std::uniform_int_distribution<int> byte(0, 255);
  for (unsigned char& b : scene.bytes) b = static_cast<unsigned char>(byte(rng));
  const TestImage templ = kestrel_test::Texture(tw, th, k8, c.channels, rng);
  TestImage noisy = templ;
  kestrel_test::AddNoise(noisy, 0.03, rng);
  const TestImage mask = kestrel_test::EllipseMask(tw, th, k8);
  const kestrel::PixelView maskView = mask.View();
  const kestrel::PixelView* weights = c.masked ? &maskView : nullptr;
  const std::vector<int32_t> borders = StripBorders(scene, templ, weights, c.channels, c.minScore);
  ASSERT_EQ(borders.size() >= 2, c.wide) << borders.size() + 1 << " strip(s)";

  struct Place {
    int32_t x, y;
    bool exact;
  };
  std::vector<Place> planted = {{0, 0, true}, {w - tw, h - th, true}, {w / 2 + 1, h / 2 + 3, false}};
  // Three rows far enough apart that copies in them never overlap.
  const int32_t rows[] = {10, (h - th) / 2, h - th - 10};
  ASSERT_GE(rows[1] - rows[0], th);
  for (const int32_t b : borders) {
    // Across the border, the last position before it, the first after it.
    planted.push_back({b - tw / 2, rows[0], true});
    planted.push_back({b - 1, rows[1], false});
    planted.push_back({b, rows[2], true});
  }
  for (const Place& p : planted) scene.Paste(p.exact ? templ : noisy, p.x, p.y);

  kestrel::ForgetScene();
  kestrel::MatchResult result;
  const long before = ResidentKb("VmRSS:");
  ResetPeakResident();
  kestrel::MatchTemplate(scene.View(), templ.View(), weights, c.minScore, &result);
  const long grownKb = ResidentKb("VmHWM:") - before;
  EXPECT_EQ(result.kernel, c.kernel);
  if (kResidentMemoryIsTheProgramsOwn) {
    EXPECT_LT(grownKb * 1024, int64_t(w) * h * c.channels * int64_t(sizeof(float)));
  }

  // The definition at every reported position.
  for (size_t i = 0; i < result.rects.size(); ++i) {
    const TKestrelRectValue& r = result.rects[i];
    const std::vector<double> direct =
        kestrel_test::ReferenceScores(scene.Crop(r.x, r.y, tw, th), templ, c.masked ? &mask : nullptr);
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_NEAR(result.scores[i], direct[0], 1e-9) << "at " << r.x << ", " << r.y;
  }
  ASSERT_EQ(result.rects.size(), planted.size());
  // The definition's match in a small scene around each copy.
  constexpr int32_t kMargin = 6;
  for (const Place& p : planted) {
    SCOPED_TRACE("copy at " + std::to_string(p.x) + ", " + std::to_string(p.y));
    const int32_t x0 = std::clamp(p.x - kMargin, 0, w - tw - 2 * kMargin);
    const int32_t y0 = std::clamp(p.y - kMargin, 0, h - th - 2 * kMargin);
    const std::vector<RefMatch> expected = kestrel_test::ReferenceMatches(
        scene.Crop(x0, y0, tw + 2 * kMargin, th + 2 * kMargin), templ,
        c.masked ? &mask : nullptr, c.minScore);
    ASSERT_EQ(expected.size(), 1u);
    const RefMatch& e = expected[0];
    size_t found = result.rects.size();
    for (size_t i = 0; i < result.rects.size(); ++i)
      if (result.rects[i].x == x0 + e.x && result.rects[i].y == y0 + e.y) found = i;
    ASSERT_LT(found, result.rects.size()) << "the definition's match at " << x0 + e.x << ", "
                                          << y0 + e.y << " is missing";
    EXPECT_NEAR(result.scores[found], e.score, 1e-9);
    if (p.exact) {
      EXPECT_EQ(x0 + e.x, p.x);
      EXPECT_EQ(y0 + e.y, p.y);
      EXPECT_EQ(result.scores[found], 100.0);
    }
  }
}

const LargeSceneCase kLargeSceneCases[] = {
    // Tall: several bands of tile rows in one strip.
    {"gray_tall", 5000, 3400, 40, 30, 1, 60, false, MatchKernel::Tiled, false},
    {"gray_tall_masked", 5000, 3400, 40, 30, 1, 60, true, MatchKernel::Tiled, false},
    {"gray_wide", 60000, 300, 64, 64, 1, 60, false, MatchKernel::Tiled, true},
    {"gray_wide_masked", 60000, 300, 64, 64, 1, 60, true, MatchKernel::Tiled, true},
    // At a high minimum colour goes by the colour bound on tiles.
    {"colour_wide", 60000, 300, 100, 80, 3, 90, false, MatchKernel::TiledColourBound, true},
    {"colour_wide_masked", 60000, 300, 100, 80, 3, 90, true, MatchKernel::Tiled, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, MatchLargeScene, ::testing::ValuesIn(kLargeSceneCases),
                         [](const auto& info) { return std::string(info.param.name); });

}   // namespace
