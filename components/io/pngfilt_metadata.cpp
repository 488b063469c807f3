// The PNG reader's metadata scan: walks the chunks of the stream once before
// decoding and collects EXIF (eXIf or a raw profile text), XMP, the iCCP
// colour profile and the remaining texts as "keyword=text" lines. A damaged
// chunk is skipped; the scan never fails a load.
#include <cstring>
#include <string>
#include <vector>

#include "bsvxutils.h"
#include "ioparams.h"
#include "metadata_decode.h"
#include "pngfilt.h"
#include "pngfilt_text.h"
#include "reader_limits.h"

namespace {

const uint8_t pngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t BE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool KeywordStarts(const std::string& keyword, const char* prefix) {
  return keyword.compare(0, std::strlen(prefix), prefix) == 0;
}

// An EXIF block as eXIf chunks and raw profiles carry it: the TIFF structure,
// possibly behind the "Exif\0\0" header of JPEG markers.
void HandEXIF(const std::vector<uint8_t>& bytes, TIOParams& params) {
  size_t skip = 0;
  if (bytes.size() >= 6 && std::memcmp(bytes.data(), "Exif", 4) == 0) skip = 6;
  if (bytes.size() > skip) VXDecodeEXIF(bytes.data() + skip, bytes.size() - skip, params);
}

// The bytes up to the first zero byte, as text.
std::string AsString(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return {};
  const char* text = reinterpret_cast<const char*>(bytes.data());
  return std::string(text, strnlen(text, bytes.size()));
}

void SetXMP(const std::vector<uint8_t>& bytes, TIOParams& params) {
  params.XMP_Info = AsString(bytes);
}

// Splits the zero-terminated keyword off a chunk's data; false when there is
// no terminator.
bool SplitKeyword(const std::vector<uint8_t>& data, std::string& keyword, size_t& rest) {
  if (data.empty()) return false;
  const auto* end = static_cast<const uint8_t*>(std::memchr(data.data(), 0, data.size()));
  if (end == nullptr) return false;
  keyword.assign(reinterpret_cast<const char*>(data.data()),
                 static_cast<size_t>(end - data.data()));
  rest = static_cast<size_t>(end - data.data()) + 1;
  return true;
}

// The text of a tEXt, zTXt or iTXt chunk after its keyword, inflated where
// the chunk says so; `utf8` tells whether it is UTF-8 (iTXt) or Latin-1.
bool TextOf(const char* type, const std::vector<uint8_t>& data, size_t at,
            std::vector<uint8_t>& text, bool& utf8) {
  utf8 = false;
  text.clear();
  if (std::strcmp(type, "tEXt") == 0) {
    text.assign(data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
    return true;
  }
  if (std::strcmp(type, "zTXt") == 0) {
    if (at >= data.size() || data[at] != 0) return false;   // compression method 0 only
    return VXInflateWhole(data.data() + at + 1, data.size() - at - 1, text);
  }
  // iTXt: compression flag and method, language tag, translated keyword, text.
  utf8 = true;
  if (at + 2 > data.size()) return false;
  const bool compressed = data[at] != 0;
  size_t p = at + 2;
  for (int field = 0; field < 2; ++field) {
    if (p >= data.size()) return false;
    const auto* end = static_cast<const uint8_t*>(std::memchr(data.data() + p, 0, data.size() - p));
    if (end == nullptr) return false;
    p = static_cast<size_t>(end - data.data()) + 1;
  }
  if (!compressed) {
    text.assign(data.begin() + static_cast<std::ptrdiff_t>(p), data.end());
    return true;
  }
  return VXInflateWhole(data.data() + p, data.size() - p, text);
}

void HandleTextChunk(const char* type, const std::vector<uint8_t>& data, TIOParams& params) {
  std::string keyword;
  size_t at = 0;
  if (!SplitKeyword(data, keyword, at)) return;
  std::vector<uint8_t> text;
  bool utf8 = false;
  if (!TextOf(type, data, at, text, utf8)) return;

  if (KeywordStarts(keyword, "Raw profile type exif") ||
      KeywordStarts(keyword, "Raw profile type xmp")) {
    std::string kind;
    std::vector<uint8_t> bytes;
    if (!VXDecodeRawProfile(AsString(text), kind, bytes)) return;
    if (KeywordStarts(keyword, "Raw profile type exif"))
      HandEXIF(bytes, params);
    else
      SetXMP(bytes, params);
  } else if (KeywordStarts(keyword, "XML:com.adobe.xmp")) {
    SetXMP(text, params);
  } else {
    const std::string value = AsString(text);
    if (!keyword.empty() && !value.empty())
      params.PNG_Text.push_back(VXLatin1ToUTF8(keyword) + "=" +
                                (utf8 ? value : VXLatin1ToUTF8(value)));
  }
}

void HandleICCP(const std::vector<uint8_t>& data, TIOParams& params) {
  std::string name;
  size_t at = 0;
  if (!SplitKeyword(data, name, at) || at >= data.size() || data[at] != 0) return;
  std::vector<uint8_t> profile;
  if (VXInflateWhole(data.data() + at + 1, data.size() - at - 1, profile) && !profile.empty())
    params.InputICCProfile.LoadFromBuffer(profile.data(), static_cast<int64_t>(profile.size()));
}

// Every chunk type the scan reads the data of.
bool WantsData(const char* type) {
  return std::strcmp(type, "eXIf") == 0 || std::strcmp(type, "tEXt") == 0 ||
         std::strcmp(type, "zTXt") == 0 || std::strcmp(type, "iTXt") == 0 ||
         std::strcmp(type, "iCCP") == 0;
}

}   // namespace

void PngScanMetadataChunks(TVXStream& stream, TIOParams& params) {
  const int64_t start = stream.Position();
  uint8_t signature[8];
  if (stream.Read(signature, 8) != 8 || std::memcmp(signature, pngSignature, 8) != 0) {
    stream.SetPosition(start);
    return;
  }
  std::vector<uint8_t> data;
  for (;;) {
    uint8_t header[8];
    if (stream.Read(header, 8) != 8) break;
    const uint32_t length = BE32(header);
    char type[5] = {char(header[4]), char(header[5]), char(header[6]), char(header[7]), 0};
    if (std::strcmp(type, "IEND") == 0) break;
    // Chunks beyond the metadata bound are skipped unread; the decoder
    // records a warning for them.
    if (!WantsData(type) || int64_t(length) > vxMaxInflatedMetadataBytes) {
      if (stream.Seek(int64_t(length) + 4, soCurrent) < 0) break;
      continue;
    }
    try {
      // A length beyond what the stream still holds marks a damaged chunk;
      // nothing is allocated for it.
      if (int64_t(length) > stream.Remaining()) break;
      data.resize(length);
      if (!stream.ReadBuffer(data.data(), length)) break;
      stream.Seek(4, soCurrent);   // CRC
      if (std::strcmp(type, "eXIf") == 0)
        HandEXIF(data, params);
      else if (std::strcmp(type, "iCCP") == 0)
        HandleICCP(data, params);
      else
        HandleTextChunk(type, data, params);
    } catch (const std::exception&) {
      // A chunk that cannot be handled is skipped; the scan goes on.
    }
  }
  stream.SetPosition(start);
}
