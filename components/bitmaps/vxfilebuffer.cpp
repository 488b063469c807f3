// The temporary-file store of large images and its row buffers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>

#include "disk_file.h"
#include "files.h"
#include "vxexception.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

namespace {

// Size of the staging buffer CopyTo moves data through: 1 MiB, or the store's size when that is
// smaller, but never less than one byte.
constexpr int64_t kCopyChunk = 1048576;

// The file is opened with exclusive creation, so an existing file of the same name makes the open
// fail instead of being reused. Any failure throws EVXException, which AllocateFile catches to try
// another name.
std::unique_ptr<platform::DiskFile> CreateTemporary(const std::string& fileName,
                                                    bool deleteOnClose) {
  auto file = platform::DiskFile::Open(fileName, platform::FileMode::CreateExclusive);
  // Without its name the file is freed by the system however the program
  // ends; the stream reaches it through its descriptor alone.
  if (!file || (deleteOnClose && !file->RemoveName()))
    throw EVXException("Unable to create " + fileName);
  return file;
}

}   // namespace

TVXTemporaryFileStream::TVXTemporaryFileStream(const std::string& fileName, bool deleteOnClose)
    : TVXFileStream(CreateTemporary(fileName, deleteOnClose), fileName) {}

// Destroying the store goes through FreeFile, so buffers handed out for writing are written back
// before the stream is closed.
TVXFileBuffer::~TVXFileBuffer() { FreeFile(); }

// Draws a number from 0 to 2147483646 and formats it as eight hex digits: a draw of 255 gives
// "~vxtemp-000000FF.tmp" in the folder. It keeps drawing until a name does not exist yet. The
// generator is thread_local, so threads never share its state.
std::string TVXFileBuffer::TemporaryFileName(const std::string& folder, const std::string& prefix) {
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int32_t> draw(0, 2147483646);
  const std::string dir = platform::IncludeTrailingPathDelimiter(folder);
  const std::string stem = prefix.empty() ? std::string("~vxtemp") : prefix;
  for (;;) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", unsigned(draw(random)));
    std::string name = dir + stem + "-" + hex + ".tmp";
    if (!platform::FileExists(name)) return name;
  }
}

// Anything held before is freed first, even when the new allocation then fails. An in-memory store
// has no file name. A file is tried under at most 8 fresh names.
bool TVXFileBuffer::AllocateFile(int64_t size, const std::string& prefix, bool inMemory) {
  FreeFile();
  if (size < 0) return false;
  if (inMemory) {
    auto stream = std::make_unique<TVXMemoryStream>();
    if (!stream->SetSize(size)) return false;
    stream_ = std::move(stream);
    size_ = size;
    return true;
  }
  // An empty setting falls back to the system's temporary folder.
  std::string folder = VXGlobalSettings()->TempPath();
  if (folder.empty()) folder = platform::TempFolder();
  // Another process may take a free name between the check and the creation.
  for (int attempt = 0; attempt < 8 && !stream_; ++attempt) {
    const std::string name = TemporaryFileName(folder, prefix);
    try {
      auto stream = std::make_unique<TVXTemporaryFileStream>(name, true);
      if (!stream->SetSize(size)) return false;   // the stream deletes the file
      stream_ = std::move(stream);
      fileName_ = name;
    } catch (const EVXException&) {
      // "Unable to create": the store reports false and the caller falls back.
      if (!platform::DirectoryExists(folder)) return false;
    }
  }
  // All 8 attempts hit names that could not be created.
  if (!stream_) return false;
  size_ = size;
  return true;
}

// Buffers are released before the stream goes, because releasing writes the writable ones back
// through it. The lost flag starts over with the next store.
void TVXFileBuffer::FreeFile() {
  ReleaseAllBuffers();
  stream_.reset();
  fileName_.clear();
  size_ = 0;
  lost_ = false;
}

// Buffers are released first, so pending writes reach the stream and no buffer is left covering
// bytes past a new, shorter end. On failure size_ keeps its old value.
bool TVXFileBuffer::Resize(int64_t size) {
  if (!stream_ || size < 0) return false;
  ReleaseAllBuffers();
  if (!stream_->SetSize(size)) return false;
  size_ = size;
  return true;
}

// The range test uses length > size_ - offset, so a huge offset + length cannot overflow. For
// example, with size_ 100, offset 90 and length 20, 20 > 10 gives null. The buffer is zero-filled,
// read from the stream only for vxaRead access, and kept in buffers_ until ReleaseBuffer. Its
// address stays valid while buffers_ grows, because each buffer is a separate heap block.
uint8_t* TVXFileBuffer::GetBuffer(int64_t offset, int64_t length, TVXAccess access) {
  if (!stream_ || offset < 0 || length <= 0 || offset > size_ || length > size_ - offset)
    return nullptr;
  TBuffer buffer;
  buffer.offset = offset;
  buffer.length = length;
  buffer.access = access;
  buffer.data.reset(new (std::nothrow) uint8_t[size_t(length)]());
  if (!buffer.data) return nullptr;
  if (access & vxaRead) {
    stream_->SetPosition(offset);
    // The buffer is handed out all the same (its missing bytes are zero);
    // the store remembers that it no longer holds what was put in.
    if (!stream_->ReadBuffer(buffer.data.get(), length)) Lost();
  }
  uint8_t* address = buffer.data.get();
  buffers_.push_back(std::move(buffer));
  return address;
}

