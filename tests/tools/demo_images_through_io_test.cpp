// The program reads the demo's images through its own loading pipeline; the
// pixels it gets must be the ones the instance check was made on.
#include <gtest/gtest.h>

#include <string>

#include "image_decode.h"
#include "instance_manifest.h"
#include "vantorio.h"
#include "vxxBitmaps.h"

namespace {

const std::string kFolder = DEMO_IMAGES_DIR;

// Pixels of a 24-bit bitmap as R G B bytes, row 0 first.
std::vector<std::uint8_t> RgbOf(TVXBitmap& bitmap) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(size_t(bitmap.Width()) * bitmap.Height() * 3);
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TRGB p = bitmap.Pixel(x, y);
      rgb.insert(rgb.end(), {p.r, p.g, p.b});
    }
  }
  return rgb;
}

TEST(DemoImagesThroughIO, SceneDecodesToTheCheckedPixels) {
  TVantorIO io;
  ASSERT_TRUE(io.LoadFromFile(kFolder + "/test.jpeg", true));
  TVXBitmap& scene = *io.Bitmap();
  const demo_images::MatchImage checked = demo_images::DecodeJpeg(kFolder + "/test.jpeg");
  ASSERT_EQ(scene.Width(), checked.width);
  ASSERT_EQ(scene.Height(), checked.height);
  EXPECT_EQ(scene.PixelFormat(), vx24RGB);
  EXPECT_TRUE(RgbOf(scene) == checked.rgb);
}

TEST(DemoImagesThroughIO, TemplatesDecodeToTheCheckedPixelsAndAlpha) {
  for (const auto& entry : demo_images::ReadManifest(kFolder + "/instances.txt")) {
    SCOPED_TRACE(entry.file);
    TVantorIO io;
    ASSERT_TRUE(io.LoadFromFile(kFolder + "/" + entry.file, false));
    TVXBitmap& templ = *io.Bitmap();
    const demo_images::MatchImage checked = demo_images::DecodePng(kFolder + "/" + entry.file);
    ASSERT_EQ(templ.Width(), checked.width);
    ASSERT_EQ(templ.Height(), checked.height);
    EXPECT_TRUE(RgbOf(templ) == checked.rgb);
    ASSERT_EQ(templ.HasAlphaChannel(false), checked.HasAlpha());
    if (!checked.HasAlpha()) continue;
    TVXBitmap* alpha = templ.AlphaChannel();
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < alpha->Height(); ++y)
      for (int x = 0; x < alpha->Width(); ++x) bytes.push_back(alpha->Pixels8(x, y));
    EXPECT_TRUE(bytes == checked.alpha);
  }
}

}   // namespace
