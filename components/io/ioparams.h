// Everything known about an image file besides its pixels: the general
// findings (size, depth, resolution, type), one group of options and findings
// per file format, and the file's metadata. Readers fill it, writers read it.
// Also the process-wide defaults that every reset of the parameters reads.
#ifndef VX_IO_IOPARAMS_H
#define VX_IO_IOPARAMS_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vxicc.h"
#include "vxtypes.h"
#include "vxxBitmaps.h"

class TVantorIO;
class TVXStream;

// ---------------------------------------------------------------------------
// Enumerations of the reader options.

enum TIOJPEGColorSpace : int32_t {
  ioJPEG_RGB = 0,
  ioJPEG_GRAYLEV = 1,
  ioJPEG_YCbCr = 2,
  ioJPEG_CMYK = 3,
  ioJPEG_YCbCrK = 4,
};
enum TIOJPEGDCTMethod : uint8_t { ioJPEG_ISLOW, ioJPEG_IFAST, ioJPEG_FLOAT };
enum TIOJPEGScale : uint8_t {
  ioJPEG_AUTOCALC,
  ioJPEG_FULLSIZE,
  ioJPEG_HALF,
  ioJPEG_QUARTER,
  ioJPEG_EIGHTH
};
enum TIOBMPVersion : uint8_t {
  ioBMP_BM = 0,        // "v1"
  ioBMP_BM3 = 1,       // "v3"
  ioBMP_BMOS2V1 = 2,   // "OS/2 v1"
  ioBMP_BMOS2V2 = 3,   // "OS/2 v2"
  ioBMP_BM4 = 5,       // "v4"
  ioBMP_BM5 = 6,       // "v5"
};
enum TIOJ2000ColorSpace : uint8_t { ioJ2000_GRAYLEV, ioJ2000_RGB, ioJ2000_YCbCr };
enum TVXRAWEmbeddedJpegLoading : uint8_t { vxrlDefault, vxrlScaled, vxrlWIC };
enum TVXRAWInterpolation : uint8_t {
  vxRAWInterpolationLinear,
  vxRAWInterpolationVNG,
  vxRAWInterpolationPPG,
  vxRAWInterpolationAHD,
  vxRAWInterpolationDCB,
};
enum TVXDicomRange : uint8_t { vxdrAdjust, vxdrSetBlackWhite };

// ResetInfo bits.
constexpr uint16_t vxriAnnotations = 1;
constexpr uint16_t vxriDicom = 2;
constexpr uint16_t vxriEXIF = 4;
constexpr uint16_t vxriInputProfile = 8;
constexpr uint16_t vxriIPTC = 16;
constexpr uint16_t vxriJPEGMarkers = 32;
constexpr uint16_t vxriXMP = 64;
constexpr uint16_t vxriTexts = 128;
constexpr uint16_t vxriTIFFPrivate = 256;
constexpr uint16_t vxriAll = 511;

// ---------------------------------------------------------------------------
// Metadata containers.

// The markers of a JPEG file (code 224..239 APPn, 254 COM), in file order.
struct TVXMarker {
  uint8_t Code = 0;
  std::vector<uint8_t> Data;
  friend bool operator==(const TVXMarker&, const TVXMarker&) = default;
};

class TVXMarkerList {
 public:
  int Count() const { return static_cast<int>(markers_.size()); }
  const TVXMarker& Item(int index) const { return markers_.at(static_cast<size_t>(index)); }
  uint8_t MarkerType(int index) const { return Item(index).Code; }
  const std::vector<uint8_t>& MarkerData(int index) const { return Item(index).Data; }
  int MarkerLength(int index) const { return static_cast<int>(Item(index).Data.size()); }
  // Appends a marker and answers its index.
  int AddMarker(uint8_t code, const uint8_t* data, size_t length);
  void DeleteMarker(int index);
  // The first marker with that code, -1 when there is none.
  int IndexOf(uint8_t code) const;
  // Removes every marker of that code.
  void RemoveCode(uint8_t code);
  // Removes every marker except those of that code.
  void KeepOnlyCode(uint8_t code);
  void Clear() { markers_.clear(); }
  friend bool operator==(const TVXMarkerList&, const TVXMarkerList&) = default;

