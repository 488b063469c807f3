// The entries of the readers that the per-format loaders call, and the
// content tests of the JPEG and PNG families. The readers live beside this
// file (jpegfilt*.cpp, pngfilt*.cpp); the content tests in the detection unit.
#ifndef VX_IO_READERS_H
#define VX_IO_READERS_H

#include "ioparams.h"
#include "progress.h"

class TVXBitmap;
class TVXStream;

// Decodes the JPEG at the stream's current position (the start of the image
// may lie up to 149 bytes further). tableStream, when given, holds the coding
// tables of an abbreviated stream; maxRows -1 decodes all rows. Failure is
// reported by setting the progress record's abort flag; the result is the
// number of rows decoded. Never changes FileName or FileType.
int ReadJPEGStream(TVXStream& stream, TVXStream* tableStream, TVXBitmap& bitmap,
                   bool nativePixelFormat, int maxRows, bool readProfileFirst,
                   bool keepProfile, bool invertCMYK, bool readMetadata, bool rawColor,
                   bool headerOnly, TProgressRec& progress, TIOParams& params);

// Decodes the PNG at the stream's current position; with paramsOnly the
// bitmap is left untouched and only the parameters are filled. Failure is
// reported through the progress record's abort flag. Never changes FileName
// or FileType.
void PngReadImage(TVXStream& stream, TVXBitmap& bitmap, TIOParams& params, bool paramsOnly,
                  TProgressRec& progress);

// Content tests; each leaves the stream where it found it.
// The bytes FF D8 FF at any offset 0..149 from the current position.
bool IsJPEG(TVXStream& stream);
// The offset of FF D8 FF within the next 150 bytes, -1 when absent.
int64_t FindJPEGStart(TVXStream& stream);
// The PNG test of the effective PNG engine: native and library engines
// compare the first 4 of 8 bytes with 89 50 4E 47; other engines answer no.
bool PngSignatureMatches(TVXStream& stream);

#endif
