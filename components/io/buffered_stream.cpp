// Block reads over another stream.
#include "buffered_stream.h"

#include <algorithm>
#include <cstring>

TVXBufferedReadStream::TVXBufferedReadStream(TVXStream& source, int64_t bufferSize)
    : source_(source), buffer_(static_cast<size_t>(std::max<int64_t>(bufferSize, 1))) {
  // A negative source position counts as 0, and the buffer starts empty, so the first Read goes to
  // the source.
  position_ = std::max<int64_t>(source_.Position(), 0);
  bufferStart_ = position_;
}

int64_t TVXBufferedReadStream::Read(void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t offset = position_ - bufferStart_;
    // A hit copies from the buffer without touching the source: with bufferStart_ 100, fill 4096
    // and position 150, the offset is 50 and up to 4046 bytes come out.
    if (offset >= 0 && offset < bufferFill_) {
      const int64_t n = std::min(count - done, bufferFill_ - offset);
      std::memcpy(out + done, buffer_.data() + offset, static_cast<size_t>(n));
      done += n;
      position_ += n;
      continue;
    }
    // Large reads go straight to the source.
    if (count - done >= static_cast<int64_t>(buffer_.size())) {
      // The source is sought before each access because Seek here only moves position_, never the
      // source.
      if (source_.Seek(position_, soBeginning) < 0) break;
      const int64_t n = source_.Read(out + done, count - done);
      if (n <= 0) break;
      done += n;
      position_ += n;
      // Marks the buffer empty, so a later short read refills it at position_.
      bufferFill_ = 0;
      continue;
    }
    if (source_.Seek(position_, soBeginning) < 0) break;
    bufferStart_ = position_;
    bufferFill_ =
        std::max<int64_t>(0, source_.Read(buffer_.data(), static_cast<int64_t>(buffer_.size())));
    // At the source's end or on a failed read, the loop stops and Read returns only what was
    // copied.
    if (bufferFill_ == 0) break;
  }
  return done;
}

int64_t TVXBufferedReadStream::Seek(int64_t offset, TVXSeekOrigin origin) {
  int64_t target = offset;
  if (origin == soCurrent)
    target = position_ + offset;
  else if (origin == soEnd)
    target = source_.Size() + offset;
  // Only negative targets are refused; a target past the end is kept.
  if (target < 0) return -1;
  position_ = target;
  return position_;
}
