// Loading libraries, and telling the program from a library whichever way the
// program was started.
#include "dynamic_library.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files.h"

namespace {

namespace fs = std::filesystem;

TEST(DynamicLibrary, MissingLibraryGivesZeroAndAReason) {
  EXPECT_EQ(platform::LoadLibrary("/nonexistent/kestrel.dll"), 0u);
  EXPECT_FALSE(platform::LastLibraryError().empty());
  EXPECT_EQ(platform::LoadLibrary(""), 0u);
  EXPECT_EQ(platform::FindEntry(0, "kst_Library_create"), nullptr);
}

// Also run on its own by the next test, in a program started in other ways.
TEST(DynamicLibrary, TheProgramKnowsItIsNotALibrary) {
  EXPECT_FALSE(platform::RunningInLibrary());
  EXPECT_EQ(platform::CurrentModuleFolder(), platform::ExecutableFolder());
  EXPECT_TRUE(platform::DirectoryExists(platform::CurrentModuleFolder()));
}

TEST(DynamicLibrary, StartedByRelativePathThroughPathOrASymlinkStillTheProgram) {
  const fs::path exe = platform::ExecutableName();
  ASSERT_FALSE(exe.empty());
  const fs::path scratch = fs::temp_directory_path() / ("dynlib-test-" + std::to_string(getpid()));
  fs::create_directories(scratch / "links");
  fs::create_symlink(exe, scratch / "links" / "program");
  const std::string filter =
      " --gtest_filter=DynamicLibrary.TheProgramKnowsItIsNotALibrary >/dev/null 2>&1";
  const std::string folder = exe.parent_path().string();
  const std::string parent = exe.parent_path().parent_path().string();
  const std::string name = exe.filename().string();
  const std::string inFolder = exe.parent_path().filename().string();
  const struct {
    const char* way;
    std::string command;
  } cases[] = {
      {"relative path", "cd '" + parent + "' && './" + inFolder + "/" + name + "'"},
      {"dot slash", "cd '" + folder + "' && './" + name + "'"},
      {"through PATH", "cd / && PATH='" + folder + ":/usr/bin:/bin' '" + name + "'"},
      {"through a symlink", "cd '" + scratch.string() + "' && ./links/program"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::system((c.command + filter).c_str()), 0) << c.way;
  fs::remove_all(scratch);
}

TEST(DynamicLibrary, CodeInALoadedLibraryKnowsItAndItsFolder) {
  const platform::ModuleHandle probe = platform::LoadLibrary(LIBRARY_PROBE);
  ASSERT_NE(probe, 0u) << platform::LastLibraryError();
  auto running =
      reinterpret_cast<bool (*)()>(platform::FindEntry(probe, "probe_running_in_library"));
  auto folderOf = reinterpret_cast<size_t (*)(char*, size_t)>(
      platform::FindEntry(probe, "probe_module_folder"));
  ASSERT_NE(running, nullptr);
  ASSERT_NE(folderOf, nullptr);
  EXPECT_TRUE(running());
  char folder[4096];
  folderOf(folder, sizeof folder);
  EXPECT_EQ(std::string(folder), platform::ExtractFilePath(LIBRARY_PROBE));
  EXPECT_EQ(platform::ModuleFileName(probe), std::string(LIBRARY_PROBE));
  platform::FreeLibrary(probe);
}

// The component libraries opened by a library for itself, in a program that
// does not hold them, run in a library: the folder is that library's, where
// a plug-in it ships beside itself is found.
TEST(DynamicLibrary, ComponentLibrariesOpenedByALibraryKnowIt) {
  const std::string command = std::string("'") + PROBE_HOST + "' '" + SHARED_PROBE + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  EXPECT_EQ(pclose(pipe), 0) << output;
  ASSERT_EQ(output.rfind("1 ", 0), 0u) << output;
  const std::string folder = output.substr(2, output.find_last_not_of('\n') - 1);
  EXPECT_EQ(fs::canonical(folder), fs::canonical(SHARED_PROBE).parent_path()) << output;
}

}   // namespace
