// The JPEG engine's source manager: feeds libjpeg from a stream through a
// 65,536-byte buffer. When the stream has nothing more to give, an
// end-of-image marker is supplied so that libjpeg finishes with what it has;
// the source remembers that the data ended early.
#include "bsvxutils.h"
#include "jpegfilt_native.h"

namespace {

TVXJpegSourceManager& Source(j_decompress_ptr cinfo) {
  return *reinterpret_cast<TVXJpegSourceManager*>(cinfo->src);
}

void InitSource(j_decompress_ptr cinfo) { Source(cinfo).startOfFile = true; }

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  TVXJpegSourceManager& source = Source(cinfo);
  size_t count = 0;
  try {
    count = source.stream->Read(source.buffer.get(), vxJpegSourceBufferSize);
  } catch (...) {
    // A failing stream ends the data like an exhausted one; no C++ exception
    // may travel through libjpeg's frames.
    count = 0;
  }
  if (count == 0) {
    if (source.startOfFile && source.abortFlag != nullptr) *source.abortFlag = true;
    source.hitEnd = true;
    source.buffer[0] = 0xFF;
    source.buffer[1] = JPEG_EOI;
    count = 2;
  }
  source.pub.next_input_byte = source.buffer.get();
  source.pub.bytes_in_buffer = count;
  source.startOfFile = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  TVXJpegSourceManager& source = Source(cinfo);
  size_t remaining = static_cast<size_t>(count);
  while (remaining > source.pub.bytes_in_buffer) {
    remaining -= source.pub.bytes_in_buffer;
    FillInputBuffer(cinfo);
  }
  source.pub.next_input_byte += remaining;
  source.pub.bytes_in_buffer -= remaining;
}

// The stream is left wherever the buffer filling stopped.
void TermSource(j_decompress_ptr) {}

}   // namespace

void VXJpegInitSource(j_decompress_ptr cinfo, TVXJpegSourceManager& source, TVXStream& stream,
                      std::atomic<bool>* abortFlag) {
  if (!source.buffer) source.buffer = std::make_unique<JOCTET[]>(vxJpegSourceBufferSize);
  source.stream = &stream;
  source.abortFlag = abortFlag;
  source.startOfFile = true;
  source.hitEnd = false;
  source.pub.init_source = InitSource;
  source.pub.fill_input_buffer = FillInputBuffer;
  source.pub.skip_input_data = SkipInputData;
  source.pub.resync_to_restart = jpeg_resync_to_restart;
  source.pub.term_source = TermSource;
  source.pub.next_input_byte = nullptr;
  source.pub.bytes_in_buffer = 0;
  cinfo->src = &source.pub;
}
