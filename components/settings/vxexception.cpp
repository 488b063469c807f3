// Shared error texts of the component set.
#include "vxexception.h"

std::string GetError(int kind) {
  // The kind is wrapped into 0..127 even when negative: -1 gives 127, and 130 gives 2.
  switch (((kind % 128) + 128) % 128) {
    case 0: return "Read Error";
    case 1: return "Write Error";
    case 2: return "Invalid Source";
    case 3: return "Invalid Destination";
    case 4: return "Index out of bounds (%d)";
    case 5: return "Bitmap is unavailable";
    case 6: return "Method only supported for image layers";
    case 7: return "File stream is corrupt";
    case 8: return "Error creating GDI+ object (#%d)";
    case 9: return "Unable to reposition table (%d)";
    case 10: return "Unsupported pixel format";
    case 12: return "VXVect is Unavailable";
    // Kind 11 and kinds from 13 to 127 fall here, and their number is filled in at once: kind 11
    // gives "Unexpected Error (#11)".
    default: return FormatVX("Unexpected Error (#%d)", ((kind % 128) + 128) % 128);
  }
}

namespace {
std::string ReplaceFirstPlaceholder(const std::string& text, const std::string& value) {
  // Stopping at i + 1 keeps the read of text[i + 1] inside the string, so a trailing '%' is left
  // as it is.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '%' && (text[i + 1] == 'd' || text[i + 1] == 's'))
      return text.substr(0, i) + value + text.substr(i + 2);
  }
  // A text with no placeholder, such as "Read Error", comes back unchanged, and the value is
  // dropped.
  return text;
}
}   // namespace

std::string FormatVX(const std::string& text, long long value) {
  return ReplaceFirstPlaceholder(text, std::to_string(value));
}

std::string FormatVX(const std::string& text, const std::string& value) {
  return ReplaceFirstPlaceholder(text, value);
}

void RaiseVXError(int kind, long long value) {
  throw EVXException(FormatVX(GetError(kind), value));
}
