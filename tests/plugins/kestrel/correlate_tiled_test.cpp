// Tiled correlation formed band by band: bands that start on tile rows give
// the very sums of one pass over the whole scene, any other start gives them
// within the stated rounding bounds, and a match over a scene whose sums take
// several bands finds what lies across the band edges.
#include "correlate_tiled.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compared_planes.h"
#include "match_template.h"
#include "parallel_for.h"
#include "test_images.h"
#include "window_variance.h"

namespace {

using kestrel_test::TestImage;

constexpr uint32_t k8 = kstDepth8U, k16 = kstDepth16U, kF = kstDepth32F;

struct BandCase {
  const char* name;
  uint32_t depth;
  int32_t channels;
  bool masked;
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

class TiledBands : public ::testing::TestWithParam<BandCase> {};

// Sums of the position rows [first, first + rows), variances and then the tiles.
void BandSums(const kestrel::ComparedPlanes& planes, const kestrel::TiledCorrelation& tiled,
              int32_t templW, int32_t templH, int32_t cols, int32_t first, int32_t rows,
              kestrel::PositionSums* sums) {
  sums->cols = cols;
  sums->firstRow = first;
  sums->rows = rows;
  sums->numerator = kestrel::AlignedBuffer(size_t(cols) * rows * sizeof(float));
  sums->variance = kestrel::AlignedBuffer(size_t(cols) * rows * sizeof(float));
  kestrel::WindowVariance(planes, nullptr, templW, templH, sums);
  tiled.Correlate(sums, -HUGE_VAL);
}

// A textured scene of w x h, a 14 x 11 template cut from it at (cutX, 30)
// with or without a mask, the scene's planes, and the tiles over them with
// the sums of all positions in one pass.
struct TiledScene {
  static constexpr int32_t kTW = 14, kTH = 11;
  TestImage scene, templ, mask;
  kestrel::PixelView maskView;
  kestrel::TemplateModel model;
  kestrel::ComparedPlanes planes;
  kestrel::MatchInput input;
  std::unique_ptr<kestrel::TiledCorrelation> tiled;
  int32_t cols = 0, rows = 0;
  kestrel::PositionSums whole;

