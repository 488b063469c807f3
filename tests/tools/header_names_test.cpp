// The project's headers are included by bare name from folders that every
// target puts on its include path, so a project header named like a system
// header (memory.h, time.h, ...) would be picked up by code that asked for
// the system's, Little CMS's plug-in header among it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> parts;
  std::stringstream in(list);
  for (std::string part; std::getline(in, part, '|');)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

TEST(HeaderNames, NoProjectHeaderSharesANameWithASystemHeader) {
  std::vector<std::string> systemDirs = Split(SYSTEM_INCLUDE_DIRS);
  systemDirs.push_back("/usr/include");
  std::set<std::string> systemHeaders;
  for (const std::string& dir : systemDirs) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
      if (entry.is_regular_file()) systemHeaders.insert(entry.path().filename().string());
  }
  ASSERT_TRUE(systemHeaders.count("memory.h")) << "no system headers found to compare with";

  size_t checked = 0;
  for (const char* folder : {"platform", "components", "plugins", "app", "tools"}) {
    const fs::path root = fs::path(SOURCE_DIR) / folder;
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".h") continue;
      ++checked;
      EXPECT_EQ(systemHeaders.count(entry.path().filename().string()), 0u)
          << entry.path() << " shadows the system header of that name";
    }
  }
  EXPECT_GT(checked, 0u);
}

}   // namespace
