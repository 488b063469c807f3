// Files at byte offsets over POSIX descriptors.
#include "disk_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace platform {

// O_CLOEXEC keeps the descriptor out of programs this process starts; mode 0600 applies only when
// a file is created. CreateExclusive fails when the name exists, Create empties it.
std::unique_ptr<DiskFile> DiskFile::Open(const std::string& path, FileMode mode,
                                         std::string* error) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case FileMode::OpenRead: flags |= O_RDONLY; break;
    case FileMode::OpenReadWrite: flags |= O_RDWR; break;
    case FileMode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case FileMode::CreateExclusive: flags |= O_RDWR | O_CREAT | O_EXCL; break;
  }
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  // open accepts directories and devices, so fstat turns away anything but a regular file, such as
  // a directory opened with OpenRead.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = "not a regular file";
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<DiskFile>(new DiskFile(fd, path));
}

DiskFile::~DiskFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Only the name goes; the open descriptor still reads and writes the data until the file is
// closed.
bool DiskFile::RemoveName() { return ::unlink(path_.c_str()) == 0; }

// Short reads are resumed and EINTR retried; end of file stops early, so 100 bytes asked at offset
// 950 of a 1000-byte file give 50. An error returns -1, dropping what was read.
int64_t DiskFile::ReadAt(uint64_t offset, void* buffer, size_t count) {
  size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < count) {
    const ssize_t n = ::pread(fd_, out + done, count - done, off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += size_t(n);
  }
  return int64_t(done);
}

// Each call hands readOnce up to kMaxSpansPerRead spans from the first one not yet full, trimmed
// by what it holds, and a short transfer is spread back over the spans: with spans of 4 and 6
// bytes and 7 moved, the first fills and the next call starts 3 bytes into the second.
// WriteSpansAt uses it too.
int64_t ReadSpansWith(const GatheredRead& readOnce, uint64_t offset, const ByteSpan* spans,
                      size_t count) {
  // `first` is the span being filled and `into` the bytes it already holds.
  size_t first = 0, into = 0;
  int64_t done = 0;
  std::array<ByteSpan, kMaxSpansPerRead> window;
  for (;;) {
    while (first < count && into == spans[first].Size) ++first, into = 0;
    if (first == count) break;
    const size_t n = std::min(count - first, kMaxSpansPerRead);
    std::copy(spans + first, spans + first + n, window.begin());
    window[0].Data = static_cast<char*>(window[0].Data) + into;
    window[0].Size -= into;
    const int64_t got = readOnce(offset + uint64_t(done), window.data(), n);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // A call that moves no bytes, as at end of file, ends the loop with the total so far.
    if (got == 0) break;
    done += got;
    for (uint64_t left = uint64_t(got); left > 0 && first < count;) {
      const size_t step = size_t(std::min<uint64_t>(left, spans[first].Size - into));
      left -= step;
      into += step;
      if (into == spans[first].Size) ++first, into = 0;
    }
  }
  return done;
}

namespace {

// preadv or pwritev over the spans, at most kMaxSpansPerRead a call.
using VectorCall = ssize_t (*)(int, const iovec*, int, off_t);

// The iovec array holds kMaxSpansPerRead entries, the most ReadSpansWith passes in one call.
int64_t SpansAt(int fd, VectorCall call, uint64_t offset, const ByteSpan* spans, size_t count) {
  return ReadSpansWith(
      [fd, call](uint64_t at, const ByteSpan* part, size_t n) -> int64_t {
        std::array<iovec, kMaxSpansPerRead> vectors;
        for (size_t i = 0; i < n; ++i) vectors[i] = iovec{part[i].Data, part[i].Size};
        return call(fd, vectors.data(), int(n), off_t(at));
      },
      offset, spans, count);
}

}   // namespace

int64_t DiskFile::ReadSpansAt(uint64_t offset, const ByteSpan* spans, size_t count) {
  return SpansAt(fd_, ::preadv, offset, spans, count);
}

int64_t DiskFile::WriteSpansAt(uint64_t offset, const ByteSpan* spans, size_t count) {
  return SpansAt(fd_, ::pwritev, offset, spans, count);
}

// Partial writes resume where they stopped and EINTR is retried; any other error returns -1.
int64_t DiskFile::WriteAt(uint64_t offset, const void* buffer, size_t count) {
  size_t done = 0;
  const auto* in = static_cast<const char*>(buffer);
  while (done < count) {
    const ssize_t n = ::pwrite(fd_, in + done, count - done, off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += size_t(n);
  }
  return int64_t(done);
}

int64_t DiskFile::Size() const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) return -1;
  return int64_t(st.st_size);
}

bool DiskFile::Resize(uint64_t size) {
  if (size > uint64_t(INT64_MAX)) return false;
  const int64_t now = Size();
  if (now < 0) return false;
  if (size > uint64_t(now)) {
    // A file only sized would have holes that a full disk fails to fill,
    // one write at a time, long after the caller was told yes.
    const int failed = ::posix_fallocate(fd_, off_t(now), off_t(size - uint64_t(now)));
    // posix_fallocate grows the file itself, so success needs no ftruncate.
    if (failed == 0) return true;
    // File systems that cannot reserve space get the plain size.
    if (failed != EOPNOTSUPP && failed != EINVAL) {
      // posix_fallocate returns its error rather than setting errno, so it is copied there for the
      // caller.
      errno = failed;
      return false;
    }
  }
  // Shrinking, an equal size, and growth where space cannot be reserved all end here.
  return ::ftruncate(fd_, off_t(size)) == 0;
}

}   // namespace platform
