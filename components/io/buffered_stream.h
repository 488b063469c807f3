// A read-only stream that reads another stream in large blocks, so a decoder
// asking for a few bytes at a time does not reach the file each time.
#ifndef VX_IO_BUFFERED_STREAM_H
#define VX_IO_BUFFERED_STREAM_H

#include <cstdint>
#include <vector>

#include "bsvxutils.h"

class TVXBufferedReadStream : public TVXStream {
 public:
  TVXBufferedReadStream(TVXStream& source, int64_t bufferSize);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TVXSeekOrigin origin) override;
  int64_t Size() override { return source_.Size(); }
  bool SetSize(int64_t) override { return false; }

 private:
  TVXStream& source_;
  std::vector<uint8_t> buffer_;
  int64_t bufferStart_ = 0;   // source position of buffer_[0]
  int64_t bufferFill_ = 0;    // valid bytes in buffer_
  int64_t position_ = 0;      // logical position
};

#endif
