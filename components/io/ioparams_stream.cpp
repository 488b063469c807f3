// The private record of a TIOParams kept beside images: the magic text, a
// version number, then every field in a fixed order, little-endian.
//
// Reading checks every length against what is left in the stream before it
// allocates, and fills a scratch record first, so a damaged stream leaves the
// parameters as they were.
#include <cstring>
#include <type_traits>

#include "bsvxutils.h"
#include "ioparams.h"
#include "vxexception.h"

namespace {

// kMagicLength counts only the visible characters, not the terminating zero, so exactly those
// bytes are written by SaveToStream and compared by LoadFromStream.
constexpr char kMagic[] = "VXIOPARAMSMAGIC";
constexpr size_t kMagicLength = sizeof(kMagic) - 1;
// Version 1 introduced every group below; a later version appends groups, so
// a reader of this version reads its own part and ignores the rest.
constexpr int32_t kVersion = 1;

// Raised only when the leading magic text is missing or different. This separates "not a
// parameters record at all" (for example an image file) from a record that starts correctly but is
// damaged, which goes through Corrupt instead.
const char* const kNotParams =
    "Invalid TIOParams stream. Do not use TIOParams.LoadFromStream or LoadFromFile to load "
    "parameters from image files";

// Every read failure after the magic check ends here, whether from a short read, an impossible
// count, a bad version or an unreadable bitmap.
[[noreturn]] void Corrupt() { throw EVXException(GetError(vxekStreamCorrupt)); }

// A field visitor: VisitGroups calls the same operator() names on a TReader, so the encoding each
// overload writes must match byte for byte what the corresponding TReader overload expects.
class TWriter {
 public:
  explicit TWriter(TVXStream& stream) : stream_(stream) {}

  // A short write raises vxekWriteError at once; bytes already written stay in the stream.
  void Raw(const void* data, int64_t n) {
    if (!stream_.WriteBuffer(data, n)) throw EVXException(GetError(vxekWriteError));
  }
  // Writes the low `bytes` bytes of v, least significant first, whatever the host order;
  // 0x01020304 with 4 bytes becomes 04 03 02 01, and higher bytes are dropped.
  void Int(int64_t v, int bytes) {
    uint8_t b[8];
    for (int i = 0; i < bytes; ++i)
      b[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
    Raw(b, bytes);
  }
  // A bool takes one byte, 0 or 1; the reader treats any nonzero byte as true.
  void operator()(bool& v) { Int(v ? 1 : 0, 1); }
  void operator()(uint8_t& v) { Int(v, 1); }
  void operator()(uint16_t& v) { Int(v, 2); }
  void operator()(int32_t& v) { Int(v, 4); }
  // The double's bit pattern is copied into an integer so Int emits its 8 bytes little-endian.
  void operator()(double& v) {
    int64_t bits;
    std::memcpy(&bits, &v, 8);
    Int(bits, 8);
  }
  // Enums are always stored as 4-byte signed integers, even those based on uint8_t; ioJPEG_EIGHTH
  // (4) is written as 04 00 00 00.
  template <class E>
  requires std::is_enum_v<E>
  void operator()(E& v) {
    auto u = static_cast<int32_t>(v);
    (*this)(u);
  }
  // A 4-byte length, then the characters with no terminator.
  void operator()(std::string& s) {
    Int(static_cast<int64_t>(s.size()), 4);
    Raw(s.data(), static_cast<int64_t>(s.size()));
  }
  // This non-template overload wins over the vector<T> template, so byte vectors go out as one
  // block after their length.
  void operator()(std::vector<uint8_t>& v) {
    Int(static_cast<int64_t>(v.size()), 4);
    Raw(v.data(), static_cast<int64_t>(v.size()));
  }
  // The three bytes of a TRGB are copied straight from memory; TReader reads them back the same
  // way.
  void operator()(TRGB& c) { Raw(&c, 3); }
  void operator()(TPoint& p) {
    (*this)(p.X);
    (*this)(p.Y);
  }
  void operator()(TRect& r) {
    (*this)(r.Left);
    (*this)(r.Top);
    (*this)(r.Right);
    (*this)(r.Bottom);
  }
  template <class T>
  void operator()(std::vector<T>& items) {
    Int(static_cast<int64_t>(items.size()), 4);
    for (T& item : items) (*this)(item);
  }
  void operator()(TVXDicomTag& t) {
    (*this)(t.Group);
    (*this)(t.Element);
    (*this)(t.VR);
    (*this)(t.Data);
  }
  // Each marker is its code byte followed by its data as a length-prefixed byte block. The data is
  // copied because the accessor returns a const reference while the operators take non-const ones.
  void operator()(TVXMarkerList& list) {
    Int(list.Count(), 4);
    for (int i = 0; i < list.Count(); ++i) {
      Int(list.MarkerType(i), 1);
      auto data = list.MarkerData(i);
      (*this)(data);
    }
  }
  void operator()(TVXIPTCInfoList& list) {
    Int(list.Count(), 4);
    for (int i = 0; i < list.Count(); ++i) {
      TVXIPTCInfo item = list.Item(i);
      (*this)(item.Record);
      (*this)(item.DataSet);
      (*this)(item.Data);
    }
  }
  void operator()(TVXICC& icc) {
    auto raw = icc.Raw();
    (*this)(raw);
  }
  void operator()(TVXVantorAnnot& annot) {
    auto data = annot.Data();
    (*this)(data);
  }

 private:
  TVXStream& stream_;
};

// The mirror of TWriter: each overload reads back what the matching TWriter overload wrote, and
// any shortfall raises the corrupt-stream error.
class TReader {
 public:
  explicit TReader(TVXStream& stream) : stream_(stream) {}

