// Shared fixtures of the program's tests: a temporary folder tree and an
// environment whose user settings and data folders live inside it.
#ifndef APP_TEST_SUPPORT_H
#define APP_TEST_SUPPORT_H

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

class TempTree {
 public:
  TempTree() {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() / ("app-test-" + std::to_string(rd()));
    std::filesystem::create_directories(root_);
    // User settings and the common data folder point into the tree, empty.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root_ / "data").c_str(), 1);
  }
  ~TempTree() { std::filesystem::remove_all(root_); }

  // Path of a folder of the tree with a trailing separator, created.
  std::string Folder(const std::string& relative) const {
    std::filesystem::create_directories(root_ / relative);
    return (root_ / relative).string() + "/";
  }
  std::string File(const std::string& relative, const std::string& content = "x") const {
    std::filesystem::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << content;
    return (root_ / relative).string();
  }
  void SetUserSetting(const std::string& name, const std::string& value) const {
    File("config/Brevlo/Vantor.conf", name + "=" + value + "\n");
  }
  std::string Root() const { return root_.string() + "/"; }

 private:
  std::filesystem::path root_;
};

// The outcome of a program run through the shell.
struct ProgramRun {
  int exitCode = -1;
  std::string output;   // standard output, and standard error when the command sends it there
};

inline ProgramRun RunShellCommand(const std::string& command) {
  ProgramRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
    run.output.append(buffer.data(), n);
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

#endif
