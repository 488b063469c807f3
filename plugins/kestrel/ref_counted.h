// Reference counting and the last-error text shared by every library object,
// and the guard that keeps exceptions from crossing the interface.
//
// One object (the library's root above all) may be called from several
// threads at once: each thread reads the text of its own last call, which
// another thread's call neither clears nor overwrites.
#ifndef KESTREL_REF_COUNTED_H
#define KESTREL_REF_COUNTED_H

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>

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

  const char* LastError() override {
    std::lock_guard<std::mutex> guard(errorsLock_);
    const auto found = errors_.find(std::this_thread::get_id());
    if (found == errors_.end()) return "";
    return found->second.fixed != nullptr ? found->second.fixed : found->second.text.c_str();
  }

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;

  // Runs the body of one interface operation: clears the last error first and
  // turns anything thrown into a status with a text.
  template <class Body>
  TKestrelStatus Run(Body&& body) noexcept {
    {
      std::lock_guard<std::mutex> guard(errorsLock_);
      errors_.erase(std::this_thread::get_id());
    }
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
    std::lock_guard<std::mutex> guard(errorsLock_);
    try {
      LastFailure& entry = errors_[std::this_thread::get_id()];
      try {
        entry.text = message;
      } catch (...) {
        entry.fixed = "not enough memory to describe the failure";
      }
    } catch (...) {
      // No room for an entry at all: the status alone tells the failure.
    }
    return status;
  }

 private:
  std::atomic<int32_t> count_{1};
  // A thread's entry lives from its failed call to its next call; the text's
  // address stays valid until then (the map's nodes do not move).
  struct LastFailure {
    std::string text;
    const char* fixed = nullptr;
  };
  std::mutex errorsLock_;
  std::unordered_map<std::thread::id, LastFailure> errors_;
};

}   // namespace kestrel

#endif
