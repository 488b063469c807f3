// CMYK conversions through colour management: a CMYK profile given to the
// platform layer is used when the settings allow it; a missing or unsuitable
// profile, or the setting off, falls back to the direct formulas.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "color_management.h"
#include "convert_rows.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

namespace {

// Ghostscript's CMYK output profile (Debian package libgs-common).
const char* kCmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* kRgbProfile = "/usr/share/color/icc/ghostscript/srgb.icc";

class ColorManagedCmyk : public ::testing::Test {
 protected:
  void SetUp() override {
    managed_ = VXGlobalSettings()->ColorManagedCMYK();
    VXGlobalSettings()->SetColorManagedCMYK(true);
  }
  void TearDown() override {
    platform::SetCmykProfilePath("");
    VXGlobalSettings()->SetColorManagedCMYK(managed_);
  }
  bool managed_ = true;
};

int Distance(TRGB a, TRGB b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

TEST_F(ColorManagedCmyk, ProfileTransformsBothWays) {
  if (!std::filesystem::exists(kCmykProfile)) GTEST_SKIP() << "no CMYK profile installed";
  platform::SetCmykProfilePath(kCmykProfile);
  ASSERT_NE(platform::CmykTransforms::Shared(), nullptr);

  // White paper needs no ink: every stored byte near 255.
  TCMYK white = RGBToCMYK(TRGB{255, 255, 255});
  EXPECT_GE(std::min({white.c, white.m, white.y, white.k}), 250);
  // A press gray uses several inks, unlike the direct formula (k only).
  TCMYK gray = RGBToCMYK(TRGB{128, 128, 128});
  EXPECT_NE(gray, vxconvert::DirectRGBToCMYK(TRGB{128, 128, 128}));
  EXPECT_LT(gray.c, 250);
  // In-gamut colours come back close to where they started.
  for (TRGB c : {TRGB{128, 128, 128}, TRGB{60, 120, 180}, TRGB{200, 180, 40}}) {
    TRGB back = CMYKToRGB(RGBToCMYK(c));
    EXPECT_LT(Distance(back, c), 30) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
  // Whole images go the same way.
  TVXBitmap b(2, 1, vx24RGB);
  b.SetPixels24(0, 0, TRGB{128, 128, 128});
  b.SetPixelFormat(vxCMYK);
  TCMYK stored;
  std::memcpy(&stored, b.Scanline(0), 4);
  EXPECT_EQ(stored, gray);
  // Back to RGB through the profile as well.
  b.SetPixelFormat(vx24RGB);
  const TRGB back = CMYKToRGB(gray);
  EXPECT_EQ(b.Scanline(0)[0], back.b);
  EXPECT_EQ(b.Scanline(0)[1], back.g);
  EXPECT_EQ(b.Scanline(0)[2], back.r);
  // Conversions without CMYK leave the transforms out of their context.
  EXPECT_EQ(vxconvert::ContextFromSettings(false).Cmyk, nullptr);
  EXPECT_NE(vxconvert::ContextFromSettings(true).Cmyk, nullptr);
}

TEST_F(ColorManagedCmyk, FallsBackToTheDirectFormulas) {
  const TRGB colour{50, 100, 200};
  const TCMYK direct = vxconvert::DirectRGBToCMYK(colour);
  struct Fallback {
    const char* why;
    const char* path;
    bool managed;
  };
  const Fallback cases[] = {
      {"missing file", "/nonexistent/press.icc", true},
      {"not a CMYK profile", kRgbProfile, true},
      {"setting off", kCmykProfile, false},
  };
  for (const auto& c : cases) {
    if (!std::filesystem::exists(c.path) && std::string(c.why) != "missing file") continue;
    platform::SetCmykProfilePath(c.path);
    VXGlobalSettings()->SetColorManagedCMYK(c.managed);
    EXPECT_EQ(RGBToCMYK(colour), direct) << c.why;
    EXPECT_EQ(CMYKToRGB(TCMYK{255, 0, 0, 255}), (TRGB{0, 0, 255})) << c.why;
  }
}

// On a machine set up by the install script the search finds a CMYK
// profile without being told where, and conversions go through it.
TEST_F(ColorManagedCmyk, SearchFindsTheInstalledPressProfile) {
  if (!std::filesystem::exists(kCmykProfile)) GTEST_SKIP() << "no CMYK profile installed";
  if (const char* env = std::getenv("VANTOR_CMYK_PROFILE"); env && *env)
    GTEST_SKIP() << "profile chosen by the environment";
  platform::SetCmykProfilePath("");
  const std::string found = platform::FindCmykProfile();
  ASSERT_FALSE(found.empty());
  EXPECT_TRUE(std::filesystem::exists(found)) << found;
  ASSERT_NE(platform::CmykTransforms::Shared(), nullptr);
  EXPECT_NE(RGBToCMYK(TRGB{128, 128, 128}), vxconvert::DirectRGBToCMYK(TRGB{128, 128, 128}));
}

TEST_F(ColorManagedCmyk, ProfileSearchHonoursTheOverride) {
  platform::SetCmykProfilePath("/some/where/press.icc");
  EXPECT_EQ(platform::FindCmykProfile(), "/some/where/press.icc");
}

}   // namespace
