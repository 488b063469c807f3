// Colour handling of the JPEG reader: decoded rows that do not arrive in the
// bitmap's layout (gray into blue-green-red, CMYK into blue-green-red) and
// the Adobe RGB (1998) profile for files that name it only in their EXIF
// interoperability index.
#include <cstring>

#include "jpegfilt_internal.h"

namespace {

// a * b / 255, rounded to nearest, for a and b in 0..255.
inline uint8_t MulDiv255(unsigned a, unsigned b) {
  const unsigned x = a * b + 128;
  return static_cast<uint8_t>((x + (x >> 8)) >> 8);
}

void PutBE32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  out[at] = uint8_t(value >> 24);
  out[at + 1] = uint8_t(value >> 16);
  out[at + 2] = uint8_t(value >> 8);
  out[at + 3] = uint8_t(value);
}

void PutTag(std::vector<uint8_t>& out, size_t at, const char* tag) {
  std::memcpy(&out[at], tag, 4);
}

// s15Fixed16 of a colour-matching value.
uint32_t Fixed(double value) {
  return static_cast<uint32_t>(static_cast<int32_t>(value * 65536.0 + 0.5));
}

// Appends a tag element (type and data), padded to four bytes; its offset.
size_t AppendXYZ(std::vector<uint8_t>& out, double x, double y, double z) {
  const size_t at = out.size();
  out.resize(at + 20, 0);
  PutTag(out, at, "XYZ ");
  PutBE32(out, at + 8, Fixed(x));
  PutBE32(out, at + 12, Fixed(y));
  PutBE32(out, at + 16, Fixed(z));
  return at;
}

std::vector<uint8_t> BuildAdobeRGB1998() {
  struct Entry {
    const char* signature;
    size_t offset;
    size_t size;
  };
  std::vector<uint8_t> out(128, 0);
  // Header: preferred CMM, version 2.1, display class, RGB data, XYZ
  // connection space, "acsp", D50 illuminant, creator.
  PutTag(out, 4, "ADBE");
  PutBE32(out, 8, 0x02100000);
  PutTag(out, 12, "mntr");
  PutTag(out, 16, "RGB ");
  PutTag(out, 20, "XYZ ");
  const uint16_t date[6] = {1999, 6, 3, 0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    out[24 + 2 * i] = uint8_t(date[i] >> 8);
    out[25 + 2 * i] = uint8_t(date[i]);
  }
  PutTag(out, 36, "acsp");
  PutTag(out, 40, "APPL");
  PutTag(out, 48, "none");
  PutBE32(out, 68, Fixed(0.9642));
  PutBE32(out, 72, Fixed(1.0));
  PutBE32(out, 76, Fixed(0.8249));
  PutTag(out, 80, "ADBE");

  constexpr int tagCount = 10;
  out.resize(128 + 4 + 12 * tagCount, 0);
  std::vector<Entry> entries;

  const char copyright[] = "Copyright 1999 Adobe Systems Incorporated";
  size_t at = out.size();
  out.resize(at + 8 + sizeof copyright, 0);
  PutTag(out, at, "text");
  std::memcpy(&out[at + 8], copyright, sizeof copyright);
  entries.push_back({"cprt", at, 8 + sizeof copyright});
  out.resize((out.size() + 3) & ~size_t(3), 0);

  const char description[] = "Adobe RGB (1998)";
  at = out.size();
  const size_t descriptionSize = 12 + sizeof description + 8 + 3 + 67;
  out.resize(at + descriptionSize, 0);
  PutTag(out, at, "desc");
  PutBE32(out, at + 8, sizeof description);
  std::memcpy(&out[at + 12], description, sizeof description);
  entries.push_back({"desc", at, descriptionSize});
  out.resize((out.size() + 3) & ~size_t(3), 0);

  entries.push_back({"wtpt", AppendXYZ(out, 0.95045, 1.0, 1.08905), 20});
  entries.push_back({"bkpt", AppendXYZ(out, 0.0, 0.0, 0.0), 20});

  // One gamma curve of 2.19921875 (563/256) shared by the three channels.
  at = out.size();
  out.resize(at + 16, 0);
  PutTag(out, at, "curv");
  PutBE32(out, at + 8, 1);
  out[at + 12] = 0x02;
  out[at + 13] = 0x33;
  entries.push_back({"rTRC", at, 14});
  entries.push_back({"gTRC", at, 14});
  entries.push_back({"bTRC", at, 14});

  entries.push_back({"rXYZ", AppendXYZ(out, 0.60974, 0.31111, 0.01947), 20});
  entries.push_back({"gXYZ", AppendXYZ(out, 0.20528, 0.62567, 0.06087), 20});
  entries.push_back({"bXYZ", AppendXYZ(out, 0.14919, 0.06322, 0.74457), 20});

  PutBE32(out, 128, tagCount);
  for (int i = 0; i < tagCount; ++i) {
    const size_t slot = 132 + 12 * static_cast<size_t>(i);
    PutTag(out, slot, entries[i].signature);
    PutBE32(out, slot + 4, static_cast<uint32_t>(entries[i].offset));
    PutBE32(out, slot + 8, static_cast<uint32_t>(entries[i].size));
  }
  PutBE32(out, 0, static_cast<uint32_t>(out.size()));
  return out;
}

}   // namespace

void VXJpegGrayToBGR(const uint8_t* gray, uint8_t* bgr, int width) {
  for (int x = 0; x < width; ++x, bgr += 3) bgr[0] = bgr[1] = bgr[2] = gray[x];
}

void VXJpegCMYKToBGR(uint8_t* cmyk, uint8_t* bgr, int width, bool invert) {
  if (invert)
    for (int i = 0; i < width * 4; ++i) cmyk[i] = static_cast<uint8_t>(255 - cmyk[i]);
  for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    const unsigned k = cmyk[3];
    bgr[0] = MulDiv255(cmyk[2], k);
    bgr[1] = MulDiv255(cmyk[1], k);
    bgr[2] = MulDiv255(cmyk[0], k);
  }
}

const std::vector<uint8_t>& VXAdobeRGB1998Profile() {
  static const std::vector<uint8_t> profile = BuildAdobeRGB1998();
  return profile;
}
