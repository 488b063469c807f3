// A colour profile attached to an image: the raw ICC bytes.
#ifndef VXICC_H
#define VXICC_H

#include <cstdint>
#include <vector>

#include "color_management.h"

class TVXICC {
 public:
  bool IsEmpty() const { return raw_.empty(); }
  void Clear() { raw_.clear(); }
  void Assign(const TVXICC& source) { raw_ = source.raw_; }
  void LoadFromBuffer(const void* data, int64_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    raw_.assign(bytes, bytes + (size > 0 ? size : 0));
  }
  // The standard sRGB profile, which bitmaps display with and parameters
  // assume for files that carry no profile.
  void LoadSRGB() { raw_ = platform::SrgbProfileBytes(); }
  const std::vector<uint8_t>& Raw() const { return raw_; }

 private:
  std::vector<uint8_t> raw_;
};

#endif