 private:
  std::vector<TVXMarker> markers_;
};

// One IPTC data set (record, data set number, value bytes).
struct TVXIPTCInfo {
  int32_t Record = 0;
  int32_t DataSet = 0;
  std::vector<uint8_t> Data;
  friend bool operator==(const TVXIPTCInfo&, const TVXIPTCInfo&) = default;
};

class TVXIPTCInfoList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  const TVXIPTCInfo& Item(int index) const { return items_.at(static_cast<size_t>(index)); }
  int Add(int32_t record, int32_t dataSet, const uint8_t* data, size_t length);
  void Clear() { items_.clear(); }
  friend bool operator==(const TVXIPTCInfoList&, const TVXIPTCInfoList&) = default;

 private:
  std::vector<TVXIPTCInfo> items_;
};

// Annotations stored with an image, kept as the bytes the file carried.
class TVXVantorAnnot {
 public:
  bool IsEmpty() const { return data_.empty(); }
  const std::vector<uint8_t>& Data() const { return data_; }
  void SetData(const uint8_t* data, size_t length) { data_.assign(data, data + length); }
  void Clear() { data_.clear(); }
  friend bool operator==(const TVXVantorAnnot&, const TVXVantorAnnot&) = default;

 private:
  std::vector<uint8_t> data_;
};

struct TVXDicomTag {
  uint16_t Group = 0;
  uint16_t Element = 0;
  std::string VR;
  std::vector<uint8_t> Data;
  friend bool operator==(const TVXDicomTag&, const TVXDicomTag&) = default;
};

// ---------------------------------------------------------------------------
// Process-wide defaults read by every reset of a TIOParams.

struct TIOParamDefaultValues {
  bool EnableAdjustOrientation = false;
  bool RAW_AutoAdjustColors = false;
  bool RAW_HalfSize = false;
  bool RAW_GetEmbeddedJpeg = false;
  int32_t RAW_EmbeddedJpegMinWidth = 800;
  int32_t RAW_EmbeddedJpegMinHeight = 800;
  TVXRAWEmbeddedJpegLoading RAW_EmbeddedJpegLoading = vxrlDefault;
  TVXRAWInterpolation RAW_Interpolation = vxRAWInterpolationLinear;
  bool RAW_QuickInterpolate = true;
  bool RAW_UseAutoWB = false;
  bool RAW_UseCameraWB = false;
  TIOJPEGDCTMethod JPEG_DCTMethod = ioJPEG_ISLOW;
  int32_t JPEG_Quality = 80;
  TIOJPEGScale JPEG_Scale = ioJPEG_FULLSIZE;
  bool PSD_LoadLayers = false;
  TVXDicomRange DICOM_Range = vxdrAdjust;
};

#define VX_IODEFAULT(Type, Name)              \
  Type Name() const {                         \
    std::lock_guard<std::mutex> lock(mutex_); \
    return values_.Name;                      \
  }                                           \
  void Set##Name(Type value) {                \
    std::lock_guard<std::mutex> lock(mutex_); \
    values_.Name = value;                     \
  }

// Guarded by a lock because loader threads reset parameters while the GUI
// thread may change a default.
class TIOParamDefaults {
 public:
  TIOParamDefaultValues Values() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }
  void SetValues(const TIOParamDefaultValues& values) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_ = values;
  }

  VX_IODEFAULT(bool, EnableAdjustOrientation)
  VX_IODEFAULT(bool, RAW_AutoAdjustColors)
  VX_IODEFAULT(bool, RAW_HalfSize)
  VX_IODEFAULT(bool, RAW_GetEmbeddedJpeg)
  VX_IODEFAULT(int32_t, RAW_EmbeddedJpegMinWidth)
  VX_IODEFAULT(int32_t, RAW_EmbeddedJpegMinHeight)
  VX_IODEFAULT(TVXRAWEmbeddedJpegLoading, RAW_EmbeddedJpegLoading)
  VX_IODEFAULT(TVXRAWInterpolation, RAW_Interpolation)
  VX_IODEFAULT(bool, RAW_QuickInterpolate)
  VX_IODEFAULT(bool, RAW_UseAutoWB)
  VX_IODEFAULT(bool, RAW_UseCameraWB)
  VX_IODEFAULT(TIOJPEGDCTMethod, JPEG_DCTMethod)
  VX_IODEFAULT(int32_t, JPEG_Quality)
  VX_IODEFAULT(TIOJPEGScale, JPEG_Scale)
  VX_IODEFAULT(bool, PSD_LoadLayers)
  VX_IODEFAULT(TVXDicomRange, DICOM_Range)

 private:
  mutable std::mutex mutex_;
  TIOParamDefaultValues values_;
};

