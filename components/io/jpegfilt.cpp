// The JPEG reader: the engine choice and the thumbnail option, then one
// read in three phases (header with markers, resolution, metadata, colour
// space and scale; rows straight into the bitmap; finish with profile,
// warnings and the orientation fix-up), each failing through one call.
#include "jpegfilt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "color_management.h"
#include "jpegfilt_internal.h"
#include "reader_limits.h"
#include "readers.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

std::unique_ptr<TVXGenericJPEG> CreateNativeJPEGCodec();

namespace {

// Rows handed to the decoder per call when the bitmap's rows stay put in
// memory; file-stored rows go one at a time.
constexpr int rowsPerCall = 16;
constexpr unsigned markerLengthLimit = 65535;

int ScaleFactorOf(const TIOParams& params, int imageWidth, int imageHeight, int requestedWidth,
                  int requestedHeight) {
  switch (params.JPEG_Scale) {
    case ioJPEG_AUTOCALC:
      return JPEGScaleFor(imageWidth, imageHeight, requestedWidth, requestedHeight);
    case ioJPEG_HALF: return 2;
    case ioJPEG_QUARTER: return 4;
    case ioJPEG_EIGHTH: return 8;
    default: return 1;
  }
}

TVXJpegDCTMethod DCTMethodOf(const TIOParams& params) {
  switch (params.JPEG_DCTMethod) {
    case ioJPEG_IFAST: return vxjdctIntFast;
    case ioJPEG_FLOAT: return vxjdctFloat;
    default: return vxjdctIntSlow;
  }
}

// An EXIF resolution in dots per inch, truncated; values no device has
// (beyond a million, negative, or not a number) count as absent.
int DpiFromExif(double resolution, double factor) {
  const double dpi = resolution * factor;
  if (!std::isfinite(dpi) || dpi < 0 || dpi > 1e6) return 0;
  return static_cast<int>(dpi);
}

// Largest EXIF thumbnail decoded, in pixels. EXIF thumbnails are small by
// definition (the standard keeps their data within one 64 KB marker); one
// that declares more is no thumbnail and is not worth the storage.
constexpr int64_t maxThumbnailPixels = int64_t(1024) * 1024;

// Decodes the EXIF thumbnail into the parameters' embedded bitmap.
void DecodeThumbnail(const std::vector<uint8_t>& bytes, TIOParams& params) {
  if (bytes.empty()) return;
  TVXBufferStream stream(static_cast<const void*>(bytes.data()),
                         static_cast<int64_t>(bytes.size()));
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  TIOParams thumbnailParams;
  TVXBitmap& target = params.EnsureEXIF_Bitmap();
  TVXJpegReadOptions options;
  options.readProfileFirst = false;
  options.keepProfile = false;
  options.readMetadata = false;
  options.headerOnly = true;
  ReadJPEGStream(stream, target, options, progress, thumbnailParams);
  if (!aborting.load() &&
      int64_t(thumbnailParams.Width()) * thumbnailParams.Height() <= maxThumbnailPixels) {
    stream.SetPosition(0);
    options.headerOnly = false;
    ReadJPEGStream(stream, target, options, progress, thumbnailParams);
  } else {
    aborting.store(true);
  }
  if (aborting.load()) params.ClearEXIF_Bitmap();
}

// Whether decoding stays within the decoded-size limit, judged from the
// header before the decoder allocates anything: the bitmap at the scaled
// size (at most four bytes a pixel), the conversion row and, for a
// progressive file, the decoder's coefficients of the full-size image (two
// bytes a sample), which it keeps whatever the scale.
bool FitsBudget(TVXGenericJPEG& codec, int factor, int samples) {
  const int64_t width = codec.ImageWidth();
  const int64_t height = codec.ImageHeight();
  const int64_t scaledWidth = (width + factor - 1) / factor;
  const int64_t scaledHeight = (height + factor - 1) / factor;
  TVXDecodeBudget budget;
  if (!budget.Take(scaledHeight, VXRowLen(scaledWidth, 32, 32))) return false;
  if (!budget.Take(1, scaledWidth * 4)) return false;
  return !codec.ProgressiveMode() || budget.Take(height, width * samples * 2);
}

// Whether the file is long enough for the coefficients a progressive decode
// keeps for the whole image. Every block of every component is coded in a
// first DC scan, and a Huffman code is at least one bit long, so no complete
// file holds more blocks than eight a byte (byte stuffing and the other
// scans only add bytes). A header that claims more belongs to a file cut
// short or made up, and the decoder would allocate and clear the claimed
// coefficients (gigabytes for a few hundred bytes) before finding out.
// Arithmetic coding can code a block in far less than a bit; such files are
// held by the decoded-size limit alone.
bool FileCanHoldCoefficients(const TVXGenericJPEG& codec, int64_t dataBytes) {
  if (!codec.ProgressiveMode() || codec.ArithmeticCoded()) return true;
  constexpr int64_t blocksPerByte = 8;
  return dataBytes >= 0 && codec.CoefficientBlocks() / blocksPerByte <= dataBytes;
}

// Why the image's data was incomplete, in libjpeg's words.
std::string MissingDataText(const TVXGenericJPEG& codec) {
  if (codec.SourceHitEnd()) return "Premature end of JPEG file";
  const std::string warning = codec.WarningText();
  return warning.empty() ? "Corrupt JPEG data: premature end of data segment" : warning;
}

constexpr const char* notEnoughMemory = "Not enough memory for the image";

// One read of one image, in three phases: the header (start of image,
// markers, resolution, metadata, colour space and scale), the rows (storage
// and the row loop straight into the bitmap), and the finish (profile, the
// decoder's end, warnings and orientation). Every phase may fail the read
// through Fail; the rows decoded so far always stay.
class TJpegRead {
 public:
  TJpegRead(TVXStream& stream, TVXBitmap& bitmap, const TVXJpegReadOptions& options,
            TProgressRec& progress, TIOParams& params)
      : stream_(stream),
        bitmap_(bitmap),
        options_(options),
        progress_(progress),
        params_(params),
        abortFlag_(progress.Aborting != nullptr ? progress.Aborting : &ownAbortFlag_) {}

