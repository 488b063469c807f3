// The files of this test process.
#include "process_files.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The path a descriptor's link names, without the mark of a removed name.
std::string TargetOf(const fs::path& link) {
  std::error_code ec;
  // The error_code form turns an unreadable link into an empty target, which callers skip, instead
  // of an exception.
  std::string target = fs::read_symlink(link, ec).string();
  if (ec) return {};
  // Linux appends this to the target of an unlinked file; stripping it lets a removed file still
  // match its path. A target that is only the suffix is kept.
  const std::string removed = " (deleted)";
  if (target.size() > removed.size() &&
      target.compare(target.size() - removed.size(), removed.size(), removed) == 0)
    target.resize(target.size() - removed.size());
  return target;
}

template <class Visit>
void ForEachDescriptor(Visit visit) {
  std::error_code ec;
  // The iterator's own descriptor on this directory is listed as well. An error opening the
  // directory yields no visits.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    const std::string target = TargetOf(entry.path());
    if (!target.empty()) visit(entry.path().string(), target);
  }
}

}   // namespace

std::vector<std::string> OpenFileNames(const std::string& folder) {
  // Canonicalising lets a relative or symlinked folder compare equal to the resolved paths the
  // kernel reports. The names are sorted so that results compare stably.
  const fs::path dir = fs::weakly_canonical(folder);
  std::vector<std::string> names;
  ForEachDescriptor([&](const std::string&, const std::string& target) {
    const fs::path file(target);
    if (file.parent_path() == dir) names.push_back(file.filename().string());
  });
  std::sort(names.begin(), names.end());
  return names;
}

std::string OpenFilePath(const std::string& path) {
  // Only the parent is resolved, since the file itself may already be removed.
  const fs::path wanted = fs::weakly_canonical(fs::path(path).parent_path()) /
                          fs::path(path).filename();
  std::string found;
  ForEachDescriptor([&](const std::string& link, const std::string& target) {
    // found.empty() keeps the first matching descriptor.
    if (found.empty() && fs::path(target) == wanted) found = link;
  });
  return found;
}

ScopedFileSizeLimit::ScopedFileSizeLimit(uint64_t bytes) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  softLimit_ = limit.rlim_cur;
  // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
  // process. Only the soft limit changes; the hard limit stays.
  previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = rlim_t(bytes);
  setrlimit(RLIMIT_FSIZE, &limit);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  // The saved soft limit is restored first, then the previous signal handler.
  limit.rlim_cur = rlim_t(softLimit_);
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previousHandler_);
}