#undef VX_IODEFAULT

// The one instance of the process. The settings library sits below this one,
// so the defaults live here rather than inside the settings object.
TIOParamDefaults& IOParamDefaults();

// ---------------------------------------------------------------------------
// The format groups and the metadata: plain fields with their reset values.
// TIOParams derives from this record so that a reset and a copy treat every
// group the same way.

struct TIOParamsFields {
  // TIFF.
  int32_t TIFF_ImageIndex = 0;
  int32_t TIFF_Compression = 0;
  int32_t TIFF_PhotometInterpret = 2;   // RGB
  int32_t TIFF_Predictor = 1;           // none
  bool TIFF_EnableAdjustOrientation = false;
  int32_t TIFF_RowsPerStrip = 0;   // 0: the writer chooses
  bool TIFF_Tiled = false;
  int32_t TIFF_TileWidth = 0;
  int32_t TIFF_TileHeight = 0;
  std::string TIFF_DocumentName;
  std::string TIFF_ImageDescription;
  std::string TIFF_PageName;
  int32_t TIFF_PageNumber = -1;
  int32_t TIFF_PageCount = -1;
  int32_t TIFF_ImageCount = 0;
  uint8_t TIFF_ByteOrder = 0;   // 0 little-endian ("II"), 1 big-endian ("MM")
  std::vector<uint8_t> TIFF_RawData;
  std::vector<uint8_t> TIFF_PrivateTags;

  // GIF.
  std::string GIF_Version = "GIF89a";
  int32_t GIF_ImageIndex = 0;
  int32_t GIF_ImageCount = 0;
  bool GIF_Interlaced = false;
  TRGB GIF_Background{};   // black
  bool GIF_FlagTranspColor = false;
  TRGB GIF_TranspColor{};      // black
  int32_t GIF_DelayTime = 0;   // hundredths of a second
  std::vector<std::string> GIF_Comments;
  int32_t GIF_Disposal = 0;   // 0 unspecified, 1 keep, 2 background, 3 previous
  bool GIF_Looped = false;
  int32_t GIF_LoopCount = 0;

  // JPEG.
  TIOJPEGColorSpace JPEG_ColorSpace = ioJPEG_YCbCr;
  int32_t JPEG_Quality = 80;                        // from the defaults
  TIOJPEGDCTMethod JPEG_DCTMethod = ioJPEG_ISLOW;   // from the defaults
  bool JPEG_OptimalHuffman = true;
  int32_t JPEG_Smooth = 0;
  bool JPEG_Progressive = false;
  TIOJPEGScale JPEG_Scale = ioJPEG_FULLSIZE;   // from the defaults
  int32_t JPEG_ScaleUsed = 1;                  // 1, 2, 4 or 8: the factor of the last read
  int32_t JPEG_WarningTotal = 0;
  int32_t JPEG_WarningCode = 0;
  bool JPEG_EnableAdjustOrientation = false;
  bool JPEG_GetExifThumbnail = false;   // load the EXIF thumbnail instead of the image
  TRect JPEG_Crop{};                    // empty: no cropping
  TVXMarkerList JPEG_MarkerList;

  // PCX and BMP.
  int32_t PCX_Compression = 0;
  int32_t BMP_Compression = 0;
  TIOBMPVersion BMP_Version = ioBMP_BM3;
  bool BMP_HandleTransparency = false;

  // ICO, CUR, DCX.
  int32_t ICO_ImageIndex = 0;
  std::vector<TPoint> ICO_Sizes;       // width, height of every entry
  std::vector<int32_t> ICO_BitCount;   // bits per pixel of every entry
  int32_t CUR_ImageIndex = 0;
  int32_t CUR_XHotSpot = 0;
  int32_t CUR_YHotSpot = 0;
  int32_t DCX_ImageIndex = 0;