  int Run() {
    params_.JPEG_WarningTotal = 0;
    params_.JPEG_WarningCode = 0;
    const int64_t start = FindJPEGStart(stream_);
    if (start < 0) return Fail("JPEG start of image not found"), 0;
    stream_.Seek(start, soCurrent);
    dataBytes_ = stream_.Remaining();
    codec_ = CreateJPEGCodec();
    if (!codec_) return Fail("No JPEG engine is available"), 0;
    try {
      if (!ReadHeader()) return 0;
      if (!options_.headerOnly) ReadRows();
    } catch (const EVXJpegException& e) {
      // The error handler has marked the read as failed; libjpeg's own text
      // says why.
      const std::string text = codec_->ErrorText();
      Fail(text.empty() ? std::string(e.what()) : text);
    } catch (const std::bad_alloc&) {
      Fail(notEnoughMemory);
    }
    Finish();
    return rowsDecoded_;
  }

 private:
  void Fail(const std::string& reason) {
    progress_.Fail(reason);
    abortFlag_->store(true);
  }

  // False when the read ends here (after a failure, or a header-only read
  // of an unreadable colour space).
  bool ReadHeader() {
    codec_->CreateErrorHandler(abortFlag_);
    codec_->CreateDecompress();
    codec_->AttachErrorHandler();
    codec_->InitDecompress();
    if (abortFlag_->load()) return false;

    if (options_.tableStream != nullptr && options_.tableStream != &stream_ &&
        !options_.headerOnly) {
      codec_->SetSource(*options_.tableStream, abortFlag_);
      codec_->ReadHeader(false);
    }
    codec_->SetSource(stream_, abortFlag_);
    codec_->SaveMarkers(vxJpegMarkerCOM, markerLengthLimit);
    for (int code = vxJpegMarkerAPP0; code <= vxJpegMarkerAPP15; ++code)
      codec_->SaveMarkers(code, markerLengthLimit);
    codec_->ReadHeader(true);

    // The profile is joined from the kept APP2 markers, before any row is
    // decoded.
    if (options_.readProfileFirst) VXJpegAssembleICC(*codec_, params_.InputICCProfile);
    ReadResolutionAndMetadata();
    if (abortFlag_->load()) return false;
    if (!ChooseColorSpace()) return false;

    codec_->SetDCTMethod(DCTMethodOf(params_));
    params_.ClearColorMap();
    params_.JPEG_Progressive = codec_->ProgressiveMode();
    params_.SetOriginalWidth(codec_->ImageWidth());
    params_.SetOriginalHeight(codec_->ImageHeight());
    factor_ = ScaleFactorOf(params_, codec_->ImageWidth(), codec_->ImageHeight(), requestedWidth_,
                            requestedHeight_);
    codec_->SetScale(1, factor_);
    params_.JPEG_ScaleUsed = factor_;
    if (options_.headerOnly) {
      params_.SetWidth(codec_->ImageWidth());
      params_.SetHeight(codec_->ImageHeight());
    }
    return true;
  }

