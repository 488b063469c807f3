// Content detection: one small in-memory fixture per signature, the order of
// the tests, the restored stream position and hostile data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bsvxutils.h"
#include "formats.h"
#include "readers.h"
#include "vxsettings.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::string_literals;

// Copies the characters without a terminator, so Text("JFIF") is four bytes; with an s-suffixed
// literal such as "RIFF\x10\0\0\0AVI LIST"s the embedded zero bytes are kept, because the
// std::string carries its full length.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Only grows: a buffer already at or above size comes back unchanged. The zero fill can be
// replaced, as the PNG case does with 0xAB, so the padding bytes are not zeros.
Bytes Padded(Bytes b, size_t size, uint8_t fill = 0) {
  if (b.size() < size) b.resize(size, fill);
  return b;
}

Bytes At(size_t offset, const Bytes& content, size_t size) {
  // The filler is 0x20, not zero, and the buffer grows when content runs past size. For example,
  // At(128, "DICM", 200) gives 200 bytes with "DICM" at 128..131, and At(497, "<svg xmlns", 600)
  // ends at byte 507.
  Bytes b(std::max(size, offset + content.size()), 0x20);
  std::memcpy(b.data() + offset, content.data(), content.size());
  return b;
}

// Writes the low byte first. b must already hold at + 1, because nothing here resizes it.
void PutLE16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void PutLE32(Bytes& b, size_t at, uint32_t v) {
  // Writes byte i as bits 8*i..8*i+7. b must already hold at + 3.
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A little-endian TIFF with one directory of (tag, type, count, value).
struct Tag {
  // One 12-byte directory entry: tag and type as 16-bit values, count and value as 32-bit values.
  uint16_t tag, type;
  uint32_t count, value;
};
// Layout: "II", the magic value, and directory offset 8 form the first 8 bytes. The entry count
// sits at 8, entries start at 10 every 12 bytes, and then come 4 zero bytes and `extra` zero
// bytes. With three tags and the default extra: 8+2+36+4+64 = 114 bytes.
Bytes Tiff(const std::vector<Tag>& tags, uint16_t magic = 42, size_t extra = 64) {
  Bytes b(8 + 2 + tags.size() * 12 + 4 + extra, 0);
  b[0] = 'I';
  b[1] = 'I';
  PutLE16(b, 2, magic);
  PutLE32(b, 4, 8);
  PutLE16(b, 8, uint16_t(tags.size()));
  for (size_t i = 0; i < tags.size(); ++i) {
    const size_t e = 10 + i * 12;
    PutLE16(b, e, tags[i].tag);
    PutLE16(b, e + 2, tags[i].type);
    PutLE32(b, e + 4, tags[i].count);
    PutLE32(b, e + 8, tags[i].value);
  }
  return b;
}

Bytes TiffWithMake(const std::string& make) {
  // The third entry's value is left at 0 here and patched below once the text's offset is known.
  // Its count includes the terminating zero, so "Canon" gives 6.
  Bytes b = Tiff({{256, 3, 1, 640}, {257, 3, 1, 480}, {271, 2, uint32_t(make.size() + 1), 0}});
  const size_t at = b.size();
  // Entry 2 starts at 10+2*12 = 34 and its value field at 42. at is the buffer end before the
  // append (114 for three tags), so the text starts exactly there.
  PutLE32(b, 10 + 2 * 12 + 8, uint32_t(at));
  b.insert(b.end(), make.begin(), make.end());
  b.push_back(0);
  return b;
}

Bytes Icon(uint16_t type) {
  // A 6-byte directory (type at byte 2, one entry) followed by one 16-byte entry; its field at
  // byte 18 holds 22, the end of these 22 bytes.
  Bytes b = {0, 0, uint8_t(type), 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, 22, 0, 0, 0};
  return Padded(b, 80);
}

Bytes Targa() {
  // No signature bytes: detection must rely on byte 2, the 16-bit values 4 and 3 at 12 and 14, and
  // 24 at byte 16.
  Bytes b(40, 0);
  b[2] = 2;   // true colour
  PutLE16(b, 12, 4);
  PutLE16(b, 14, 3);
  b[16] = 24;
  return b;
}

Bytes Dcx(uint32_t pageOffset) {
  Bytes b(64, 0);
  // The first word is a fixed marker and the second the first page's offset. 40 lies inside the 64
  // bytes; 4000 does not, and that case must give 0.
  PutLE32(b, 0, 987654321u);
  PutLE32(b, 4, pageOffset);
  return b;
}

Bytes Wmf(bool placeable) {
  Bytes b(80, 0);
  // The placeable form adds a marker at 0 and moves the 1/9 header to offset 22. Both forms must
  // still detect as 9.
  const size_t base = placeable ? 22 : 0;
  if (placeable) PutLE32(b, 0, 0x9AC6CDD7u);
  PutLE16(b, base, 1);
  PutLE16(b, base + 2, 9);
  return b;
}

Bytes Emf() {
  Bytes b(88, 0);
  // The value 1 at offset 0 together with " EMF" at 40; the buffer is 88 bytes so both fit.
  PutLE32(b, 0, 1);
  std::memcpy(b.data() + 40, " EMF", 4);
  return b;
}

struct DetectCase {
  const char* name;
  Bytes bytes;
  // The type FindStreamFormat must return; 0 means no format.
  int32_t want;
};

std::vector<DetectCase> Cases() {
  // Placed at 0, 149 and 150 to pin the end of the JPEG search window. Similar pairs below pin
  // other limits: GIF padded to 20 is found but padded to 13 is not, "%PDF" at offset 2 is found
  // but at 6 is not, and SVG text at 300 is found while text starting at 497 is not.
  const Bytes jpegStart = {0xFF, 0xD8, 0xFF, 0xE0};
  return {
      {"stream header JFIF", Padded(Text("JFIF"), 20), 3},
      {"stream header JFIF too short", Padded(Text("JFIF"), 12), 0},
      {"GIF", Padded(Text("GIF89a"), 20), 2},
      {"GIF too short", Padded(Text("GIF89a"), 13), 0},
      {"stream header PCX2", Padded(Text("PCX2"), 20), 4},
      {"stream header PCX", Padded(Text("PCX"), 8), 4},
      {"PCX file header", Padded({10, 5, 1, 8}, 200), 4},
      {"PCX file header, bad version", Padded({10, 6, 1, 8}, 200), 0},
      {"PCX file header, short", Padded({10, 5, 1, 8}, 128), 0},
      {"stream header TIFF", Padded(Text("TIFF"), 20), 1},
      {"HD Photo",
       Tiff({{48256, 4, 1, 0},
             {48257, 4, 1, 0},
             {48129, 3, 1, 0},
             {48320, 4, 1, 0},
             {48321, 4, 1, 0}},
            0x01BC),
       29},
      {"HD Photo missing a tag", Tiff({{48256, 4, 1, 0}, {48257, 4, 1, 0}}, 0x01BC), 0},
      {"plain TIFF", Tiff({{256, 3, 1, 640}, {257, 3, 1, 480}}), 1},
      {"TIFF from a camera maker", TiffWithMake("Canon"), 20},
      {"TIFF from a scanner maker", TiffWithMake("Acme Scanners"), 1},
      {"DNG", Tiff({{256, 3, 1, 64}, {257, 3, 1, 64}, {50706, 1, 4, 0x00000401}}), 20},
      {"CFA photometric", Tiff({{256, 3, 1, 640}, {257, 3, 1, 480}, {262, 3, 1, 32803}}), 20},
      {"TIFF/EP small preview",
       Tiff({{256, 3, 1, 160}, {257, 3, 1, 120}, {330, 4, 1, 0}, {37398, 1, 4, 0}}), 20},
      {"TIFF without size tags", Tiff({{259, 3, 1, 1}}), 0},
      {"PNG", Padded({0x89, 'P', 'N', 'G'}, 9, 0xAB), 8},
      {"PNG too short", Padded({0x89, 'P', 'N', 'G'}, 8), 0},
      {"DICOM", At(128, Text("DICM"), 200), 28},
      {"icon", Icon(1), 6},
      {"cursor", Icon(2), 7},
      {"icon entry outside the stream",
       [] {
         Bytes b = Icon(1);
         // Points the entry's field at 18 to 5000, far past the 80-byte buffer; detection must
         // then reject the icon.
         PutLE32(b, 18, 5000);
         return b;
       }(),
       0},
      {"Targa", Targa(), 11},
      {"pixmap P6", Padded(Text("P6\n4 4\n255\n"), 40), 12},
      {"pixmap with comment", Padded(Text("P1#c\n"), 40), 12},
      {"pixmap not strict", Padded(Text("P6x"), 40), 0},
      {"JPEG 2000 box", Padded({0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}, 40), 13},
      {"JPEG 2000 code stream", Padded({0xFF, 0x4F, 0xFF, 0x51}, 40), 14},
      {"AVI", Padded(Text("RIFF\x10\0\0\0AVI LIST"s), 40), 15},
      {"multipage PCX", Dcx(40), 19},
      {"multipage PCX page past the end", Dcx(4000), 0},
      {"metafile", Wmf(false), 9},
      {"placeable metafile", Wmf(true), 9},
      {"enhanced metafile", Emf(), 10},
      {"Photoshop", Padded(Text("8BPS\0\1"s), 40), 24},
      {"vector objects", Padded(Bytes{'V', 'X', 'V', 'O', 'B', 'J', 0}, 40), 25},
      {"layers", Padded(Text("VXLAYERS"), 40), 26},
      {"vector advanced", Padded(Bytes{'V', 'X', 'V', 'A', 'L', 'L', 0}, 40), 27},
      {"JPEG at 0", Padded(jpegStart, 40), 3},
      {"JPEG at 149", At(149, jpegStart, 400), 3},
      {"JPEG at 150", At(150, jpegStart, 400), 0},
      {"BMP", Padded(Text("BM"), 40), 5},
      {"BMP too short", Padded(Text("BM"), 14), 0},
      {"PDF", Padded(Text("  %PDF-1.4"), 40), 18},
      {"PDF too far", Padded(Text("      %PDF-1.4"), 40), 0},
      {"SVG", At(300, Text("<svg xmlns"), 420), 31},
      {"SVG past 500 bytes", At(497, Text("<svg xmlns"), 600), 0},
      {"WebP", Padded(Text("RIFF\x10\0\0\0WEBPVP8 "s), 40), 34},
      {"raw header CRW", At(6, Text("HEAPCCDR"), 60), 20},
      {"raw header RAF with JPEG preview",
       [] {
         Bytes b = At(0, Text("FUJIFILMCCD-RAW 0201"), 200);
         // The three bytes at 100 form the start that FindJPEGStart searches for, inside the
         // space-filled RAF header buffer.
         b[100] = 0xFF, b[101] = 0xD8, b[102] = 0xFF;
         return b;
       }(),
       20},
      {"archive without plug-in", Padded(Text("PK\3\4"s), 40), 0},
      {"empty", {}, 0},
      {"nothing known", Bytes(300, 0x42), 0},
  };
}

class ContentDetection : public testing::TestWithParam<DetectCase> {};

}   // namespace

