// The registry of file formats (one record per format, in a fixed order) and
// the mapping from a file name's extension or a stream's content to a file
// type code.
#ifndef VX_IO_FORMATS_H
#define VX_IO_FORMATS_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "progress.h"
#include "vxtypes.h"

class TIOParams;
class TVXBitmap;
class TVXStream;

// File type codes.
constexpr int32_t ioUnknown = 0;
constexpr int32_t ioTIFF = 1;
constexpr int32_t ioGIF = 2;
constexpr int32_t ioJPEG = 3;
constexpr int32_t ioPCX = 4;
constexpr int32_t ioBMP = 5;
constexpr int32_t ioICO = 6;
constexpr int32_t ioCUR = 7;
constexpr int32_t ioPNG = 8;
constexpr int32_t ioWMF = 9;
constexpr int32_t ioEMF = 10;
constexpr int32_t ioTGA = 11;
constexpr int32_t ioPXM = 12;
constexpr int32_t ioJP2 = 13;
constexpr int32_t ioJ2K = 14;
constexpr int32_t ioAVI = 15;
constexpr int32_t ioWBMP = 16;
constexpr int32_t ioPS = 17;
constexpr int32_t ioPDF = 18;
constexpr int32_t ioDCX = 19;
constexpr int32_t ioRAW = 20;
constexpr int32_t ioBMPRAW = 21;
constexpr int32_t ioWMV = 22;
constexpr int32_t ioMPEG = 23;
constexpr int32_t ioPSD = 24;
constexpr int32_t ioVXV = 25;
constexpr int32_t ioVXN = 26;
constexpr int32_t ioALL = 27;
constexpr int32_t ioDICOM = 28;
constexpr int32_t ioHDP = 29;
constexpr int32_t ioSVG = 31;
constexpr int32_t ioDDS = 32;
constexpr int32_t ioHEIF = 33;
constexpr int32_t ioWEBP = 34;
constexpr int32_t ioOtherWIC = 99;
constexpr int32_t ioArchive = 8292;

// Reads one image: (stream, bitmap, parameters, params-only, progress).
// Failure is the progress record's abort flag.
using TVXReadFunction = void (*)(TVXStream& stream, TVXBitmap& bitmap, TIOParams& params,
                                 bool paramsOnly, TProgressRec& progress);
// Writes one image: (stream, bitmap, parameters, progress).
using TVXWriteFunction = void (*)(TVXStream& stream, TVXBitmap& bitmap, TIOParams& params,
                                  TProgressRec& progress);
// Content test: (stream, type); leaves the stream where it found it.
using TVXDetectFunction = bool (*)(TVXStream& stream, int32_t fileType);

// What the loading frame shares with a format's steps around its reader.
struct TVXLoadFrame {
  TVXStream* Stream = nullptr;
  TIOParams* Params = nullptr;
  TColor* Background = nullptr;   // the loading component's background colour
  bool StreamHeaders = false;     // the stream may carry this component set's stream header
  // Left by a step before the read for its step after it.
  bool HeaderKept = false;
  int64_t HeaderStart = 0;
  uint32_t DataLength = 0;
};
// A step of the loading frame before or after a format's reader.
using TVXFrameStep = void (*)(TVXLoadFrame& frame);

// One registry record.
struct TVXFileFormatInfo {
  int32_t FileType = 0;
  std::string Name;
  std::string Extensions;                     // upper case, no dots, ";"-separated
  bool Internal = false;                      // read and written by this component set's own code
  TVXReadFunction ReadFunction = nullptr;     // non-null: readable
  TVXWriteFunction WriteFunction = nullptr;   // non-null: writable
  TVXDetectFunction DetectFunction = nullptr;
  TVXDetectFunction ExtraFunction = nullptr;   // the system-imaging test, when routed there
  // Format-specific work of the loading frame around ReadFunction.
  TVXFrameStep BeforeRead = nullptr;
  TVXFrameStep AfterRead = nullptr;
  int64_t FileBufferSize = 0;   // files are read through a buffer of this size; 0 directly
};

using TVXFileFormatRef = std::shared_ptr<const TVXFileFormatInfo>;

// The ordered registry. Records are shared, so a caller may keep one while a
// plug-in removes it from the list; every operation takes the list's lock.
class TVXFileFormatList {
 public:
  // The built-in records; the system-imaging records only when that
  // component is available (it never is on this platform, except in tests).
  explicit TVXFileFormatList(bool systemImagingAvailable = false);

  int Count() const;
  TVXFileFormatRef Item(int index) const;   // null past the end
  void Add(TVXFileFormatInfo record);
  void Remove(int32_t fileType);   // every record of that type
  // Replaces the list with the built-in records.
  void Rebuild(bool systemImagingAvailable);
  std::vector<TVXFileFormatRef> Snapshot() const;
  // The first record of a type (no rebuilding of type 99's extensions).
  TVXFileFormatRef Find(int32_t fileType) const;
  void Replace(const TVXFileFormatRef& old, TVXFileFormatRef record);

 private:
  mutable std::mutex mutex_;
  std::vector<TVXFileFormatRef> records_;
};

// The process-wide registry, created on first use.
TVXFileFormatList& VXFileFormats();

// Marker read and write functions of the internal formats whose readers and
// writers this build does not carry (the read fails with its reason); the
// detect function that always answers no.
void VXInternalRead(TVXStream&, TVXBitmap&, TIOParams&, bool, TProgressRec& progress);
void VXInternalWrite(TVXStream&, TVXBitmap&, TIOParams&, TProgressRec& progress);
bool VXInternalDetect(TVXStream&, int32_t);

// The first record with that type, or null. For type 99 its extensions are
// first rebuilt from the global WICFileTypes.
TVXFileFormatRef FileFormatInfo(int32_t fileType);
// The record of an extension (with or without its dot), or null.
TVXFileFormatRef FormatFromExtension(const std::string& extension);
// The type of a file name's extension: the record's, else 23 for MPEG/MP4/MKV,
// 22 for WMV, else 0.
int32_t FileTypeFromExtension(const std::string& fileName);
// The type found in a stream's content, 0 when unknown; position restored.
int32_t FindStreamFormat(TVXStream& stream);
// Content of a file adjusted by its extension: mode 0 content only, 1 verify
// against the extension, 2 fall back to the extension.
int32_t FindFileFormat(const std::string& fileName, int mode);

// A record's extensions one at a time, in lower case.
int ExtensionCount(int32_t fileType);
std::string ExtensionByIndex(int32_t fileType, int index);
std::string FirstExtension(const TVXFileFormatInfo& record);

#endif
