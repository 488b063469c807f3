// The installed layout: the demo images and the plug-in are found relative to
// the executable, after the places a build tree uses; and the real install
// rules, run into a temporary prefix and under DESTDIR, give a program that
// finds its plug-in and images there and matches as the built one does.
#include "uInstallLayout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app_test_support.h"
#include "umain.h"

namespace {

namespace fs = std::filesystem;

TEST(DemoImagesFolder, BesideTheProgramFirstThenTheInstalledDataFolder) {
  const struct {
    bool besideProgram;
    bool installed;
    bool expectInstalled;
  } cases[] = {
      {true, false, false},
      {false, true, true},
      {true, true, false},
      {false, false, false},   // nowhere: start-up reports the missing scene as before
  };
  for (const auto& c : cases) {
    TempTree tree;
    const std::string exe = tree.Folder("prefix/bin");
    if (c.besideProgram) tree.File("prefix/bin/test.jpeg");
    const std::string installed = exe + InstalledImagesRelative();
    if (c.installed) {
      fs::create_directories(installed);
      std::ofstream(installed + "test.jpeg") << "x";
    }
    EXPECT_EQ(DemoImagesFolder(exe), c.expectInstalled ? installed : exe)
        << "beside " << c.besideProgram << ", installed " << c.installed;
  }
}

TEST(FindKestrelDLL, TheInstalledPlugInFolderComesAfterTheFourPlaces) {
  TempTree tree;
  const std::string exe = tree.Folder("prefix/bin");
  EXPECT_EQ(SystemPlugInFolders(exe).front(), exe + InstalledPlugInRelative());
  EXPECT_EQ(FindKestrelDLL(exe), "");

  const std::string system = exe + InstalledPlugInRelative();
  fs::create_directories(system);
  std::ofstream(system + "kestrel.dll") << "x";
  EXPECT_EQ(FindKestrelDLL(exe), system + "kestrel.dll");
  // One level up is one of the four places, searched first.
  tree.File("prefix/kestrel.dll");
  EXPECT_EQ(FindKestrelDLL(exe), exe + "../kestrel.dll");
}

// The keys of a desktop entry's main group.
std::map<std::string, std::string> DesktopKeys(const std::string& file) {
  std::map<std::string, std::string> keys;
  std::ifstream in(file);
  std::string line;
  bool mainGroup = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      mainGroup = line == "[Desktop Entry]";
    } else if (mainGroup && line.find('=') != std::string::npos) {
      keys[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
  }
  return keys;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

TEST(Install, TheInstalledProgramFindsItsPlugInAndImagesAndMatchesAsTheBuiltOne) {
#ifndef VANTOR_TEST_HAS_PLUGIN
  GTEST_SKIP() << "built without the vision plug-in: nothing to match with";
#endif
  const std::string prefix = VANTOR_INSTALL_PREFIX;
  const struct {
    const char* how;
    bool destdir;   // staged under DESTDIR at the configured prefix, else into --prefix
  } cases[] = {{"--prefix", false}, {"DESTDIR", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    TempTree tree;
    const std::string stage = tree.Root() + "stage";
    std::string command;
    std::string root;
    if (c.destdir) {
      command = "DESTDIR=" + Quoted(stage) + " " + Quoted(CMAKE_COMMAND) + " --install " +
                Quoted(BUILD_DIR);
      root = stage + prefix;
    } else {
      command =
          Quoted(CMAKE_COMMAND) + " --install " + Quoted(BUILD_DIR) + " --prefix " + Quoted(stage);
      root = stage;
    }
    const ProgramRun installed = RunShellCommand(command + " 2>&1");
    ASSERT_EQ(installed.exitCode, 0) << installed.output;

    const std::string bin = root + "/" + INSTALL_BINDIR + "/";
    const std::string data = root + "/" + INSTALL_DATADIR + "/";
    const std::string program = bin + "pattern-matching-demo";
    ASSERT_TRUE(fs::exists(program));
    EXPECT_FALSE(fs::exists(bin + "kestrel.dll")) << "the plug-in belongs in the library folder";
    const std::string images = data + "pattern-matching-demo/";
    for (const char* name :
         {"test.jpeg", "mbike.png", "bike.png", "taxi.png", "boy.png", "plane.png"})
      EXPECT_TRUE(fs::exists(images + name)) << name;
    EXPECT_TRUE(fs::exists(bin + InstalledPlugInRelative() + "kestrel.dll"));

    const std::map<std::string, std::string> entry =
        DesktopKeys(data + "applications/pattern-matching-demo.desktop");
    EXPECT_EQ(entry.count("Type") ? entry.at("Type") : "", "Application");
    EXPECT_EQ(entry.count("Exec") ? entry.at("Exec") : "", "pattern-matching-demo");
    ASSERT_TRUE(entry.count("Icon"));
    EXPECT_TRUE(fs::exists(data + "icons/hicolor/scalable/apps/" + entry.at("Icon") + ".svg"));

    // Matching the installed images with the installed program gives what
    // the built program gives on the source images.
    const std::string arguments = " match " + Quoted(images + "test.jpeg") + " " +
                                  Quoted(images + "taxi.png") + " " + Quoted(images + "plane.png");
    const ProgramRun ran = RunShellCommand(Quoted(program) + arguments + " 2>&1");
    EXPECT_EQ(ran.exitCode, 0) << ran.output;
    const ProgramRun built = RunShellCommand(Quoted(DEMO_PROGRAM) + arguments + " 2>&1");
    ASSERT_EQ(built.exitCode, 0) << built.output;
    EXPECT_EQ(ran.output, built.output);

    // Started as a window, it shows the installed templates: the third can
    // be clicked.
    const std::string shot = tree.Root() + "shot.png";
    const ProgramRun window = RunShellCommand("QT_QPA_PLATFORM=offscreen " + Quoted(program) +
                                              " --select 2 --screenshot " + Quoted(shot) + " 2>&1");
    EXPECT_EQ(window.exitCode, 0) << window.output;
    EXPECT_TRUE(fs::exists(shot));
  }
}

}   // namespace
