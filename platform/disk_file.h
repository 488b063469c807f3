// Files read and written at byte offsets, including the temporary files of
// large images, which are created exclusively and lose their name at once.
#ifndef PLATFORM_DISK_FILE_H
#define PLATFORM_DISK_FILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// One stretch of memory that a gathered read fills or a gathered write takes.
struct ByteSpan {
  void* Data = nullptr;
  size_t Size = 0;
};

// The most spans one system call is given; longer lists take several calls.
constexpr size_t kMaxSpansPerRead = 1024;

// One gathered read of at most kMaxSpansPerRead spans at a byte offset:
// bytes read (0 at the end of the file), or -1 with errno set.
using GatheredRead = std::function<int64_t(uint64_t offset, const ByteSpan* spans, size_t count)>;

// Fills the spans in order with consecutive bytes from `offset` through
// `readOnce`, going on after reads that stop short or are interrupted:
// bytes transferred (fewer than the spans hold at the end of the file), -1
// on failure. DiskFile::ReadSpansAt runs it over the system's call, and
// WriteSpansAt over the writing one (where 0 bytes means the disk took no
// more); tests drive it with reads that misbehave.
int64_t ReadSpansWith(const GatheredRead& readOnce, uint64_t offset, const ByteSpan* spans,
                      size_t count);

enum class FileMode {
  OpenRead,          // an existing file, read only
  OpenReadWrite,     // an existing file, read and write
  Create,            // created or emptied, read and write
  CreateExclusive,   // created only when no file of that name exists
};

class DiskFile {
 public:
  // Null on failure; *error then receives the system's reason.
  static std::unique_ptr<DiskFile> Open(const std::string& path, FileMode mode,
                                        std::string* error = nullptr);
  ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // The name the file was opened under (gone once RemoveName succeeded).
  const std::string& Path() const { return path_; }
  // Takes the file's name away now: the open descriptor keeps the data, and
  // the system frees it when the file is closed, however the process ends
  // (a crash or a signal included). Nothing can open the file again by name.
  bool RemoveName();

  // Bytes transferred; fewer than asked at the end of the file, -1 on failure.
  int64_t ReadAt(uint64_t offset, void* buffer, size_t count);
  int64_t WriteAt(uint64_t offset, const void* buffer, size_t count);
  // Consecutive bytes from `offset` land in each span in turn, without a
  // buffer between the file and them (rows of an image read straight into
  // their places); the same result as ReadAt.
  int64_t ReadSpansAt(uint64_t offset, const ByteSpan* spans, size_t count);
  // The spans in turn as consecutive bytes from `offset`, straight from
  // their memory (rows of an image written without a buffer between):
  // bytes written, -1 on failure.
  int64_t WriteSpansAt(uint64_t offset, const ByteSpan* spans, size_t count);
  int64_t Size() const;   // -1 on failure
  // Growing reserves the disk space of the new bytes, so that a full disk
  // fails here and not in a later write; false leaves the size as it was.
  bool Resize(uint64_t size);

 private:
  DiskFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

}   // namespace platform

#endif
