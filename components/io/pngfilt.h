// The PNG reader: decodes one PNG stream into a TVXBitmap (24-bit with an
// 8-bit alpha channel for transparent images, or the file's own gray or
// palette format when asked) and fills the TIOParams of the load, including
// texts, background, resolution, palette and the metadata chunks.
//
// Decoding runs through an abstract engine, TVXGenericPngR. The native engine
// (TVXNativePngR, on the linked libpng) is the only one built here: the
// general imaging library is not shipped and there is no system imaging
// component, so every engine choice that reads at all is served by it.
#ifndef PNGFILT_H
#define PNGFILT_H

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "bsvxdefs.h"

class TIOParams;
class TVXStream;

// The exception that unwinds a PNG read without a message of its own: the
// error callback has already recorded the verdict.
class EVXPngAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "PNG read aborted"; }
};

// The error context handed to the engine and given back to the callbacks.
struct PngErrorState {
  std::atomic<bool>* AbortFlag = nullptr;   // set when an error is not tolerated
  bool IgnoreError = false;                 // the last error was "Extra compressed data"
  std::string Message;                      // the first error that ended the read
};

// Callbacks given to the engine. The error callback records its verdict; the
// engine then unwinds with EVXPngAbort. The warning callback answers whether
// the warning must end the read as an error would. The read callback answers
// whether it could deliver all bytes asked for; when not, the engine unwinds
// the same way.
using TVXPngErrorCallback = void (*)(PngErrorState& state, const char* message);
using TVXPngWarningCallback = bool (*)(PngErrorState& state, const char* message);
using TVXPngReadCallback = bool (*)(TVXStream& stream, uint8_t* buffer, size_t length);

// The decoding engine, in the order of its operations. Operations that reach
// into the decoder raise EVXPngAbort on its errors.
class TVXGenericPngR {
 public:
  virtual ~TVXGenericPngR() = default;

  virtual void FreeReader() = 0;
  virtual bool CreateReader(PngErrorState& state, TVXPngErrorCallback onError,
                            TVXPngWarningCallback onWarning) = 0;
  virtual void SetReadFunction(TVXStream& stream, TVXPngReadCallback onRead) = 0;
  virtual void ReadInfo() = 0;
  virtual void GetHeader(uint32_t& width, uint32_t& height, int& bitDepth, int& colorType,
                         int& interlaceMethod, int& compressionMethod, int& filterMethod) = 0;
  virtual int GetTextCount() = 0;
  virtual TRGB GetBackground(TRGB defaultColor) = 0;
  virtual void SetExpand() = 0;
  virtual void SetStrip16() = 0;
  virtual void SetPacking() = 0;
  virtual void SetGrayToRgb() = 0;
  virtual void SetBgr() = 0;
  virtual void SetSwap() = 0;
  virtual void SetTrnsToAlpha() = 0;
  virtual int SetInterlaceHandling() = 0;
  virtual void ReadUpdateInfo() = 0;
  virtual uint32_t GetXPixelsPerMeter() = 0;
  virtual uint32_t GetYPixelsPerMeter() = 0;
  virtual int GetPalette() = 0;
  virtual TRGB GetPaletteEntry() = 0;
  virtual void NextPaletteEntry() = 0;
  virtual uint8_t GetInterlaceType() = 0;
  virtual int GetChannels() = 0;
  // Decodes `count` rows; an error that is tolerated leaves the rows as they
  // are and returns normally.
  virtual void ReadRows(uint8_t** rows, uint8_t** displayRows, PngErrorState& state, int count) = 0;
  virtual void ReadEnd() = 0;
  virtual void GetTransparency(const uint8_t*& alpha, int& count) = 0;
  virtual int CheckSignature(const uint8_t* bytes, size_t start, size_t count) = 0;
  virtual const char* GetTextKey() = 0;
  virtual const char* GetTextValue() = 0;
  // Whether the entry under the cursor holds UTF-8 (iTXt) rather than Latin-1.
  virtual bool TextIsUTF8() = 0;
  virtual void NextText() = 0;
  virtual bool QueryFlag(int a, int b) = 0;
};

// The engine of the PNG family's resolved engine; null when that engine
// reads nothing.
std::unique_ptr<TVXGenericPngR> CreatePngEngine();

// Collects the metadata chunks (EXIF, XMP, colour profile, texts) into the
// parameters without decoding pixels; never fails and restores the stream
// position.
void PngScanMetadataChunks(TVXStream& stream, TIOParams& params);

#endif