  // PNG.
  int32_t PNG_Compression = 5;   // zlib level 0..9
  int32_t PNG_Filter = 0;
  bool PNG_Interlaced = false;
  TRGB PNG_Background{};
  bool PNG_FlagTranspColor = false;
  TRGB PNG_TranspColor{};
  std::vector<std::string> PNG_TextKeys;   // parallel to PNG_TextValues
  std::vector<std::string> PNG_TextValues;
  std::vector<std::string> PNG_Text;       // "keyword=text" from the metadata scan
  std::vector<std::string> PNG_Warnings;   // what the reader skipped, and why

  // TGA.
  int32_t TGA_XPos = 0;
  int32_t TGA_YPos = 0;
  bool TGA_Compressed = true;
  std::string TGA_Descriptor;
  std::string TGA_Author;
  std::string TGA_ImageName;
  TRGB TGA_Background{};
  double TGA_AspectRatio = 1.0;
  double TGA_Gamma = 2.2;
  bool TGA_GrayLevel = false;

  // PXM and WBMP.
  std::vector<std::string> PXM_Comments;

  // PSD.
  bool PSD_LoadLayers = false;   // from the defaults
  bool PSD_ReplaceLayers = true;
  bool PSD_HasPremultipliedAlpha = false;

  // DICOM.
  std::vector<TVXDicomTag> DICOM_Tags;
  double DICOM_WindowCentre = 0.0;
  double DICOM_WindowWidth = 0.0;
  double DICOM_RescaleIntercept = 0.0;
  double DICOM_RescaleSlope = 1.0;
  TVXDicomRange DICOM_Range = vxdrAdjust;   // from the defaults

  // Camera raw.
  bool RAW_HalfSize = false;
  double RAW_Gamma = 0.6;
  double RAW_Bright = 1.0;
  double RAW_RedScale = 1.0;
  double RAW_BlueScale = 1.0;
  bool RAW_QuickInterpolate = true;
  bool RAW_UseAutoWB = false;
  bool RAW_UseCameraWB = false;
  bool RAW_FourColorRGB = false;
  std::string RAW_Camera;
  bool RAW_GetExifThumbnail = false;
  bool RAW_AutoAdjustColors = false;
  std::string RAW_ExtraParams;
  TVXRAWInterpolation RAW_Interpolation = vxRAWInterpolationLinear;
  bool RAW_GetEmbeddedJpeg = false;
  int32_t RAW_EmbeddedJpegMinWidth = 800;
  int32_t RAW_EmbeddedJpegMinHeight = 800;
  TVXRAWEmbeddedJpegLoading RAW_EmbeddedJpegLoading = vxrlDefault;

  // JPEG 2000.
  TIOJ2000ColorSpace J2000_ColorSpace = ioJ2000_RGB;
  double J2000_Rate = 1.0;
  int32_t J2000_ScalableBy = 0;

  // PDF and PostScript (sizes in points).
  int32_t PS_PaperWidth = 595;
  int32_t PS_PaperHeight = 842;
  int32_t PS_Compression = 0;
  std::string PS_Title = "No Title";
  int32_t PDF_PaperWidth = 595;
  int32_t PDF_PaperHeight = 842;
  int32_t PDF_Compression = 0;
  std::string PDF_Title;
  std::string PDF_Author;
  std::string PDF_Subject;
  std::string PDF_Keywords;
  std::string PDF_Creator;
  std::string PDF_Producer;

  // SVG.
  bool SVG_KeepAspectRatio = true;

  // HEIF and WebP.
  int32_t HEIF_Quality = 80;
  int32_t WEBP_Quality = 75;
  bool WEBP_Lossless = false;

  // Media (AVI, video).
  int32_t MEDIAFILE_FrameCount = 0;
  int32_t MEDIAFILE_FrameDelayTime = 0;