// Unknown addresses are ignored. Only write-access buffers are written back; a failed write marks
// the store lost, but the buffer is discarded all the same.
void TVXFileBuffer::ReleaseBuffer(uint8_t* address) {
  auto it = std::find_if(buffers_.begin(), buffers_.end(),
                         [address](const TBuffer& b) { return b.data.get() == address; });
  if (it == buffers_.end()) return;
  if ((it->access & vxaWrite) && stream_) {
    stream_->SetPosition(it->offset);
    if (!stream_->WriteBuffer(it->data.get(), it->length)) Lost();
  }
  buffers_.erase(it);
}

void TVXFileBuffer::ReleaseAllBuffers() {
  while (!buffers_.empty()) ReleaseBuffer(buffers_.back().data.get());
}

// The target must be at least as large. Outstanding buffers on both sides are released first, so
// the streams hold their latest bytes. For example, 2.5 MiB is copied as 1, 1 and 0.5 MiB chunks.
// A failure marks the side that failed as lost and returns false.
bool TVXFileBuffer::CopyTo(TVXFileBuffer& target) {
  if (!stream_ || !target.stream_ || target.size_ < size_) return false;
  ReleaseAllBuffers();
  target.ReleaseAllBuffers();
  std::vector<uint8_t> chunk(size_t(std::min(kCopyChunk, std::max<int64_t>(size_, 1))));
  for (int64_t done = 0; done < size_;) {
    const int64_t n = std::min<int64_t>(int64_t(chunk.size()), size_ - done);
    stream_->SetPosition(done);
    target.stream_->SetPosition(done);
    if (!stream_->ReadBuffer(chunk.data(), n)) return Lost();
    if (!target.stream_->WriteBuffer(chunk.data(), n)) return target.Lost();
    done += n;
  }
  return true;
}

// The copy starts at offset 0. For example, with count 100 and 60 bytes left in the source,
// copying 60 returns false without marking the store lost, while copying 40 marks it lost.
bool TVXFileBuffer::CopyFromStream(TVXStream& source, int64_t count) {
  if (!stream_ || count < 0 || count > size_) return false;
  stream_->SetPosition(0);
  // A source that ends early is not this store's fault; a write that fails is.
  const int64_t available = std::min(count, std::max<int64_t>(source.Remaining(), 0));
  const int64_t copied = stream_->CopyFrom(source, count);
  if (copied < available) Lost();
  return copied == count;
}

// Lost() sets the flag and yields false, so a failed write both marks the store and reports
// failure.
bool TVXFileBuffer::WriteRaw(int64_t offset, const void* data, int64_t length) {
  if (!stream_ || offset < 0 || length < 0 || offset > size_ || length > size_ - offset)
    return false;
  stream_->SetPosition(offset);
  return stream_->WriteBuffer(data, length) || Lost();
}

bool TVXFileBuffer::ReadRaw(int64_t offset, void* data, int64_t length) {
  if (!stream_ || offset < 0 || length < 0 || offset > size_ || length > size_ - offset)
    return false;
  stream_->SetPosition(offset);
  return stream_->ReadBuffer(data, length) || Lost();
}

// The span sizes are summed to get the total length. A range outside the store returns -1.
// Otherwise the result is the byte count read, and a short read marks the store lost.
int64_t TVXFileBuffer::ReadRawSpans(int64_t offset, const platform::ByteSpan* spans, size_t count) {
  int64_t length = 0;
  for (size_t i = 0; i < count; ++i) length += int64_t(spans[i].Size);
  if (!stream_ || offset < 0 || offset > size_ || length > size_ - offset) return -1;
  stream_->SetPosition(offset);
  const int64_t read = stream_->ReadSpans(spans, count);
  if (read != length) Lost();
  return read;
}

bool TVXFileBuffer::WriteRawSpans(int64_t offset, const platform::ByteSpan* spans, size_t count) {
  int64_t length = 0;
  for (size_t i = 0; i < count; ++i) length += int64_t(spans[i].Size);
  if (!stream_ || offset < 0 || offset > size_ || length > size_ - offset) return false;
  stream_->SetPosition(offset);
  return stream_->WriteSpans(spans, count) == length || Lost();
}

// False when there is no stream, when any read or write has failed, or when the stream is shorter
// than the size the store expects.
bool TVXFileBuffer::Intact() {
  return stream_ && !lost_ && stream_->Size() >= size_;
}

// Returns false so callers can write "return operation || Lost()".
bool TVXFileBuffer::Lost() {
  lost_ = true;
  return false;
}
