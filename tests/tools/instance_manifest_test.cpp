// Reading and writing the demo scene's instance list.
#include "instance_manifest.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace demo_images {
namespace {

// Blank lines and text after # are ignored, and the second taxi.png line joins the group its first
// line opened instead of starting a new one.
TEST(InstanceManifestTest, GroupsLinesByTemplateInOrderOfFirstAppearance) {
  const auto templates = ParseManifest(
      "# header\n"
      "\n"
      "taxi.png 1 2 30 40\n"
      "boy.png 5 6 7 8   # trailing comment\n"
      "taxi.png 100 200 30 40\n");
  ASSERT_EQ(templates.size(), 2u);
  EXPECT_EQ(templates[0].file, "taxi.png");
  ASSERT_EQ(templates[0].rects.size(), 2u);
  EXPECT_EQ(templates[0].rects[1].x, 100);
  EXPECT_EQ(templates[0].rects[1].y, 200);
  EXPECT_EQ(templates[0].rects[1].width, 30);
  EXPECT_EQ(templates[0].rects[1].height, 40);
  EXPECT_EQ(templates[1].file, "boy.png");
  EXPECT_EQ(templates[1].rects[0].height, 8);
}

TEST(InstanceManifestTest, FormattedListReadsBackTheSame) {
  // The fifth field of each Match is its score, which the list does not store, so it is left 0 and
  // not compared.
  const std::vector<TemplateInstances> written = {{"a.png", {{1, 2, 3, 4, 0}, {5, 6, 3, 4, 0}}},
                                                  {"b.png", {{7, 8, 9, 10, 0}}}};
  const auto read = ParseManifest(FormatManifest(written));
  ASSERT_EQ(read.size(), 2u);
  for (std::size_t t = 0; t < read.size(); ++t) {
    EXPECT_EQ(read[t].file, written[t].file);
    ASSERT_EQ(read[t].rects.size(), written[t].rects.size());
    for (std::size_t i = 0; i < read[t].rects.size(); ++i) {
      EXPECT_EQ(read[t].rects[i].x, written[t].rects[i].x);
      EXPECT_EQ(read[t].rects[i].y, written[t].rects[i].y);
      EXPECT_EQ(read[t].rects[i].width, written[t].rects[i].width);
      EXPECT_EQ(read[t].rects[i].height, written[t].rects[i].height);
    }
  }
}

class MalformedLineTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedLineTest, IsRejectedWithItsLineNumber) {
  try {
    ParseManifest(std::string("taxi.png 1 2 3 4\n") + GetParam() + "\n");
    FAIL() << "accepted: " << GetParam();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
  }
}

// In order: a field too few, a field too many, a coordinate that is not a number, a negative x, a
// zero width and a negative height.
INSTANTIATE_TEST_SUITE_P(Cases, MalformedLineTest,
                         ::testing::Values("taxi.png 1 2 3", "taxi.png 1 2 3 4 5",
                                           "taxi.png one 2 3 4", "taxi.png -1 2 3 4",
                                           "taxi.png 1 2 0 4", "taxi.png 1 2 3 -4"));

TEST(InstanceManifestTest, MissingFileIsAnError) {
  // Unlike ParseManifest, ReadManifest must also fail when the file cannot be opened.
  EXPECT_THROW(ReadManifest("/nonexistent/instances.txt"), std::runtime_error);
}

}   // namespace
}   // namespace demo_images
