// The committed demo images: the scene is the baseline YCbCr JPEG the program's reader
// is built for, the templates have the sizes and transparency of the instance list, and
// at the demo's minimum score each template finds exactly its listed instances.
#include "image_decode.h"
#include "instance_manifest.h"
#include "match_report.h"
#include "template_match.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>

namespace demo_images {
namespace {

// The folder of the committed demo images, given to the build as the DEMO_IMAGES_DIR definition.
const std::string kFolder = DEMO_IMAGES_DIR;

struct TemplateCase {
  const char* file;
  // True for templates whose PNG carries an alpha plane, which HasTheListedSizeAndItsTransparency
  // checks.
  bool cutOut;   // alpha plane used as the mask
};

// In the order the program loads them.
const TemplateCase kTemplates[] = {{"mbike.png", true},
                                   {"bike.png", false},
                                   {"taxi.png", false},
                                   {"boy.png", true},
                                   {"plane.png", false}};

// 0xC0 is the SOF0 marker of a baseline frame; the file must also stay under 500 KiB.
TEST(DemoSceneTest, IsA1000By700BaselineYCbCrJpeg) {
  const JpegFormat format = ReadJpegFormat(kFolder + "/test.jpeg");
  EXPECT_EQ(format.width, 1000);
  EXPECT_EQ(format.height, 700);
  EXPECT_EQ(format.components, 3);
  EXPECT_EQ(format.colorSpace, JCS_YCbCr);
  EXPECT_FALSE(format.progressive);
  EXPECT_FALSE(format.arithmetic);
  EXPECT_EQ(format.precision, 8);
  EXPECT_EQ(format.frameMarker, 0xC0);
  EXPECT_LT(ReadFileBytes(kFolder + "/test.jpeg").size(), 500u * 1024u);
}

TEST(DemoManifestTest, ListsTheFiveTemplatesWithSeparateInstances) {
  const auto manifest = ReadManifest(kFolder + "/instances.txt");
  // The manifest order must match kTemplates entry by entry.
  ASSERT_EQ(manifest.size(), std::size(kTemplates));
  std::vector<Match> all;
  // all collects the rectangles seen so far, so every pair in the list is checked once for
  // overlap, including pairs of the same template.
  for (std::size_t i = 0; i < manifest.size(); ++i) {
    EXPECT_EQ(manifest[i].file, kTemplates[i].file);
    EXPECT_GE(manifest[i].rects.size(), 2u) << manifest[i].file;
    EXPECT_LE(manifest[i].rects.size(), 3u) << manifest[i].file;
    for (const Match& r : manifest[i].rects) {
      EXPECT_LE(r.x + r.width, 1000);
      EXPECT_LE(r.y + r.height, 700);
      for (const Match& other : all)
        EXPECT_EQ(OverlapArea(r, other), 0) << manifest[i].file << " at " << r.x << "," << r.y;
      all.push_back(r);
    }
  }
}

// Lets gtest print the parameter by its file name.
void PrintTo(const TemplateCase& c, std::ostream* os) { *os << c.file; }

class DemoTemplateTest : public ::testing::TestWithParam<TemplateCase> {
 protected:
  // Rereads the list on each call; a missing entry records a failure and returns an empty record,
  // so the loops over its rects do nothing.
  TemplateInstances Instances() const {
    for (const TemplateInstances& t : ReadManifest(kFolder + "/instances.txt"))
      if (t.file == GetParam().file) return t;
    ADD_FAILURE() << GetParam().file << " is not in the instance list";
    return {};
  }
};

TEST_P(DemoTemplateTest, HasTheListedSizeAndItsTransparency) {
  const MatchImage templ = DecodePng(kFolder + "/" + GetParam().file);
  EXPECT_EQ(templ.HasAlpha(), GetParam().cutOut);
  // Both sides must lie between 60 and 130 pixels.
  EXPECT_GE(std::min(templ.width, templ.height), 60);
  EXPECT_LE(std::max(templ.width, templ.height), 130);
  for (const Match& r : Instances().rects) {
    EXPECT_EQ(r.width, templ.width);
    EXPECT_EQ(r.height, templ.height);
  }
  if (templ.HasAlpha()) {
    // A cut-out has both clear surroundings and a solid body.
    EXPECT_NE(std::count(templ.alpha.begin(), templ.alpha.end(), 0), 0);
    EXPECT_NE(std::count(templ.alpha.begin(), templ.alpha.end(), 255), 0);
  }
}

TEST_P(DemoTemplateTest, MatchesExactlyItsInstancesUnderBothMeanReadings) {
  const MatchImage scene = DecodeJpeg(kFolder + "/test.jpeg");
  const MatchImage templ = DecodePng(kFolder + "/" + GetParam().file);
  const TemplateInstances instances = Instances();
  for (MeanMode mode : {MeanMode::PerChannel, MeanMode::Pooled}) {
    SCOPED_TRACE(MeanModeName(mode));
    std::vector<Match> found = FindMatches(ComputeScoreMap(scene, templ, mode), kDemoMinScore);
    // Both lists are sorted by (y, x, width, height), so the comparison does not depend on the
    // order FindMatches returns.
    auto place = [](const Match& m) { return std::tie(m.y, m.x, m.width, m.height); };
    auto byPlace = [&](const Match& a, const Match& b) { return place(a) < place(b); };
    std::vector<Match> expected = instances.rects;
    std::sort(found.begin(), found.end(), byPlace);
    std::sort(expected.begin(), expected.end(), byPlace);
    // ASSERT stops this mode before the loop could index past the shorter list.
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_TRUE(place(found[i]) == place(expected[i]))
          << "found (" << found[i].x << ", " << found[i].y << "), listed (" << expected[i].x << ", "
          << expected[i].y << ")";
      // ScoreAt recomputes the score directly, as a cross-check on the map value that selected the
      // match.
      EXPECT_GE(ScoreAt(scene, templ, found[i].x, found[i].y, mode), kDemoMinScore);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Templates, DemoTemplateTest, ::testing::ValuesIn(kTemplates),
                         [](const auto& info) {
                           // Names each instance by the file name before its first dot, e.g.
                           // mbike.png gives mbike.
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

}   // namespace
}   // namespace demo_images
