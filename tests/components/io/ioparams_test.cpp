// TIOParams: defaults, partial resets, the resolution rules, the deep copy,
// the private parameter stream and the description texts.
#include "ioparams.h"

#include <gtest/gtest.h>

#include "bsvxutils.h"
#include "formats.h"
#include "vxexception.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

namespace {

void AddMarker(TIOParams& p, uint8_t code, const char* text) {
  // The text's bytes go in without a terminator, since strlen excludes it.
  p.JPEG_MarkerList.AddMarker(code, reinterpret_cast<const uint8_t*>(text), strlen(text));
}

// Fills one finding of every ResetInfo group.
void FillFindings(TIOParams& p) {
  // Each group gets one value so ResetInfo's effect on it is visible. The slope of 4.0 differs
  // from the reset value 1.0, and the markers are added in the order 225, 226, 254.
  const uint8_t bytes[] = {1, 2, 3};
  p.ImagingAnnot.SetData(bytes, 3);
  p.VantorAnnot.SetData(bytes, 3);
  p.DICOM_Tags.push_back(TVXDicomTag{0x10, 0x20, "PN", {1}});
  p.DICOM_RescaleSlope = 4.0;
  p.EXIF_HasEXIFData = true;
  p.EXIF_Make = "Maker";
  p.EXIF_Orientation = 6;
  // EnsureEXIF_Bitmap creates the bitmap on demand; a 2x2 one lets copies be compared by width.
  p.EnsureEXIF_Bitmap().Allocate(2, 2, vx24RGB);
  p.InputICCProfile.LoadFromBuffer(bytes, 3);
  p.IPTC_Info.Add(2, 5, bytes, 3);
  AddMarker(p, 225, "exif");
  AddMarker(p, 226, "icc");
  AddMarker(p, 254, "comment");
  p.XMP_Info = "<x/>";
  p.GIF_Comments = {"hello"};
  p.PNG_TextKeys = {"Comment"};
  p.PNG_TextValues = {"abc"};
  p.PNG_Text = {"Comment=abc"};
  p.TIFF_DocumentName = "doc";
  p.TIFF_RawData = {9};
  p.TIFF_PrivateTags = {8};
}

}   // namespace

TEST(IOParamsDefaults, NewParametersWithoutOwner) {
  TIOParams p;
  // Parameters without an owner bitmap start at 8 bits, 3 samples, 300 dpi and no size.
  EXPECT_EQ(p.BitsPerSample(), 8);
  EXPECT_EQ(p.SamplesPerPixel(), 3);
  EXPECT_EQ(p.DpiX(), 300);
  EXPECT_EQ(p.DpiY(), 300);
  EXPECT_DOUBLE_EQ(p.PreciseDpiX(), 300.0);
  EXPECT_EQ(p.FileType(), 0);
  EXPECT_EQ(p.JPEG_Quality, 80);
  EXPECT_EQ(p.JPEG_ColorSpace, ioJPEG_YCbCr);
  EXPECT_TRUE(p.JPEG_OptimalHuffman);
  EXPECT_EQ(p.JPEG_Scale, ioJPEG_FULLSIZE);
  EXPECT_EQ(p.JPEG_DCTMethod, ioJPEG_ISLOW);
  EXPECT_EQ(p.GIF_Version, "GIF89a");
  EXPECT_EQ(p.BMP_Version, ioBMP_BM3);
  EXPECT_EQ(p.PS_PaperWidth, 595);
  EXPECT_EQ(p.PS_PaperHeight, 842);
  EXPECT_EQ(p.PS_Title, "No Title");
  EXPECT_EQ(p.Width(), 0);
  EXPECT_EQ(p.Height(), 0);
  EXPECT_TRUE(p.ReadMetadata());
  EXPECT_FALSE(p.NativePixelFormat());
}

