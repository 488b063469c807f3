// The entries of the readers that the per-format loaders call, and the
// content tests of the JPEG and PNG families. The readers live beside this
// file (jpegfilt*.cpp, pngfilt*.cpp); the content tests in the detection unit.
#ifndef VX_IO_READERS_H
#define VX_IO_READERS_H

#include "ioparams.h"
#include "progress.h"

class TVXBitmap;
class TVXStream;
struct TVXLoadFrame;

// How the JPEG reader reads one image.
struct TVXJpegReadOptions {
  TVXStream* tableStream = nullptr;   // the coding tables of an abbreviated stream
  bool nativePixelFormat = false;     // gray and CMYK stay vx8g and vxCMYK
  int maxRows = -1;                   // rows to decode; -1 all
  bool readProfileFirst = true;       // join the colour profile before the rows
  bool keepProfile = true;
  bool invertCMYK = false;    // CMYK samples hold plain ink amounts
  bool readMetadata = true;   // EXIF, IPTC and XMP markers
  bool rawColor = false;      // YCbCr samples stay unconverted
  bool headerOnly = false;    // parameters only, the bitmap untouched
};

// Decodes the JPEG at the stream's current position (the start of the image
// may lie up to 149 bytes further). Failure is reported through the progress
// record (its Fail: the abort flag and the reason); the result is the number
// of rows decoded. Never changes FileName or FileType.
int ReadJPEGStream(TVXStream& stream, TVXBitmap& bitmap, const TVXJpegReadOptions& options,
                   TProgressRec& progress, TIOParams& params);

// The JPEG reader as the format registry calls it: the parameters' native
// pixel format, everything else as a plain load reads it.
void VXReadJPEG(TVXStream& stream, TVXBitmap& bitmap, TIOParams& params, bool paramsOnly,
                TProgressRec& progress);

// Decodes the PNG at the stream's current position; with paramsOnly the
// bitmap is left untouched and only the parameters are filled. Failure is
// reported through the progress record's abort flag. Never changes FileName
// or FileType.
void PngReadImage(TVXStream& stream, TVXBitmap& bitmap, TIOParams& params, bool paramsOnly,
                  TProgressRec& progress);

// The loading frame's steps around the JPEG and PNG readers: the component
// set's own stream header before a JPEG stream ("JFIF", a zero byte, ... and
// the data length in the last four bytes; the stream is left after the data),
// and the PNG background colour, from the component into the parameters and
// back from the file's bKGD chunk.
void VXJpegStreamHeaderBefore(TVXLoadFrame& frame);
void VXJpegStreamHeaderAfter(TVXLoadFrame& frame);
void VXPngBackgroundBefore(TVXLoadFrame& frame);
void VXPngBackgroundAfter(TVXLoadFrame& frame);
// JPEG files are read through a buffer of this size.
constexpr int64_t vxJpegFileBufferSize = 65536;

// Content tests; each leaves the stream where it found it.
// The bytes FF D8 FF at any offset 0..149 from the current position.
bool IsJPEG(TVXStream& stream);
// The offset of FF D8 FF within the next 150 bytes, -1 when absent.
int64_t FindJPEGStart(TVXStream& stream);
// The PNG test of the effective PNG engine: native and library engines
// compare the first 4 of 8 bytes with 89 50 4E 47; other engines answer no.
bool PngSignatureMatches(TVXStream& stream);

#endif
