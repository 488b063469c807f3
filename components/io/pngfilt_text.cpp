// Text helpers of the PNG reader: Latin-1 conversion, bounded inflation of
// compressed chunks and the hexadecimal raw profile format.
#include "pngfilt_text.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "reader_limits.h"

// Bytes below 0x80 are copied; each byte from 0x80 up becomes two bytes, 0xC0|(c>>6) then
// 0x80|(c&0x3F). For example, 0xE9 becomes C3 A9, so the result can reach twice the reserved
// length.
std::string VXLatin1ToUTF8(const char* text, size_t length) {
  std::string result;
  result.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      result.push_back(static_cast<char>(c));
    } else {
      result.push_back(static_cast<char>(0xC0 | (c >> 6)));
      result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return result;
}

bool VXInflateWhole(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  out.clear();
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(std::min<size_t>(size, UINT32_MAX));
  uint8_t chunk[16384];
  int status = Z_OK;
  // Each pass inflates into the 16 KiB scratch buffer and appends what it produced, until zlib
  // reports the end of the stream or an error.
  while (status == Z_OK) {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    const size_t produced = sizeof chunk - stream.avail_out;
    // The bound is checked before appending, so out never grows past vxMaxInflatedMetadataBytes;
    // going over it is treated as a failure.
    if (static_cast<int64_t>(out.size() + produced) > vxMaxInflatedMetadataBytes) {
      status = Z_MEM_ERROR;
      break;
    }
    out.insert(out.end(), chunk, chunk + produced);
    // All input used without reaching the end: the stream is incomplete.
    if (status == Z_OK && stream.avail_in == 0 && produced == 0) {
      status = Z_BUF_ERROR;
      break;
    }
  }
  inflateEnd(&stream);
  // Any end other than Z_STREAM_END empties out, so a caller never sees partial text.
  if (status != Z_STREAM_END) out.clear();
  return status == Z_STREAM_END;
}

bool VXDecodeRawProfile(const std::string& text, std::string& kind, std::vector<uint8_t>& bytes) {
  kind.clear();
  bytes.clear();
  // Lines end at a zero byte, CR or LF; a line end directly after another
  // belongs to it.
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  // For "\nexif\n 4\n41424344" the lines are "", "exif", " 4" and "41424344". A run of CR/LF
  // yields one line end, and a zero byte ends the whole text.
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\0' || c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      ++i;
      while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
      if (c == '\0') break;
      continue;
    }
    line.push_back(c);
    ++i;
  }
  if (!line.empty()) lines.push_back(line);
  // The profile name is on the second line, so fewer than two lines cannot name one.
  if (lines.size() < 2) return false;

  std::string name = lines[1];
  const size_t first = name.find_first_not_of(" \t");
  const size_t last = name.find_last_not_of(" \t");
  // A line of only spaces and tabs becomes empty and is rejected below.
  name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
  if (name != "exif" && name != "xmp") return false;
  kind = name;

  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Hex data starts at the fourth line and stops at the first empty line. The third line, the
  // declared length, is not read.
  for (size_t n = 3; n < lines.size() && !lines[n].empty(); ++n) {
    const std::string& hex = lines[n];
    // Digits are taken in pairs, and a non-hex character ends that line. "4a 4b" yields only 0x4A,
    // and an odd trailing digit is dropped.
    for (size_t k = 0; k + 1 < hex.size(); k += 2) {
      const int high = hexValue(hex[k]);
      const int low = hexValue(hex[k + 1]);
      if (high < 0 || low < 0) break;
      bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
  }
  // True even when no byte was decoded.
  return true;
}