TEST(IOParamsDefaults, OwnerBitmapGivesSizeAndKeepsItsResolution) {
  TVXBitmap bitmap(40, 30, vx24RGB);
  // Width and height come from the owner bitmap, 40 x 30.
  TIOParams p(&bitmap);
  EXPECT_EQ(p.Width(), 40);
  EXPECT_EQ(p.Height(), 30);
  p.SetDpi(72, 72);
  p.SetDefaultParams();
  EXPECT_EQ(p.DpiX(), 72) << "a bitmap's own parameters keep their resolution on reset";
  TIOParams free;
  free.SetDpi(72, 72);
  free.SetDefaultParams();
  // Without an owner the reset brings the resolution back to 300.
  EXPECT_EQ(free.DpiX(), 300);
}

TEST(IOParamsDefaults, ChangedDefaultsReachOnlyLaterResets) {
  TIOParamDefaults& defaults = IOParamDefaults();
  // The defaults are global, so they are saved here and restored with SetValues at the end; failed
  // EXPECTs do not return early, so the restore still runs.
  const TIOParamDefaultValues saved = defaults.Values();
  TIOParams existing;
  defaults.SetJPEG_Quality(90);
  defaults.SetEnableAdjustOrientation(true);
  defaults.SetPSD_LoadLayers(true);
  TIOParams later;
  // The defaults are copied at construction; an instance made before the change keeps 80 until it
  // is reset.
  EXPECT_EQ(existing.JPEG_Quality, 80);
  EXPECT_EQ(later.JPEG_Quality, 90);
  // SetEnableAdjustOrientation reaches AdjustOrientation and both the JPEG and TIFF flags.
  EXPECT_TRUE(later.AdjustOrientation());
  EXPECT_TRUE(later.JPEG_EnableAdjustOrientation);
  EXPECT_TRUE(later.TIFF_EnableAdjustOrientation);
  EXPECT_TRUE(later.PSD_LoadLayers);
  existing.SetDefaultParams();
  EXPECT_EQ(existing.JPEG_Quality, 90);
  defaults.SetValues(saved);
}

TEST(IOParamsDefaults, ResetClearsFindingsAndOptions) {
  TIOParams p;
  FillFindings(p);
  p.SetFileName("a.jpg");
  p.SetFileType(3);
  p.SetImageIndex(4);
  p.SetCompression(5);
  p.SetNativePixelFormat(true);
  p.SetColorMap(2);
  p.Dict()["k"] = "v";
  p.JPEG_Quality = 10;
  p.SetEnableVectorSize(true);
  p.SetOriginalWidth(9);
  // The reset clears the file's identity, index, compression, colour map, dictionary and options,
  // as well as every finding.
  p.SetDefaultParams();
  EXPECT_EQ(p.FileName(), "");
  EXPECT_EQ(p.FileType(), 0);
  EXPECT_EQ(p.ImageIndex(), 0);
  EXPECT_EQ(p.TIFF_ImageIndex, 0);
  EXPECT_EQ(p.Compression(), 0);
  EXPECT_FALSE(p.NativePixelFormat());
  EXPECT_EQ(p.ColorMapCount(), 0);
  EXPECT_TRUE(p.Dict().empty());
  EXPECT_EQ(p.JPEG_Quality, 80);
  EXPECT_FALSE(p.EnableVectorSize());
  EXPECT_EQ(p.OriginalWidth(), 0);
  EXPECT_EQ(p.JPEG_MarkerList.Count(), 0);
  EXPECT_EQ(p.EXIF_Bitmap(), nullptr);
  EXPECT_TRUE(p.XMP_Info.empty());
}

