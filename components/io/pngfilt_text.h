// Text helpers of the PNG reader: PNG keywords and tEXt/zTXt texts are
// Latin-1, the component set's strings UTF-8; compressed chunk data is
// inflated with a size bound.
#ifndef PNGFILT_TEXT_H
#define PNGFILT_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

std::string VXLatin1ToUTF8(const char* text, size_t length);
inline std::string VXLatin1ToUTF8(const std::string& text) {
  return VXLatin1ToUTF8(text.data(), text.size());
}

// Inflates a whole zlib stream; false when it is damaged, incomplete or would
// grow beyond the metadata bound. Bytes after the end of the stream are ignored.
bool VXInflateWhole(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

// Decodes the hexadecimal "Raw profile type" text that other imaging tools
// use for binary profiles; `kind` receives the profile name of its second line
// ("exif", "xmp", ...). False when the text does not have that form.
bool VXDecodeRawProfile(const std::string& text, std::string& kind, std::vector<uint8_t>& bytes);

#endif
