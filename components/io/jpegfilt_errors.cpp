// The JPEG engine's error manager: fatal errors mark the caller's abort flag
// and jump back to the operation that called into libjpeg; warnings are
// counted; nothing is ever printed.
#include <cstdio>
#include <cstdlib>

#include "jpegfilt_native.h"

#include <jerror.h>

namespace {

// libjpeg's code for "Application transferred too few scanlines": raised while
// finishing a decode whose remaining rows were not wanted, which is no error.
constexpr int jpegTooLittleData = 67;
// libjpeg's code for an unsupported SOF type.
constexpr int jpegSofUnsupported = 60;

TVXJpegErrorManager& Manager(j_common_ptr cinfo) {
  return *reinterpret_cast<TVXJpegErrorManager*>(cinfo->err);
}

void ErrorExit(j_common_ptr cinfo) {
  TVXJpegErrorManager& manager = Manager(cinfo);
  const int code = manager.pub.msg_code;
  if (code == jpegTooLittleData) return;
  if (manager.abortFlag != nullptr) *manager.abortFlag = true;
  manager.lastMessageCode = code;
  if (manager.formatStandard != nullptr) manager.formatStandard(cinfo, manager.errorText);
  if (code == jpegSofUnsupported)
    std::snprintf(manager.message, sizeof manager.message, "JPEG Corrupted (#%d)", 61);
  else
    std::snprintf(manager.message, sizeof manager.message, "%s (#%d)", "Unsupported JPEG process",
                  code + 1);
  // Every engine operation that can get here arms the jump point; reaching
  // this unarmed would mean returning into a decoder that cannot continue.
  if (!manager.armed) std::abort();
  manager.armed = false;
  std::longjmp(manager.jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int level) {
  if (level != -1) return;   // trace messages are of no interest
  TVXJpegErrorManager& manager = Manager(cinfo);
  ++manager.warningCount;
  manager.lastMessageCode = manager.pub.msg_code;
  if (manager.formatStandard != nullptr) manager.formatStandard(cinfo, manager.warningText);
  if (manager.pub.msg_code == JWRN_HIT_MARKER || manager.pub.msg_code == JWRN_JPEG_EOF)
    manager.scanCut = true;
}

void OutputMessage(j_common_ptr) {}

void FormatMessage(j_common_ptr, char* buffer) { buffer[0] = '\0'; }

void ResetErrorManager(j_common_ptr cinfo) {
  TVXJpegErrorManager& manager = Manager(cinfo);
  manager.warningCount = 0;
  manager.lastMessageCode = 0;
  manager.scanCut = false;
  manager.pub.num_warnings = 0;
  manager.pub.msg_code = 0;
}

}   // namespace

jpeg_error_mgr* VXJpegInitErrorManager(TVXJpegErrorManager& manager, std::atomic<bool>* abortFlag) {
  jpeg_std_error(&manager.pub);
  manager.formatStandard = manager.pub.format_message;
  manager.errorText[0] = '\0';
  manager.warningText[0] = '\0';
  manager.pub.error_exit = ErrorExit;
  manager.pub.emit_message = EmitMessage;
  manager.pub.output_message = OutputMessage;
  manager.pub.format_message = FormatMessage;
  manager.pub.reset_error_mgr = ResetErrorManager;
  manager.abortFlag = abortFlag;
  manager.warningCount = 0;
  manager.lastMessageCode = 0;
  manager.scanCut = false;
  manager.armed = false;
  return &manager.pub;
}
