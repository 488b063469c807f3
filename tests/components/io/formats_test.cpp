// The format registry: its records in order, extension lookups, plug-in
// records and the file-level detection modes.
#include "formats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "vxsettings.h"

namespace {

struct ExpectedRecord {
  int32_t type;
  const char* name;
  const char* extensions;
  // These say whether ReadFunction and WriteFunction are set, as CheckRecords compares.
  bool readable, writable;
};

// Registry order, not type order: 21 follows 5, 28 follows 8, 16 sits between 12 and 13, and 27
// precedes 26. Extension lookups return the earlier record, so this order decides ties. Record 21
// has no extensions, and 17 is write-only.
const ExpectedRecord kOrder[] = {
    {1, "TIFF Image", "TIFF;TIF;FAX;G3F;G3N", true, true},
    {2, "GIF Image", "GIF", true, true},
    {3, "JPEG Image", "JPEG;JPG;JPE;JIF;JFIF", true, true},
    {4, "PaintBrush", "PCX", true, true},
    {5, "Windows Bitmap", "BMP;DIB;RLE", true, true},
    {21, "Raw Bitmap", "", true, true},
    {6, "Windows Icon", "ICO", true, true},
    {7, "Windows Cursor", "CUR", true, false},
    {8, "Portable Network Graphics", "PNG", true, true},
    {28, "DICOM Medical Image", "DICOM;DCM;DIC;V2", true, true},
    {9, "Windows Metafile", "WMF", true, false},
    {10, "Enhanced Metafile", "EMF", true, false},
    {11, "Targa Image", "TARGA;TGA;VDA;ICB;VST", true, true},
    {12, "Portable Pixmap", "PXM;PBM;PGM;PPM", true, true},
    {16, "Wireless Bitmap", "WBMP", true, true},
    {13, "JPEG2000", "JP2", true, true},
    {14, "JPEG2000 Code Stream", "J2K;JPC;J2C", true, true},
    {17, "PostScript", "PS;EPS", false, true},
    {18, "Adobe PDF", "PDF;PDFA;EPDF", true, true},
    {19, "Multipage PCX", "DCX", true, true},
    {20, "Camera Raw Image",
     "CRW;CR2;CR3;DNG;NEF;RAW;RAF;X3F;ORF;SRF;MRW;DCR;BAY;PEF;SR2;ARW;KDC;MEF;3FR;K25;ERF;CAM;"
     "CS1;DC2;DCS;FFF;MDC;MOS;NRW;PTX;PXN;RDC;RW2;RWL;IIQ;SRW",
     true, false},
    {24, "Photoshop PSD", "PSD;PSB", true, true},
    {25, "Vector Objects File", "VXV", true, true},
    {27, "Vector Advanced File", "ALL", true, true},
    {26, "Vantor Layers", "VXN;VANTOR;LYR", true, true},
    {31, "Scalable Vector Graphics", "SVG", true, true},
    {34, "WebP", "WEBP", true, true},
};

void CheckRecords(const TVXFileFormatList& list, const ExpectedRecord* expected, size_t count,
                  int first) {
  for (size_t i = 0; i < count; ++i) {
    // Compares count records starting at list index first, so a slice such as the WIC tail can be
    // checked.
    const TVXFileFormatRef r = list.Item(first + static_cast<int>(i));
    // ASSERT ends only this helper call, not the calling test, so the test's remaining checks
    // still run.
    ASSERT_NE(r, nullptr) << i;
    EXPECT_EQ(r->FileType, expected[i].type);
    EXPECT_EQ(r->Name, expected[i].name);
    EXPECT_EQ(r->Extensions, expected[i].extensions);
    // Every built-in record must be Internal and carry a DetectFunction.
    EXPECT_TRUE(r->Internal);
    EXPECT_EQ(r->ReadFunction != nullptr, expected[i].readable) << r->Name;
    EXPECT_EQ(r->WriteFunction != nullptr, expected[i].writable) << r->Name;
    ASSERT_NE(r->DetectFunction, nullptr);
  }
}

// Restores the registry and WICFileTypes after a test that changes them.
class FormatsTest : public testing::Test {
 protected:
  void TearDown() override {
    // Brings back the built-in-only list and an empty WICFileTypes, so Add, Rebuild(true) and
    // setting changes do not leak into later tests.
    VXFileFormats().Rebuild(false);
    VXGlobalSettings()->SetWICFileTypes("");
  }
};

std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  // The stream is closed when `out` is destroyed at return, so the file is complete before the
  // caller reads it; callers delete it with std::remove.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The 8-byte PNG signature plus four more bytes, and a JPEG start with a JFIF header, as small
// file contents.
const std::vector<uint8_t> kPngBytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
const std::vector<uint8_t> kJpegBytes = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J',
                                         'F',  'I',  'F',  0,    1, 1};

}   // namespace