// The default profile is the one bitmaps display with (the standard sRGB,
// checked with the bitmaps); every reset brings it back, ResetInfo keeps it.
TEST(IOParamsDefaults, DefaultProfileIsTheStandardSRGB) {
  // The reference bytes come from a fresh bitmap's display profile, so they must not be empty for
  // the comparisons below to mean anything.
  const std::vector<uint8_t> srgb = TVXBitmap().DisplayProfile().Raw();
  ASSERT_FALSE(srgb.empty());
  TIOParams p;
  EXPECT_EQ(p.DefaultICCProfile.Raw(), srgb);
  EXPECT_TRUE(p.InputICCProfile.IsEmpty());
  EXPECT_TRUE(p.OutputICCProfile.IsEmpty());
  p.DefaultICCProfile.Clear();
  p.SetDefaultParams();
  EXPECT_EQ(p.DefaultICCProfile.Raw(), srgb);
  FillFindings(p);
  // ResetInfo(0) clears every finding but keeps the default profile.
  p.ResetInfo(0);
  EXPECT_EQ(p.DefaultICCProfile.Raw(), srgb);
  TIOParams copy;
  copy.DefaultICCProfile.Clear();
  // Assign copies the source's default profile over the target's cleared one.
  copy.Assign(p);
  EXPECT_EQ(copy.DefaultICCProfile.Raw(), srgb);
}

// ResetInfo: each bit clears its group and leaves the others alone.
struct ResetCase {
  // A ResetInfo bit mask. Each flag says whether that group must be empty afterwards.
  uint16_t parts;
  bool annotations, dicom, exif, profile, iptc, xmp, texts, tiffPrivate;
  // The count left of the three markers FillFindings adds.
  int markersLeft;   // of the three markers exif (225), icc (226), comment (254)
};

class IOParamsResetInfo : public testing::TestWithParam<ResetCase> {};

