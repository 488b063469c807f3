// A failure inside the library, carried to the interface boundary as an
// exception and handed to the caller there as a status and a text.
#ifndef KESTREL_ERROR_H
#define KESTREL_ERROR_H

#include <stdexcept>
#include <string>

#include "kestrel_interface.h"

namespace kestrel {

class KestrelError : public std::runtime_error {
 public:
  KestrelError(TKestrelStatus status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  TKestrelStatus Status() const { return status_; }

 private:
  TKestrelStatus status_;
};

}   // namespace kestrel

#endif
