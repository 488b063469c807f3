// Pool of released scratch buffers, bounded in count and total size.
#include "aligned_buffer.h"

#include <fftw3.h>

#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace kestrel {

namespace {

constexpr size_t kMaxPooled = 24;
constexpr size_t kMaxPooledBytes = size_t(512) << 20;

struct Pooled {
  void* data;
  size_t capacity;
};

// Set once the pool is destroyed. Images the program still holds at its
// exit may be released after that; their storage is then freed directly.
bool poolGone = false;

class BufferPool {
 public:
  ~BufferPool() {
    for (const Pooled& p : free_) fftwf_free(p.data);
    poolGone = true;
  }

  // A pooled block of at least `bytes` and not wastefully larger, or none.
  Pooled Take(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < free_.size(); ++i) {
      if (free_[i].capacity >= bytes && free_[i].capacity / 2 <= bytes) {
        Pooled p = free_[i];
        free_.erase(free_.begin() + ptrdiff_t(i));
        pooledBytes_ -= p.capacity;
        return p;
      }
    }
    return {nullptr, 0};
  }

  void Give(void* data, size_t capacity) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (free_.size() < kMaxPooled && pooledBytes_ + capacity <= kMaxPooledBytes) {
        try {
          free_.push_back({data, capacity});
          pooledBytes_ += capacity;
          return;
        } catch (const std::bad_alloc&) {
          // The pool is only a cache: when it cannot grow, free the block instead.
        }
      }
    }
    fftwf_free(data);
  }

 private:
  std::mutex mutex_;
  std::vector<Pooled> free_;
  size_t pooledBytes_ = 0;
};

BufferPool& Pool() {
  static BufferPool pool;
  return pool;
}

}   // namespace

void EnsureBufferPool() { Pool(); }

AlignedBuffer::AlignedBuffer(size_t bytes) {
  if (bytes == 0) bytes = 64;
  Pooled p = poolGone ? Pooled{nullptr, 0} : Pool().Take(bytes);
  if (p.data == nullptr) {
    p.data = fftwf_malloc(bytes);
    p.capacity = bytes;
    if (p.data == nullptr) throw std::bad_alloc();
  }
  data_ = p.data;
  capacity_ = p.capacity;
}

namespace {

void GiveBack(void* data, size_t capacity) {
  if (poolGone)
    fftwf_free(data);
  else
    Pool().Give(data, capacity);
}

}   // namespace

AlignedBuffer::~AlignedBuffer() {
  if (data_ != nullptr) GiveBack(data_, capacity_);
}

AlignedBuffer::AlignedBuffer(AlignedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}

AlignedBuffer& AlignedBuffer::operator=(AlignedBuffer&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) GiveBack(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

}   // namespace kestrel