  void ReadResolutionAndMetadata() {
    // JFIF density.
    int jfifX = 1;
    int jfifY = 1;
    const int unit = codec_->DensityUnit();
    if (unit == 0 || unit == 1) {
      jfifX = codec_->XDensity();
      jfifY = codec_->YDensity();
      params_.SetDpi(jfifX, jfifY);
    } else if (unit == 2) {
      jfifX = static_cast<int>(codec_->XDensity() * 2.54);
      jfifY = static_cast<int>(codec_->YDensity() * 2.54);
      params_.SetDpi(jfifX, jfifY);
    }

    VXJpegCopyMarkers(*codec_, params_.JPEG_MarkerList);

    if (options_.readMetadata && params_.ReadMetadata()) {
      const TVXJpegMetadata metadata = VXJpegReadMetadata(*codec_, params_, options_.headerOnly);
      if (metadata.hasEXIF) {
        if (jfifX != 1 || jfifY != 1) {
          params_.SetDpi(jfifX, jfifY);
        } else {
          const double factor = params_.EXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
          params_.SetDpi(DpiFromExif(params_.EXIF_XResolution, factor),
                         DpiFromExif(params_.EXIF_YResolution, factor));
        }
        orient_ = params_.JPEG_EnableAdjustOrientation && !options_.headerOnly;
        DecodeThumbnail(metadata.exifThumbnail, params_);
      }
    }

    if (params_.EXIF_InteropIndex == "R03" && params_.InputICCProfile.IsEmpty()) {
      const uint8_t option = VXGlobalSettings()->AdobeRGBOption();
      if (option == 1 || option == 2) {
        const std::vector<uint8_t>& adobe = VXAdobeRGB1998Profile();
        params_.InputICCProfile.LoadFromBuffer(adobe.data(), static_cast<int64_t>(adobe.size()));
      }
    }
  }

  bool ChooseColorSpace() {
    params_.SetCompression(1);
    params_.SetBitsPerSample(8);
    switch (codec_->JpegColorSpace()) {
      case vxjcsGrayscale:
        params_.JPEG_ColorSpace = ioJPEG_GRAYLEV;
        params_.SetSamplesPerPixel(1);
        codec_->SetOutColorSpace(vxjcsGrayscale);
        return true;
      case vxjcsRGB:
        // Delivered in the bitmap's blue, green, red order by the decoder
        // itself rather than swapped afterwards.
        params_.JPEG_ColorSpace = ioJPEG_RGB;
        params_.SetSamplesPerPixel(3);
        codec_->SetOutColorSpace(vxjcsBGR);
        return true;
      case vxjcsYCbCr:
        params_.JPEG_ColorSpace = ioJPEG_YCbCr;
        params_.SetSamplesPerPixel(3);
        codec_->SetOutColorSpace(options_.rawColor ? vxjcsYCbCr : vxjcsBGR);
        return true;
      case vxjcsCMYK:
        params_.JPEG_ColorSpace = ioJPEG_CMYK;
        params_.SetSamplesPerPixel(4);
        codec_->SetOutColorSpace(vxjcsCMYK);
        return true;
      case vxjcsYCCK:
        params_.JPEG_ColorSpace = ioJPEG_YCbCrK;
        params_.SetSamplesPerPixel(4);
        codec_->SetOutColorSpace(vxjcsCMYK);
        return true;
      default:
        // Components of unknown meaning have no pixel format to go to.
        Fail("Unsupported JPEG colour space");
        return false;
    }
  }

