// Large aligned scratch memory for the matcher, kept for reuse between calls.
//
// Matching one template in a scene needs tens of megabytes of planes and
// spectra; touching fresh pages for each call would cost more than the
// transforms themselves, so released buffers go back to a small pool.
#ifndef KESTREL_ALIGNED_BUFFER_H
#define KESTREL_ALIGNED_BUFFER_H

#include <cstddef>

namespace kestrel {

// Makes sure the pool exists. A static object that holds buffers calls this
// before it is made, so that the pool outlives it.
void EnsureBufferPool();

class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  // At least `bytes` bytes, aligned for vector instructions, contents undefined.
  // Throws std::bad_alloc.
  explicit AlignedBuffer(size_t bytes);
  ~AlignedBuffer();
  AlignedBuffer(AlignedBuffer&& other) noexcept;
  AlignedBuffer& operator=(AlignedBuffer&& other) noexcept;
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;

  void* Data() const { return data_; }
  float* Floats() const { return static_cast<float*>(data_); }
  size_t Capacity() const { return capacity_; }

 private:
  void* data_ = nullptr;
  size_t capacity_ = 0;
};

}   // namespace kestrel

#endif
