// TIOParams: construction, the full reset, the partial reset of file
// findings, the resolution rules, the colour map and the deep copy.
#include "ioparams.h"

#include <cmath>
#include <limits>
#include <utility>

#include "vantorio.h"
#include "vxexception.h"
#include "vxsettings.h"

// --- metadata containers ----------------------------------------------------

int TVXMarkerList::AddMarker(uint8_t code, const uint8_t* data, size_t length) {
  // Copies the bytes; null data or zero length stores a marker with no data. Returns the new
  // marker's index, which is always the last.
  TVXMarker marker;
  marker.Code = code;
  if (data && length) marker.Data.assign(data, data + length);
  markers_.push_back(std::move(marker));
  return Count() - 1;
}

// Raises for an out-of-range index instead of ignoring it.
void TVXMarkerList::DeleteMarker(int index) {
  if (index < 0 || index >= Count()) RaiseVXError(vxekIndexOutOfBounds, index);
  markers_.erase(markers_.begin() + index);
}

// Returns the first marker with that code, or -1 when there is none.
int TVXMarkerList::IndexOf(uint8_t code) const {
  for (int i = 0; i < Count(); ++i)
    if (markers_[static_cast<size_t>(i)].Code == code) return i;
  return -1;
}

void TVXMarkerList::RemoveCode(uint8_t code) {
  std::erase_if(markers_, [code](const TVXMarker& m) { return m.Code == code; });
}

// Used by ResetInfo to keep only the markers that belong to the colour profile.
void TVXMarkerList::KeepOnlyCode(uint8_t code) {
  std::erase_if(markers_, [code](const TVXMarker& m) { return m.Code != code; });
}

// Same copying rule as AddMarker; returns the new item's index.
int TVXIPTCInfoList::Add(int32_t record, int32_t dataSet, const uint8_t* data, size_t length) {
  TVXIPTCInfo info;
  info.Record = record;
  info.DataSet = dataSet;
  if (data && length) info.Data.assign(data, data + length);
  items_.push_back(std::move(info));
  return Count() - 1;
}

// --- defaults ----------------------------------------------------------------

TIOParamDefaults& IOParamDefaults() {
  // One shared set of defaults; SetDefaultParams reads a copy of its values on each reset.
  static TIOParamDefaults defaults;
  return defaults;
}

// --- TIOParams ---------------------------------------------------------------

namespace {

// The EXIF fields' reset values, taken from a record built with its
// initialisers so the two cannot drift apart.
void ResetEXIFFields(TIOParamsFields& f) {
  // Holds no data of its own: d only supplies the initialised values.
  const TIOParamsFields d;
  f.EXIF_HasEXIFData = d.EXIF_HasEXIFData;
  f.EXIF_Orientation = d.EXIF_Orientation;
  f.EXIF_XResolution = d.EXIF_XResolution;
  f.EXIF_YResolution = d.EXIF_YResolution;
  f.EXIF_ResolutionUnit = d.EXIF_ResolutionUnit;
  f.EXIF_ImageDescription.clear();
  f.EXIF_Make.clear();
  f.EXIF_Model.clear();
  f.EXIF_Software.clear();
  f.EXIF_DateTime.clear();
  f.EXIF_DateTimeOriginal.clear();
  f.EXIF_Artist.clear();
  f.EXIF_Copyright.clear();
  f.EXIF_UserComment.clear();
  f.EXIF_InteropIndex.clear();
  f.EXIF_InteropVersion.clear();
  f.EXIF_ExposureTime = d.EXIF_ExposureTime;
  f.EXIF_FNumber = d.EXIF_FNumber;
  f.EXIF_ISOSpeedRatings = d.EXIF_ISOSpeedRatings;
  f.EXIF_FocalLength = d.EXIF_FocalLength;
  f.EXIF_Flash = d.EXIF_Flash;
  f.EXIF_ColorSpace = d.EXIF_ColorSpace;
  f.EXIF_ExifImageWidth = d.EXIF_ExifImageWidth;
  f.EXIF_ExifImageHeight = d.EXIF_ExifImageHeight;
}

void ClearTexts(TIOParamsFields& f) {
  f.TIFF_DocumentName.clear();
  f.TIFF_ImageDescription.clear();
  f.TIFF_PageName.clear();
  f.GIF_Comments.clear();
  f.PNG_TextKeys.clear();
  f.PNG_TextValues.clear();
  f.PNG_Text.clear();
  f.PNG_Warnings.clear();
  f.TGA_Descriptor.clear();
  f.TGA_Author.clear();
  f.TGA_ImageName.clear();
  f.PXM_Comments.clear();
  f.RAW_Camera.clear();
}

// Rounds to the nearest integer, halves to the even neighbour, within the
// range of a resolution field (a hostile file may carry any number).
int32_t RoundDpi(double value) {
  const double r = std::nearbyint(value);
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return r <= 0 ? 0 : static_cast<int32_t>(r);
}

// The negated test also sends NaN to 0. Truncates, so 299.9 gives 299.
int32_t TruncDpi(double value) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

}   // namespace