TEST_F(FormatsTest, BuiltInRecordsInRegistryOrder) {
  const TVXFileFormatList& list = VXFileFormats();
  // Only the records listed in kOrder are present; Item returns nullptr just past either end.
  ASSERT_EQ(list.Count(), static_cast<int>(std::size(kOrder)));
  CheckRecords(list, kOrder, std::size(kOrder), 0);
  EXPECT_EQ(list.Item(list.Count()), nullptr);
  EXPECT_EQ(list.Item(-1), nullptr);
}

TEST_F(FormatsTest, SystemImagingRecordsReplaceThePlainWebP) {
  const ExpectedRecord wic[] = {
      {29, "Microsoft HD Photo", "HDP;WDP;JXR", true, true},
      {32, "DirectDraw Surface", "DDS", true, true},
      {33, "High Efficiency Image File", "HEIC;HEIF;HEICS;AVCS;HEIFS;AVIF;AVIFS", true, true},
      {34, "WebP", "WEBP", true, false},
      {99, "Other Windows Images", "", true, false},
  };
  // Built with the system imaging records. The 26 built-ins before WebP stay in place, and the
  // plain WebP is replaced by five system records, so the total is 31. WebP comes back read-only,
  // and 99 has no extensions of its own.
  TVXFileFormatList list(true);
  const int builtIns = static_cast<int>(std::size(kOrder)) - 1;
  ASSERT_EQ(list.Count(), builtIns + 5);
  CheckRecords(list, kOrder, builtIns, 0);
  CheckRecords(list, wic, std::size(wic), builtIns);
  // Each system record carries an ExtraFunction.
  for (int i = builtIns; i < list.Count(); ++i) EXPECT_NE(list.Item(i)->ExtraFunction, nullptr);
}

TEST_F(FormatsTest, ExtensionLookups) {
  struct Case {
    const char* extension;
    int32_t type;   // 0: no record
  };
  // Matching ignores case and one leading dot. "..jpg" and the prefix "jp" fail, and so do "" and
  // ".".
  const Case cases[] = {
      {"jpeg", 3}, {".jpg", 3}, {"JPG", 3},  {".JfIf", 3}, {"png", 8},   {".tif", 1},
      {"g3n", 1},  {"dib", 5},  {"cur", 7},  {"v2", 28},   {"ppm", 12},  {"j2c", 14},
      {"eps", 17}, {"srw", 20}, {"lyr", 26}, {"all", 27},  {"webp", 34}, {"svg", 31},
      {"", 0},     {".", 0},    {"xyz", 0},  {"mp4", 0},   {"..jpg", 0}, {"jp", 0},
  };
  for (const Case& c : cases) {
    const TVXFileFormatRef r = FormatFromExtension(c.extension);
    EXPECT_EQ(r ? r->FileType : 0, c.type) << "'" << c.extension << "'";
  }
}