  TiledScene(const BandCase& c, int32_t w, int32_t h, unsigned seed, int32_t cutX) {
    std::mt19937 rng(seed);
    scene = kestrel_test::Texture(w, h, c.depth, c.channels, rng);
    templ = scene.Crop(cutX, 30, kTW, kTH);
    mask = kestrel_test::EllipseMask(kTW, kTH, k8);
    maskView = mask.View();
    kestrel::BuildTemplateModel(templ.View(), c.masked ? &maskView : nullptr, c.channels, &model);
    kestrel::BuildScenePlanes(scene.View(), c.channels, (w + 15) / 16 * 16, h, &planes);
    input.scene = &planes;
    input.templ = &model;
    tiled = std::make_unique<kestrel::TiledCorrelation>(input);
    cols = w - kTW + 1;
    rows = h - kTH + 1;
    BandSums(planes, *tiled, kTW, kTH, cols, 0, rows, &whole);
  }
};

TEST_P(TiledBands, BandsGiveTheWholeScenesSums) {
  const BandCase& c = GetParam();
  const TiledScene f(c, 300, 560, 5, 40);
  const int32_t cols = f.cols, rows = f.rows, tileRows = f.tiled->TileRows();
  ASSERT_LT(tileRows, rows / 2) << "the scene should take several tile rows";
  const kestrel::PositionSums& whole = f.whole;

  // Band heights: one and two tile rows (edges on tile rows), and an odd one.
  for (int32_t band : {tileRows, 2 * tileRows, tileRows / 2 + 3}) {
    SCOPED_TRACE("band of " + std::to_string(band) + " rows");
    const bool onTileRows = band % tileRows == 0;
    double worstNum = 0, worstVar = 0;
    for (int32_t first = 0; first < rows; first += band) {
      kestrel::PositionSums part;
      BandSums(f.planes, *f.tiled, TiledScene::kTW, TiledScene::kTH, cols, first,
               std::min(band, rows - first), &part);
      EXPECT_EQ(part.numeratorError, whole.numeratorError);
      for (int32_t y = first; y < part.EndRow(); ++y)
        for (int32_t x = 0; x < cols; ++x) {
          const double dn = std::fabs(double(part.Numerator(y)[x]) - whole.Numerator(y)[x]);
          const double dv = std::fabs(double(part.Variance(y)[x]) - whole.Variance(y)[x]);
          if (onTileRows) {
            ASSERT_EQ(dn, 0.0) << "numerator at " << x << ", " << y;
            ASSERT_EQ(dv, 0.0) << "variance at " << x << ", " << y;
          }
          worstNum = std::max(worstNum, dn / whole.numeratorError);
          if (c.masked) worstVar = std::max(worstVar, dv / whole.varianceError);
        }
    }
    // Two roundings of the same sums, each within its bound.
    EXPECT_LT(worstNum, 2.0);
    EXPECT_LT(worstVar, 2.0);
  }
}

const BandCase kBandCases[] = {
    {"gray8", k8, 1, false},         {"colour8", k8, 3, false},     {"colour8_masked", k8, 3, true},
    {"gray16_masked", k16, 1, true}, {"float_masked", kF, 1, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, TiledBands, ::testing::ValuesIn(kBandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Strips of columns read in place from 8-bit pixels: strips that start on
// tile columns give the very sums of one pass over the whole scene (planes
// made from the same pixels), any other start gives them within the stated
// rounding bounds; bands of rows within each strip as the matcher forms them.
class TiledStrips : public ::testing::TestWithParam<BandCase> {};

TEST_P(TiledStrips, StripsGiveTheWholeScenesSums) {
  const BandCase& c = GetParam();
  const TiledScene f(c, 1300, 260, 23, 400);
  constexpr int32_t kTW = TiledScene::kTW, kTH = TiledScene::kTH;
  const int32_t cols = f.cols, rows = f.rows, tileRows = f.tiled->TileRows();
  const int32_t tileCols = tileRows + kTH - kTW;   // square tiles
  ASSERT_LT(tileCols, cols / 3) << "the scene should take several tile columns";
  const kestrel::PixelView pixels = f.scene.View();
  kestrel::ComparedPlanes described;
  kestrel::DescribeBytePlanes(pixels, c.channels, &described);
  const kestrel::PositionSums& whole = f.whole;

  // Strip widths: one and two tile columns (edges on tile columns), and odd ones.
  for (int32_t strip : {tileCols, 2 * tileCols, tileCols / 2 + 3, tileCols + 1}) {
    SCOPED_TRACE("strip of " + std::to_string(strip) + " columns");
    const bool onTileColumns = strip % tileCols == 0;
    double worstNum = 0, worstVar = 0;
    for (int32_t firstCol = 0; firstCol < cols; firstCol += strip) {
      const int32_t partCols = std::min(strip, cols - firstCol);
      kestrel::ComparedPlanes partPlanes;
      kestrel::PixelView partPixels;
      kestrel::DescribeColumns(described, pixels, firstCol, partCols + kTW - 1, &partPlanes,
                               &partPixels);
      kestrel::MatchInput part = f.input;
      part.scene = &partPlanes;
      part.pixels = &partPixels;
      for (int32_t first = 0; first < rows; first += 2 * tileRows) {
        kestrel::PositionSums sums;
        sums.cols = partCols;
        sums.firstCol = firstCol;
        sums.firstRow = first;
        sums.rows = std::min(2 * tileRows, rows - first);
        sums.numerator = kestrel::AlignedBuffer(size_t(sums.cols) * sums.rows * sizeof(float));
        sums.variance = kestrel::AlignedBuffer(size_t(sums.cols) * sums.rows * sizeof(float));
        kestrel::WindowVariance(partPlanes, &partPixels, kTW, kTH, &sums);
        f.tiled->Correlate(part, &sums, -HUGE_VAL);
        EXPECT_EQ(sums.numeratorError, whole.numeratorError);
        for (int32_t y = first; y < sums.EndRow(); ++y)
          for (int32_t x = 0; x < partCols; ++x) {
            const float num = sums.Numerator(y)[x], var = sums.Variance(y)[x];
            const float wholeNum = whole.Numerator(y)[firstCol + x];
            const float wholeVar = whole.Variance(y)[firstCol + x];
            if (onTileColumns) {
              ASSERT_EQ(num, wholeNum) << "numerator at " << firstCol + x << ", " << y;
              ASSERT_EQ(var, wholeVar) << "variance at " << firstCol + x << ", " << y;
            }
            worstNum = std::max(worstNum, std::fabs(double(num) - wholeNum) / whole.numeratorError);
            if (c.masked)
              worstVar =
                  std::max(worstVar, std::fabs(double(var) - wholeVar) / whole.varianceError);
          }
      }
    }
    EXPECT_LT(worstNum, 2.0);
    EXPECT_LT(worstVar, 2.0);
  }
}

const BandCase kStripCases[] = {
    {"gray8", k8, 1, false}, {"colour8", k8, 3, false}, {"colour8_masked", k8, 3, true}};

INSTANTIATE_TEST_SUITE_P(Cases, TiledStrips, ::testing::ValuesIn(kStripCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Tiles of a 20 x 16 template: their rows and columns of positions, and
// the bytes of their sums.
struct SmallTiles {
  kestrel::TemplateModel model;
  kestrel::ComparedPlanes planes;
  kestrel::MatchInput input;
  std::unique_ptr<kestrel::TiledCorrelation> tiled;
  int32_t tileRows = 0, tileCols = 0;
  size_t tileBytes = 0;

  SmallTiles() {
    std::mt19937 rng(9);
    const TestImage scene = kestrel_test::Texture(200, 150, k8, 1, rng);
    const TestImage templ = scene.Crop(10, 10, 20, 16);
    kestrel::BuildTemplateModel(templ.View(), nullptr, 1, &model);
    kestrel::BuildScenePlanes(scene.View(), 1, 208, 150, &planes);
    input.scene = &planes;
    input.templ = &model;
    tiled = std::make_unique<kestrel::TiledCorrelation>(input);
    tileRows = tiled->TileRows();
    tileCols = tileRows + 16 - 20;   // square tiles
    tileBytes = size_t(tileRows) * tileCols * 2 * sizeof(float);
  }
};

TEST(TiledBands, BandRowsAreWholeTileRowsWithinTheBytes) {
  const SmallTiles t;
  const kestrel::TiledCorrelation& tiled = *t.tiled;
  const int32_t tileRows = t.tileRows;
  for (int32_t cols : {1, 181, 5000, 100000}) {
    for (size_t bytes : {size_t(0), size_t(1) << 16, size_t(16) << 20}) {
      SCOPED_TRACE(std::to_string(cols) + " columns, " + std::to_string(bytes) + " bytes");
      const int32_t band = tiled.BandRows(cols, bytes);
      EXPECT_GE(band, tileRows);
      EXPECT_EQ(band % tileRows, 0);
      // A narrow scene has one tile per row: enough rows to keep every thread busy.
      if (cols == 1) {
        EXPECT_GE(band / tileRows, 4 * kestrel::WorkerCount());
      }
      // Wide ones have tiles enough in one row; more rows only as the bytes allow.
      if (cols >= 5000 && band > tileRows) {
        EXPECT_LE(size_t(band) * cols * 2 * sizeof(float), bytes);
      }
    }
  }
}

// Strips cover the columns from start to end on tile columns; several only
// when the bytes ask for it, each of at least enough tiles to keep every
// thread busy, and all but the first of whole rounds of one tile per thread.
TEST(TiledBands, StripsAreWholeRoundsOfTilesWithinTheBytes) {
  const SmallTiles t;
  const int64_t workers = kestrel::WorkerCount();
  for (int32_t cols : {1, 181, 5000, 100000, 2000000}) {
    for (size_t bytes : {size_t(0), size_t(1) << 16, size_t(32) << 20}) {
      SCOPED_TRACE(std::to_string(cols) + " columns, " + std::to_string(bytes) + " bytes");
      const std::vector<int32_t> starts = t.tiled->StripStarts(cols, bytes);
      ASSERT_GE(starts.size(), 2u);
      EXPECT_EQ(starts.front(), 0);
      EXPECT_EQ(starts.back(), cols);
      const size_t strips = starts.size() - 1;
      const int64_t tilesX = (int64_t(cols) + t.tileCols - 1) / t.tileCols;
      const int64_t fit = std::max<int64_t>(int64_t(bytes / t.tileBytes), 4 * workers);
      // As many strips as the bytes need, no more.
      EXPECT_EQ(strips > 1, tilesX >= 2 * fit);
      for (size_t k = 0; k < strips; ++k) {
        ASSERT_LT(starts[k], starts[k + 1]);
        EXPECT_EQ(starts[k] % t.tileCols, 0) << "strip " << k;
        if (strips == 1) continue;
        const int64_t tiles = (int64_t(starts[k + 1] - starts[k]) + t.tileCols - 1) / t.tileCols;
        EXPECT_GE(tiles, fit / workers * workers) << "strip " << k;
        EXPECT_LT(tiles, 2 * fit + workers) << "strip " << k;
        if (k > 0) {
          EXPECT_EQ(tiles % workers, 0) << "strip " << k;
        }
      }
    }
  }
}

// A scene whose position sums take more than one band: exact copies of a
// pattern planted all the way down are each found once, at 100.
TEST(TiledBands, MatchFindsCopiesAcrossBandEdges) {
  constexpr int32_t kW = 1100, kH = 2100, kT = 12, kRowStep = 61;
  std::mt19937 rng(17);
  TestImage scene = kestrel_test::Texture(kW, kH, k8, 1, rng);
  TestImage pattern(kT, kT, k8, 1);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int32_t y = 0; y < kT; ++y)
    for (int32_t x = 0; x < kT; ++x) pattern.Set(x, y, 0, byte(rng));
  std::vector<kestrel_test::RefMatch> planted;
  for (int32_t y = 0, k = 0; y + kT <= kH; y += kRowStep, ++k) {
    const int32_t x = (k * 157) % (kW - kT);
    scene.Paste(pattern, x, y);
    planted.push_back({x, y, 100.0});
  }
  // Sums of all positions would need more than one band's bytes.
  ASSERT_GT(double(kW - kT + 1) * (kH - kT + 1) * 8, double(16 << 20));
  kestrel::MatchResult result;
  kestrel::MatchTemplate(scene.View(), pattern.View(), nullptr, 100.0, &result,
                         kestrel::MatchKernel::Tiled);
  ASSERT_EQ(result.rects.size(), planted.size());
  // All score 100: rank order is by row, then column.
  for (size_t i = 0; i < planted.size(); ++i) {
    SCOPED_TRACE("copy " + std::to_string(i));
    EXPECT_EQ(result.rects[i].x, planted[i].x);
    EXPECT_EQ(result.rects[i].y, planted[i].y);
    EXPECT_EQ(result.scores[i], 100.0);
  }
}

}   // namespace