TIOParams::TIOParams() { SetDefaultParams(); }

TIOParams::TIOParams(TVantorIO* owner) : ownerIO_(owner) { SetDefaultParams(); }

TIOParams::TIOParams(TVXBitmap* owner) : ownerBitmap_(owner) { SetDefaultParams(); }

TIOParams::~TIOParams() {
  // Freeing owned objects must never take the owner down with it.
  try {
    exifBitmap_.reset();
  } catch (...) {
  }
}

// Prefers the bitmap owner and falls back to the I/O owner's bitmap. SetWidth and SetHeight also
// overwrite the vector size.
void TIOParams::ReadOwnerSize() {
  int32_t w = 0;
  int32_t h = 0;
  // A half-built owner may not answer; the size is then unknown.
  try {
    TVXBitmap* bitmap = ownerBitmap_;
    if (!bitmap && ownerIO_) bitmap = ownerIO_->Bitmap();
    if (bitmap) {
      w = bitmap->Width();
      h = bitmap->Height();
    }
  } catch (...) {
    w = 0;
    h = 0;
  }
  SetWidth(w);
  SetHeight(h);
}

void TIOParams::ResetResolution() { SetDpi(0, 0); }

// The base-field reset must come first: later steps set width, resolution and the per-format
// copies on top of it.
void TIOParams::SetDefaultParams() {
  const TIOParamDefaultValues defaults = IOParamDefaults().Values();

  static_cast<TIOParamsFields&>(*this) = TIOParamsFields();
  dict_.clear();
  colorMap_.clear();
  fileName_.clear();
  fileType_ = 0;
  bitsPerSample_ = 8;
  samplesPerPixel_ = 3;
  nativePixelFormat_ = false;
  ReadOwnerSize();
  // A bitmap's own parameters keep the resolution the bitmap was given.
  if (ownerIO_ || !ownerBitmap_) ResetResolution();
  // Zeroed after ReadOwnerSize, because SetWidth and SetHeight had just copied the pixel size into
  // the vector size.
  enableVectorSize_ = false;
  vectorWidth_ = 0;
  vectorHeight_ = 0;
  // These setters also write the per-format copies (TIFF, GIF, ICO, CUR, DCX indexes; TIFF, PCX,
  // BMP compression).
  SetImageIndex(0);
  SetCompression(0);
  optionFlag_ = 0;
  readMetadata_ = true;
  optionFlag2_ = 0;
  SetAdjustOrientation(defaults.EnableAdjustOrientation);
  originalWidth_ = 0;
  originalHeight_ = 0;
  exifBitmap_.reset();
  DefaultICCProfile.LoadSRGB();

  // These values from the shared defaults override the field initialisers restored above.
  JPEG_Quality = defaults.JPEG_Quality;
  JPEG_DCTMethod = defaults.JPEG_DCTMethod;
  JPEG_Scale = defaults.JPEG_Scale;
  PSD_LoadLayers = defaults.PSD_LoadLayers;
  DICOM_Range = defaults.DICOM_Range;
  RAW_AutoAdjustColors = defaults.RAW_AutoAdjustColors;
  RAW_HalfSize = defaults.RAW_HalfSize;
  RAW_GetEmbeddedJpeg = defaults.RAW_GetEmbeddedJpeg;
  RAW_EmbeddedJpegMinWidth = defaults.RAW_EmbeddedJpegMinWidth;
  RAW_EmbeddedJpegMinHeight = defaults.RAW_EmbeddedJpegMinHeight;
  RAW_EmbeddedJpegLoading = defaults.RAW_EmbeddedJpegLoading;
  RAW_Interpolation = defaults.RAW_Interpolation;
  RAW_QuickInterpolate = defaults.RAW_QuickInterpolate;
  RAW_UseAutoWB = defaults.RAW_UseAutoWB;
  RAW_UseCameraWB = defaults.RAW_UseCameraWB;
}

