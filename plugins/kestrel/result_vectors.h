// The vectors of match rectangles and scores handed to the caller.
#ifndef KESTREL_RESULT_VECTORS_H
#define KESTREL_RESULT_VECTORS_H

#include <string>
#include <utility>
#include <vector>

#include "kestrel_interface.h"
#include "ref_counted.h"

namespace kestrel {

// A read-only vector handed to the caller, which starts with one reference and deletes itself when
// Release brings the count to zero.
template <class Interface, class Value>
class ResultVector final : public RefCounted<Interface> {
 public:
  explicit ResultVector(std::vector<Value> values) : values_(std::move(values)) {}

  TKestrelStatus Count(int32_t* count) override {
    // Run clears this thread's last error first, then turns a thrown KestrelError into its status
    // and the text LastError returns.
    return this->Run([&] {
      if (count == nullptr) throw KestrelError(kstInvalidArgument, "the count's address is null");
      *count = int32_t(values_.size());
      return kstOk;
    });
  }

  TKestrelStatus ValueAt(int32_t index, Value* value) override {
    return this->Run([&] {
      if (value == nullptr) throw KestrelError(kstInvalidArgument, "the value's address is null");
      // The sign is checked before the cast to size_t, so a negative index cannot wrap into a huge
      // one; index 3 in a vector of 3 values throws kstIndexOutOfRange.
      if (index < 0 || size_t(index) >= values_.size())
        throw KestrelError(kstIndexOutOfRange, "index " + std::to_string(index) +
                                                   " is out of range (the vector holds " +
                                                   std::to_string(values_.size()) + " values)");
      *value = values_[size_t(index)];
      return kstOk;
    });
  }

 private:
  std::vector<Value> values_;
};

using VectorRect = ResultVector<TKestrelVectorRect, TKestrelRectValue>;
using VectorDouble = ResultVector<TKestrelVectorDouble, double>;

}   // namespace kestrel

#endif
