// The JPEG reader's reading sequence: engine choice, start-of-image search,
// header and markers, resolution and metadata, colour space and scale, the
// row loop straight into the bitmap, and the orientation fix-up.
#include "jpegfilt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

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

struct TReadOptions {
  TVXStream* tableStream;
  bool nativePixelFormat;
  int maxRows;
  bool readProfileFirst;
  bool keepProfile;
  bool invertCMYK;
  bool readMetadata;
  bool rawColor;
  bool headerOnly;
};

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
  TVXBufferStream stream(static_cast<const void*>(bytes.data()), static_cast<int64_t>(bytes.size()));
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  TIOParams thumbnailParams;
  TVXBitmap& target = params.EnsureEXIF_Bitmap();
  ReadJPEGStream(stream, nullptr, target, false, -1, false, false, false, false, false, true,
                 progress, thumbnailParams);
  if (!aborting.load() &&
      int64_t(thumbnailParams.Width()) * thumbnailParams.Height() <= maxThumbnailPixels) {
    stream.SetPosition(0);
    ReadJPEGStream(stream, nullptr, target, false, -1, false, false, false, false, false, false,
                   progress, thumbnailParams);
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

// Why the image's data was incomplete, in libjpeg's words.
std::string MissingDataText(const TVXGenericJPEG& codec) {
  if (codec.SourceHitEnd()) return "Premature end of JPEG file";
  const std::string warning = codec.WarningText();
  return warning.empty() ? "Corrupt JPEG data: premature end of data segment" : warning;
}

constexpr const char* notEnoughMemory = "Not enough memory for the image";

// Steps after the engine choice and the thumbnail option.
int ReadImage(TVXStream& stream, TVXBitmap& bitmap, const TReadOptions& options,
              TProgressRec& progress, TIOParams& params) {
  std::atomic<bool>* abortFlag = progress.Aborting;
  std::atomic<bool> ownAbortFlag{false};
  if (abortFlag == nullptr) abortFlag = &ownAbortFlag;   // errors must still be seen here
  const auto fail = [&](const std::string& reason) {
    progress.Fail(reason);
    abortFlag->store(true);
  };
  const int requestedWidth = params.Width();
  const int requestedHeight = params.Height();

  params.JPEG_WarningTotal = 0;
  params.JPEG_WarningCode = 0;

  const int64_t start = FindJPEGStart(stream);
  if (start < 0) {
    fail("JPEG start of image not found");
    return 0;
  }
  stream.Seek(start, soCurrent);

  std::unique_ptr<TVXGenericJPEG> codec = CreateJPEGCodec();
  if (!codec) {
    fail("No JPEG engine is available");
    return 0;
  }
  int rowsDecoded = 0;
  bool orient = false;
  bool decompressing = false;
  try {
    codec->CreateErrorHandler(abortFlag);
    codec->CreateDecompress();
    codec->AttachErrorHandler();
    codec->InitDecompress();
    if (abortFlag->load()) return 0;

    if (options.tableStream != nullptr && options.tableStream != &stream && !options.headerOnly) {
      codec->SetSource(*options.tableStream, abortFlag);
      codec->ReadHeader(false);
    }
    codec->SetSource(stream, abortFlag);
    codec->SaveMarkers(vxJpegMarkerCOM, markerLengthLimit);
    for (int code = vxJpegMarkerAPP0; code <= vxJpegMarkerAPP15; ++code)
      codec->SaveMarkers(code, markerLengthLimit);
    codec->ReadHeader(true);

    // The profile is joined from the kept APP2 markers, before any row is
    // decoded.
    if (options.readProfileFirst) VXJpegAssembleICC(*codec, params.InputICCProfile);

    // JFIF density.
    int jfifX = 1;
    int jfifY = 1;
    const int unit = codec->DensityUnit();
    if (unit == 0 || unit == 1) {
      jfifX = codec->XDensity();
      jfifY = codec->YDensity();
      params.SetDpi(jfifX, jfifY);
    } else if (unit == 2) {
      jfifX = static_cast<int>(codec->XDensity() * 2.54);
      jfifY = static_cast<int>(codec->YDensity() * 2.54);
      params.SetDpi(jfifX, jfifY);
    }

    VXJpegCopyMarkers(*codec, params.JPEG_MarkerList);

    if (options.readMetadata && params.ReadMetadata()) {
      const TVXJpegMetadata metadata = VXJpegReadMetadata(*codec, params, options.headerOnly);
      if (metadata.hasEXIF) {
        if (jfifX != 1 || jfifY != 1) {
          params.SetDpi(jfifX, jfifY);
        } else {
          const double factor = params.EXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
          params.SetDpi(DpiFromExif(params.EXIF_XResolution, factor),
                        DpiFromExif(params.EXIF_YResolution, factor));
        }
        orient = params.JPEG_EnableAdjustOrientation && !options.headerOnly;
        DecodeThumbnail(metadata.exifThumbnail, params);
      }
    }

    if (params.EXIF_InteropIndex == "R03" && params.InputICCProfile.IsEmpty()) {
      const uint8_t option = VXGlobalSettings()->AdobeRGBOption();
      if (option == 1 || option == 2) {
        const std::vector<uint8_t>& adobe = VXAdobeRGB1998Profile();
        params.InputICCProfile.LoadFromBuffer(adobe.data(), static_cast<int64_t>(adobe.size()));
      }
    }

    if (abortFlag->load()) return 0;
    params.SetCompression(1);
    params.SetBitsPerSample(8);

    const TVXJpegColorSpace fileSpace = codec->JpegColorSpace();
    switch (fileSpace) {
      case vxjcsGrayscale:
        params.JPEG_ColorSpace = ioJPEG_GRAYLEV;
        params.SetSamplesPerPixel(1);
        codec->SetOutColorSpace(vxjcsGrayscale);
        break;
      case vxjcsRGB:
        // Delivered in the bitmap's blue, green, red order by the decoder
        // itself rather than swapped afterwards.
        params.JPEG_ColorSpace = ioJPEG_RGB;
        params.SetSamplesPerPixel(3);
        codec->SetOutColorSpace(vxjcsBGR);
        break;
      case vxjcsYCbCr:
        params.JPEG_ColorSpace = ioJPEG_YCbCr;
        params.SetSamplesPerPixel(3);
        codec->SetOutColorSpace(options.rawColor ? vxjcsYCbCr : vxjcsBGR);
        break;
      case vxjcsCMYK:
        params.JPEG_ColorSpace = ioJPEG_CMYK;
        params.SetSamplesPerPixel(4);
        codec->SetOutColorSpace(vxjcsCMYK);
        break;
      case vxjcsYCCK:
        params.JPEG_ColorSpace = ioJPEG_YCbCrK;
        params.SetSamplesPerPixel(4);
        codec->SetOutColorSpace(vxjcsCMYK);
        break;
      default:
        // Components of unknown meaning have no pixel format to go to.
        fail("Unsupported JPEG colour space");
        return 0;
    }

    codec->SetDCTMethod(DCTMethodOf(params));
    params.ClearColorMap();
    params.JPEG_Progressive = codec->ProgressiveMode();
    params.SetOriginalWidth(codec->ImageWidth());
    params.SetOriginalHeight(codec->ImageHeight());

    const int factor = ScaleFactorOf(params, codec->ImageWidth(), codec->ImageHeight(),
                                     requestedWidth, requestedHeight);
    codec->SetScale(1, factor);
    params.JPEG_ScaleUsed = factor;

    if (options.headerOnly) {
      params.SetWidth(codec->ImageWidth());
      params.SetHeight(codec->ImageHeight());
    } else if (!FitsBudget(*codec, factor, params.SamplesPerPixel())) {
      fail(VXImageTooLargeText(VXDecodedImageLimit()));
    } else {
      decompressing = true;
      codec->StartDecompress();
      const int width = codec->OutputWidth();
      const int height = codec->OutputHeight();
      params.SetWidth(width);
      params.SetHeight(height);
      const TVXJpegColorSpace outSpace = codec->OutColorSpace();
      TVXPixelFormat format = vx24RGB;
      if (options.nativePixelFormat && outSpace == vxjcsGrayscale) format = vx8g;
      if (options.nativePixelFormat && outSpace == vxjcsCMYK) format = vxCMYK;
      const int64_t rowLen = VXRowLen(width, VXBitsPerPixel(format), 32);
      if (rowLen <= 0 || !bitmap.Allocate(width, height, format)) {
        fail(notEnoughMemory);
      } else {
        std::vector<uint8_t> buffer(static_cast<size_t>(width) * 4);
        enum { Direct, GrayExpand, CMYKConvert } mode = Direct;
        if (outSpace == vxjcsGrayscale && format != vx8g) mode = GrayExpand;
        if (outSpace == vxjcsCMYK && format != vxCMYK) mode = CMYKConvert;
        // Rows of one memory block or a GDI bitmap keep their addresses, so
        // several can be decoded per call; file-stored rows cannot.
        const int batch = (mode == Direct && bitmap.Location() != vxFile) ? rowsPerCall : 1;
        const int wanted = options.maxRows < 0 ? height : std::min(options.maxRows, height);
        progress.Step = 100.0 / height;
        progress.Counter = 0;
        int lastPercent = -1;
        uint8_t* rows[rowsPerCall];
        while (codec->OutputScanline() < height && rowsDecoded < wanted) {
          const int first = codec->OutputScanline();
          const int count = std::min({batch, height - first, wanted - rowsDecoded});
          bool haveRows = true;
          for (int i = 0; i < count && haveRows; ++i) {
            rows[i] = bitmap.Scanline(first + i);
            haveRows = rows[i] != nullptr;
          }
          if (!haveRows) break;
          int read = 0;
          if (mode == Direct) {
            read = codec->ReadScanlines(rows, count);
          } else {
            uint8_t* line = buffer.data();
            read = codec->ReadScanlines(&line, 1);
            if (read == 1 && mode == GrayExpand) VXJpegGrayToBGR(line, rows[0], width);
            if (read == 1 && mode == CMYKConvert)
              VXJpegCMYKToBGR(line, rows[0], width, options.invertCMYK);
          }
          if (abortFlag->load() || read <= 0) break;
          rowsDecoded += read;
          // Rows of a sequential image past the end of its data would only be
          // the decoder's gray: they are left as allocated. A progressive
          // image's rows all carry the scans that did arrive.
          if (!codec->ProgressiveMode() && codec->DataMissing()) break;
          progress.Counter += read;
          if (!ProgressReport(progress, static_cast<int>(progress.Counter * progress.Step),
                              lastPercent))
            break;
        }
        // Stopped early: by the caller (the flag is already set, nothing to
        // add) or by the data.
        if (rowsDecoded < wanted && !abortFlag->load()) fail(MissingDataText(*codec));
        bitmap.NotifyChanged();
      }
    }
    // Data that ended before the image did: the decoder filled the missing
    // rows, but the file is incomplete. A file cut only by its end marker
    // after the last row is whole.
    if (codec->DataMissing()) fail(MissingDataText(*codec));
  } catch (const EVXJpegException& e) {
    // The error handler has marked the read as failed; rows decoded so far
    // stay. libjpeg's own text says why.
    const std::string text = codec->ErrorText();
    fail(text.empty() ? std::string(e.what()) : text);
  } catch (const std::bad_alloc&) {
    fail(notEnoughMemory);
  }

  if (!options.headerOnly && !params.InputICCProfile.IsEmpty() && rowsDecoded > 0)
    bitmap.ColorProfile().Assign(params.InputICCProfile);

  if (decompressing) {
    // Errors while finishing no longer count against the read.
    codec->DetachErrorHandler();
    try {
      if (!abortFlag->load() && codec->OutputScanline() >= codec->OutputHeight())
        codec->FinishDecompress();
      else
        codec->AbortDecompress();
    } catch (const EVXJpegException&) {
      codec->AbortDecompress();
    }
  }

  if (codec->WarningCount() != 0) {
    params.JPEG_WarningTotal = codec->WarningCount();
    params.JPEG_WarningCode = codec->LastMessageCode();
  }

  if (orient && rowsDecoded > 0) {
    if (!VXApplyEXIFOrientation(bitmap, params.EXIF_Orientation)) {
      fail("Not enough memory to turn the image upright");
    } else if (params.EXIF_Orientation >= 5 && params.EXIF_Orientation <= 8) {
      // A quarter turn swaps the axes: the parameters describe the image
      // as it now stands, so that a resolution fit-up shapes it right.
      params.SwapAxes();
    }
    params.EXIF_Orientation = 1;
  }
  return rowsDecoded;
}

}  // namespace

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
  const int fittedWidth = std::max(1, std::min(requestedWidth, static_cast<int>(std::nearbyint(imageWidth * s))));
  const int fittedHeight = std::max(1, std::min(requestedHeight, static_cast<int>(std::nearbyint(imageHeight * s))));
  for (int factor : {8, 4, 2, 1})
    if (imageWidth / factor >= fittedWidth && imageHeight / factor >= fittedHeight) return factor;
  return 1;
}

int ReadJPEGStream(TVXStream& stream, TVXStream* tableStream, TVXBitmap& bitmap,
                   bool nativePixelFormat, int maxRows, bool readProfileFirst, bool keepProfile,
                   bool invertCMYK, bool readMetadata, bool rawColor, bool headerOnly,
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
    ReadJPEGStream(stream, tableStream, bitmap, nativePixelFormat, maxRows, readProfileFirst,
                   keepProfile, invertCMYK, true, rawColor, true, progress, params);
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
      const int rows = ReadJPEGStream(stream, tableStream, bitmap, nativePixelFormat, maxRows,
                                      readProfileFirst, keepProfile, invertCMYK, readMetadata,
                                      rawColor, headerOnly, progress, params);
      params.JPEG_GetExifThumbnail = true;
      params.JPEG_Scale = ioJPEG_FULLSIZE;
      params.SetWidth(width);
      params.SetHeight(height);
      return rows;
    }
  }

  const TReadOptions options{tableStream, nativePixelFormat, maxRows,  readProfileFirst,
                             keepProfile, invertCMYK,        readMetadata, rawColor,
                             headerOnly};
  return ReadImage(stream, bitmap, options, progress, params);
}
