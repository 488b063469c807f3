// A window-system application for the whole test program (fonts need one),
// and pixel helpers.
#include "layers_support.h"

#include <gtest/gtest.h>

#include <memory>

#include "application.h"
#include "vxgdiplus.h"

namespace {

// Creates the application before the first test and destroys it after the last.
class ApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Static storage keeps argc and argv valid for the whole run.
    static int argc = 1;
    static char name[] = "layers_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<platform::Application>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<platform::Application> app_;
};

// GoogleTest takes ownership of the environment when it is registered during static
// initialisation.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

}   // namespace

// Splits 0xRRGGBB into bytes, so 0x123456 gives r 0x12, g 0x34 and b 0x56. A failed allocation
// ends the current test.
void MakeFilled(TVXBitmap& bitmap, int width, int height, uint32_t rgb) {
  bitmap.SetLocation(vxTBitmap);
  ASSERT_TRUE(bitmap.Allocate(width, height, vx24RGB));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bitmap.SetPixels24(x, y,
                         TRGB{.b = uint8_t(rgb & 0xFF),
                              .g = uint8_t(rgb >> 8 & 0xFF),
                              .r = uint8_t(rgb >> 16 & 0xFF)});
}

Rgb PixelAt(TVXBitmap& bitmap, int x, int y) {
  const TRGB p = bitmap.Pixels24(x, y);
  return {p.r, p.g, p.b};
}