TEST_P(IOParamsResetInfo, ClearsTheSelectedGroups) {
  const ResetCase c = GetParam();
  TIOParams p;
  FillFindings(p);
  p.ResetInfo(c.parts);
  // Both annotations must be empty for the group to count as cleared.
  EXPECT_EQ(p.VantorAnnot.IsEmpty() && p.ImagingAnnot.IsEmpty(), c.annotations);
  EXPECT_EQ(p.DICOM_Tags.empty(), c.dicom);
  if (c.dicom) {
    // The slope is checked only when the DICOM group is cleared; it must return to 1.0.
    EXPECT_DOUBLE_EQ(p.DICOM_RescaleSlope, 1.0);
  }
  EXPECT_EQ(!p.EXIF_HasEXIFData && p.EXIF_Make.empty() && p.EXIF_Bitmap() == nullptr &&
                p.EXIF_Orientation == 0,
            c.exif);
  EXPECT_EQ(p.InputICCProfile.IsEmpty(), c.profile);
  EXPECT_EQ(p.IPTC_Info.Count() == 0, c.iptc);
  EXPECT_EQ(p.XMP_Info.empty(), c.xmp);
  EXPECT_EQ(p.GIF_Comments.empty() && p.PNG_TextKeys.empty() && p.PNG_TextValues.empty() &&
                p.PNG_Text.empty() && p.TIFF_DocumentName.empty(),
            c.texts);
  EXPECT_EQ(p.TIFF_RawData.empty() && p.TIFF_PrivateTags.empty(), c.tiffPrivate);
  EXPECT_EQ(p.JPEG_MarkerList.Count(), c.markersLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Bits, IOParamsResetInfo,
    testing::Values(
        //        parts ann  dicom exif  prof  iptc  xmp   texts tiff  markers
        ResetCase{0, true, true, true, true, true, true, true, true, 0},
        ResetCase{511, true, true, true, true, true, true, true, true, 0},
        ResetCase{1, true, false, false, false, false, false, false, false, 3},
        ResetCase{2, false, true, false, false, false, false, false, false, 3},
        ResetCase{4, false, false, true, false, false, false, false, false, 3},
        ResetCase{8, false, false, false, true, false, false, false, false, 3},
        ResetCase{16, false, false, false, false, true, false, false, false, 3},
        ResetCase{32, false, false, false, false, false, false, false, false, 1},
        ResetCase{40, false, false, false, true, false, false, false, false, 0},
        ResetCase{64, false, false, false, false, false, true, false, false, 3},
        ResetCase{128, false, false, false, false, false, false, true, false, 3},
        ResetCase{256, false, false, false, false, false, false, false, true, 3}));

TEST(IOParamsResetInfo, Bit32KeepsOnlyTheProfileMarkers) {
  TIOParams p;
  FillFindings(p);
  // With two 226 markers, bit 32 must keep both in their original order while dropping 225 and
  // 254.
  AddMarker(p, 226, "icc2");
  p.ResetInfo(32);
  ASSERT_EQ(p.JPEG_MarkerList.Count(), 2);
  EXPECT_EQ(p.JPEG_MarkerList.MarkerType(0), 226);
  EXPECT_EQ(p.JPEG_MarkerList.MarkerType(1), 226);
}

// SetDpi: -1 keeps, values are rounded half to even, values below 2 become
// the global default.
struct DpiCase {
  // startX and startY are set first, then x and y are applied; wantX and wantY are the results.
  double startX, startY, x, y;
  int wantX, wantY;
};

class IOParamsSetDpi : public testing::TestWithParam<DpiCase> {};

TEST_P(IOParamsSetDpi, FollowsTheResolutionRules) {
  const DpiCase c = GetParam();
  TIOParams p;
  p.SetDpi(c.startX, c.startY);
  p.SetDpi(c.x, c.y);
  EXPECT_EQ(p.DpiX(), c.wantX);
  EXPECT_EQ(p.DpiY(), c.wantY);
  // After SetDpi the precise values equal the rounded integers.
  EXPECT_DOUBLE_EQ(p.PreciseDpiX(), c.wantX);
  EXPECT_DOUBLE_EQ(p.PreciseDpiY(), c.wantY);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, IOParamsSetDpi,
    testing::Values(DpiCase{72, 96, 1, -1, 300, 96},       // below 2: default; -1 keeps
                    DpiCase{72, 96, -1, -1, 72, 96},       // both kept
                    DpiCase{72, 96, 0, 0, 300, 300},       // the reset's call
                    DpiCase{10, 10, 72.5, 73.5, 72, 74},   // halves to the even neighbour
                    DpiCase{10, 10, 2, 1.4, 2, 300},       // 2 stays, 1.4 rounds to 1
                    DpiCase{10, 10, -0.5, 1e30, 300,
                            2147483647}));   // -0.5 is a value; huge ones saturate

TEST(IOParamsSetDpi, PreciseSettersTruncateAndDefaultFollows) {
  TIOParams p;
  p.SetPreciseDpiX(72.9);
  // The integer value truncates 72.9 to 72 instead of rounding to 73.
  EXPECT_EQ(p.DpiX(), 72);
  EXPECT_DOUBLE_EQ(p.PreciseDpiX(), 72.9);
  p.SetDpi(-1, -1);
  EXPECT_DOUBLE_EQ(p.PreciseDpiX(), 72.9) << "kept values keep their precise resolution";
  // The replacement for values below 2 is read from the global setting at each call. It is set
  // back to 300 because other cases expect 300.
  VXGlobalSettings()->SetDefaultDpiX(150);
  p.SetDpi(0, -1);
  EXPECT_EQ(p.DpiX(), 150);
  VXGlobalSettings()->SetDefaultDpiX(300);
}

TEST(IOParamsSetters, ImageIndexCompressionOrientationAndSizesReachTheGroups) {
  TIOParams p;
  // One index reaches the TIFF, GIF, ICO, CUR and DCX indexes.
  p.SetImageIndex(2);
  EXPECT_EQ(p.TIFF_ImageIndex, 2);
  EXPECT_EQ(p.GIF_ImageIndex, 2);
  EXPECT_EQ(p.ICO_ImageIndex, 2);
  EXPECT_EQ(p.CUR_ImageIndex, 2);
  EXPECT_EQ(p.DCX_ImageIndex, 2);
  // Compression reaches the TIFF, PCX and BMP fields; orientation reaches the TIFF and JPEG flags.
  p.SetCompression(5);
  EXPECT_EQ(p.TIFF_Compression, 5);
  EXPECT_EQ(p.PCX_Compression, 5);
  EXPECT_EQ(p.BMP_Compression, 5);
  p.SetAdjustOrientation(true);
  EXPECT_TRUE(p.TIFF_EnableAdjustOrientation && p.JPEG_EnableAdjustOrientation);
  // Width and height also set the vector size.
  p.SetWidth(640);
  p.SetHeight(480);
  EXPECT_EQ(p.VectorWidth(), 640);
  EXPECT_EQ(p.VectorHeight(), 480);
}

TEST(IOParamsColorMap, AllocatesCopiesAndChecksIndexes) {
  TIOParams p;
  const TRGB entries[2] = {TRGB{1, 2, 3}, TRGB{4, 5, 6}};
  // Copies two entries. A later call with only a count gives zeroed entries, as entry 2 shows.
  p.SetColorMap(2, entries);
  ASSERT_EQ(p.ColorMapCount(), 2);
  EXPECT_EQ(p.ColorMap()[1], (TRGB{4, 5, 6}));
  p.SetColorMap(3);
  EXPECT_EQ(p.ColorMap()[2], TRGB{});
  p.SetColorMapEntry(2, TRGB{7, 8, 9});
  EXPECT_EQ(p.ColorMap()[2], (TRGB{7, 8, 9}));
  // Valid indexes are 0..count-1, so 3 throws when the count is 3.
  EXPECT_THROW(p.SetColorMapEntry(3, TRGB{}), EVXException);
  p.SetColorMap(-5);
  // A negative count leaves an empty map.
  EXPECT_EQ(p.ColorMapCount(), 0);
  p.SetColorMap(1);
  p.ClearColorMap();
  EXPECT_EQ(p.ColorMapCount(), 0);
}

TEST(IOParamsAssign, CopiesEveryFieldDeeply) {
  TIOParams source;
  FillFindings(source);
  source.SetFileName("photo.jpg");
  source.SetFileType(3);
  source.SetWidth(10);
  source.SetHeight(20);
  source.SetDpi(72, 96);
  source.SetPreciseDpiX(72.5);
  source.SetImageIndex(3);
  source.SetColorMap(1);
  source.Dict()["a"] = "b";
  source.JPEG_Quality = 55;
  source.PNG_Background = TRGB{1, 2, 3};
  TIOParams target;
  target.Assign(source);
  EXPECT_EQ(target.FileName(), "photo.jpg");
  EXPECT_EQ(target.FileType(), 3);
  EXPECT_EQ(target.Width(), 10);
  EXPECT_EQ(target.DpiX(), 72);
  EXPECT_EQ(target.DpiY(), 96);
  EXPECT_DOUBLE_EQ(target.PreciseDpiX(), 72.5);
  EXPECT_EQ(target.ImageIndex(), 3);
  EXPECT_EQ(target.GIF_ImageIndex, 3);
  EXPECT_EQ(target.ColorMapCount(), 1);
  EXPECT_EQ(target.Dict().at("a"), "b");
  EXPECT_EQ(target.JPEG_Quality, 55);
  EXPECT_EQ(target.PNG_Background, (TRGB{1, 2, 3}));
  EXPECT_EQ(target.JPEG_MarkerList, source.JPEG_MarkerList);
  ASSERT_NE(target.EXIF_Bitmap(), nullptr);
  // The EXIF bitmap is a separate object with the same 2-pixel width, not a shared pointer.
  EXPECT_NE(target.EXIF_Bitmap(), source.EXIF_Bitmap()) << "the embedded bitmap is copied";
  EXPECT_EQ(target.EXIF_Bitmap()->Width(), 2);
  // Changing the copy leaves the source alone.
  target.JPEG_MarkerList.Clear();
  target.PNG_TextKeys.push_back("x");
  // Clearing the copy's markers and extending its text keys leave the source's 3 markers and 1
  // key.
  EXPECT_EQ(source.JPEG_MarkerList.Count(), 3);
  EXPECT_EQ(source.PNG_TextKeys.size(), 1u);
  // Assigning an object to itself keeps its values.
  target.Assign(target);
  EXPECT_EQ(target.FileName(), "photo.jpg");
}

TEST(IOParamsStream, RoundTripKeepsEveryField) {
  TIOParams source;
  FillFindings(source);
  source.SetFileName("dir/photo.png");
  source.SetFileType(8);
  source.SetWidth(33);
  source.SetHeight(44);
  source.SetDpi(72, 150);
  source.SetImageIndex(1);
  source.SetColorMap(2);
  source.SetColorMapEntry(1, TRGB{9, 8, 7});
  source.Dict()["title"] = "x";
  source.PNG_Interlaced = true;
  source.GIF_Background = TRGB{5, 5, 5};
  source.RAW_Gamma = 1.25;
  source.JPEG_Scale = ioJPEG_QUARTER;
  source.ICO_Sizes = {TPoint{16, 16}, TPoint{32, 32}};
  source.SetNativePixelFormat(true);
  TVXMemoryStream stream;
  source.SaveToStream(stream);
  // Saving leaves the position at the end, so it must be rewound before loading.
  stream.SetPosition(0);
  TIOParams loaded;
  loaded.LoadFromStream(stream);
  // Loading consumes exactly what saving wrote.
  EXPECT_EQ(stream.Position(), stream.Size());
  EXPECT_EQ(loaded.FileName(), "dir/photo.png");
  EXPECT_EQ(loaded.FileType(), 8);
  EXPECT_EQ(loaded.Width(), 33);
  EXPECT_EQ(loaded.Height(), 44);
  EXPECT_EQ(loaded.DpiX(), 72);
  EXPECT_EQ(loaded.DpiY(), 150);
  EXPECT_EQ(loaded.ImageIndex(), 1);
  EXPECT_EQ(loaded.ColorMap()[1], (TRGB{9, 8, 7}));
  EXPECT_EQ(loaded.Dict().at("title"), "x");
  EXPECT_TRUE(loaded.PNG_Interlaced);
  EXPECT_EQ(loaded.GIF_Background, (TRGB{5, 5, 5}));
  EXPECT_DOUBLE_EQ(loaded.RAW_Gamma, 1.25);
  EXPECT_EQ(loaded.JPEG_Scale, ioJPEG_QUARTER);
  EXPECT_EQ(loaded.ICO_Sizes.size(), 2u);
  EXPECT_EQ(loaded.JPEG_MarkerList, source.JPEG_MarkerList);
  EXPECT_EQ(loaded.IPTC_Info, source.IPTC_Info);
  EXPECT_EQ(loaded.DICOM_Tags, source.DICOM_Tags);
  EXPECT_EQ(loaded.InputICCProfile.Raw(), source.InputICCProfile.Raw());
  EXPECT_EQ(loaded.XMP_Info, "<x/>");
  EXPECT_EQ(loaded.PNG_Text, source.PNG_Text);
  EXPECT_TRUE(loaded.NativePixelFormat());
  ASSERT_NE(loaded.EXIF_Bitmap(), nullptr);
  EXPECT_EQ(loaded.EXIF_Bitmap()->Width(), 2);
}

TEST(IOParamsStream, AnImageFileIsRefusedWithTheMessage) {
  const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0,
                          1,    1,    0,    0,    1, 0,  1,   0,   0,   0,   0};
  TVXBufferStream stream(jpeg, sizeof(jpeg));
  TIOParams p;
  try {
    // These bytes start with a JPEG marker, not a parameter stream; the load must throw this exact
    // message, which the catch compares.
    p.LoadFromStream(stream);
    FAIL() << "no exception";
  } catch (const EVXException& e) {
    EXPECT_STREQ(e.what(),
                 "Invalid TIOParams stream. Do not use TIOParams.LoadFromStream or LoadFromFile to "
                 "load parameters from image files");
  }
}

