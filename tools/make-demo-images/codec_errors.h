// Error glue shared by the JPEG and PNG readers and writers: both libraries report a
// fatal error by calling back, and the callback must not return. The message is kept
// for the exception that the caller throws after the long jump.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

namespace demo_images {

// Size of the message buffer handed to libpng as its error pointer.
constexpr std::size_t kPngMessageSize = 256;

struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

inline void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  cinfo->err->format_message(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Installs the jumping error exit on a compressor or decompressor.
inline jpeg_error_mgr* UseJpegErrors(JpegErrorManager& err) {
  jpeg_error_mgr* base = jpeg_std_error(&err.base);
  err.base.error_exit = JpegErrorExit;
  err.message[0] = '\0';
  return base;
}

// libpng error callback; the error pointer is a kPngMessageSize character buffer.
inline void PngErrorExit(png_structp png, png_const_charp message) {
  std::snprintf(static_cast<char*>(png_get_error_ptr(png)), kPngMessageSize, "%s", message);
  png_longjmp(png, 1);
}

}   // namespace demo_images
