// The component set's exception and its shared error texts.
#ifndef VXEXCEPTION_H
#define VXEXCEPTION_H

#include <stdexcept>
#include <string>

class EVXException : public std::runtime_error {
 public:
  explicit EVXException(const std::string& message) : std::runtime_error(message) {}
};

// Shared error texts by kind (taken modulo 128); texts keep their "%d"
// placeholders for FormatVX, except the unexpected-error text, which carries
// its kind already.
std::string GetError(int kind);

// Replaces the first "%d" or "%s" of a text with the value.
std::string FormatVX(const std::string& text, long long value);
std::string FormatVX(const std::string& text, const std::string& value);

// Raises EVXException with GetError(kind), its placeholder filled by value.
[[noreturn]] void RaiseVXError(int kind, long long value = 0);

#endif