TEST(IOParamsStream, DamagedStreamsFailAndLeaveTheParameters) {
  TIOParams source;
  FillFindings(source);
  source.SetFileName("name");
  TVXMemoryStream full;
  source.SaveToStream(full);
  const std::vector<uint8_t>& bytes = full.Data();
  // Every truncation fails cleanly.
  for (size_t cut = 15; cut < bytes.size(); cut += 7) {
    TVXBufferStream partial(bytes.data(), static_cast<int64_t>(cut));
    TIOParams p;
    p.SetFileName("unchanged");
    EXPECT_THROW(p.LoadFromStream(partial), EVXException) << "cut at " << cut;
    // A failed load leaves the target's earlier values in place.
    EXPECT_EQ(p.FileName(), "unchanged");
  }
  // A length field claiming 2 GB does not allocate it.
  std::vector<uint8_t> hostile(bytes.begin(), bytes.begin() + 15 + 4 + 4);
  for (int i = 0; i < 4; ++i) hostile.push_back(0xFF);
  hostile.back() = 0x7F;
  TVXBufferStream stream(hostile.data(), static_cast<int64_t>(hostile.size()));
  TIOParams p;
  EXPECT_THROW(p.LoadFromStream(stream), EVXException);
}

TEST(IOParamsText, DescribesTheFile) {
  struct Case {
    int32_t type;
    void (*setup)(TIOParams&);
    const char* want;
  };
  // Captureless lambdas convert to the setup function pointer. The text is the format's short
  // name, then the record name plus a detail: JPEG's colour space (none for RGB), PNG interlacing,
  // TIFF compression 5 as LZW, or the BMP version. Type 0 gives an empty text.
  const Case cases[] = {
      {3, [](TIOParams&) {}, "JPEG (JPEG Image YCbCr)"},
      {3, [](TIOParams& p) { p.JPEG_ColorSpace = ioJPEG_GRAYLEV; }, "JPEG (JPEG Image Gray Scale)"},
      {3, [](TIOParams& p) { p.JPEG_ColorSpace = ioJPEG_RGB; }, "JPEG (JPEG Image)"},
      {8, [](TIOParams&) {}, "PNG (Portable Network Graphics)"},
      {8, [](TIOParams& p) { p.PNG_Interlaced = true; },
       "PNG (Portable Network Graphics Interlaced)"},
      {1, [](TIOParams& p) { p.TIFF_Compression = 5; }, "TIFF (TIFF Image LZW)"},
      {5, [](TIOParams& p) { p.BMP_Version = ioBMP_BM5; }, "BMP (Windows Bitmap v5)"},
      {0, [](TIOParams&) {}, ""},
  };
  for (const Case& c : cases) {
    TIOParams p;
    p.SetFileType(c.type);
    c.setup(p);
    EXPECT_EQ(p.FileTypeStr(), c.want);
  }
}