TEST_F(FormatsTest, FileTypeFromExtensionIncludesVideo) {
  struct Case {
    const char* name;
    int32_t type;
  };
  // Takes a whole file name and uses the text after the last dot. Video extensions give 23 or 22,
  // which are not registry records. "dir.d/file" gives 0 because the dot is in a directory, and
  // .avi gives 0 here although its content is detected as 15.
  const Case cases[] = {
      {"/data/test.jpeg", 3}, {"a.PNG", 8},      {"clip.mp4", 23}, {"clip.MKV", 23},
      {"clip.mpeg", 23},      {"c.mpg", 23},     {"c.wmv", 22},    {"c.avi", 0},
      {"noextension", 0},     {"dir.d/file", 0}, {"x.unknown", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FileTypeFromExtension(c.name), c.type) << c.name;
}

TEST_F(FormatsTest, WicFileTypesRouteExtensionsToTheSystemRecord) {
  // The listed extensions are taken from the built-in records for the system record.
  VXGlobalSettings()->SetWICFileTypes("*.JPG;*.ARW");
  // Without the system imaging component there is no record 99.
  EXPECT_EQ(FormatFromExtension("jpg"), nullptr);
  // Only the listed extension disappears; "jpeg" still resolves to the built-in JPEG record.
  EXPECT_EQ(FormatFromExtension("jpeg")->FileType, 3);
  VXFileFormats().Rebuild(true);
  ASSERT_NE(FormatFromExtension(".jpg"), nullptr);
  EXPECT_EQ(FormatFromExtension(".jpg")->FileType, 99);
  // Record 99 takes its extensions from the setting.
  EXPECT_EQ(FileFormatInfo(99)->Extensions, "JPG;ARW");
  EXPECT_EQ(ExtensionCount(99), 2);
  // Extensions are handed out in lower case, in list order.
  EXPECT_EQ(ExtensionByIndex(99, 1), "arw");
}

TEST_F(FormatsTest, ExtensionAccessors) {
  // JPEG's list "JPEG;JPG;JPE;JIF;JFIF" has 5 entries. Indexes 0..4 are valid; 5 and -1 give an
  // empty string.
  EXPECT_EQ(ExtensionCount(3), 5);
  EXPECT_EQ(ExtensionByIndex(3, 0), "jpeg");
  EXPECT_EQ(ExtensionByIndex(3, 4), "jfif");
  EXPECT_EQ(ExtensionByIndex(3, 5), "");
  EXPECT_EQ(ExtensionByIndex(3, -1), "");
  EXPECT_EQ(ExtensionCount(21), 0);
  // An unknown type counts no extensions, the same as record 21's empty list.
  EXPECT_EQ(ExtensionCount(12345), 0);
  EXPECT_EQ(FirstExtension(*FileFormatInfo(8)), "png");
  EXPECT_EQ(FirstExtension(*FileFormatInfo(21)), "");
}

TEST_F(FormatsTest, PlugInRecordsAreAddedRemovedAndAnswerTheirExtension) {
  TVXFileFormatInfo plugIn;
  plugIn.FileType = 8214;
  plugIn.Name = "Plug-in SVG";
  plugIn.Extensions = "SVGZ;SVG";
  plugIn.DetectFunction = [](TVXStream&, int32_t) { return false; };
  VXFileFormats().Add(plugIn);
  EXPECT_EQ(FormatFromExtension("svgz")->FileType, 8214);
  // "svg" also appears in the plug-in's list, but the built-in SVG record comes earlier.
  EXPECT_EQ(FormatFromExtension("svg")->FileType, 31) << "the earlier record wins";
  // A plug-in record decides the type of its files whatever their content.
  const std::string path = WriteFile("vx_formats_plugin.svgz", kPngBytes);
  // Mode 0 is content only, yet the plug-in's extension wins: its DetectFunction returns false and
  // the bytes are a PNG.
  EXPECT_EQ(FindFileFormat(path, 0), 8214);
  // Taken before Remove so the reference outlives the record's registration.
  const TVXFileFormatRef kept = FileFormatInfo(8214);
  VXFileFormats().Remove(8214);
  EXPECT_EQ(FileFormatInfo(8214), nullptr);
  EXPECT_EQ(kept->Name, "Plug-in SVG") << "a removed record stays valid for its holders";
  std::remove(path.c_str());
}

TEST_F(FormatsTest, FindFileFormatModes) {
  struct Case {
    const char* name;
    const std::vector<uint8_t>* bytes;
    int mode;
    int32_t want;
  };
  const std::vector<uint8_t> garbage(64, 0x11);
  const std::vector<uint8_t> riffAvi = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' ', 0, 0};
  // Mode 0 uses content only; mode 1 requires content and extension to name the same record; mode
  // 2 uses content, then the extension if content finds nothing. A PNG in a .jpg file thus gives
  // 8, 0 and 8.
  const Case cases[] = {
      {"vx_ff_a.jpg", &kPngBytes, 0, 8},   // content only
      {"vx_ff_b.jpg", &kPngBytes, 1, 0},   // verify: content disagrees with the extension
      {"vx_ff_c.png", &kPngBytes, 1, 8},   // verify: they agree
      {"vx_ff_d.xyz", &kPngBytes, 1, 0},   // verify without a record
      {"vx_ff_e.avi", &riffAvi, 1, 15},    // ... except AVI named .avi
      {"vx_ff_f.jpg", &garbage, 2, 3},     // fall back to the extension
      {"vx_ff_g.jpg", &garbage, 0, 0},    {"vx_ff_h.xyz", &garbage, 2, 0},
      {"vx_ff_i.png", &kJpegBytes, 2, 3},   // fallback only when nothing was found
  };
  for (const Case& c : cases) {
    const std::string path = WriteFile(c.name, *c.bytes);
    EXPECT_EQ(FindFileFormat(path, c.mode), c.want) << c.name << " mode " << c.mode;
    std::remove(path.c_str());
  }
  // An empty path, a missing file and a directory each give 0 even in fallback mode.
  EXPECT_EQ(FindFileFormat("", 2), 0);
  EXPECT_EQ(FindFileFormat("/nonexistent/dir/x.jpg", 2), 0);
  EXPECT_EQ(FindFileFormat(std::filesystem::temp_directory_path().string(), 0), 0);
}

TEST_F(FormatsTest, IconAndCursorResembleEachOther) {
  // The same layout as Icon() but with 8 instead of 40 at byte 14, padded to 30 bytes.
  std::vector<uint8_t> icon = {0,  0,  1, 0, 1, 0,   // directory: icon, one entry
                               16, 16, 0, 0, 1, 0, 32, 0, 8, 0, 0, 0, 22, 0, 0, 0};
  icon.resize(30, 0);
  const std::string asCursor = WriteFile("vx_ff_icon.cur", icon);
  // Verification accepts icon content for a cursor extension, so the two are treated as matching.
  EXPECT_EQ(FindFileFormat(asCursor, 1), 7);
  const std::string asJpeg = WriteFile("vx_ff_icon.jpg", icon);
  EXPECT_EQ(FindFileFormat(asJpeg, 1), 0) << "an icon is not verified as a JPEG";
  std::remove(asCursor.c_str());
  std::remove(asJpeg.c_str());
}