  void ReadRows() {
    if (!FitsBudget(*codec_, factor_, params_.SamplesPerPixel())) {
      Fail(VXImageTooLargeText(VXDecodedImageLimit()));
      return;
    }
    if (!FileCanHoldCoefficients(*codec_, dataBytes_)) {
      Fail("Premature end of JPEG file");
      return;
    }
    decompressing_ = true;
    codec_->StartDecompress();
    const int width = codec_->OutputWidth();
    const int height = codec_->OutputHeight();
    params_.SetWidth(width);
    params_.SetHeight(height);
    const TVXJpegColorSpace outSpace = codec_->OutColorSpace();
    TVXPixelFormat format = vx24RGB;
    if (options_.nativePixelFormat && outSpace == vxjcsGrayscale) format = vx8g;
    if (options_.nativePixelFormat && outSpace == vxjcsCMYK) format = vxCMYK;
    const int64_t rowLen = VXRowLen(width, VXBitsPerPixel(format), 32);
    if (rowLen <= 0 || !bitmap_.Allocate(width, height, format)) {
      Fail(notEnoughMemory);
      return;
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(width) * 4);
    enum { Direct, GrayExpand, CMYKConvert } mode = Direct;
    if (outSpace == vxjcsGrayscale && format != vx8g) mode = GrayExpand;
    if (outSpace == vxjcsCMYK && format != vxCMYK) mode = CMYKConvert;
    // Rows of one memory block or a GDI bitmap keep their addresses, so
    // several can be decoded per call; file-stored rows cannot.
    const int batch = (mode == Direct && bitmap_.Location() != vxFile) ? rowsPerCall : 1;
    // Colour management: RGB rows go from the file's profile to sRGB.
    if (VXGlobalSettings()->EnableCMS() && !params_.InputICCProfile.IsEmpty() &&
        format == vx24RGB && outSpace == vxjcsBGR) {
      const std::vector<uint8_t>& icc = params_.InputICCProfile.Raw();
      toSrgb_ = platform::ProfileToSrgb::Create(icc.data(), icc.size());
    }
    const int wanted = options_.maxRows < 0 ? height : std::min(options_.maxRows, height);
    progress_.Step = 100.0 / height;
    progress_.Counter = 0;
    int lastPercent = -1;
    uint8_t* rows[rowsPerCall];
    while (codec_->OutputScanline() < height && rowsDecoded_ < wanted) {
      const int first = codec_->OutputScanline();
      const int count = std::min({batch, height - first, wanted - rowsDecoded_});
      bool haveRows = true;
      for (int i = 0; i < count && haveRows; ++i) {
        rows[i] = bitmap_.Scanline(first + i);
        haveRows = rows[i] != nullptr;
      }
      if (!haveRows) break;
      int read = 0;
      if (mode == Direct) {
        read = codec_->ReadScanlines(rows, count);
      } else {
        uint8_t* line = buffer.data();
        read = codec_->ReadScanlines(&line, 1);
        if (read == 1 && mode == GrayExpand) VXJpegGrayToBGR(line, rows[0], width);
        if (read == 1 && mode == CMYKConvert)
          VXJpegCMYKToBGR(line, rows[0], width, options_.invertCMYK);
      }
      if (abortFlag_->load() || read <= 0) break;
      if (toSrgb_)
        for (int i = 0; i < read; ++i) toSrgb_->Convert(rows[i], static_cast<size_t>(width));
      rowsDecoded_ += read;
      // Rows of a sequential image past the end of its data would only be
      // the decoder's gray: they are left as allocated. A progressive
      // image's rows all carry the scans that did arrive.
      if (!codec_->ProgressiveMode() && codec_->DataMissing()) break;
      progress_.Counter += read;
      if (!ProgressReport(progress_, static_cast<int>(progress_.Counter * progress_.Step),
                          lastPercent))
        break;
    }
    // Stopped early: by the caller (the flag is already set, nothing to add)
    // or by the data.
    if (rowsDecoded_ < wanted && !abortFlag_->load()) Fail(MissingDataText(*codec_));
    bitmap_.NotifyChanged();
    // Data that ended before the image did: the decoder filled the missing
    // rows, but the file is incomplete. A file cut only by its end marker
    // after the last row is whole.
    if (codec_->DataMissing()) Fail(MissingDataText(*codec_));
  }

  void Finish() {
    if (toSrgb_ && rowsDecoded_ > 0) {
      // The rows are sRGB now: the profile's markers describe them no more.
      toSrgb_.reset();
      params_.JPEG_MarkerList.RemoveCode(vxJpegMarkerAPP2);
      if (VXGlobalSettings()->AdobeRGBOption() == 2) params_.EXIF_InteropIndex.clear();
    } else if (!options_.headerOnly && !params_.InputICCProfile.IsEmpty() && rowsDecoded_ > 0) {
      bitmap_.ColorProfile().Assign(params_.InputICCProfile);
    }

    if (decompressing_) {
      // Errors while finishing no longer count against the read.
      codec_->DetachErrorHandler();
      try {
        if (!abortFlag_->load() && codec_->OutputScanline() >= codec_->OutputHeight())
          codec_->FinishDecompress();
        else
          codec_->AbortDecompress();
      } catch (const EVXJpegException&) {
        codec_->AbortDecompress();
      }
    }

    if (codec_->WarningCount() != 0) {
      params_.JPEG_WarningTotal = codec_->WarningCount();
      params_.JPEG_WarningCode = codec_->LastMessageCode();
    }

    if (orient_ && rowsDecoded_ > 0) {
      if (!VXApplyEXIFOrientation(bitmap_, params_.EXIF_Orientation)) {
        Fail("Not enough memory to turn the image upright");
      } else if (params_.EXIF_Orientation >= 5 && params_.EXIF_Orientation <= 8) {
        // A quarter turn swaps the axes: the parameters describe the image
        // as it now stands, so that a resolution fit-up shapes it right.
        params_.SwapAxes();
      }
      params_.EXIF_Orientation = 1;
    }
  }

