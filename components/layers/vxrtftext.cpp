// The plain text of an RTF document.
#include "vxrtftext.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Windows-1252 at 0x80..0x9F; the bytes from 0xA0 are ISO 8859-1, which is
// Unicode's own order. 0 marks the five bytes the code page leaves undefined.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Windows-1251 (Cyrillic) at 0x80..0xBF; from 0xC0 the letters А..я in order.
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0,      0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// The Unicode character of a byte in a code page; U+FFFD where the page
// has none or is not known here.
char32_t FromCodePage(int codePage, uint8_t b) {
  if (b < 0x80) return b;
  switch (codePage) {
    case 1252: {
      const char16_t c = b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b);
      return c ? c : U'\uFFFD';
    }
    case 28591: return b;   // ISO 8859-1
    case 1251: {
      const char16_t c = b < 0xC0 ? kCp1251High[b - 0x80] : char16_t(0x0410 + (b - 0xC0));
      return c ? c : U'\uFFFD';
    }
    default: return U'\uFFFD';
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c >= 0xD800 && c < 0xE000) c = U'\uFFFD';   // a lone surrogate half
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One group's state: whether its text is shown, and how many fallback
// characters follow a \uN in it.
struct Group {
  bool skipping = false;
  int fallback = 1;
};

}   // namespace

std::string PlainTextOfRTF(const std::string& rtf) {
  if (rtf.rfind("{\\rtf", 0) != 0) return rtf;
  std::string out;
  std::vector<Group> groups{Group{}};
  int codePage = 1252;
  int pendingSkip = 0;   // fallback characters of the last \uN still to skip
  // Shown text goes out unless a \uN's fallback is being skipped.
  auto emit = [&](char32_t c) {
    if (pendingSkip > 0) {
      --pendingSkip;
      return;
    }
    if (!groups.back().skipping) AppendUtf8(out, c);
  };
  for (size_t i = 0; i < rtf.size();) {
    const char c = rtf[i];
    if (c == '{') {
      pendingSkip = 0;
      Group g = groups.back();
      g.skipping = g.skipping || rtf.compare(i, 3, "{\\*") == 0;
      groups.push_back(g);
      ++i;
    } else if (c == '}') {
      pendingSkip = 0;
      if (groups.size() > 1) groups.pop_back();
      ++i;
    } else if (c == '\\' && i + 1 < rtf.size()) {
      const char n = rtf[i + 1];
      if (n == '\\' || n == '{' || n == '}') {
        emit(char32_t(uint8_t(n)));
        i += 2;
      } else if (n == '\'') {
        const int hi = i + 2 < rtf.size() ? HexValue(rtf[i + 2]) : -1;
        const int lo = i + 3 < rtf.size() ? HexValue(rtf[i + 3]) : -1;
        if (hi >= 0 && lo >= 0) {
          emit(FromCodePage(codePage, uint8_t(hi * 16 + lo)));
          i += 4;
        } else {
          // A cut escape: its one hex digit is not text.
          i += hi >= 0 ? 3 : 2;
        }
      } else if (std::isalpha(uint8_t(n))) {
        size_t j = i + 1;
        while (j < rtf.size() && std::isalpha(uint8_t(rtf[j]))) ++j;
        const std::string word = rtf.substr(i + 1, j - i - 1);
        bool hasParameter = false;
        long parameter = 0;
        if (j < rtf.size() && (rtf[j] == '-' || std::isdigit(uint8_t(rtf[j])))) {
          const size_t start = j++;
          while (j < rtf.size() && std::isdigit(uint8_t(rtf[j])) && j - start < 10) ++j;
          hasParameter = true;
          parameter = std::strtol(rtf.substr(start, j - start).c_str(), nullptr, 10);
        }
        if (j < rtf.size() && rtf[j] == ' ') ++j;
        Group& g = groups.back();
        // Font, colour and style tables are destinations without a star.
        if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info")
          g.skipping = true;
        if (word == "ansicpg" && hasParameter) codePage = int(parameter);
        if (word == "uc" && hasParameter) g.fallback = int(std::max(0L, parameter));
        if (word == "par" || word == "line") emit(U'\n');
        if (word == "tab") emit(U'\t');
        if (word == "u" && hasParameter) {
          // Values above 32767 are written negative.
          emit(char32_t(parameter < 0 ? parameter + 65536 : parameter) & 0xFFFF);
          pendingSkip = g.fallback;
        }
        i = j;
      } else {
        i += 2;
      }
    } else {
      if (c != '\r' && c != '\n') emit(FromCodePage(codePage, uint8_t(c)));
      ++i;
    }
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}
