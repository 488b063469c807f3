// Registry reads over per-user settings files.
#include "user_settings.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <vector>

#include "files.h"

namespace platform {

namespace {

std::string Trim(const std::string& s) {
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  const auto begin = std::find_if(s.begin(), s.end(), notSpace);
  // base() of the reverse search is one past the last non-space; for an all-space string begin is
  // not before end, giving empty.
  const auto end = std::find_if(s.rbegin(), s.rend(), notSpace).base();
  return begin < end ? std::string(begin, end) : std::string();
}

std::vector<std::string> SplitKeyPath(const std::string& keyPath) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : keyPath) {
    // Both separators split. Empty parts from leading or doubled separators are dropped, so
    // "\SOFTWARE\\A\B" gives SOFTWARE, A, B.
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Rejects parts that would climb out of, or stay in, a folder level.
bool IsSafePart(const std::string& part) {
  return part != "." && part != ".." && part.find('\0') == std::string::npos;
}

}   // namespace

std::string UserSettingsFile(const std::string& keyPath) {
  const std::vector<std::string> parts = SplitKeyPath(keyPath);
  // The leading SOFTWARE part is dropped from the path. "SOFTWARE\X" gives <config>/X.conf, and
  // "SOFTWARE" alone maps to no file.
  if (parts.size() < 2 || !EqualsIgnoringCase(parts[0], "SOFTWARE")) return std::string();
  if (!std::all_of(parts.begin(), parts.end(), IsSafePart)) return std::string();
  const std::string config = UserConfigFolder();
  if (config.empty()) return std::string();
  std::string file = IncludeTrailingPathDelimiter(config);
  // Middle parts become folders; the last part becomes the file name.
  for (size_t i = 1; i + 1 < parts.size(); ++i) file += parts[i] + PathDelimiter;
  return file + parts.back() + ".conf";
}

std::string ReadRegistryValue(RegistryRoot root, const std::string& keyPath,
                              const std::string& valueName) {
  if (root != RegistryRoot::CurrentUser) return std::string();
  const std::string file = UserSettingsFile(keyPath);
  if (file.empty()) return std::string();
  std::ifstream in(file);
  std::string line;
  // The first matching line wins. A file that cannot be opened yields no lines and so reads as
  // empty.
  while (std::getline(in, line)) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';') continue;
    const size_t eq = trimmed.find('=');
    // The line is split at the first '=', so "A = b=c" gives name A and value "b=c".
    if (eq == std::string::npos) continue;
    if (EqualsIgnoringCase(Trim(trimmed.substr(0, eq)), valueName))
      return Trim(trimmed.substr(eq + 1));
  }
  return std::string();
}

}   // namespace platform