void TIOParams::ResetInfo(uint16_t parts) {
  // 0 means every part.
  if (parts == 0) parts = vxriAll;
  if (parts & vxriAnnotations) {
    ImagingAnnot.Clear();
    VantorAnnot.Clear();
  }
  if (parts & vxriDicom) {
    DICOM_Tags.clear();
    DICOM_WindowCentre = 0.0;
    DICOM_WindowWidth = 0.0;
    DICOM_RescaleIntercept = 0.0;
    DICOM_RescaleSlope = 1.0;
  }
  if (parts & vxriEXIF) {
    ResetEXIFFields(*this);
    exifBitmap_.reset();
  }
  // Clearing the input profile without the JPEG-markers bit leaves all markers, APP2 included.
  if (parts & vxriInputProfile) InputICCProfile.Clear();
  if (parts & vxriIPTC) IPTC_Info.Clear();
  if (parts & vxriJPEGMarkers) {
    // The APP2 markers carry the colour profile; they go only with it.
    if (parts & vxriInputProfile)
      JPEG_MarkerList.Clear();
    else
      JPEG_MarkerList.KeepOnlyCode(226);
  }
  if (parts & vxriXMP) XMP_Info.clear();
  if (parts & vxriTexts) ClearTexts(*this);
  if (parts & vxriTIFFPrivate) {
    TIFF_RawData.clear();
    TIFF_PrivateTags.clear();
  }
}

// Width and height always drag the vector size along; call SetVectorSize afterwards to keep a
// different one.
void TIOParams::SetWidth(int32_t v) {
  width_ = v;
  vectorWidth_ = v;
}

void TIOParams::SetHeight(int32_t v) {
  height_ = v;
  vectorHeight_ = v;
}

void TIOParams::SetVectorSize(int32_t width, int32_t height) {
  vectorWidth_ = width;
  vectorHeight_ = height;
}

// A value of -1 or below leaves that axis unchanged. For example, SetDpi(300,-1) sets X to 300 and
// keeps Y. Any stored result below 2 is replaced by the global default, so 1.4 rounds to 1 and
// then becomes the default. The precise value follows only a new axis, or one whose precise value
// is not yet positive. The vector-view throw comes after all values are stored.
void TIOParams::SetDpi(double x, double y) {
  const bool newX = x > -1;
  const bool newY = y > -1;
  if (newX) dpiX_ = RoundDpi(x);
  if (newY) dpiY_ = RoundDpi(y);
  if (dpiX_ < 2) dpiX_ = VXGlobalSettings()->DefaultDpiX();
  if (dpiY_ < 2) dpiY_ = VXGlobalSettings()->DefaultDpiY();
  if (newX || !(preciseDpiX_ > 0)) preciseDpiX_ = dpiX_;
  if (newY || !(preciseDpiY_ > 0)) preciseDpiY_ = dpiY_;
  // A vector view keeps its own resolution in the vector plug-in, which this
  // build does not carry.
  if (ownerIO_ && ownerIO_->AttachedVantor() && ownerIO_->AttachedVantor()->IsVectorView())
    throw EVXException(GetError(vxekVectorUnavailable));
}

// SetWidth and SetHeight also reset the vector size to the swapped pixel size.
void TIOParams::SwapAxes() {
  const int32_t width = width_;
  SetWidth(height_);
  SetHeight(width);
  std::swap(originalWidth_, originalHeight_);
  std::swap(dpiX_, dpiY_);
  std::swap(preciseDpiX_, preciseDpiY_);
  std::swap(EXIF_XResolution, EXIF_YResolution);
}

