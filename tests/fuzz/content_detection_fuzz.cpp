// Feeds arbitrary bytes to the content detection and the shared JPEG and PNG
// signature tests; each must answer without reading outside the data and
// leave the stream where it was.
#include <cstdint>
#include <cstdlib>

#include "bsvxutils.h"
#include "formats.h"
#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TVXBufferStream stream(static_cast<const void*>(data), static_cast<int64_t>(size));
  // Start inside the data as well as at its beginning.
  const int64_t start = size > 0 ? data[0] % 4 : 0;
  stream.SetPosition(start > static_cast<int64_t>(size) ? 0 : start);
  const int64_t before = stream.Position();
  const int32_t type = FindStreamFormat(stream);
  if (stream.Position() != before) abort();
  if (type < 0) abort();
  const int64_t jpeg = FindJPEGStart(stream);
  if (stream.Position() != before || jpeg >= 150) abort();
  PngSignatureMatches(stream);
  if (stream.Position() != before) abort();
  return 0;
}
