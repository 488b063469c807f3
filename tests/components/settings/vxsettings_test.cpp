// The settings singleton, its proxies, the diagnostic log, plug-in
// registration bookkeeping and the choice of imaging engines.
#include "vxsettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "kestrel.h"
#include "vxexception.h"

namespace {

// Every test shares the one process-wide singleton, so each test starts with an empty, disabled
// log. A test that changes any other setting puts it back itself, as the DPI and engine tests do.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = VXGlobalSettings();
    settings->SetDebugLog("");
    settings->SetDebugLogEnabled(false);
  }
  TVXGlobalSettings* settings = nullptr;
};

TEST_F(SettingsTest, SingletonHoldsTheInitialValues) {
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->IsMaster());
  EXPECT_EQ(settings->DefaultResampleFilter(), rfFastLinear);
  EXPECT_EQ(settings->DefaultDpiX(), 300);
  EXPECT_EQ(settings->DefaultDpiY(), 300);
  EXPECT_EQ(settings->ThumbnailSize(), 250);
  EXPECT_EQ(settings->DefaultAlphaThreshold(), 225);
  EXPECT_FALSE(settings->EnableCMS());
  EXPECT_TRUE(settings->ApplyColorProfileOnRendering());
  EXPECT_EQ(settings->EMFBackgroundColor(), clNone);
  EXPECT_EQ(settings->MaxImageEMFSize(), 8000);
  EXPECT_EQ(settings->LayerFastDrawingEffects(), 439u);
  EXPECT_EQ(settings->ClipboardCopyFormats(), 3u);
  EXPECT_EQ(settings->CustomHintTimeout(), 10000);
  EXPECT_EQ(settings->GuidelineCount(), 5);
  EXPECT_EQ(settings->PreviewImageBackgroundColor(), clBtnFace);
  EXPECT_EQ(settings->MemoryThreshold(), -1);
  EXPECT_EQ(settings->GrayWeightRed() + settings->GrayWeightGreen() + settings->GrayWeightBlue(),
            100);
  EXPECT_EQ(settings->GrayWeightGreen(), 71);
  EXPECT_EQ(settings->AdobeRGBOption(), 2);
  EXPECT_EQ(settings->JPEGEngine(), vxenAuto);
  EXPECT_EQ(settings->VantorVersion().VersionStr(), "14.0.1");
  EXPECT_EQ(settings->VantorVersion().VXLibVersionStr(), "8.1.5.0");
  EXPECT_FALSE(settings->VantorVersion().DateStr().empty());
}

TEST_F(SettingsTest, ProxyForwardsEveryOperationToTheSingleton) {
  // A default-constructed instance is a proxy rather than a master. Writes through it land in the
  // singleton and reads come back from it, as the DPI round trip shows.
  TVXGlobalSettings proxy;
  EXPECT_FALSE(proxy.IsMaster());
  const int before = settings->DefaultDpiX();
  proxy.SetDefaultDpiX(150);
  EXPECT_EQ(settings->DefaultDpiX(), 150);
  settings->SetDefaultDpiX(before);
  EXPECT_EQ(proxy.DefaultDpiX(), before);
  EXPECT_EQ(proxy.ActivePlugIns(), settings->ActivePlugIns());

  proxy.SetDebugLogEnabled(true);
  proxy.AddDebugLog("through the proxy");
  // Each log entry is stored with "\r\n" appended.
  EXPECT_EQ(settings->DebugLog(), "through the proxy\r\n");
}

TEST_F(SettingsTest, DesignModeInstanceKeepsItsOwnValues) {
  // Passing true makes a master with its own values, so changing it leaves the singleton's 300 DPI
  // untouched.
  TVXGlobalSettings designed(true);
  EXPECT_TRUE(designed.IsMaster());
  designed.SetDefaultDpiY(72);
  EXPECT_EQ(designed.DefaultDpiY(), 72);
  EXPECT_EQ(settings->DefaultDpiY(), 300);
}

TEST_F(SettingsTest, LogRecordsNothingWhileDisabled) {
  settings->AddDebugLog("dropped");
  EXPECT_EQ(settings->DebugLog(), "");
}

// Each 98-character line is 100 characters with its "\r\n", so 100 lines make exactly 10000. The
// length is checked before appending: a line is still added while the log holds 10000 or fewer
// (10100), and after that every line is dropped.
TEST_F(SettingsTest, LogStopsGrowingOnceLongerThan10000Characters) {
  settings->SetDebugLogEnabled(true);
  const std::string line(98, 'x');   // 100 characters with its line end
  for (int i = 0; i < 100; ++i) settings->AddDebugLog(line);
  EXPECT_EQ(settings->DebugLog().size(), 10000u);
  settings->AddDebugLog(line);   // 10000 is not more than 10000: recorded
  EXPECT_EQ(settings->DebugLog().size(), 10100u);
  settings->AddDebugLog(line);
  EXPECT_EQ(settings->DebugLog().size(), 10100u);
}

// Passing 0 as the set means trying all seven plug-ins. The folder does not exist, so neither
// Kestrel nor VXLib becomes active, yet the log shows Kestrel's initialisation attempted before
// VXLib's.
TEST_F(SettingsTest, RegisterWithEmptySetAttemptsAllSevenInOrder) {
  settings->SetDebugLogEnabled(true);
  settings->RegisterPlugIns("/nonexistent-plugin-folder", 0);
  EXPECT_EQ(settings->AttemptedPlugIns(), vxpAll);
  const std::string log = settings->DebugLog();
  const size_t kestrel = log.find("KESTREL INITIALIZATION...");
  const size_t vxlib = log.find("VXLIB INITIALIZATION...");
  ASSERT_NE(kestrel, std::string::npos);
  ASSERT_NE(vxlib, std::string::npos);
  EXPECT_LT(kestrel, vxlib);
  EXPECT_FALSE(settings->ActivePlugIns() & (vxpKestrel | vxpVXLib));
}