  void Raw(void* data, int64_t n) {
    if (!stream_.ReadBuffer(data, n)) Corrupt();
  }
  // Reassembles little-endian bytes. Only 4-byte values are sign-extended, so FF FF FF FF gives
  // -1, while a 1-byte FF gives 255 and 2-byte values stay unsigned.
  int64_t Int(int bytes) {
    uint8_t b[8] = {};
    Raw(b, bytes);
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
    // Sign-extend 4-byte values.
    if (bytes == 4) return static_cast<int32_t>(static_cast<uint32_t>(v));
    return static_cast<int64_t>(v);
  }
  // A count of items of at least minItemSize bytes each, which must fit in
  // what is left of the stream.
  size_t Count(int64_t minItemSize) {
    // The largest count is 2^31-1, so multiplied by the small item sizes used here the product
    // cannot overflow int64. Example: 1000 IPTC items at 12 bytes each require at least 12000
    // bytes to remain.
    const int64_t n = Int(4);
    if (n < 0 || n * std::max<int64_t>(minItemSize, 1) > stream_.Remaining()) Corrupt();
    return static_cast<size_t>(n);
  }
  void operator()(bool& v) { v = Int(1) != 0; }
  void operator()(uint8_t& v) { v = static_cast<uint8_t>(Int(1)); }
  void operator()(uint16_t& v) { v = static_cast<uint16_t>(Int(2)); }
  void operator()(int32_t& v) { v = static_cast<int32_t>(Int(4)); }
  void operator()(double& v) {
    const int64_t bits = Int(8);
    std::memcpy(&v, &bits, 8);
  }
  template <class E>
  requires std::is_enum_v<E>
  void operator()(E& v) {
    int32_t u = 0;
    (*this)(u);
    v = static_cast<E>(u);
  }
  // The length is checked against the rest of the stream before the resize, so a damaged length
  // cannot cause a huge allocation.
  void operator()(std::string& s) {
    s.resize(Count(1));
    Raw(s.data(), static_cast<int64_t>(s.size()));
  }
  void operator()(std::vector<uint8_t>& v) {
    v.resize(Count(1));
    Raw(v.data(), static_cast<int64_t>(v.size()));
  }
  void operator()(TRGB& c) { Raw(&c, 3); }
  void operator()(TPoint& p) {
    (*this)(p.X);
    (*this)(p.Y);
  }
  void operator()(TRect& r) {
    (*this)(r.Left);
    (*this)(r.Top);
    (*this)(r.Right);
    (*this)(r.Bottom);
  }
  template <class T>
  void operator()(std::vector<T>& items) {
    // Items are counted at one byte each at minimum; each item's own read then raises the
    // corrupt-stream error if the stream runs short.
    items.resize(Count(1));
    for (T& item : items) (*this)(item);
  }
  void operator()(TVXDicomTag& t) {
    (*this)(t.Group);
    (*this)(t.Element);
    (*this)(t.VR);
    (*this)(t.Data);
  }
  // The list is cleared and rebuilt. Each marker needs at least 5 bytes: its code byte plus a
  // 4-byte data length.
  void operator()(TVXMarkerList& list) {
    list.Clear();
    const size_t n = Count(5);
    for (size_t i = 0; i < n; ++i) {
      const auto code = static_cast<uint8_t>(Int(1));
      std::vector<uint8_t> data;
      (*this)(data);
      list.AddMarker(code, data.data(), data.size());
    }
  }
  void operator()(TVXIPTCInfoList& list) {
    list.Clear();
    // At least 12 bytes per data set: record, data set number and data length, 4 bytes each.
    const size_t n = Count(12);
    for (size_t i = 0; i < n; ++i) {
      int32_t record = 0;
      int32_t dataSet = 0;
      std::vector<uint8_t> data;
      (*this)(record);
      (*this)(dataSet);
      (*this)(data);
      list.Add(record, dataSet, data.data(), data.size());
    }
  }
  void operator()(TVXICC& icc) {
    std::vector<uint8_t> raw;
    (*this)(raw);
    icc.LoadFromBuffer(raw.data(), static_cast<int64_t>(raw.size()));
  }
  void operator()(TVXVantorAnnot& annot) {
    std::vector<uint8_t> data;
    (*this)(data);
    annot.SetData(data.data(), data.size());
  }

