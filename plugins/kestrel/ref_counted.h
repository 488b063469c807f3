// Reference counting and the last-error text shared by every library object,
// and the guard that keeps exceptions from crossing the interface.
#ifndef KESTREL_REF_COUNTED_H
#define KESTREL_REF_COUNTED_H

#include <atomic>
#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "kestrel_error.h"
#include "kestrel_interface.h"

namespace kestrel {

template <class Interface>
class RefCounted : public Interface {
 public:
  int32_t AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

  int32_t Release() override {
    const int32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  const char* LastError() override { return fixedError_ != nullptr ? fixedError_ : error_.c_str(); }

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;

  // Runs the body of one interface operation: clears the last error first and
  // turns anything thrown into a status with a text.
  template <class Body>
  TKestrelStatus Run(Body&& body) noexcept {
    fixedError_ = nullptr;
    error_.clear();
    try {
      return body();
    } catch (const KestrelError& e) {
      return Fail(e.Status(), e.what());
    } catch (const std::bad_alloc&) {
      return Fail(kstOutOfMemory, "not enough memory for the operation");
    } catch (const std::exception& e) {
      return Fail(kstInternalError, e.what());
    } catch (...) {
      return Fail(kstInternalError, "unexpected internal failure");
    }
  }

  TKestrelStatus Fail(TKestrelStatus status, const char* message) noexcept {
    try {
      error_ = message;
    } catch (...) {
      fixedError_ = "not enough memory to describe the failure";
    }
    return status;
  }

 private:
  std::atomic<int32_t> count_{1};
  std::string error_;
  const char* fixedError_ = nullptr;
};

}   // namespace kestrel

#endif
