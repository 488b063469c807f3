// Streams of bytes: memory, caller memory and disk files.
#include "bsvxutils.h"

#include <algorithm>
#include <cstring>

#include "disk_file.h"
#include "vxexception.h"

// Built on Position and Size, so it works for every stream kind. A position past the end, or a
// failed Seek that returns -1, gives 0 rather than a negative count.
int64_t TVXStream::Remaining() {
  const int64_t position = Position();
  const int64_t size = Size();
  return position >= 0 && size > position ? size - position : 0;
}

namespace {

// Moves each span in turn through `move` (a stream's Read or Write) until
// one comes short; the bytes moved.
template <class Move>
int64_t SpansOneByOne(const platform::ByteSpan* spans, size_t count, Move move) {
  // A short span ends the loop, so later spans are never touched and the total tells the caller
  // where the transfer stopped. For example, spans of 4 and 8 bytes on a stream with 6 bytes left
  // give 4 + 2 = 6.
  int64_t done = 0;
  for (size_t i = 0; i < count; ++i) {
    const int64_t want = int64_t(spans[i].Size);
    const int64_t moved = move(spans[i].Data, want);
    done += moved;
    if (moved < want) break;
  }
  return done;
}

}   // namespace

int64_t TVXStream::ReadSpans(const platform::ByteSpan* spans, size_t count) {
  // The base version goes through the virtual Read, so a memory or buffer stream gets span reads
  // without overriding anything. The file stream overrides both span methods.
  return SpansOneByOne(spans, count, [this](void* data, int64_t n) { return Read(data, n); });
}

int64_t TVXStream::WriteSpans(const platform::ByteSpan* spans, size_t count) {
  return SpansOneByOne(spans, count, [this](void* data, int64_t n) { return Write(data, n); });
}

int64_t TVXStream::CopyFrom(TVXStream& source, int64_t count) {
  // With count <= 0 the copy runs to the source's end. An empty source then gives a zero-sized
  // chunk, and the loop never runs.
  if (count <= 0) count = source.Remaining();
  // The chunk is capped at 1 MiB so a large copy does not allocate its whole count at once. A 3
  // MiB copy runs in three passes.
  std::vector<uint8_t> chunk(size_t(std::min<int64_t>(count, 1 << 20)));
  int64_t done = 0;
  while (done < count) {
    const int64_t want = std::min<int64_t>(count - done, int64_t(chunk.size()));
    const int64_t got = source.Read(chunk.data(), want);
    // A source that runs out ends the copy early. A short write also ends it, and the bytes of
    // that last chunk are not counted.
    if (got <= 0) break;
    if (Write(chunk.data(), got) != got) break;
    done += got;
  }
  return done;
}

namespace {
// The new position for a seek, or -1 when it would be negative or overflow.
int64_t SeekTarget(int64_t position, int64_t size, int64_t offset, TVXSeekOrigin origin) {
  // Only soEnd measures from `size`, so a caller that is not seeking from the end may pass any
  // size.
  const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position : size;
  // Only a positive offset is checked for overflow. For example, base INT64_MAX - 1 with offset 2
  // gives -1.
  if ((offset > 0 && base > INT64_MAX - offset)) return -1;
  const int64_t target = base + offset;
  return target < 0 ? -1 : target;
}
}   // namespace

// --- TVXMemoryStream ---------------------------------------------------------

int64_t TVXMemoryStream::Read(void* buffer, int64_t count) {
  // Reading at or past the end yields 0, which is how callers detect the end. A seek past the end
  // is allowed; only reads stop there.
  if (count <= 0 || position_ >= int64_t(data_.size())) return 0;
  const int64_t n = std::min<int64_t>(count, int64_t(data_.size()) - position_);
  std::memcpy(buffer, data_.data() + position_, size_t(n));
  position_ += n;
  return n;
}

int64_t TVXMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Keeps position_ + count from overflowing before the resize.
  if (position_ > INT64_MAX - count) return 0;
  const int64_t end = position_ + count;
  try {
    // Writing past the end grows the vector, and resize zero-fills the gap between the old end and
    // position_. For example, size 10, position 20 and 5 bytes give size 25, with bytes 10..19
    // zero.
    if (end > int64_t(data_.size())) data_.resize(size_t(end));
  } catch (const std::exception&) {
    return 0;   // out of memory: nothing written
  }
  std::memcpy(data_.data() + position_, buffer, size_t(count));
  position_ = end;
  return count;
}

int64_t TVXMemoryStream::Seek(int64_t offset, TVXSeekOrigin origin) {
  const int64_t target = SeekTarget(position_, int64_t(data_.size()), offset, origin);
  if (target >= 0) position_ = target;
  // A rejected seek leaves the position where it was and reports -1.
  return target < 0 ? -1 : position_;
}

