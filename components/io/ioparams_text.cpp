// The description texts of a TIOParams: the file's kind in one line and its
// size and colour depth.
#include <cctype>
#include <cstdio>

#include "formats.h"
#include "ioparams.h"

namespace {

// The cast to unsigned char keeps std::toupper defined for bytes above 127, which a plain char may
// hold as negative values.
std::string UpperText(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// 16777216 -> "16,777,216".
std::string Grouped(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    out += digits[i];
    // A comma follows a digit when the number of digits after it is a nonzero multiple of three.
    // For 1234567 (n = 7), commas follow i = 0 and i = 3, giving "1,234,567".
    if ((n - i - 1) % 3 == 0 && i + 1 < n) out += ',';
  }
  return out;
}

std::string Pick(int32_t index, std::initializer_list<const char*> names) {
  // Out-of-range indexes, negative ones included, give an empty string, just as the empty table
  // entries do. Callers treat an empty string as having no detail.
  if (index < 0 || index >= static_cast<int32_t>(names.size())) return std::string();
  return *(names.begin() + index);
}

}   // namespace

std::string TIFFCompressionName(int32_t compression) {
  return Pick(compression,
              {"Uncompressed", "Huffman", "Group 3 Fax", "Group 3 Fax 2D", "Group 4 Fax", "LZW",
               "Jpeg v5", "Jpeg", "PackBits RLE", "ZIP", "Deflate"});
}

std::string JPEGColorSpaceName(int32_t colorSpace) {
  return Pick(colorSpace, {"", "Gray Scale", "YCbCr", "CMYK", "YCbCrK"});
}

std::string BMPVersionName(int32_t version) {
  return Pick(version, {"v1", "v3", "OS/2 v1", "OS/2 v2", "", "v4", "v5"});
}

std::string J2000ColorSpaceName(int32_t colorSpace) {
  return Pick(colorSpace, {"Gray Scale", "RGB", "YCbCr"});
}

std::string TIOParams::FileTypeStr() const {
  const TVXFileFormatRef record = FileFormatInfo(FileType());
  // A file type without a format record gets no text, so Description shows only the dimensions.
  if (!record) return std::string();
  std::string detail;
  switch (FileType()) {
    case ioTIFF: detail = TIFFCompressionName(TIFF_Compression); break;
    case ioGIF: detail = GIF_Interlaced ? "Interlaced" : ""; break;
    case ioPNG: detail = PNG_Interlaced ? "Interlaced" : ""; break;
    case ioJPEG: detail = JPEGColorSpaceName(JPEG_ColorSpace); break;
    case ioBMP: detail = BMPVersionName(BMP_Version); break;
    case ioJP2:
    case ioJ2K: detail = J2000ColorSpaceName(J2000_ColorSpace); break;
    case ioRAW: detail = RAW_Camera; break;
    default: break;
  }
  const std::string kind = UpperText(FirstExtension(*record));
  // The result has the form "EXT (Name)", or "EXT (Name detail)" when the type-specific switch
  // found a detail.
  if (detail.empty()) return kind + " (" + record->Name + ")";
  return kind + " (" + record->Name + " " + detail + ")";
}

std::string TIOParams::DimensionsStr() const {
  std::string text =
      std::to_string(OriginalWidth()) + " x " + std::to_string(OriginalHeight()) + " pixels";
  const int32_t samples = SamplesPerPixel();
  const int32_t bits = BitsPerSample();
  std::string colours;
  // Three samples of 8 bits reach the shift branch: 1 << 24 gives "16,777,216 colors". The product
  // must stay below 64 because a 64-bit shift would overflow. For example, 4 x 16 falls through to
  // "64 bit colors". A sample count or bit depth of zero or less adds no colour text.
  if (samples == 3 && bits == 16)
    colours = "48 bit colors";
  else if (samples == 3 && bits == 32)
    colours = "RGB HDR";
  else if (samples == 4 && bits == 8)
    colours = Grouped(16777216) + " colors";
  else if (samples > 0 && bits > 0 && static_cast<int64_t>(samples) * bits < 64)
    colours = Grouped(uint64_t{1} << (samples * bits)) + " colors";
  else if (samples > 0 && bits > 0)
    colours = std::to_string(static_cast<int64_t>(samples) * bits) + " bit colors";
  return colours.empty() ? text : text + ", " + colours;
}

std::string TIOParams::Description() const {
  const std::string kind = FileTypeStr();
  // The dimensions always appear, and the file kind is put before them when there is one.
  return kind.empty() ? DimensionsStr() : kind + ", " + DimensionsStr();
}