// Keeps the fraction and truncates the integer copy, so 299.7 gives 299, whereas SetDpi(299.7,-1)
// gives 300. No default is substituted here, so 0 stays 0.
void TIOParams::SetPreciseDpiX(double v) {
  preciseDpiX_ = v;
  dpiX_ = TruncDpi(v);
}

void TIOParams::SetPreciseDpiY(double v) {
  preciseDpiY_ = v;
  dpiY_ = TruncDpi(v);
}

void TIOParams::SetCompression(int32_t v) {
  compression_ = v;
  TIFF_Compression = v;
  PCX_Compression = v;
  BMP_Compression = v;
}

void TIOParams::SetAdjustOrientation(bool v) {
  adjustOrientation_ = v;
  TIFF_EnableAdjustOrientation = v;
  JPEG_EnableAdjustOrientation = v;
}

// A count of zero or less empties the map. With null entries, count default TRGB values are made.
// Otherwise entries must hold count items.
void TIOParams::SetColorMap(int32_t count, const TRGB* entries) {
  colorMap_.clear();
  if (count <= 0) return;
  if (entries)
    colorMap_.assign(entries, entries + count);
  else
    colorMap_.resize(static_cast<size_t>(count));
}

void TIOParams::SetColorMapEntry(int32_t index, TRGB value) {
  if (index < 0 || index >= ColorMapCount()) RaiseVXError(vxekIndexOutOfBounds, index);
  colorMap_[static_cast<size_t>(index)] = value;
}

void TIOParams::SetImageIndex(int32_t v) {
  imageIndex_ = v;
  TIFF_ImageIndex = v;
  GIF_ImageIndex = v;
  ICO_ImageIndex = v;
  CUR_ImageIndex = v;
  DCX_ImageIndex = v;
}

// Created on first request; ClearEXIF_Bitmap and the EXIF part of ResetInfo discard it.
TVXBitmap& TIOParams::EnsureEXIF_Bitmap() {
  if (!exifBitmap_) exifBitmap_ = std::make_unique<TVXBitmap>();
  return *exifBitmap_;
}

void TIOParams::ClearEXIF_Bitmap() { exifBitmap_.reset(); }

// Copies all fields, deep-copying the EXIF bitmap. The resolution is then set through the setters,
// so the final integer resolution is the truncation of the source's precise values, and SetDpi may
// still throw for a vector view.
void TIOParams::Assign(const TIOParams& source) {
  if (&source == this) return;
  static_cast<TIOParamsFields&>(*this) = static_cast<const TIOParamsFields&>(source);
  dict_ = source.dict_;
  bitsPerSample_ = source.bitsPerSample_;
  fileName_ = source.fileName_;
  samplesPerPixel_ = source.samplesPerPixel_;
  width_ = source.width_;
  height_ = source.height_;
  enableVectorSize_ = source.enableVectorSize_;
  vectorWidth_ = source.vectorWidth_;
  vectorHeight_ = source.vectorHeight_;
  fileType_ = source.fileType_;
  compression_ = source.compression_;
  optionFlag_ = source.optionFlag_;
  readMetadata_ = source.readMetadata_;
  optionFlag2_ = source.optionFlag2_;
  adjustOrientation_ = source.adjustOrientation_;
  originalWidth_ = source.originalWidth_;
  originalHeight_ = source.originalHeight_;
  colorMap_ = source.colorMap_;
  nativePixelFormat_ = source.nativePixelFormat_;
  if (source.exifBitmap_) {
    auto copy = std::make_unique<TVXBitmap>();
    copy->Assign(source.exifBitmap_.get());
    exifBitmap_ = std::move(copy);
  } else {
    exifBitmap_.reset();
  }
  SetDpi(source.dpiX_, source.dpiY_);
  SetPreciseDpiX(source.preciseDpiX_);
  SetPreciseDpiY(source.preciseDpiY_);
  // The group fields copied above already hold the source's indexes; the
  // setter makes the general one agree with them.
  SetImageIndex(source.imageIndex_);
  TIFF_ImageIndex = source.TIFF_ImageIndex;
  GIF_ImageIndex = source.GIF_ImageIndex;
  ICO_ImageIndex = source.ICO_ImageIndex;
  CUR_ImageIndex = source.CUR_ImageIndex;
  DCX_ImageIndex = source.DCX_ImageIndex;
}
