// File names, folders and the copy that replaces its target.
#include "files.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The name is the text after the last '/'. The folder keeps everything up to and including the
// last '/', so a doubled slash stays. The extension keeps its dot and its letter case. A dot in a
// folder name is not an extension, and a path ending in '/' has an empty name.
TEST(FileNames, PartsOfAPath) {
  const struct {
    const char* path;
    const char* name;
    const char* folder;
    const char* ext;
  } cases[] = {
      {"/a/b/test.jpeg", "test.jpeg", "/a/b/", ".jpeg"},
      {"/a/b//test.jpeg", "test.jpeg", "/a/b//", ".jpeg"},
      {"kestrel.DLL", "kestrel.DLL", "", ".DLL"},
      {"/a.b/noext", "noext", "/a.b/", ""},
      {"/a/b/", "", "/a/b/", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(platform::ExtractFilePath(c.path), c.folder) << c.path;
    EXPECT_EQ(platform::ExtractFileExt(c.path), c.ext) << c.path;
  }
  // The delimiter is added only when it is missing.
  EXPECT_EQ(platform::IncludeTrailingPathDelimiter("/x"), "/x/");
  EXPECT_EQ(platform::IncludeTrailingPathDelimiter("/x/"), "/x/");
}

// The executable counts as a file, never as a folder. ExecutableFolder equals ExtractFilePath of
// it, trailing slash included. An empty name is not a file.
TEST(Files, ExistenceAndTheExecutablesFolder) {
  const std::string exe = platform::ExecutableName();
  EXPECT_TRUE(platform::FileExists(exe));
  EXPECT_FALSE(platform::DirectoryExists(exe));
  EXPECT_EQ(platform::ExecutableFolder(), platform::ExtractFilePath(exe));
  EXPECT_TRUE(platform::DirectoryExists(platform::ExecutableFolder()));
  EXPECT_FALSE(platform::FileExists(platform::ExecutableFolder()));
  EXPECT_FALSE(platform::FileExists(""));
}

// A per-process folder keeps parallel runs apart. The copy must overwrite the older target's
// content, and a missing source makes it return false.
TEST(Files, CopyReplacesAnExistingTargetWithoutAsking) {
  const auto root =
      std::filesystem::temp_directory_path() / ("files-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "to");
  std::ofstream(root / "from.dll") << "new";
  std::ofstream(root / "to" / "from.dll") << "old";
  EXPECT_TRUE(platform::CopyFileToFolder((root / "from.dll").string(), (root / "to").string()));
  std::string content;
  std::ifstream(root / "to" / "from.dll") >> content;
  EXPECT_EQ(content, "new");
  EXPECT_FALSE(platform::CopyFileToFolder((root / "absent.dll").string(), (root / "to").string()));
  std::filesystem::remove_all(root);
}

// FolderFiles returns full paths sorted by name and lists only regular files directly in the
// folder: neither "sub" nor the file inside it appears. A missing folder, or a path that names a
// file, gives an empty list.
TEST(Files, FolderFilesListsTheRegularFilesSortedAndNothingForAMissingFolder) {
  const auto root =
      std::filesystem::temp_directory_path() / ("folder-files-" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "sub");
  for (const char* name : {"b.png", "a.jpeg", "c.txt"}) std::ofstream(root / name) << "x";
  std::ofstream(root / "sub" / "inner.png") << "x";
  const std::vector<std::string> expected = {(root / "a.jpeg").string(), (root / "b.png").string(),
                                             (root / "c.txt").string()};
  EXPECT_EQ(platform::FolderFiles(root.string()), expected);
  EXPECT_TRUE(platform::FolderFiles((root / "absent").string()).empty());
  EXPECT_TRUE(platform::FolderFiles((root / "a.jpeg").string()).empty());
  std::filesystem::remove_all(root);
}

}   // namespace
