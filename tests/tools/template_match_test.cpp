// Scores and match suppression of the demo images' reference matcher.
#include "template_match.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <stdexcept>

namespace demo_images {
namespace {

// The seed makes every image reproducible; with alpha, pick 0 gives transparent, 1 opaque and 2 or
// 3 a random weight, so about half the pixels are partial.
MatchImage RandomImage(int width, int height, unsigned seed, bool withAlpha = false) {
  std::mt19937 engine(seed);
  MatchImage image;
  image.width = width;
  image.height = height;
  for (int i = 0; i < width * height * 3; ++i)
    image.rgb.push_back(static_cast<std::uint8_t>(engine() % 256));
  if (withAlpha)
    for (int i = 0; i < width * height; ++i) {
      const unsigned pick = engine() % 4;   // transparent, opaque and partial pixels
      image.alpha.push_back(static_cast<std::uint8_t>(pick == 0   ? 0
                                                      : pick == 1 ? 255
                                                                  : engine() % 256));
    }
  return image;
}

// Writes the template's pixels into the scene at (x, y), each channel through f.
template <typename F>
void Paste(MatchImage& scene, const MatchImage& templ, int x, int y, F f) {
  for (int v = 0; v < templ.height; ++v)
    for (int u = 0; u < templ.width; ++u)
      for (int c = 0; c < 3; ++c)
        scene.rgb[((y + v) * scene.width + x + u) * 3 + c] =
            static_cast<std::uint8_t>(f(templ.rgb[(v * templ.width + u) * 3 + c], c));
}

struct MapCase {
  const char* name;
  bool alpha;
  MeanMode mode;
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class ScoreMapTest : public ::testing::TestWithParam<MapCase> {};

// The map holds one score per placement, scene minus template plus one on each axis: 37 − 9 + 1 =
// 29 by 23 − 7 + 1 = 17.
TEST_P(ScoreMapTest, FftMapEqualsDirectSumsAtEveryPlacement) {
  const MapCase& c = GetParam();
  // Odd sizes catch a transposed or off-by-one spectrum layout.
  const MatchImage scene = RandomImage(37, 23, 1);
  MatchImage templ = RandomImage(9, 7, 2, c.alpha);
  const ScoreMap map = ComputeScoreMap(scene, templ, c.mode);
  ASSERT_EQ(map.width, 29);
  ASSERT_EQ(map.height, 17);
  for (int y = 0; y < map.height; ++y)
    for (int x = 0; x < map.width; ++x)
      ASSERT_NEAR(map.At(x, y), ScoreAt(scene, templ, x, y, c.mode), 1e-7)
          << "at " << x << "," << y;
}

// The copy sits at (21, 13); a threshold of 99 must keep that placement alone among random
// surroundings.
TEST_P(ScoreMapTest, EmbeddedCopyScoresHundredAndBestThere) {
  const MapCase& c = GetParam();
  MatchImage scene = RandomImage(40, 30, 3);
  const MatchImage templ = RandomImage(8, 6, 4, c.alpha);
  Paste(scene, templ, 21, 13, [](int v, int) { return v; });
  const ScoreMap map = ComputeScoreMap(scene, templ, c.mode);
  EXPECT_NEAR(ScoreAt(scene, templ, 21, 13, c.mode), 100.0, 1e-9);
  const std::vector<Match> found = FindMatches(map, 99.0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].x, 21);
  EXPECT_EQ(found[0].y, 13);
  EXPECT_NEAR(found[0].score, 100.0, 1e-7);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScoreMapTest,
                         ::testing::Values(MapCase{"OpaquePerChannel", false, MeanMode::PerChannel},
                                           MapCase{"OpaquePooled", false, MeanMode::Pooled},
                                           MapCase{"MaskedPerChannel", true, MeanMode::PerChannel},
                                           MapCase{"MaskedPooled", true, MeanMode::Pooled}),
                         [](const auto& info) { return std::string(info.param.name); });

// The copy is stored at half gain plus 20, but v / 2 rounds down to an integer, so the score is
// only close to 100, within 0.5.
TEST(ScoreAtTest, GainAndOffsetDoNotChangeTheScore) {
  MatchImage scene = RandomImage(20, 20, 5);
  const MatchImage templ = RandomImage(6, 6, 6);
  Paste(scene, templ, 4, 5, [](int v, int) { return 20 + v / 2; });
  EXPECT_NEAR(ScoreAt(scene, templ, 4, 5, MeanMode::PerChannel), 100.0, 0.5);
  EXPECT_NEAR(ScoreAt(scene, templ, 4, 5, MeanMode::Pooled), 100.0, 0.5);
}

// 255 − v reverses every channel exactly, so the correlation is exactly −1, which scales to −100.
TEST(ScoreAtTest, InvertedCopyScoresMinusHundred) {
  MatchImage scene = RandomImage(20, 20, 7);
  const MatchImage templ = RandomImage(6, 6, 8);
  Paste(scene, templ, 2, 3, [](int v, int) { return 255 - v; });
  EXPECT_NEAR(ScoreAt(scene, templ, 2, 3, MeanMode::PerChannel), -100.0, 1e-9);
}

// The template is squeezed into 60 to 187, so +50 reaches at most 237 and −40 at least 20, and no
// channel wraps.
TEST(ScoreAtTest, ChannelOffsetsSeparateTheTwoMeanModes) {
  // Shifting each channel by its own amount is invisible with per-channel means but
  // changes the pooled correlation.
  MatchImage scene = RandomImage(20, 20, 9);
  MatchImage templ = RandomImage(6, 6, 10);
  for (auto& v : templ.rgb) v = static_cast<std::uint8_t>(60 + v / 2);
  Paste(scene, templ, 5, 5, [](int v, int c) { return v + (c == 0 ? 50 : c == 1 ? -40 : 0); });
  EXPECT_NEAR(ScoreAt(scene, templ, 5, 5, MeanMode::PerChannel), 100.0, 1e-9);
  EXPECT_LT(ScoreAt(scene, templ, 5, 5, MeanMode::Pooled), 90.0);
}

// Scene row 3 + 2 and column 3 + 4 lie under template pixel (4, 2), alpha index 2 × 6 + 4 = 16;
// XOR 0xFF reverses its red sample.
TEST(ScoreAtTest, TransparentPixelsAreIgnoredAndPartialOnesWeighed) {
  MatchImage scene = RandomImage(20, 20, 11);
  MatchImage templ = RandomImage(6, 6, 12);
  templ.alpha.assign(36, 255);
  Paste(scene, templ, 3, 3, [](int v, int) { return v; });
  // Corrupt the scene under one pixel: transparent there, the copy is still exact.
  const int under = ((3 + 2) * scene.width + 3 + 4) * 3;
  scene.rgb[under] = static_cast<std::uint8_t>(scene.rgb[under] ^ 0xFF);
  templ.alpha[2 * 6 + 4] = 0;
  EXPECT_NEAR(ScoreAt(scene, templ, 3, 3, MeanMode::PerChannel), 100.0, 1e-9);
  // Half weight: the corruption counts, but less than at full weight.
  templ.alpha[2 * 6 + 4] = 128;
  const double half = ScoreAt(scene, templ, 3, 3, MeanMode::PerChannel);
  templ.alpha[2 * 6 + 4] = 255;
  const double full = ScoreAt(scene, templ, 3, 3, MeanMode::PerChannel);
  EXPECT_LT(half, 100.0);
  EXPECT_LT(full, half);
}

// A scene window with no variance scores 0 instead of throwing, in ScoreAt and in every map entry.
TEST(ScoreAtTest, FlatWindowScoresZeroInBothComputations) {
  MatchImage scene;
  scene.width = 12;
  scene.height = 10;
  scene.rgb.assign(12 * 10 * 3, 90);
  const MatchImage templ = RandomImage(5, 4, 13);
  EXPECT_EQ(ScoreAt(scene, templ, 2, 2, MeanMode::PerChannel), 0.0);
  const ScoreMap map = ComputeScoreMap(scene, templ, MeanMode::Pooled);
  for (double s : map.scores) EXPECT_EQ(s, 0.0);
}

// Thrown for a flat template, a fully transparent one, an rgb buffer one sample short, a placement
// past the scene (8 + 3 > 10), a negative y, and a template wider than the scene.
TEST(ScoreAtTest, RejectsUnusableInput) {
  const MatchImage scene = RandomImage(10, 10, 14);
  MatchImage flat;
  flat.width = flat.height = 3;
  flat.rgb.assign(27, 7);
  MatchImage clear = RandomImage(3, 3, 15);
  clear.alpha.assign(9, 0);
  MatchImage broken = RandomImage(3, 3, 16);
  broken.rgb.pop_back();
  const MatchImage big = RandomImage(11, 4, 17);
  const MatchImage small = RandomImage(3, 3, 18);
  EXPECT_THROW(ScoreAt(scene, flat, 0, 0, MeanMode::PerChannel), std::invalid_argument);
  EXPECT_THROW(ScoreAt(scene, clear, 0, 0, MeanMode::PerChannel), std::invalid_argument);
  EXPECT_THROW(ScoreAt(scene, broken, 0, 0, MeanMode::PerChannel), std::invalid_argument);
  EXPECT_THROW(ScoreAt(scene, small, 8, 0, MeanMode::PerChannel), std::invalid_argument);
  EXPECT_THROW(ScoreAt(scene, small, 0, -1, MeanMode::PerChannel), std::invalid_argument);
  EXPECT_THROW(ComputeScoreMap(scene, big, MeanMode::PerChannel), std::invalid_argument);
  EXPECT_THROW(ComputeScoreMap(scene, flat, MeanMode::Pooled), std::invalid_argument);
}

// Fills the map with 10, below every threshold used, places each peak's score at its (x, y), and
// sets the template size that FindMatches gives its matches.
ScoreMap MapWith(int width, int height, int tw, int th, std::initializer_list<Match> peaks) {
  ScoreMap map;
  map.width = width;
  map.height = height;
  map.templateWidth = tw;
  map.templateHeight = th;
  map.scores.assign(static_cast<std::size_t>(width) * height, 10.0);
  for (const Match& p : peaks) map.scores[static_cast<std::size_t>(p.y) * width + p.x] = p.score;
  return map;
}

struct SuppressionCase {
  const char* name;
  int secondX;   // second peak's column; first peak at 0 with template width 10
  bool secondKept;
};

void PrintTo(const SuppressionCase& c, std::ostream* os) { *os << c.name; }

class SuppressionTest : public ::testing::TestWithParam<SuppressionCase> {};

// Both peaks lie on row 0 of a 10 × 4 template, so the overlap is (10 − secondX) × 4 of area 40:
// shift 1 gives 36 and shift 4 gives 24, both over 20 and suppressed; shift 5 gives exactly 20 and
// is kept.
TEST_P(SuppressionTest, OverlapOfMoreThanHalfTheAreaSuppresses) {
  const SuppressionCase& c = GetParam();
  const ScoreMap map = MapWith(30, 5, 10, 4, {{0, 0, 0, 0, 99.0}, {c.secondX, 0, 0, 0, 97.0}});
  const std::vector<Match> found = FindMatches(map, 96.0);
  ASSERT_EQ(found.size(), c.secondKept ? 2u : 1u);
  EXPECT_EQ(found[0].x, 0);   // best first
  EXPECT_EQ(found[0].score, 99.0);
  EXPECT_EQ(found[0].width, 10);
  EXPECT_EQ(found[0].height, 4);
  if (c.secondKept) {
    EXPECT_EQ(found[1].x, c.secondX);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SuppressionTest,
                         ::testing::Values(SuppressionCase{"ShiftedByOne", 1, false},
                                           SuppressionCase{"JustOverHalf", 4, false},
                                           SuppressionCase{"ExactlyHalf", 5, true},
                                           SuppressionCase{"Apart", 15, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FindMatchesTest, LowerScoreCannotSuppressAHigherOne) {
  // The weaker peak comes first in scan order but must not hide the stronger one.
  const ScoreMap map = MapWith(30, 5, 10, 4, {{0, 0, 0, 0, 96.5}, {3, 0, 0, 0, 99.0}});
  const std::vector<Match> found = FindMatches(map, 96.0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].x, 3);
}

TEST(FindMatchesTest, MinimumScoreIsInclusive) {
  // The peaks are 10 columns apart with a template width of 4, so they cannot overlap; 95.999 is
  // dropped by the threshold alone, while 96.0 is kept.
  const ScoreMap map = MapWith(30, 5, 4, 4, {{0, 0, 0, 0, 96.0}, {10, 0, 0, 0, 95.999}});
  const std::vector<Match> found = FindMatches(map, 96.0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].x, 0);
}

}   // namespace
}   // namespace demo_images
