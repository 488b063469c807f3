// The files of this test process: those it holds open, found through its
// descriptors so that tests reach temporary files that no longer have a
// name, and a file size limit that makes writes fail as on a full disk.
#ifndef TESTS_SUPPORT_PROCESS_FILES_H
#define TESTS_SUPPORT_PROCESS_FILES_H

#include <cstdint>
#include <string>
#include <vector>

// Names (without folder) of the files in `folder` that the process holds
// open, whether or not they still have their name there; sorted.
std::vector<std::string> OpenFileNames(const std::string& folder);

// A path that reaches the open file created as `path` (its name may be
// gone): the descriptor's entry under /proc/self/fd, or empty when the
// process holds no such file.
std::string OpenFilePath(const std::string& path);

// While it lives, writes at or past `bytes` into any file fail (EFBIG) instead
// of ending the process, and growing a file past it fails; the previous limit
// and signal handling come back afterwards.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(uint64_t bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  uint64_t softLimit_ = 0;
  void (*previousHandler_)(int) = nullptr;
};

#endif