bool TVXMemoryStream::SetSize(int64_t size) {
  if (size < 0) return false;
  try {
    // Shrinking below position_ keeps the position, so the next Read returns 0 until a seek.
    data_.resize(size_t(size));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool TVXMemoryStream::LoadFromFile(const std::string& fileName) {
  auto file = platform::DiskFile::Open(fileName, platform::FileMode::OpenRead);
  if (!file) return false;
  const int64_t size = file->Size();
  if (size < 0) return false;
  // The file is read into a separate vector, so a failed allocation or a short read leaves data_
  // and position_ unchanged.
  std::vector<uint8_t> data;
  try {
    data.resize(size_t(size));
  } catch (const std::exception&) {
    return false;
  }
  if (file->ReadAt(0, data.data(), data.size()) != size) return false;
  data_ = std::move(data);
  position_ = 0;
  return true;
}

bool TVXMemoryStream::SaveToFile(const std::string& fileName) {
  auto file = platform::DiskFile::Open(fileName, platform::FileMode::Create);
  // The file is created or emptied, and success requires every byte to be written. position_ is
  // neither used nor changed.
  return file && file->WriteAt(0, data_.data(), data_.size()) == int64_t(data_.size());
}

// --- TVXBufferStream ---------------------------------------------------------

int64_t TVXBufferStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= size_) return 0;
  const int64_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, data_ + position_, size_t(n));
  position_ += n;
  return n;
}

int64_t TVXBufferStream::Write(const void* buffer, int64_t count) {
  // A read-only block, or a position at or past the fixed end, writes nothing. Otherwise the write
  // is cut at the block's end, so 10 bytes at position 95 of a 100-byte block write 5.
  if (readOnly_ || count <= 0 || position_ >= size_) return 0;
  const int64_t n = std::min(count, size_ - position_);
  std::memcpy(data_ + position_, buffer, size_t(n));
  position_ += n;
  return n;
}

int64_t TVXBufferStream::Seek(int64_t offset, TVXSeekOrigin origin) {
  const int64_t target = SeekTarget(position_, size_, offset, origin);
  if (target >= 0) position_ = target;
  return target < 0 ? -1 : position_;
}

// --- TVXFileStream -----------------------------------------------------------

TVXFileStream::TVXFileStream(const std::string& fileName, TVXFileMode mode) : fileName_(fileName) {
  // Maps the stream's open modes onto platform modes; any value other than the two open modes
  // creates the file.
  const platform::FileMode m = mode == fmOpenRead        ? platform::FileMode::OpenRead
                               : mode == fmOpenReadWrite ? platform::FileMode::OpenReadWrite
                                                         : platform::FileMode::Create;
  file_ = platform::DiskFile::Open(fileName, m);
  // Opening failure raises here. The protected constructor takes an already opened file and makes
  // no such check.
  if (!file_)
    throw EVXException((mode == fmCreate ? "Unable to create " : "Unable to open ") + fileName);
}

TVXFileStream::TVXFileStream(std::unique_ptr<platform::DiskFile> file, std::string fileName)
    : file_(std::move(file)), fileName_(std::move(fileName)) {}

TVXFileStream::~TVXFileStream() = default;

int64_t TVXFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Each read is placed by position_ through ReadAt, so the stream keeps its own offset
  // independent of the file. A failed or empty read returns 0 and leaves position_ where it was.
  const int64_t n = file_->ReadAt(uint64_t(position_), buffer, size_t(count));
  if (n <= 0) return 0;
  position_ += n;
  return n;
}

int64_t TVXFileStream::ReadSpans(const platform::ByteSpan* spans, size_t count) {
  // All spans go to the file in one positioned call, and the position advances by the total moved.
  const int64_t n = file_->ReadSpansAt(uint64_t(position_), spans, count);
  if (n <= 0) return 0;
  position_ += n;
  return n;
}

int64_t TVXFileStream::WriteSpans(const platform::ByteSpan* spans, size_t count) {
  const int64_t n = file_->WriteSpansAt(uint64_t(position_), spans, count);
  if (n <= 0) return 0;
  position_ += n;
  return n;
}

int64_t TVXFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // As with Read, a failed write reports 0 and does not move position_.
  const int64_t n = file_->WriteAt(uint64_t(position_), buffer, size_t(count));
  if (n <= 0) return 0;
  position_ += n;
  return n;
}

int64_t TVXFileStream::Seek(int64_t offset, TVXSeekOrigin origin) {
  // Size() is queried only for soEnd, so the other origins avoid a file size call.
  const int64_t target = SeekTarget(position_, origin == soEnd ? Size() : 0, offset, origin);
  if (target >= 0) position_ = target;
  return target < 0 ? -1 : position_;
}

int64_t TVXFileStream::Size() { return file_->Size(); }

// A negative size is refused before it is cast for the unsigned resize.
bool TVXFileStream::SetSize(int64_t size) { return size >= 0 && file_->Resize(uint64_t(size)); }
