// The colour bound must never lose a match: colour, gray-ish, partly flat and
// flat scenes, templates at the borders and as large as the scene, minimum
// scores from strict to none, against the full transform path and the
// double-precision reference; it must also rule most positions out where it
// is meant to, and work with scenes kept from earlier matches.
#include "colour_bound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compared_planes.h"
#include "correlate_tiled.h"
#include "fft_plans.h"
#include "match_template.h"
#include "scene_cache.h"
#include "test_images.h"
#include "window_variance.h"

namespace {

using kestrel::MatchKernel;
using kestrel_test::RefMatch;
using kestrel_test::TestImage;

enum class Look { Colour, GrayIsh, HalfFlat, Flat };

struct BoundCase {
  const char* name;
  Look look;
  int32_t sceneW, sceneH, templW, templH;
};

const BoundCase kCases[] = {
    {"colour", Look::Colour, 90, 70, 14, 11},
    {"colour_wide_template", Look::Colour, 64, 40, 30, 6},
    {"grayish", Look::GrayIsh, 90, 70, 14, 11},
    {"half_flat", Look::HalfFlat, 80, 50, 12, 9},
    {"flat_scene", Look::Flat, 40, 30, 8, 6},
    {"template_as_large_as_scene", Look::Colour, 21, 17, 21, 17},
    // Tiles side by side and one above the other for the tiled bound.
    {"colour_several_tiles", Look::Colour, 160, 106, 16, 16},
};

const double kMinimums[] = {96, 90, 50, 0, -100};

// The scene per look, with a noisy copy of the template planted at the left
// and bottom borders; the template is cut from the top right corner (of a
// separate texture for the flat scene).
void MakeFixture(const BoundCase& c, TestImage* scene, TestImage* templ) {
  std::mt19937 rng(77);
  *scene = kestrel_test::Texture(c.sceneW, c.sceneH, kstDepth8U, 3, rng);
  if (c.look == Look::GrayIsh) {
    const TestImage gray = kestrel_test::Texture(c.sceneW, c.sceneH, kstDepth8U, 1, rng);
    for (int32_t y = 0; y < c.sceneH; ++y)
      for (int32_t x = 0; x < c.sceneW; ++x)
        for (int32_t ch = 0; ch < 3; ++ch) scene->Set(x, y, ch, gray.Get(x, y, 0));
    kestrel_test::AddNoise(*scene, 0.02, rng);
  }
  if (c.look == Look::HalfFlat || c.look == Look::Flat) {
    const int32_t flatW = c.look == Look::Flat ? c.sceneW : c.sceneW / 2;
    for (int32_t y = 0; y < c.sceneH; ++y)
      for (int32_t x = 0; x < flatW; ++x)
        for (int32_t ch = 0; ch < 3; ++ch) scene->Set(x, y, ch, 40 + 50 * ch);
  }
  if (c.look == Look::Flat) {
    *templ = kestrel_test::Texture(c.templW, c.templH, kstDepth8U, 3, rng);
    return;
  }
  *templ = scene->Crop(c.sceneW - c.templW, 0, c.templW, c.templH);
  if (c.templW < c.sceneW / 2 && c.templH < c.sceneH) {
    TestImage copy = *templ;
    kestrel_test::AddNoise(copy, 0.03, rng);
    scene->Paste(copy, 0, c.sceneH - c.templH);
  }
}

class ColourBoundAgainstFullPath : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ColourBoundAgainstFullPath, LosesNoMatchAtAnyMinimum) {
  const BoundCase& c = GetParam();
  TestImage scene, templ;
  MakeFixture(c, &scene, &templ);
  // The bound on the whole scene and on tiles, each against its full path.
  const MatchKernel pairs[][2] = {{MatchKernel::ColourBound, MatchKernel::Dft},
                                  {MatchKernel::TiledColourBound, MatchKernel::Tiled}};
  for (double minimum : kMinimums) {
    const std::vector<RefMatch> expected =
        kestrel_test::ReferenceMatches(scene, templ, nullptr, minimum);
    for (const auto& pair : pairs) {
      SCOPED_TRACE("minimum score " + std::to_string(minimum) +
                   (pair[0] == MatchKernel::ColourBound ? ", whole scene" : ", tiles"));
      kestrel::MatchResult bound, full;
      kestrel::MatchTemplate(scene.View(), templ.View(), nullptr, minimum, &bound, pair[0]);
      kestrel::MatchTemplate(scene.View(), templ.View(), nullptr, minimum, &full, pair[1]);
      EXPECT_EQ(bound.kernel, pair[0]);
      ASSERT_EQ(bound.rects.size(), expected.size());
      ASSERT_EQ(full.rects.size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("match " + std::to_string(i));
        EXPECT_EQ(bound.rects[i].x, expected[i].x);
        EXPECT_EQ(bound.rects[i].y, expected[i].y);
        EXPECT_EQ(bound.rects[i].x, full.rects[i].x);
        EXPECT_EQ(bound.rects[i].y, full.rects[i].y);
        EXPECT_NEAR(bound.scores[i], expected[i].score, 1e-3);
        EXPECT_NEAR(bound.scores[i], full.scores[i], 1e-6);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ColourBoundAgainstFullPath, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What MatchTemplate sets up before the bound: planes, model, window variances.
struct Prepared {
  std::shared_ptr<const kestrel::FftPlanSet> plans;
  kestrel::ComparedPlanes planes;
  kestrel::TemplateModel model;
  kestrel::PositionSums sums;
  kestrel::MatchInput input;

  Prepared(const TestImage& scene, const TestImage& templ) {
    plans = kestrel::PlansFor(kestrel::PaddedSize(scene.width), kestrel::PaddedSize(scene.height));
    kestrel::BuildScenePlanes(scene.View(), 3, plans->RealStride(), plans->Height(), &planes);
    kestrel::BuildTemplateModel(templ.View(), nullptr, 3, &model);
    input.scene = &planes;
    input.templ = &model;
    const double flat = kestrel::kFlatRelative * planes.range;
    input.sceneFlatLimit = flat * flat * 3 * model.weightSum;
    sums.cols = scene.width - templ.width + 1;
    sums.rows = scene.height - templ.height + 1;
    sums.variance = kestrel::AlignedBuffer(size_t(sums.cols) * sums.rows * sizeof(float));
    kestrel::WindowVariance(planes, nullptr, templ.width, templ.height, &sums);
  }
  size_t Positions() const { return size_t(sums.cols) * sums.rows; }
};

TEST(ColourBound, RulesOutMostPositionsOfAColourScene) {
  TestImage scene, templ;
  MakeFixture(kCases[0], &scene, &templ);
  Prepared p(scene, templ);
  ASSERT_TRUE(kestrel::ColourBoundApplies(p.input));
  kestrel::SceneSpectra made;
  std::vector<kestrel::Candidate> matches;
  // At a strict minimum, a twentieth of the positions is plenty.
  EXPECT_TRUE(kestrel::ColourBoundMatches(p.input, *p.plans, nullptr, &made, p.sums, 90,
                                          p.Positions() / 20, &matches));
  EXPECT_FALSE(matches.empty());
  EXPECT_NE(made.summed.Data(), nullptr);
  // Without a minimum every position survives, and the bound gives up.
  EXPECT_FALSE(kestrel::ColourBoundMatches(p.input, *p.plans, nullptr, &made, p.sums, -100,
                                           p.Positions() / 20, &matches));
}

// The tiled bound sums the scene's channels one band of rows (of one strip
// of columns) at a time; the positions it leaves open must not depend on how
// the rows are banded, nor on how the columns are cut into strips read in
// place from the pixels: bands of whole tile rows, of a few rows, and of
// rows not starting on a tile row, strips of whole tiles and of odd widths.
TEST(ColourBound, TiledBoundKeepsTheSamePositionsBandByBand) {
  TestImage scene, templ;
  MakeFixture(kCases[6], &scene, &templ);
  Prepared p(scene, templ);
  ASSERT_TRUE(kestrel::ColourBoundApplies(p.input));
  const int32_t positionRows = p.sums.rows, positionCols = p.sums.cols;
  const kestrel::PixelView pixels = scene.View();
  kestrel::ComparedPlanes described;
  kestrel::DescribeBytePlanes(pixels, 3, &described);
  // Open positions, by rows and then columns.
  const auto openPositions = [&](int32_t bandRows, int32_t stripCols, double minimum) {
    kestrel::TiledColourBound bound(p.input);
    std::vector<kestrel::Candidate> open;
    for (int32_t firstCol = 0; firstCol < positionCols; firstCol += stripCols) {
      const bool whole = stripCols >= positionCols;
      kestrel::ComparedPlanes stripPlanes;
      kestrel::PixelView stripPixels;
      kestrel::MatchInput part = p.input;
      const int32_t cols = std::min(stripCols, positionCols - firstCol);
      if (!whole) {
        kestrel::DescribeColumns(described, pixels, firstCol, cols + templ.width - 1, &stripPlanes,
                                 &stripPixels);
        part.scene = &stripPlanes;
        part.pixels = &stripPixels;
      }
      for (int32_t first = 0; first < positionRows; first += bandRows) {
        kestrel::PositionSums band;
        band.cols = cols;
        band.firstCol = firstCol;
        band.firstRow = first;
        band.rows = std::min(bandRows, positionRows - first);
        band.variance = kestrel::AlignedBuffer(size_t(band.cols) * band.rows * sizeof(float));
        kestrel::WindowVariance(*part.scene, whole ? nullptr : &stripPixels, templ.width,
                                templ.height, &band);
        EXPECT_TRUE(bound.Band(part, band, minimum, SIZE_MAX, &open));
      }
    }
    std::sort(open.begin(), open.end(), [](const kestrel::Candidate& a, const kestrel::Candidate& b) {
      return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    return open;
  };
  const int32_t tileRows = kestrel::TiledCorrelation(p.input).TileRows();
  ASSERT_LT(tileRows, positionRows) << "the scene must take several rows of tiles";
  const int32_t tileCols = tileRows + templ.height - templ.width;   // square tiles
  ASSERT_LT(tileCols, positionCols / 2) << "the scene must take several columns of tiles";
  struct Cut {
    int32_t bandRows, stripCols;
  };
  const Cut cuts[] = {{tileRows, positionCols}, {7, positionCols},      {tileRows + 5, positionCols},
                      {tileRows, tileCols},     {positionRows, 37},     {7, tileCols + 3}};
  for (double minimum : {90.0, 50.0}) {
    SCOPED_TRACE("minimum score " + std::to_string(minimum));
    const std::vector<kestrel::Candidate> whole =
        openPositions(positionRows, positionCols, minimum);
    ASSERT_FALSE(whole.empty());
    ASSERT_LT(whole.size(), p.Positions()) << "the bound must rule some positions out";
    for (const Cut& cut : cuts) {
      SCOPED_TRACE("bands of " + std::to_string(cut.bandRows) + " rows, strips of " +
                   std::to_string(cut.stripCols) + " columns");
      const std::vector<kestrel::Candidate> cutUp =
          openPositions(cut.bandRows, cut.stripCols, minimum);
      ASSERT_EQ(cutUp.size(), whole.size());
      for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(cutUp[i].x, whole[i].x) << "position " << i;
        EXPECT_EQ(cutUp[i].y, whole[i].y) << "position " << i;
      }
    }
  }
}

TEST(ColourBound, AppliesOnlyToUnmaskedColourWholeNumbers) {
  std::mt19937 rng(5);
  const TestImage colour = kestrel_test::Texture(30, 20, kstDepth8U, 3, rng);
  const TestImage floats = kestrel_test::Texture(30, 20, kstDepth32F, 3, rng);
  Prepared whole(colour, colour.Crop(3, 3, 8, 6));
  EXPECT_TRUE(kestrel::ColourBoundApplies(whole.input));
  Prepared fractional(floats, floats.Crop(3, 3, 8, 6));
  EXPECT_FALSE(kestrel::ColourBoundApplies(fractional.input));
  TestImage flat(8, 6, kstDepth8U, 3);
  Prepared flatTemplate(colour, flat);
  EXPECT_FALSE(kestrel::ColourBoundApplies(flatTemplate.input));
}

// Flat windows are never ruled out; when they are too many the automatic
// choice falls back to the full path, also on a scene the bound kept.
TEST(ColourBound, FallsBackWhenTooManyPositionsRemain) {
  TestImage scene, templ;
  MakeFixture(kCases[3], &scene, &templ);   // half flat
  Prepared p(scene, templ);
  kestrel::SceneSpectra made;
  std::vector<kestrel::Candidate> matches;
  EXPECT_FALSE(kestrel::ColourBoundMatches(p.input, *p.plans, nullptr, &made, p.sums, 90,
                                           p.Positions() / 4, &matches));
  const std::vector<RefMatch> expected = kestrel_test::ReferenceMatches(scene, templ, nullptr, 90);
  ASSERT_FALSE(expected.empty());
  kestrel::ForgetScene();
  for (MatchKernel kernel : {MatchKernel::ColourBound, MatchKernel::Automatic}) {
    kestrel::MatchResult result;
    kestrel::MatchTemplate(scene.View(), templ.View(), nullptr, 90, &result, kernel);
    ASSERT_EQ(result.rects.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(result.rects[i].x, expected[i].x);
      EXPECT_EQ(result.rects[i].y, expected[i].y);
      EXPECT_NEAR(result.scores[i], expected[i].score, 1e-3);
    }
  }
  kestrel::ForgetScene();
}

// A scene kept by the bound has only its summed spectrum; matches of any kind
// that follow on it must still be right, and the bound must work from channel
// spectra kept by the full path. Tiles keep an 8-bit scene without planes
// (they read its pixels); the bound on tiles must work from such a scene as
// from kept planes.
TEST(ColourBound, ScenesKeptByEitherPathServeTheOther) {
  TestImage scene, templ;
  MakeFixture(kCases[0], &scene, &templ);
  const TestImage mask = kestrel_test::EllipseMask(templ.width, templ.height, kstDepth8U);
  const kestrel::PixelView maskView = mask.View();
  const std::vector<RefMatch> plain = kestrel_test::ReferenceMatches(scene, templ, nullptr, 80);
  const std::vector<RefMatch> masked = kestrel_test::ReferenceMatches(scene, templ, &mask, 80);
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(masked.empty());
  struct Step {
    MatchKernel kernel;
    bool masked;
  };
  const Step steps[] = {{MatchKernel::TiledColourBound, false},
                        {MatchKernel::TiledColourBound, false},
                        {MatchKernel::Tiled, true},
                        {MatchKernel::ColourBound, false},
                        {MatchKernel::ColourBound, false},
                        {MatchKernel::Dft, true},
                        {MatchKernel::ColourBound, false},
                        {MatchKernel::TiledColourBound, false},
                        {MatchKernel::Dft, false},
                        {MatchKernel::Automatic, false}};
  kestrel::ForgetScene();
  for (size_t s = 0; s < std::size(steps); ++s) {
    SCOPED_TRACE("step " + std::to_string(s));
    kestrel::MatchResult result;
    kestrel::MatchTemplate(scene.View(), templ.View(), steps[s].masked ? &maskView : nullptr, 80,
                           &result, steps[s].kernel);
    const std::vector<RefMatch>& expected = steps[s].masked ? masked : plain;
    ASSERT_EQ(result.rects.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(result.rects[i].x, expected[i].x);
      EXPECT_EQ(result.rects[i].y, expected[i].y);
      EXPECT_NEAR(result.scores[i], expected[i].score, 1e-3);
    }
  }
  kestrel::ForgetScene();
}

}   // namespace
