// The information object that reports the library's version.
#ifndef KESTREL_VERSION_INFO_H
#define KESTREL_VERSION_INFO_H

#include "kestrel_interface.h"
#include "ref_counted.h"

namespace kestrel {

// The version this library reports; the file's version record carries the same numbers.
inline constexpr const char* kVersionText = "8.1.5.0";

class VersionInfo final : public RefCounted<TKestrelVersionInfo> {
 public:
  TKestrelStatus Version(const char** text) override {
    return Run([&] {
      if (text == nullptr) throw KestrelError(kstInvalidArgument, "the text's address is null");
      *text = kVersionText;
      return kstOk;
    });
  }
};

}   // namespace kestrel

#endif
