// The JPEG reader: decodes a baseline or progressive JPEG stream into a
// TVXBitmap and records what it finds (size, colour space, resolution,
// markers, metadata, colour profile) in the TIOParams of the load.
//
// Decoding runs through an abstract codec, TVXGenericJPEG. The native engine
// (TVXNativeJPEG, on the linked libjpeg) is the only one built here: neither
// the general imaging library nor a system imaging component is shipped, so
// those engine choices are served by the native engine.
#ifndef JPEGFILT_H
#define JPEGFILT_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "vxexception.h"

class TVXBitmap;
class TVXStream;
class TIOParams;
struct TProgressRec;

// Raised inside the reader for libjpeg's fatal errors; the reader catches it,
// so callers see a failed load through the abort flag instead.
class EVXJpegException : public EVXException {
 public:
  explicit EVXJpegException(const std::string& message) : EVXException(message) {}
};

// libjpeg's colour spaces, with its values.
enum TVXJpegColorSpace : int {
  vxjcsUnknown = 0,
  vxjcsGrayscale = 1,
  vxjcsRGB = 2,
  vxjcsYCbCr = 3,
  vxjcsCMYK = 4,
  vxjcsYCCK = 5,
  vxjcsBGR = 6,   // RGB samples delivered in blue, green, red order
};

// libjpeg's DCT methods.
enum TVXJpegDCTMethod : int { vxjdctIntSlow = 0, vxjdctIntFast = 1, vxjdctFloat = 2 };

// The decompression side of the JPEG codec, in the order of its operations.
// Operations that reach into the decoder raise EVXJpegException on libjpeg's
// fatal errors.
class TVXGenericJPEG {
 public:
  virtual ~TVXGenericJPEG() = default;

  virtual bool CreateDecompress() = 0;
  virtual void FreeDecompress() = 0;
  // The handler marks the caller's abort flag on every fatal error.
  virtual bool CreateErrorHandler(std::atomic<bool>* abortFlag) = 0;
  virtual void FreeErrorHandler() = 0;
  virtual void AttachErrorHandler() = 0;
  // Errors after this no longer touch the caller's abort flag.
  virtual void DetachErrorHandler() = 0;
  virtual int WarningCount() const = 0;
  virtual int LastMessageCode() const = 0;
  // libjpeg's own text of the last fatal error, and of the last warning.
  virtual std::string ErrorText() const = 0;
  virtual std::string WarningText() const = 0;
  virtual void InitDecompress() = 0;
  virtual void DestroyDecompress() = 0;
  virtual void SetSource(TVXStream& stream, std::atomic<bool>* abortFlag) = 0;
  virtual void FreeSource() = 0;
  virtual int ReadHeader(bool requireImage) = 0;
  virtual void SaveMarkers(int code, unsigned lengthLimit) = 0;
  virtual bool StartDecompress() = 0;
  virtual int OutputWidth() const = 0;
  virtual int OutputHeight() const = 0;
  virtual int OutputComponents() const = 0;
  virtual int OutputScanline() const = 0;
  virtual int ReadScanlines(uint8_t** rows, int count) = 0;
  virtual void FinishDecompress() = 0;
  // Ends a decompression that will not read its remaining rows.
  virtual void AbortDecompress() = 0;
  virtual void SetOutColorSpace(TVXJpegColorSpace space) = 0;
  virtual TVXJpegColorSpace OutColorSpace() const = 0;
  virtual TVXJpegColorSpace JpegColorSpace() const = 0;
  virtual void SetDCTMethod(TVXJpegDCTMethod method) = 0;
  virtual int DensityUnit() const = 0;
  virtual int XDensity() const = 0;
  virtual int YDensity() const = 0;
  virtual bool ProgressiveMode() const = 0;
  // Entropy coding by the arithmetic coder rather than Huffman tables.
  virtual bool ArithmeticCoded() const = 0;
  // Blocks of 8 x 8 coefficients of the whole image, all components
  // together (what a progressive decode keeps in memory); known after the
  // header.
  virtual int64_t CoefficientBlocks() const = 0;
  virtual int ImageWidth() const = 0;
  virtual int ImageHeight() const = 0;
  virtual void SetScale(int numerator, int denominator) = 0;
  // Walk over the kept markers in file order.
  virtual void FirstMarker() = 0;
  virtual int MarkerCode() const = 0;
  virtual const uint8_t* MarkerData() const = 0;
  virtual int MarkerLength() const = 0;
  virtual void NextMarker() = 0;
  virtual bool MarkerValid() const = 0;
  // The stream ran out before the decoder reached the end of the image.
  virtual bool SourceHitEnd() const = 0;
  // Data of the image was really missing: a scan ended before its rows were
  // coded, or the stream ran dry while a progressive image still lacked
  // coefficients. A stream that merely lacks its end marker after the last
  // scan is complete.
  virtual bool DataMissing() const = 0;
};

// The codec of the engine that the settings resolve for JPEG; null when that
// engine reads nothing here.
std::unique_ptr<TVXGenericJPEG> CreateJPEGCodec();

// Reduction factor (1, 2, 4 or 8) whose DCT-scaled size still covers the
// image fitted into the requested size.
int JPEGScaleFor(int imageWidth, int imageHeight, int requestedWidth, int requestedHeight);

#endif
