// The component set's exception and its shared error texts.
#ifndef VXEXCEPTION_H
#define VXEXCEPTION_H

#include <stdexcept>
#include <string>

class EVXException : public std::runtime_error {
 public:
  explicit EVXException(const std::string& message) : std::runtime_error(message) {}
};

// The kinds of the shared error texts, with their values.
enum TVXErrorKind : int {
  vxekReadError = 0,                 // "Read Error"
  vxekWriteError = 1,                // "Write Error"
  vxekInvalidSource = 2,             // "Invalid Source"
  vxekInvalidDestination = 3,        // "Invalid Destination"
  vxekIndexOutOfBounds = 4,          // "Index out of bounds (%d)"
  vxekBitmapUnavailable = 5,         // "Bitmap is unavailable"
  vxekImageLayersOnly = 6,           // "Method only supported for image layers"
  vxekStreamCorrupt = 7,             // "File stream is corrupt"
  vxekGdiPlusObject = 8,             // "Error creating GDI+ object (#%d)"
  vxekRepositionTable = 9,           // "Unable to reposition table (%d)"
  vxekUnsupportedPixelFormat = 10,   // "Unsupported pixel format"
  vxekVectorUnavailable = 12,        // "VXVect is Unavailable"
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