 private:
  TVXStream& stream_;
};

// Every field of the format groups and the metadata, in stream order.
template <class A>
void VisitGroups(A& a, TIOParamsFields& f) {
  a(f.TIFF_ImageIndex);
  a(f.TIFF_Compression);
  a(f.TIFF_PhotometInterpret);
  a(f.TIFF_Predictor);
  a(f.TIFF_EnableAdjustOrientation);
  a(f.TIFF_RowsPerStrip);
  a(f.TIFF_Tiled);
  a(f.TIFF_TileWidth);
  a(f.TIFF_TileHeight);
  a(f.TIFF_DocumentName);
  a(f.TIFF_ImageDescription);
  a(f.TIFF_PageName);
  a(f.TIFF_PageNumber);
  a(f.TIFF_PageCount);
  a(f.TIFF_ImageCount);
  a(f.TIFF_ByteOrder);
  a(f.TIFF_RawData);
  a(f.TIFF_PrivateTags);

  a(f.GIF_Version);
  a(f.GIF_ImageIndex);
  a(f.GIF_ImageCount);
  a(f.GIF_Interlaced);
  a(f.GIF_Background);
  a(f.GIF_FlagTranspColor);
  a(f.GIF_TranspColor);
  a(f.GIF_DelayTime);
  a(f.GIF_Comments);
  a(f.GIF_Disposal);
  a(f.GIF_Looped);
  a(f.GIF_LoopCount);

  a(f.JPEG_ColorSpace);
  a(f.JPEG_Quality);
  a(f.JPEG_DCTMethod);
  a(f.JPEG_OptimalHuffman);
  a(f.JPEG_Smooth);
  a(f.JPEG_Progressive);
  a(f.JPEG_Scale);
  a(f.JPEG_ScaleUsed);
  a(f.JPEG_WarningTotal);
  a(f.JPEG_WarningCode);
  a(f.JPEG_EnableAdjustOrientation);
  a(f.JPEG_GetExifThumbnail);
  a(f.JPEG_Crop);
  a(f.JPEG_MarkerList);

  a(f.PCX_Compression);
  a(f.BMP_Compression);
  a(f.BMP_Version);
  a(f.BMP_HandleTransparency);

  a(f.ICO_ImageIndex);
  a(f.ICO_Sizes);
  a(f.ICO_BitCount);
  a(f.CUR_ImageIndex);
  a(f.CUR_XHotSpot);
  a(f.CUR_YHotSpot);
  a(f.DCX_ImageIndex);

  a(f.PNG_Compression);
  a(f.PNG_Filter);
  a(f.PNG_Interlaced);
  a(f.PNG_Background);
  a(f.PNG_FlagTranspColor);
  a(f.PNG_TranspColor);
  a(f.PNG_TextKeys);
  a(f.PNG_TextValues);
  a(f.PNG_Text);

  a(f.TGA_XPos);
  a(f.TGA_YPos);
  a(f.TGA_Compressed);
  a(f.TGA_Descriptor);
  a(f.TGA_Author);
  a(f.TGA_ImageName);
  a(f.TGA_Background);
  a(f.TGA_AspectRatio);
  a(f.TGA_Gamma);
  a(f.TGA_GrayLevel);

  a(f.PXM_Comments);
  a(f.PSD_LoadLayers);
  a(f.PSD_ReplaceLayers);
  a(f.PSD_HasPremultipliedAlpha);

  a(f.DICOM_Tags);
  a(f.DICOM_WindowCentre);
  a(f.DICOM_WindowWidth);
  a(f.DICOM_RescaleIntercept);
  a(f.DICOM_RescaleSlope);
  a(f.DICOM_Range);

  a(f.RAW_HalfSize);
  a(f.RAW_Gamma);
  a(f.RAW_Bright);
  a(f.RAW_RedScale);
  a(f.RAW_BlueScale);
  a(f.RAW_QuickInterpolate);
  a(f.RAW_UseAutoWB);
  a(f.RAW_UseCameraWB);
  a(f.RAW_FourColorRGB);
  a(f.RAW_Camera);
  a(f.RAW_GetExifThumbnail);
  a(f.RAW_AutoAdjustColors);
  a(f.RAW_ExtraParams);
  a(f.RAW_Interpolation);
  a(f.RAW_GetEmbeddedJpeg);
  a(f.RAW_EmbeddedJpegMinWidth);
  a(f.RAW_EmbeddedJpegMinHeight);
  a(f.RAW_EmbeddedJpegLoading);

  a(f.J2000_ColorSpace);
  a(f.J2000_Rate);
  a(f.J2000_ScalableBy);

  a(f.PS_PaperWidth);
  a(f.PS_PaperHeight);
  a(f.PS_Compression);
  a(f.PS_Title);
  a(f.PDF_PaperWidth);
  a(f.PDF_PaperHeight);
  a(f.PDF_Compression);
  a(f.PDF_Title);
  a(f.PDF_Author);
  a(f.PDF_Subject);
  a(f.PDF_Keywords);
  a(f.PDF_Creator);
  a(f.PDF_Producer);

  a(f.SVG_KeepAspectRatio);
  a(f.HEIF_Quality);
  a(f.WEBP_Quality);
  a(f.WEBP_Lossless);
  a(f.MEDIAFILE_FrameCount);
  a(f.MEDIAFILE_FrameDelayTime);

  a(f.EXIF_HasEXIFData);
  a(f.EXIF_Orientation);
  a(f.EXIF_XResolution);
  a(f.EXIF_YResolution);
  a(f.EXIF_ResolutionUnit);
  a(f.EXIF_ImageDescription);
  a(f.EXIF_Make);
  a(f.EXIF_Model);
  a(f.EXIF_Software);
  a(f.EXIF_DateTime);
  a(f.EXIF_DateTimeOriginal);
  a(f.EXIF_Artist);
  a(f.EXIF_Copyright);
  a(f.EXIF_UserComment);
  a(f.EXIF_InteropIndex);
  a(f.EXIF_InteropVersion);
  a(f.EXIF_ExposureTime);
  a(f.EXIF_FNumber);
  a(f.EXIF_ISOSpeedRatings);
  a(f.EXIF_FocalLength);
  a(f.EXIF_Flash);
  a(f.EXIF_ColorSpace);
  a(f.EXIF_ExifImageWidth);
  a(f.EXIF_ExifImageHeight);

  a(f.IPTC_Info);
  a(f.XMP_Info);
  a(f.InputICCProfile);
  a(f.DefaultICCProfile);
  a(f.OutputICCProfile);
  a(f.ImagingAnnot);
  a(f.VantorAnnot);
}

}   // namespace

// Write order: magic, version, general fields, dictionary, format groups, then the EXIF bitmap.
// LoadFromStream reads in exactly this order, so both must change together.
void TIOParams::SaveToStream(TVXStream& stream) const {
  TWriter w(stream);
  w.Raw(kMagic, kMagicLength);
  w.Int(kVersion, 4);

  // General fields. The writer's operators take references; copies keep this const.
  int32_t i32;
  bool b;
  uint8_t u8;
  double d;
  std::string s;
  i32 = bitsPerSample_;
  w(i32);
  s = fileName_;
  w(s);
  i32 = samplesPerPixel_;
  w(i32);
  i32 = width_;
  w(i32);
  i32 = height_;
  w(i32);
  b = enableVectorSize_;
  w(b);
  i32 = vectorWidth_;
  w(i32);
  i32 = vectorHeight_;
  w(i32);
  i32 = dpiX_;
  w(i32);
  i32 = dpiY_;
  w(i32);
  i32 = fileType_;
  w(i32);
  i32 = compression_;
  w(i32);
  u8 = optionFlag_;
  w(u8);
  b = readMetadata_;
  w(b);
  u8 = optionFlag2_;
  w(u8);
  b = adjustOrientation_;
  w(b);
  i32 = originalWidth_;
  w(i32);
  i32 = originalHeight_;
  w(i32);
  // Stored as a 4-byte count followed by 3 bytes per entry.
  std::vector<TRGB> colours = colorMap_;
  w(colours);
  b = nativePixelFormat_;
  w(b);
  i32 = imageIndex_;
  w(i32);
  d = preciseDpiX_;
  w(d);
  d = preciseDpiY_;
  w(d);
  // A 4-byte count, then key and value pairs in the map's sorted key order.
  w.Int(static_cast<int64_t>(dict_.size()), 4);
  for (const auto& [key, value] : dict_) {
    s = key;
    w(s);
    s = value;
    w(s);
  }

  // Copies only the TIOParamsFields base into a non-const record that the visitor can take by
  // reference.
  TIOParamsFields groups = *this;
  VisitGroups(w, groups);

  // The embedded EXIF bitmap as a raw bitmap record, length first.
  std::vector<uint8_t> bitmapBytes;
  // With no bitmap, or an empty one, a zero length is written, and the reader then creates no
  // bitmap.
  if (exifBitmap_ && !exifBitmap_->IsEmpty()) {
    TVXMemoryStream raw;
    exifBitmap_->SaveRawToStream(raw);
    bitmapBytes = raw.Data();
  }
  w(bitmapBytes);
}

// Everything is read into a scratch object and copied in only at the end, so a throw at any step
// leaves this object's fields as they were, though the stream position has advanced.
void TIOParams::LoadFromStream(TVXStream& stream) {
  char magic[kMagicLength];
  if (!stream.ReadBuffer(magic, kMagicLength) || std::memcmp(magic, kMagic, kMagicLength) != 0)
    throw EVXException(kNotParams);
  TReader r(stream);
  const int64_t version = r.Int(4);
  // Version 0 or below is rejected. Higher versions are accepted; the groups they append after
  // version 1's part stay unread in the stream.
  if (version < 1) Corrupt();

  TIOParams scratch;
  int32_t i32 = 0;
  bool b = false;
  uint8_t u8 = 0;
  double dx = 0;
  double dy = 0;
  std::string s;
  r(i32);
  scratch.bitsPerSample_ = i32;
  r(s);
  scratch.fileName_ = s;
  r(i32);
  scratch.samplesPerPixel_ = i32;
  r(i32);
  scratch.width_ = i32;
  r(i32);
  scratch.height_ = i32;
  r(b);
  scratch.enableVectorSize_ = b;
  r(i32);
  scratch.vectorWidth_ = i32;
  r(i32);
  scratch.vectorHeight_ = i32;
  r(i32);
  scratch.dpiX_ = i32;
  r(i32);
  scratch.dpiY_ = i32;
  r(i32);
  scratch.fileType_ = i32;
  r(i32);
  scratch.compression_ = i32;
  r(u8);
  scratch.optionFlag_ = u8;
  r(b);
  scratch.readMetadata_ = b;
  r(u8);
  scratch.optionFlag2_ = u8;
  r(b);
  scratch.adjustOrientation_ = b;
  r(i32);
  scratch.originalWidth_ = i32;
  r(i32);
  scratch.originalHeight_ = i32;
  r(scratch.colorMap_);
  r(b);
  scratch.nativePixelFormat_ = b;
  r(i32);
  scratch.imageIndex_ = i32;
  r(dx);
  scratch.preciseDpiX_ = dx;
  r(dy);
  scratch.preciseDpiY_ = dy;
  // Each entry needs at least 8 bytes: the 4-byte lengths of its key and its value.
  const size_t entries = r.Count(8);
  for (size_t i = 0; i < entries; ++i) {
    std::string key;
    std::string value;
    r(key);
    r(value);
    // A repeated key keeps the value read last.
    scratch.dict_[key] = value;
  }

  // The same visitor order as SaveToStream, applied to the scratch object's base fields.
  VisitGroups(r, static_cast<TIOParamsFields&>(scratch));

  std::vector<uint8_t> bitmapBytes;
  r(bitmapBytes);
  // A zero length means no thumbnail was saved, so no EXIF bitmap is created for the scratch
  // object.
  if (!bitmapBytes.empty()) {
    TVXMemoryStream raw(std::move(bitmapBytes));
    // A bitmap record that cannot be parsed counts as corruption and is raised before Assign runs.
    if (!scratch.EnsureEXIF_Bitmap().LoadRawFromStream(raw)) Corrupt();
  }

  // Groups of later versions follow; this version has read its own part.
  Assign(scratch);
}

void TIOParams::SaveToFile(const std::string& fileName) const {
  // The stream lives only for this call; exceptions from SaveToStream pass through to the caller.
  TVXFileStream stream(fileName, fmCreate);
  SaveToStream(stream);
}

void TIOParams::LoadFromFile(const std::string& fileName) {
  TVXFileStream stream(fileName, fmOpenRead);
  LoadFromStream(stream);
}
