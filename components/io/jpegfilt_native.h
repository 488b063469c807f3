// The native JPEG engine: the decompression side of the codec on the linked
// libjpeg (6b interface, libjpeg-turbo underneath), with this system's error
// manager and stream source manager. Private to the JPEG reader.
//
// libjpeg reports fatal errors by calling the error manager's exit routine,
// which must not return. Every engine operation that can reach that routine
// arms a setjmp point first; the exit routine jumps back to it and the
// operation then raises EVXJpegException from C++ code, so no C++ unwinding
// ever crosses libjpeg's C frames.
#ifndef JPEGFILT_NATIVE_H
#define JPEGFILT_NATIVE_H

#include <atomic>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>   // jpeglib.h needs FILE and size_t declared first
#include <memory>
#include <string>

#include <jpeglib.h>

#include "jpegfilt.h"

// The libjpeg error manager extended by the caller's abort flag, the warning
// count, the last message code and the jump point of the running operation.
struct TVXJpegErrorManager {
  jpeg_error_mgr pub;                       // must stay first: libjpeg sees only this part
  std::atomic<bool>* abortFlag = nullptr;   // null once detached
  int warningCount = 0;
  int lastMessageCode = 0;
  bool scanCut = false;   // a scan ended before all its data was there
  bool armed = false;     // a jump point is set for the running operation
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 32] = {};
  // libjpeg's texts of the last fatal error and warning, built by its own
  // formatter (kept aside: the installed one prints nothing).
  void (*formatStandard)(j_common_ptr, char*) = nullptr;
  char errorText[JMSG_LENGTH_MAX] = {};
  char warningText[JMSG_LENGTH_MAX] = {};
};

// Installs the system's routines into the manager and returns libjpeg's view of it.
jpeg_error_mgr* VXJpegInitErrorManager(TVXJpegErrorManager& manager, std::atomic<bool>* abortFlag);

// The libjpeg source manager over a stream: a 65,536-byte buffer, refilled
// from the stream; an exhausted stream yields an end-of-image marker.
struct TVXJpegSourceManager {
  jpeg_source_mgr pub;   // must stay first
  TVXStream* stream = nullptr;
  std::atomic<bool>* abortFlag = nullptr;
  bool startOfFile = true;   // no byte has been read from the stream yet
  bool hitEnd = false;       // the stream ran out before libjpeg was done
  std::unique_ptr<JOCTET[]> buffer;
};

constexpr size_t vxJpegSourceBufferSize = 65536;

// Creates the source's buffer and routines and hands them to libjpeg.
void VXJpegInitSource(j_decompress_ptr cinfo, TVXJpegSourceManager& source, TVXStream& stream,
                      std::atomic<bool>* abortFlag);

class TVXNativeJPEG : public TVXGenericJPEG {
 public:
  TVXNativeJPEG() = default;
  ~TVXNativeJPEG() override;

  bool CreateDecompress() override;
  void FreeDecompress() override;
  bool CreateErrorHandler(std::atomic<bool>* abortFlag) override;
  void FreeErrorHandler() override;
  void AttachErrorHandler() override;
  void DetachErrorHandler() override;
  int WarningCount() const override;
  int LastMessageCode() const override;
  std::string ErrorText() const override;
  std::string WarningText() const override;
  void InitDecompress() override;
  void DestroyDecompress() override;
  void SetSource(TVXStream& stream, std::atomic<bool>* abortFlag) override;
  void FreeSource() override;
  int ReadHeader(bool requireImage) override;
  void SaveMarkers(int code, unsigned lengthLimit) override;
  bool StartDecompress() override;
  int OutputWidth() const override;
  int OutputHeight() const override;
  int OutputComponents() const override;
  int OutputScanline() const override;
  int ReadScanlines(uint8_t** rows, int count) override;
  void FinishDecompress() override;
  void AbortDecompress() override;
  void SetOutColorSpace(TVXJpegColorSpace space) override;
  TVXJpegColorSpace OutColorSpace() const override;
  TVXJpegColorSpace JpegColorSpace() const override;
  void SetDCTMethod(TVXJpegDCTMethod method) override;
  int DensityUnit() const override;
  int XDensity() const override;
  int YDensity() const override;
  bool ProgressiveMode() const override;
  bool ArithmeticCoded() const override;
  int64_t CoefficientBlocks() const override;
  int ImageWidth() const override;
  int ImageHeight() const override;
  void SetScale(int numerator, int denominator) override;
  void FirstMarker() override;
  int MarkerCode() const override;
  const uint8_t* MarkerData() const override;
  int MarkerLength() const override;
  void NextMarker() override;
  bool MarkerValid() const override;
  bool SourceHitEnd() const override;
  bool DataMissing() const override;

 private:
  [[noreturn]] void RaiseFromJump();

  std::unique_ptr<jpeg_decompress_struct> cinfo_;
  bool initialised_ = false;   // jpeg_CreateDecompress succeeded
  std::unique_ptr<TVXJpegErrorManager> errors_;
  std::unique_ptr<TVXJpegSourceManager> source_;
  jpeg_saved_marker_ptr marker_ = nullptr;
};

#endif
