// The plug-in on the demo's own images: each template finds exactly the
// instances the image generator placed, at 96 % or more, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "image_decode.h"
#include "instance_manifest.h"
#include "kestrel_interface.h"
#include "library.h"

namespace {

// Holds one interface reference and gives it back when the scope ends. A null pointer is allowed
// and then nothing is released, which is what the mask slot needs when the template has no alpha.
struct Ref {
  explicit Ref(TKestrelBase* p = nullptr) : p(p) {}
  ~Ref() {
    if (p) p->Release();
  }
  TKestrelBase* p;
};

// Copies the pixels with packed rows of width * channels bytes; for example, 100 pixels of 3
// channels make 300-byte rows. A failing status only records a non-fatal failure, and the possibly
// null image is still returned, so the caller must check it.
TKestrelImage* MakeImage(TKestrelLibrary* library, int width, int height, int channels,
                         const std::vector<std::uint8_t>& pixels) {
  TKestrelImage* image = nullptr;
  EXPECT_EQ(library->CreateImageFromPixels(width, height, kstDepth8U, channels, width * channels,
                                           pixels.data(), &image),
            kstOk)
      << library->LastError();
  return image;
}

// Each parameter is one entry read from the manifest: a template file and the rectangles where the
// generator put its instances.
class DemoImages : public ::testing::TestWithParam<demo_images::TemplateInstances> {};

TEST_P(DemoImages, TemplateFindsExactlyItsInstances) {
  const auto& expected = GetParam();
  const std::string folder = DEMO_IMAGES_DIR;
  const demo_images::MatchImage scene = demo_images::DecodeJpeg(folder + "/test.jpeg");
  const demo_images::MatchImage templ = demo_images::DecodePng(folder + "/" + expected.file);

  TKestrelLibrary* library = kestrel::CreateLibrary();
  ASSERT_NE(library, nullptr);
  // The Refs are declared in creation order, so they are destroyed in reverse. Images and result
  // vectors are therefore released before the library that made them.
  Ref libraryRef(library);
  TKestrelImage* sceneImage = MakeImage(library, scene.width, scene.height, 3, scene.rgb);
  Ref sceneRef(sceneImage);
  TKestrelImage* templImage = MakeImage(library, templ.width, templ.height, 3, templ.rgb);
  Ref templRef(templImage);
  // A template with alpha gets a one-channel mask of its own size, built from the alpha plane.
  TKestrelImage* mask =
      templ.HasAlpha() ? MakeImage(library, templ.width, templ.height, 1, templ.alpha) : nullptr;
  Ref maskRef(mask);
  // This check comes after every Ref exists, so whatever was created is still released when the
  // assertion ends the test.
  ASSERT_TRUE(sceneImage && templImage && (mask || !templ.HasAlpha()));

  TKestrelVectorRect* rects = nullptr;
  TKestrelVectorDouble* scores = nullptr;
  int32_t count = -1;
  // The 96.0 minimum is on the same 0 to 100 scale that the score checks below enforce.
  ASSERT_EQ(sceneImage->MatchTemplate(templImage, mask, 96.0, &rects, &scores, &count), kstOk)
      << sceneImage->LastError();
  Ref rectsRef(rects), scoresRef(scores);

  // Rectangles are kept as (x, y, width, height) tuples and both lists are sorted. Result order
  // therefore does not matter, but a duplicate or a missing instance does.
  std::vector<std::tuple<int, int, int, int>> found, wanted;
  for (int32_t i = 0; i < count; ++i) {
    TKestrelRectValue r{};
    double score = 0;
    ASSERT_EQ(rects->ValueAt(i, &r), kstOk);
    ASSERT_EQ(scores->ValueAt(i, &score), kstOk);
    EXPECT_GE(score, 96.0);
    EXPECT_LE(score, 100.0);
    found.emplace_back(r.x, r.y, r.width, r.height);
  }
  for (const auto& m : expected.rects) wanted.emplace_back(m.x, m.y, m.width, m.height);
  std::sort(found.begin(), found.end());
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(found, wanted) << expected.file;
}

INSTANTIATE_TEST_SUITE_P(Templates, DemoImages,
                         ::testing::ValuesIn(demo_images::ReadManifest(DEMO_IMAGES_DIR
                                                                       "/instances.txt")),
                         [](const auto& info) {
                           // The test name is the file name up to its first dot, so "star.png"
                           // becomes "star".
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

}   // namespace