  TVXStream& stream_;
  TVXBitmap& bitmap_;
  const TVXJpegReadOptions& options_;
  TProgressRec& progress_;
  TIOParams& params_;
  std::atomic<bool> ownAbortFlag_{false};   // errors must still be seen without a caller's flag
  std::atomic<bool>* abortFlag_;
  const int requestedWidth_ = params_.Width();
  const int requestedHeight_ = params_.Height();
  std::unique_ptr<TVXGenericJPEG> codec_;
  std::unique_ptr<platform::ProfileToSrgb> toSrgb_;   // with colour management on
  int factor_ = 1;
  int64_t dataBytes_ = 0;   // from the start of the image to the end of the stream
  int rowsDecoded_ = 0;
  bool orient_ = false;
  bool decompressing_ = false;
};

}   // namespace

std::unique_ptr<TVXGenericJPEG> CreateJPEGCodec() {
  switch (VXGlobalSettings()->ResolvedEngine(vxefJPEG, true)) {
    case vxenNone: return nullptr;
    // Neither the general imaging library nor a system imaging component is
    // available; their choices are served by the engine linked in, as for PNG.
    default: return CreateNativeJPEGCodec();
  }
}

int JPEGScaleFor(int imageWidth, int imageHeight, int requestedWidth, int requestedHeight) {
  if (requestedWidth <= 0 || requestedHeight <= 0 || imageWidth <= 0 || imageHeight <= 0) return 1;
  const double s = std::min(static_cast<double>(requestedHeight) / imageHeight,
                            static_cast<double>(requestedWidth) / imageWidth);
  // Rounded to nearest with halves to even (the default rounding mode).
  const int fittedWidth =
      std::max(1, std::min(requestedWidth, static_cast<int>(std::nearbyint(imageWidth * s))));
  const int fittedHeight =
      std::max(1, std::min(requestedHeight, static_cast<int>(std::nearbyint(imageHeight * s))));
  for (int factor : {8, 4, 2, 1})
    if (imageWidth / factor >= fittedWidth && imageHeight / factor >= fittedHeight) return factor;
  return 1;
}

int ReadJPEGStream(TVXStream& stream, TVXBitmap& bitmap, const TVXJpegReadOptions& options,
                   TProgressRec& progress, TIOParams& params) {
  const TVXImagingEngine engine = VXGlobalSettings()->ResolvedEngine(vxefJPEG, true);
  if (engine == vxenNone) {
    progress.Fail("No JPEG engine is available");
    return 0;
  }

  if (params.JPEG_GetExifThumbnail) {
    const int64_t start = stream.Position();
    const int width = params.Width();
    const int height = params.Height();
    params.JPEG_GetExifThumbnail = false;
    TVXJpegReadOptions header = options;
    header.readMetadata = true;
    header.headerOnly = true;
    ReadJPEGStream(stream, bitmap, header, progress, params);
    params.JPEG_GetExifThumbnail = true;
    params.SetWidth(width);
    params.SetHeight(height);
    TVXBitmap* thumbnail = params.EXIF_Bitmap();
    if (thumbnail != nullptr && !thumbnail->IsEmpty()) {
      bitmap.Assign(thumbnail);
      return bitmap.Height();
    }
    stream.SetPosition(start);
    if (params.JPEG_Scale == ioJPEG_FULLSIZE) {
      // No thumbnail: a reduced decode stands in for it.
      params.SetWidth(300);
      params.SetHeight(300);
      params.JPEG_Scale = ioJPEG_AUTOCALC;
      params.JPEG_GetExifThumbnail = false;
      const int rows = ReadJPEGStream(stream, bitmap, options, progress, params);
      params.JPEG_GetExifThumbnail = true;
      params.JPEG_Scale = ioJPEG_FULLSIZE;
      params.SetWidth(width);
      params.SetHeight(height);
      return rows;
    }
  }
  return TJpegRead(stream, bitmap, options, progress, params).Run();
}

void VXReadJPEG(TVXStream& stream, TVXBitmap& bitmap, TIOParams& params, bool paramsOnly,
                TProgressRec& progress) {
  TVXJpegReadOptions options;
  options.nativePixelFormat = params.NativePixelFormat();
  options.headerOnly = paramsOnly;
  ReadJPEGStream(stream, bitmap, options, progress, params);
}