  // EXIF (its embedded bitmap is EXIF_Bitmap of TIOParams).
  bool EXIF_HasEXIFData = false;
  int32_t EXIF_Orientation = 0;   // 0: none given, else 1..8
  double EXIF_XResolution = 0.0;
  double EXIF_YResolution = 0.0;
  int32_t EXIF_ResolutionUnit = 0;   // 2 inches, 3 centimetres
  std::string EXIF_ImageDescription;
  std::string EXIF_Make;
  std::string EXIF_Model;
  std::string EXIF_Software;
  std::string EXIF_DateTime;
  std::string EXIF_DateTimeOriginal;
  std::string EXIF_Artist;
  std::string EXIF_Copyright;
  std::string EXIF_UserComment;
  std::string EXIF_InteropIndex;   // "R98", "R03", ...
  std::string EXIF_InteropVersion;
  double EXIF_ExposureTime = -1.0;
  double EXIF_FNumber = -1.0;
  int32_t EXIF_ISOSpeedRatings = 0;
  double EXIF_FocalLength = -1.0;
  int32_t EXIF_Flash = -1;
  int32_t EXIF_ColorSpace = -1;
  int32_t EXIF_ExifImageWidth = 0;
  int32_t EXIF_ExifImageHeight = 0;

  // IPTC, XMP, colour profiles, annotations.
  TVXIPTCInfoList IPTC_Info;
  std::string XMP_Info;
  TVXICC InputICCProfile;
  TVXICC DefaultICCProfile;   // the built-in sRGB profile after a reset
  TVXICC OutputICCProfile;
  TVXVantorAnnot ImagingAnnot;   // annotations of other imaging tools
  TVXVantorAnnot VantorAnnot;    // annotations of this system
};

// ---------------------------------------------------------------------------

class TIOParams : public TIOParamsFields {
 public:
  TIOParams();
  explicit TIOParams(TVantorIO* owner);
  explicit TIOParams(TVXBitmap* owner);
  ~TIOParams();
  TIOParams(const TIOParams&) = delete;
  TIOParams& operator=(const TIOParams&) = delete;

  TVantorIO* OwnerIO() const { return ownerIO_; }
  TVXBitmap* OwnerBitmap() const { return ownerBitmap_; }

  // The full reset: every field back to its default, the defaults' values
  // read once.
  void SetDefaultParams();
  // Clears groups of file findings selected by vxri* bits; 0 means all.
  void ResetInfo(uint16_t parts = 0);

  // Named metadata values.
  std::map<std::string, std::string>& Dict() { return dict_; }
  const std::map<std::string, std::string>& Dict() const { return dict_; }