TEST_P(ContentDetection, FindsTheFormatAndRestoresThePosition) {
  const DetectCase& c = GetParam();
  // Pins the WebP engine so the WebP row is detected whatever the global setting holds. It is
  // reset to vxenAuto afterwards; EXPECT failures do not return early, so the reset still runs.
  VXGlobalSettings()->SetWebPEngine(vxenNative);
  TVXMemoryStream stream(c.bytes);
  EXPECT_EQ(FindStreamFormat(stream), c.want);
  // Detection must leave the stream where it started, 0 here, whatever it read.
  EXPECT_EQ(stream.Position(), 0);
  VXGlobalSettings()->SetWebPEngine(vxenAuto);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ContentDetection, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<DetectCase>& info) {
                           std::string name;
                           // Test names may hold only letters, digits and underscores, so "GIF too
                           // short" becomes "GIF_too_short". The unsigned char cast keeps
                           // std::isalnum defined for bytes above 127, and the names in Cases()
                           // must stay distinct after this mapping.
                           for (char ch : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

TEST(ContentDetectionDetails, DetectsFromTheCurrentPosition) {
  // The 8 garbage bytes come first and the PNG signature starts at 8, so a search from 0 would not
  // see it at the start.
  Bytes b = Padded(Text("garbage!"), 8);
  const Bytes png = Padded({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 20);
  b.insert(b.end(), png.begin(), png.end());
  TVXMemoryStream stream(b);
  stream.SetPosition(8);
  EXPECT_EQ(FindStreamFormat(stream), 8);
  // The position is restored to 8, the position on entry, not rewound to 0.
  EXPECT_EQ(stream.Position(), 8);
}

TEST(ContentDetectionDetails, WebPNeedsAnEngine) {
  TVXMemoryStream stream(Padded(Text("RIFF\x10\0\0\0WEBPVP8 "s), 40));
  // With no WebP engine the same bytes that give 34 in the table give 0.
  VXGlobalSettings()->SetWebPEngine(vxenNone);
  EXPECT_EQ(FindStreamFormat(stream), 0);
  VXGlobalSettings()->SetWebPEngine(vxenAuto);
}

TEST(ContentDetectionDetails, PngTestFollowsTheEngine) {
  TVXMemoryStream stream(Padded({0x89, 'P', 'N', 'G'}, 16, 0xEE));
  stream.SetPosition(0);
  // The four signature bytes plus 0xEE padding to 16 are enough here, and the check leaves the
  // position at 0.
  EXPECT_TRUE(PngSignatureMatches(stream));
  EXPECT_EQ(stream.Position(), 0);
  VXGlobalSettings()->SetPNGEngine(vxenNone);
  // The check follows the PNG engine setting, and FindStreamFormat inherits it, so the stream is
  // reported as unknown.
  EXPECT_FALSE(PngSignatureMatches(stream));
  EXPECT_EQ(FindStreamFormat(stream), 0);
  VXGlobalSettings()->SetPNGEngine(vxenAuto);
  TVXMemoryStream shortStream(Bytes{0x89, 'P', 'N', 'G'});
  // A stream of only the four signature bytes fails, and so does the 8-byte zero-padded table row.
  EXPECT_FALSE(PngSignatureMatches(shortStream));
}

TEST(ContentDetectionDetails, JpegStartSearch) {
  const Bytes start = {0xFF, 0xD8, 0xFF};
  struct Case {
    size_t offset;
    int64_t want;
  };
  // FindJPEGStart returns the offset of FF D8 FF from the current position or -1. Offset 149 is
  // the last one found, and IsJPEG is true exactly when an offset is returned.
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{149, 149}, Case{150, -1}}) {
    TVXMemoryStream stream(At(c.offset, start, 200));
    stream.SetPosition(0);
    EXPECT_EQ(FindJPEGStart(stream), c.want) << c.offset;
    EXPECT_EQ(IsJPEG(stream), c.want >= 0);
    EXPECT_EQ(stream.Position(), 0);
  }
  TVXMemoryStream tiny(Bytes{0xFF, 0xD8});
  // Two bytes cannot hold the three-byte start.
  EXPECT_FALSE(IsJPEG(tiny));
}

TEST(ContentDetectionDetails, RegistryDetectFunctionsRunInOrder) {
  TVXFileFormatInfo plugIn;
  plugIn.FileType = 9001;
  plugIn.Name = "Test";
  plugIn.Extensions = "TST";
  plugIn.ReadFunction = nullptr;
  // Called with the stream and the record's own type. It reads four bytes, so the position moves
  // and FindStreamFormat must rewind it.
  plugIn.DetectFunction = [](TVXStream& s, int32_t type) {
    char magic[4] = {};
    const bool found = s.Read(magic, 4) == 4 && std::memcmp(magic, "TST!", 4) == 0 && type == 9001;
    return found;   // the detection restores the position itself
  };
  // Added after the built-in records; no built-in one claims "TST!", so 9001 is returned.
  VXFileFormats().Add(plugIn);
  TVXMemoryStream stream(Padded(Text("TST!"), 40));
  EXPECT_EQ(FindStreamFormat(stream), 9001);
  EXPECT_EQ(stream.Position(), 0);
  VXFileFormats().Remove(9001);
  // Once removed, the same bytes are unknown again.
  EXPECT_EQ(FindStreamFormat(stream), 0);
}

TEST(ContentDetectionDetails, HostileTiffDirectoriesAreBounded) {
  // A directory offset far past the end, and a directory claiming 65535
  // entries in a tiny stream: neither is read nor allocated.
  Bytes farOffset = Tiff({{256, 3, 1, 1}, {257, 3, 1, 1}});
  // The directory offset 0xFFFFFFF0 lies far past the 90-byte stream.
  PutLE32(farOffset, 4, 0xFFFFFFF0u);
  TVXMemoryStream a(farOffset);
  EXPECT_EQ(FindStreamFormat(a), 0);
  Bytes manyEntries = Tiff({{256, 3, 1, 1}});
  // 65535 entries would need 786420 bytes, and the stream holds 90.
  PutLE16(manyEntries, 8, 0xFFFF);
  TVXMemoryStream b(manyEntries);
  EXPECT_EQ(FindStreamFormat(b), 0);
  // A maker text pointing past the end.
  Bytes badMake = TiffWithMake("Canon");
  // The offset 0x7FFFFFFF makes the maker text unreadable. The file is then a plain TIFF (1)
  // rather than a camera file (20), and not rejected.
  PutLE32(badMake, 10 + 2 * 12 + 8, 0x7FFFFFFF);
  TVXMemoryStream c(badMake);
  EXPECT_EQ(FindStreamFormat(c), 1);
}

TEST(ContentDetectionDetails, AFailingStreamEndsWithUnknown) {
  class TFailingStream : public TVXMemoryStream {
   public:
    using TVXMemoryStream::TVXMemoryStream;
    // Every read throws, so each signature check fails at its first read.
    int64_t Read(void*, int64_t) override { throw std::runtime_error("device gone"); }
  };
  TFailingStream stream(Bytes(100, 0));
  // The exception does not escape FindStreamFormat; the result is unknown and the position is
  // still 0.
  EXPECT_EQ(FindStreamFormat(stream), 0);
  EXPECT_EQ(stream.Position(), 0);
}
