// The loading frame's format-specific steps around the JPEG and PNG readers,
// registered in their format records.
#include <cstring>

#include "colors.h"
#include "formats.h"
#include "ioparams.h"
#include "readers.h"
#include "vxxBitmaps.h"

namespace {
// This component set's stream header: "JFIF", a zero byte, ... and the length
// of the JPEG data in the last four bytes.
constexpr int64_t streamHeaderSize = 12;
}   // namespace

void VXJpegStreamHeaderBefore(TVXLoadFrame& frame) {
  if (!frame.StreamHeaders) return;
  TVXStream& stream = *frame.Stream;
  frame.HeaderStart = stream.Position();
  uint8_t header[streamHeaderSize] = {};
  const int64_t got = stream.Read(header, streamHeaderSize);
  const size_t textLength = strnlen(reinterpret_cast<const char*>(header), streamHeaderSize);
  if (got == streamHeaderSize && textLength == 4 && std::memcmp(header, "JFIF", 4) == 0) {
    frame.HeaderKept = true;
    frame.DataLength = static_cast<uint32_t>(header[8]) | static_cast<uint32_t>(header[9]) << 8 |
                       static_cast<uint32_t>(header[10]) << 16 |
                       static_cast<uint32_t>(header[11]) << 24;
  } else {
    stream.SetPosition(frame.HeaderStart);
  }
}

void VXJpegStreamHeaderAfter(TVXLoadFrame& frame) {
  if (frame.HeaderKept)
    frame.Stream->SetPosition(frame.HeaderStart + streamHeaderSize + frame.DataLength);
}

void VXPngBackgroundBefore(TVXLoadFrame& frame) {
  frame.Params->PNG_Background = TColorToTRGB(platform::ResolveColor(*frame.Background));
}

void VXPngBackgroundAfter(TVXLoadFrame& frame) {
  *frame.Background = TRGBToTColor(frame.Params->PNG_Background);
}
