// Streams of bytes: the abstract stream every reader and writer of the
// component set works on, an in-memory stream, a stream over a caller's
// fixed block of memory and a stream on a disk file.
#ifndef BSVXUTILS_H
#define BSVXUTILS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class DiskFile;
struct ByteSpan;
}   // namespace platform

enum TVXSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

class TVXStream {
 public:
  virtual ~TVXStream() = default;
  // Bytes actually transferred (0 at the end, never negative).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // The new position, or -1 when the position would be negative.
  virtual int64_t Seek(int64_t offset, TVXSeekOrigin origin) = 0;
  virtual int64_t Size() = 0;
  // Grows or shrinks the stream; false when it cannot.
  virtual bool SetSize(int64_t size) = 0;

  // Consecutive bytes from the position into each span in turn; the bytes
  // transferred. A file stream fills them without a buffer between.
  virtual int64_t ReadSpans(const platform::ByteSpan* spans, size_t count);
  // Each span in turn written from the position; the bytes written. A file
  // stream writes them without a buffer between.
  virtual int64_t WriteSpans(const platform::ByteSpan* spans, size_t count);

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  // Bytes from the position to the end (0 when past it).
  int64_t Remaining();
  // All or nothing: false when fewer than `count` bytes could be moved.
  bool ReadBuffer(void* buffer, int64_t count) {
    return count <= 0 || Read(buffer, count) == count;
  }
  bool WriteBuffer(const void* buffer, int64_t count) {
    return count <= 0 || Write(buffer, count) == count;
  }
  // Copies `count` bytes (all remaining when count <= 0) from another stream
  // at its position; the bytes copied.
  int64_t CopyFrom(TVXStream& source, int64_t count);
};

// A growable stream in memory.
class TVXMemoryStream : public TVXStream {
 public:
  TVXMemoryStream() = default;
  explicit TVXMemoryStream(std::vector<uint8_t> data) : data_(std::move(data)) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TVXSeekOrigin origin) override;
  int64_t Size() override { return int64_t(data_.size()); }
  bool SetSize(int64_t size) override;

  uint8_t* Memory() { return data_.data(); }
  const std::vector<uint8_t>& Data() const { return data_; }
  void Clear() {
    data_.clear();
    position_ = 0;
  }
  bool LoadFromFile(const std::string& fileName);
  bool SaveToFile(const std::string& fileName);

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

// A stream over a caller's block of fixed size; it neither owns nor grows it.
class TVXBufferStream : public TVXStream {
 public:
  TVXBufferStream(void* data, int64_t size) : data_(static_cast<uint8_t*>(data)), size_(size) {}
  TVXBufferStream(const void* data, int64_t size)
      : data_(const_cast<uint8_t*>(static_cast<const uint8_t*>(data))),
        size_(size),
        readOnly_(true) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TVXSeekOrigin origin) override;
  int64_t Size() override { return size_; }
  bool SetSize(int64_t size) override { return size == size_; }

 private:
  uint8_t* data_;
  int64_t size_;
  int64_t position_ = 0;
  bool readOnly_ = false;
};

enum TVXFileMode : uint8_t {
  fmOpenRead,        // an existing file, read only
  fmOpenReadWrite,   // an existing file
  fmCreate,          // created or emptied
};

// A stream on a disk file. Opening failures raise EVXException with
// "Unable to open " or "Unable to create " followed by the file name.
class TVXFileStream : public TVXStream {
 public:
  TVXFileStream(const std::string& fileName, TVXFileMode mode);
  ~TVXFileStream() override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t ReadSpans(const platform::ByteSpan* spans, size_t count) override;
  int64_t WriteSpans(const platform::ByteSpan* spans, size_t count) override;
  int64_t Seek(int64_t offset, TVXSeekOrigin origin) override;
  int64_t Size() override;
  bool SetSize(int64_t size) override;
  const std::string& FileName() const { return fileName_; }

 protected:
  // For streams that open their file themselves.
  TVXFileStream(std::unique_ptr<platform::DiskFile> file, std::string fileName);

 private:
  std::unique_ptr<platform::DiskFile> file_;
  std::string fileName_;
  int64_t position_ = 0;
};

#endif