TEST(IOParamsText, SizeAndDepth) {
  struct Case {
    int samples, bits;
    const char* want;
  };
  // The size comes from the original dimensions. 3x8 and 4x8 both give 16,777,216 colors, 1x1
  // gives 2 and 1x8 gives 256; 16-bit samples give 48 or 64 bit, and 3x32 gives RGB HDR.
  const Case cases[] = {
      {3, 8, "640 x 480 pixels, 16,777,216 colors"}, {4, 8, "640 x 480 pixels, 16,777,216 colors"},
      {1, 1, "640 x 480 pixels, 2 colors"},          {1, 8, "640 x 480 pixels, 256 colors"},
      {3, 16, "640 x 480 pixels, 48 bit colors"},    {3, 32, "640 x 480 pixels, RGB HDR"},
      {4, 16, "640 x 480 pixels, 64 bit colors"},
  };
  for (const Case& c : cases) {
    TIOParams p;
    p.SetOriginalWidth(640);
    p.SetOriginalHeight(480);
    p.SetSamplesPerPixel(c.samples);
    p.SetBitsPerSample(c.bits);
    EXPECT_EQ(p.DimensionsStr(), c.want);
  }
  TIOParams p;
  p.SetFileType(8);
  p.SetOriginalWidth(2);
  p.SetOriginalHeight(3);
  // Description joins FileTypeStr and DimensionsStr with ", ". The default 3 samples of 8 bits
  // give the 16,777,216 colors.
  EXPECT_EQ(p.Description(), "PNG (Portable Network Graphics), 2 x 3 pixels, 16,777,216 colors");
}