// With false, a missing plug-in only returns false; with true, it raises the missing loader's own
// message. Bit 0 names no plug-in and is never available.
TEST_F(SettingsTest, ForcedAvailabilityRaisesEachMissingLoadersMessage) {
  const struct {
    TVXPlugIns bit;
    const char* message;
  } cases[] = {
      {vxpLanguage, "A library file (vxlang32.dll) required for language support was not found"},
      {vxpPDF, "A required library file (vxpdf32.dll) was not found"},
      {vxpImageMagick, "The ImageMagick library could not be found on this system"},
      {vxpArchive, "A required library file (vx7zip32.dll) was not found"},
      {vxpWebP, "A library file (vxwebp32.dll) required for WebP support was not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.bit));
    EXPECT_FALSE(settings->PlugInAvailable(c.bit, false));
    try {
      settings->PlugInAvailable(c.bit, true);
      FAIL() << "no exception";
    } catch (const EVXException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_FALSE(settings->PlugInAvailable(0, false));
}

// A configured engine that its family allows resolves to itself. One it does not allow counts as
// automatic, which here gives Native for JPEG and JPEG2000 and WIC for Camera Raw. Each case
// resets its family to vxenAuto so the singleton stays clean.
TEST_F(SettingsTest, ConfiguredEnginesResolveByTheirFamilysRules) {
  const struct {
    TVXEngineFamily family;
    TVXImagingEngine configured;
    TVXImagingEngine resolved;
  } cases[] = {
      {vxefJPEG, vxenWIC, vxenWIC},
      {vxefJPEG, vxenNative, vxenNative},
      {vxefJPEG, vxenNone, vxenNone},
      {vxefJPEG, vxenDLL, vxenDLL},
      {vxefPNG, vxenWIC, vxenWIC},
      {vxefJPEG2000, vxenNative, vxenNative},
      {vxefJPEG2000, vxenWIC, vxenNative},   // not allowed: automatic
      {vxefCameraRaw, vxenLegacy, vxenLegacy},
      {vxefCameraRaw, vxenNative, vxenWIC},   // not allowed: automatic
      {vxefJPEG, vxenLegacy, vxenNative},     // not allowed: automatic
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.family) + "/" + std::to_string(c.configured));
    settings->SetEngine(c.family, c.configured);
    EXPECT_EQ(settings->ResolvedEngine(c.family, false), c.resolved);
    settings->SetEngine(c.family, vxenAuto);
  }
}

// With automatic and true, resolving tries the general library (the VXLib bit is marked
// attempted); it is not found, so the result is Native.
TEST_F(SettingsTest, AutomaticEngineWithoutGeneralLibraryIsNative) {
  settings->SetEngine(vxefJPEG, vxenAuto);
  EXPECT_EQ(settings->ResolvedEngine(vxefJPEG, true), vxenNative);
  EXPECT_TRUE(settings->AttemptedPlugIns() & vxpVXLib);
}

TEST_F(SettingsTest, NT5FamilyChoosesNativeWithoutTryingTheGeneralLibrary) {
  // A Windows NT 5.1 system version makes the instance NT5 family, which chooses Native without
  // attempting VXLib. A master built without a version is not NT5 family on this test host.
  TVXGlobalSettings nt5(true, platform::SystemVersion{platform::SystemFamily::WindowsNT, 5, 1});
  EXPECT_TRUE(nt5.IsNT5Family());
  EXPECT_EQ(nt5.ResolvedEngine(vxefJPEG, false), vxenNative);
  EXPECT_FALSE(nt5.AttemptedPlugIns() & vxpVXLib);
  EXPECT_FALSE(TVXGlobalSettings(true).IsNT5Family());
}

// Setting an engine clears that family's stored resolution, so the second setting takes effect.
TEST_F(SettingsTest, SettingAnEngineClearsItsResolution) {
  settings->SetEngine(vxefPNG, vxenWIC);
  EXPECT_EQ(settings->ResolvedEngine(vxefPNG, false), vxenWIC);
  settings->SetEngine(vxefPNG, vxenNative);
  EXPECT_EQ(settings->ResolvedEngine(vxefPNG, false), vxenNative);
  settings->SetEngine(vxefPNG, vxenAuto);
}

TEST_F(SettingsTest, EngineFamilyOutOfRangeIsAnError) {
  // Families outside the valid range, such as 6 and -1, raise EVXException instead of indexing
  // past the table.
  EXPECT_THROW(settings->ResolvedEngine(6, false), EVXException);
  EXPECT_THROW(settings->ResolvedEngine(-1, false), EVXException);
}

}   // namespace

// Code that runs after the last finalisation (a loader's log line, a late
// destructor) still gets settings. Run in a child process, since the
// finalisation ends the singleton for the rest of the process.
TEST(SettingsLifetime, CallsAfterTheLastFinalisationAreSafe) {
  // The block runs in a separate child process, and each non-zero exit code names the check that
  // failed: 1 no settings, 2 the loader reported success, 3 plug-ins still active, 4 a different
  // settings object on the next call.
  EXPECT_EXIT(
      {
        VXGlobalSettings()->SetDebugLogEnabled(true);
        VXStaticFinalize();
        TVXGlobalSettings* late = VXGlobalSettings();
        if (late == nullptr) std::exit(1);
        late->AddDebugLog("late line");
        if (LoadKestrel("/nonexistent/", false)) std::exit(2);
        if (late->ActivePlugIns() != 0) std::exit(3);
        if (VXGlobalSettings() != late) std::exit(4);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
