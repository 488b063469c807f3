// Files and folders over POSIX.
#include "files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

// stat follows symbolic links, so a link to a regular file counts as one. An empty path answers
// false without asking the system.
bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The kernel keeps /proc/self/exe as a link to the running binary, so reading it gives an absolute
// path. The answer is empty when the link cannot be read.
std::string ExecutableName() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

// When the name is empty, ExtractFilePath finds no separator and the folder is empty too.
std::string ExecutableFolder() { return ExtractFilePath(ExecutableName()); }

std::string CommonAppDataFolder() {
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  // Only the part before the first colon is taken: "/opt/share:/usr/share" gives "/opt/share". An
  // unset variable, or one that starts with a colon, leaves this empty.
  std::string first = dirs ? std::string(dirs).substr(0, std::string(dirs).find(':')) : "";
  // Trailing separators are then stripped, but a lone "/" is kept.
  if (first.empty()) first = "/usr/local/share";
  while (first.size() > 1 && first.back() == PathDelimiter) first.pop_back();
  return first;
}

// An empty variable counts as unset. Without HOME the answer is empty. Neither result gets a
// trailing separator.
std::string UserConfigFolder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) return config;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config";
  return std::string();
}

std::string TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return IncludeTrailingPathDelimiter(tmp && *tmp ? tmp : "/tmp");
}

// An empty path becomes "/".
std::string IncludeTrailingPathDelimiter(const std::string& path) {
  if (!path.empty() && path.back() == PathDelimiter) return path;
  return path + PathDelimiter;
}

// For example, "/a/b.txt" gives "b.txt", and a path without a separator is returned whole.
std::string ExtractFileName(const std::string& path) {
  const size_t slash = path.rfind(PathDelimiter);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFilePath(const std::string& path) {
  const size_t slash = path.rfind(PathDelimiter);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Only the file name is searched, so "/a.b/c" gives no extension. "x.tar.gz" gives ".gz".
std::string ExtractFileExt(const std::string& path) {
  const std::string name = ExtractFileName(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Failures come back through ec rather than as exceptions.
bool CopyFileToFolder(const std::string& source, const std::string& folder) {
  std::error_code ec;
  const fs::path target = fs::path(IncludeTrailingPathDelimiter(folder)) / ExtractFileName(source);
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

// An error stops the listing quietly, so a folder that fails part way gives the names read so far.
// An entry whose type cannot be read is left out, and the sort compares bytes.
std::vector<std::string> FolderFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error), end;
  for (; !error && it != end; it.increment(error)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError)) names.push_back(it->path().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}   // namespace platform