  int32_t BitsPerSample() const { return bitsPerSample_; }
  void SetBitsPerSample(int32_t v) { bitsPerSample_ = v; }
  int32_t SamplesPerPixel() const { return samplesPerPixel_; }
  void SetSamplesPerPixel(int32_t v) { samplesPerPixel_ = v; }
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& v) { fileName_ = v; }
  int32_t FileType() const { return fileType_; }
  void SetFileType(int32_t v) { fileType_ = v; }

  // Each size setter writes the second (vector) size pair as well.
  int32_t Width() const { return width_; }
  void SetWidth(int32_t v);
  int32_t Height() const { return height_; }
  void SetHeight(int32_t v);
  // Metafiles, PDF and SVG are rendered at the vector size when it is enabled
  // and positive.
  bool EnableVectorSize() const { return enableVectorSize_; }
  void SetEnableVectorSize(bool v) { enableVectorSize_ = v; }
  int32_t VectorWidth() const { return vectorWidth_; }
  int32_t VectorHeight() const { return vectorHeight_; }
  void SetVectorSize(int32_t width, int32_t height);

  // Resolution. -1 keeps a value; values below 2 become the global default.
  int32_t DpiX() const { return dpiX_; }
  int32_t DpiY() const { return dpiY_; }
  void SetDpiX(int32_t v) { SetDpi(v, -1); }
  void SetDpiY(int32_t v) { SetDpi(-1, v); }
  void SetDpi(double x, double y);
  double PreciseDpiX() const { return preciseDpiX_; }
  double PreciseDpiY() const { return preciseDpiY_; }
  void SetPreciseDpiX(double v);
  void SetPreciseDpiY(double v);
  // After a quarter turn of the image: width and height, the original size
  // and the resolutions (whole, precise and EXIF) trade places.
  void SwapAxes();

  int32_t Compression() const { return compression_; }
  // Also writes the per-format compression fields.
  void SetCompression(int32_t v);

  // The option bytes. The metadata option lets readers parse the file's
  // metadata; the last one rotates images by their orientation tag.
  uint8_t OptionFlag() const { return optionFlag_; }
  void SetOptionFlag(uint8_t v) { optionFlag_ = v; }
  bool ReadMetadata() const { return readMetadata_; }
  void SetReadMetadata(bool v) { readMetadata_ = v; }
  uint8_t OptionFlag2() const { return optionFlag2_; }
  void SetOptionFlag2(uint8_t v) { optionFlag2_ = v; }
  bool AdjustOrientation() const { return adjustOrientation_; }
  // Also writes the TIFF and JPEG orientation flags.
  void SetAdjustOrientation(bool v);

  int32_t OriginalWidth() const { return originalWidth_; }
  void SetOriginalWidth(int32_t v) { originalWidth_ = v; }
  int32_t OriginalHeight() const { return originalHeight_; }
  void SetOriginalHeight(int32_t v) { originalHeight_ = v; }

  // The file's palette as read.
  const std::vector<TRGB>& ColorMap() const { return colorMap_; }
  int32_t ColorMapCount() const { return static_cast<int32_t>(colorMap_.size()); }
  // Allocates count entries (black), copying from entries when given; a
  // count of 0 or below clears the map.
  void SetColorMap(int32_t count, const TRGB* entries = nullptr);
  void SetColorMapEntry(int32_t index, TRGB value);
  void ClearColorMap() { colorMap_.clear(); }

  bool NativePixelFormat() const { return nativePixelFormat_; }
  void SetNativePixelFormat(bool v) { nativePixelFormat_ = v; }

  int32_t ImageIndex() const { return imageIndex_; }
  // Also writes the image index of every format group that has one.
  void SetImageIndex(int32_t v);

  // The embedded bitmap of the EXIF group (a thumbnail), may be null.
  TVXBitmap* EXIF_Bitmap() const { return exifBitmap_.get(); }
  TVXBitmap& EnsureEXIF_Bitmap();
  void ClearEXIF_Bitmap();

  // Copies every field; owned objects deeply.
  void Assign(const TIOParams& source);

  // A private, versioned record of all fields, kept beside images.
  void SaveToStream(TVXStream& stream) const;
  // Raises EVXException unless the stream holds such a record.
  void LoadFromStream(TVXStream& stream);
  void SaveToFile(const std::string& fileName) const;
  void LoadFromFile(const std::string& fileName);

  // "JPEG (JPEG Image YCbCr)": first extension, registry name, detail.
  std::string FileTypeStr() const;
  // "640 x 480 pixels, 16,777,216 colors".
  std::string DimensionsStr() const;
  // Both, joined by ", ".
  std::string Description() const;

 private:
  void ResetResolution();
  void ReadOwnerSize();

  TVantorIO* ownerIO_ = nullptr;
  TVXBitmap* ownerBitmap_ = nullptr;
  std::map<std::string, std::string> dict_;
  int32_t bitsPerSample_ = 8;
  std::string fileName_;
  int32_t samplesPerPixel_ = 3;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool enableVectorSize_ = false;
  int32_t vectorWidth_ = 0;
  int32_t vectorHeight_ = 0;
  int32_t dpiX_ = 300;
  int32_t dpiY_ = 300;
  int32_t fileType_ = 0;
  int32_t compression_ = 0;
  uint8_t optionFlag_ = 0;
  bool readMetadata_ = true;
  uint8_t optionFlag2_ = 0;
  bool adjustOrientation_ = false;
  int32_t originalWidth_ = 0;
  int32_t originalHeight_ = 0;
  std::vector<TRGB> colorMap_;
  bool nativePixelFormat_ = false;
  int32_t imageIndex_ = 0;
  double preciseDpiX_ = 300.0;
  double preciseDpiY_ = 300.0;
  std::unique_ptr<TVXBitmap> exifBitmap_;
};

// The texts the description uses.
std::string TIFFCompressionName(int32_t compression);
std::string JPEGColorSpaceName(int32_t colorSpace);
std::string BMPVersionName(int32_t version);
std::string J2000ColorSpaceName(int32_t colorSpace);

#endif
