// The program's command line: its own options, the window system's standard
// ones passed on, and a clear refusal of anything else. Runs the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app_test_support.h"

namespace {

ProgramRun RunProgram(const std::string& arguments) {
  // The program chooses offscreen by itself only without any display; the
  // test pins no platform so that -platform on the command line is the one
  // that counts.
  const std::string command = "env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY '" +
                              std::string(DEMO_PROGRAM) + "' " + arguments + " 2>&1";
  return RunShellCommand(command);
}

TEST(ProgramCommandLine, UnknownOptionsAndMissingValuesAreRefusedWithTheUsage) {
  for (const char* arguments :
       {"--bogus", "-platform offscreen --bogus", "--screenshot", "extra"}) {
    const ProgramRun run = RunProgram(arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments << "\n" << run.output;
    EXPECT_NE(run.output.find("usage:"), std::string::npos) << arguments;
  }
}

TEST(ProgramCommandLine, WindowSystemOptionsArePassedOn) {
  TempTree tree;
  const std::string shot = tree.Folder("shots") + "window.png";
  const ProgramRun run =
      RunProgram("-platform offscreen -style Fusion --screenshot '" + shot + "'");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(std::filesystem::exists(shot)) << run.output;
  EXPECT_EQ(run.output.find("usage:"), std::string::npos) << run.output;
}

TEST(ProgramCommandLine, WithoutThePlugInTheProgramFailsAndMakesNoScreenshot) {
  // The program alone in a folder of its own: no plug-in beside it or above.
  TempTree tree;
  const std::string program = tree.Folder("lonely/bin") + "pattern-matching-demo";
  std::filesystem::copy_file(DEMO_PROGRAM, program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  const std::string shot = tree.Folder("shots") + "window.png";
  const struct {
    std::string arguments;
    bool screenshot;
  } cases[] = {{"", false}, {"--select 2 --screenshot '" + shot + "'", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ProgramRun run =
        RunShellCommand("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen '" + program +
                        "' " + c.arguments + " 2>&1");
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("requires the kestrel.dll plug-in"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("screenshot was not made") != std::string::npos, c.screenshot)
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(shot));
  }
}

}   // namespace
