// The main window: its stored layout, the plug-in file search around the
// executable, and the start-up path without the vision plug-in.
#include "umain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "app_test_support.h"
#include "application.h"
#include "kestrel.h"
#include "message_box.h"
#include "vantorview.h"
#include "vxmview.h"
#include "vxsettings.h"

namespace {

// The argument count and list are static so they last as long as the application object, which is
// built on the first call and then shared by every test that calls App().
platform::Application& App() {
  static int argc = 1;
  static char name[] = "umain_test";
  static char* argv[] = {name, nullptr};
  static platform::Application app(argc, argv);
  return app;
}

TEST(MainForm, StoredLayoutAndCaption) {
  App();
  TMainForm form;
  EXPECT_EQ(form.Caption(), "Pattern Matching Demo - www.brevlo.com");
  EXPECT_EQ(form.ClientWidth(), 1036);
  EXPECT_EQ(form.ClientHeight(), 810);
  EXPECT_EQ(form.Font().Name, "Tahoma");
  EXPECT_EQ(form.Font().Height, -11);
  EXPECT_EQ(form.WindowState(), platform::TWindowState::wsMaximized);
  EXPECT_EQ(form.Position(), platform::TPosition::poScreenCenter);
  EXPECT_EQ(form.Color(), clBtnFace);
  EXPECT_EQ(form.Label2()->Caption(), "Select a template to find:");

  // Expected bounds in client coordinates for each aligned area. The tab order puts the template
  // column first, the view second and the top panel last, whatever their order on screen.
  const struct {
    platform::Control* control;
    int left, top, width, height;
    int tabOrder;
  } cases[] = {
      {form.Panel1(), 0, 0, 1036, 41, 2},
      {form.VantorMView1(), 0, 41, 157, 769, 0},
      {form.VantorView1(), 157, 41, 879, 769, 1},
  };
  // Every row is checked before the resize below, so these values are the layout as first loaded.
  for (const auto& c : cases) {
    EXPECT_EQ(c.control->Left(), c.left);
    EXPECT_EQ(c.control->Top(), c.top);
    EXPECT_EQ(c.control->Width(), c.width);
    EXPECT_EQ(c.control->Height(), c.height);
    EXPECT_EQ(c.control->TabOrder(), c.tabOrder);
  }

  // The label sizes itself to its text in whatever face stands in for Tahoma.
  EXPECT_EQ(form.Label2()->Left(), 8);
  EXPECT_EQ(form.Label2()->Top(), 19);
  // Only bounds are checked for the size, because the measured width and height depend on the font
  // the system gives in its place.
  EXPECT_GT(form.Label2()->Width(), 80);
  EXPECT_GE(form.Label2()->Height(), 11);

  // Aligned areas follow the window: the column keeps its width, the view fills.
  form.SetClientSize(1200, 900);
  EXPECT_EQ(form.Panel1()->Width(), 1200);
  // The panel keeps its 41-pixel height at the top, so the column gets 900 - 41 = 859.
  EXPECT_EQ(form.VantorMView1()->Height(), 859);
  EXPECT_EQ(form.VantorView1()->Left(), 157);
  // The column keeps its 157-pixel width, so the view starts at 157 and fills 1200 - 157 = 1043.
  EXPECT_EQ(form.VantorView1()->Width(), 1043);
}

TEST(MainForm, ScreenshotOfTheWindowIsAPng) {
  App();
  TempTree tree;
  TMainForm form;
  // Root() ends with a separator, so the name is appended directly.
  const std::string file = tree.Root() + "shot.png";
  ASSERT_TRUE(form.SaveScreenshot(file));
  std::ifstream in(file, std::ios::binary);
  char signature[8] = {};
  in.read(signature, 8);
  // A PNG file starts with one non-text byte followed by the letters PNG, so bytes 1 to 3 are
  // compared.
  EXPECT_EQ(std::string(signature + 1, 3), "PNG");
}

TEST(FindKestrelInFolder, OnlyTheVisionPlugInNamesAreAccepted) {
  TempTree tree;
  const std::string folder = tree.Folder("only-vxlib");
  tree.File("only-vxlib/vxlib32.dll");
  tree.File("only-vxlib/vxlib.dll");
  // The vxlib files alone must not count as a find, so the result is empty.
  EXPECT_EQ(FindKestrelInFolder(folder), "");
  tree.File("only-vxlib/kestrel32.dll");
  EXPECT_EQ(FindKestrelInFolder(folder), folder + "kestrel32.dll");
  tree.File("only-vxlib/kestrel.dll");
  // When both names are present, kestrel.dll wins over kestrel32.dll.
  EXPECT_EQ(FindKestrelInFolder(folder), folder + "kestrel.dll");
}

TEST(FindKestrelDLL, SearchesBesideTheExecutableThenUpTheTree) {
  const struct {
    const char* placed;     // relative to the tree root; the executable is in a/b/exe
    const char* expected;   // relative to the executable's folder, as built
  } cases[] = {
      {"a/b/exe/kestrel.dll", "kestrel.dll"},
      {"a/Binaries/kestrel.dll", "../../Binaries/kestrel.dll"},
      {"a/b/kestrel32.dll", "../kestrel32.dll"},
      {"a/kestrel.dll", "../../kestrel.dll"},
      {"a/b/exe/vxlib32.dll", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.placed);
    // Each case gets a fresh tree, so a file placed for one case cannot be found in the next.
    TempTree tree;
    const std::string exe = tree.Folder("a/b/exe");
    tree.File(c.placed);
    const std::string found = FindKestrelDLL(exe);
    // For example, a/Binaries/kestrel.dll seen from a/b/exe is two levels up and then into
    // Binaries, so the result is exe + "../../Binaries/kestrel.dll".
    EXPECT_EQ(found, c.expected ? exe + c.expected : std::string());
    // Debug logging is expected to be on after every search, including the case where nothing is
    // found.
    EXPECT_TRUE(VXGlobalSettings()->DebugLogEnabled());
  }
}

TEST(FindKestrelDLL, CopiesTheInstalledPlugInBesideTheExecutableFirst) {
  TempTree tree;
  const std::string exe = tree.Folder("a/b/exe");
  tree.File("a/b/exe/kestrel32.dll");
  EXPECT_EQ(FindKestrelDLL(exe), exe + "kestrel32.dll");
  tree.SetUserSetting("KestrelPath", tree.Folder("install"));
  tree.File("install/Binaries/kestrel.dll");
  // The installed file exists only under install/Binaries, yet the result lies beside the
  // executable and replaces the kestrel32.dll found before.
  EXPECT_EQ(FindKestrelDLL(exe), exe + "kestrel.dll");
}

TEST(FormCreate, WithoutThePlugInShowsTheMessageOnceAndTerminates) {
  platform::Application& app = App();
  TempTree tree;   // no installation anywhere
  std::vector<platform::MessageBoxRequest> shown;
  // The hook records each message box instead of showing it, so the test never blocks on a dialog.
  platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& r) { shown.push_back(r); });
  VXGlobalSettings()->SetActivePlugIns(0);

  TMainForm form;
  app.SetMainForm(&form);
  form.OnCreate(&form);
  // The hook is removed before the assertions, so an ASSERT that returns early cannot leave it
  // writing into the local vector.
  platform::SetMessageBoxHook(nullptr);

  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text,
            "This application requires the kestrel.dll plug-in, v8.1.5.0. Please download it from: "
            "https://www.brevlo.com/kestrel/download");
  EXPECT_TRUE(app.Terminated());
  EXPECT_FALSE(VXGlobalSettings()->ActivePlugIns() & vxpKestrel);
  // Run() returns at once because the application is already marked as terminated.
  app.Run();   // the loop ends as soon as it starts
  EXPECT_FALSE(form.Visible());
}

}   // namespace
