// Decoding of the EXIF and IPTC blocks that JPEG markers and PNG chunks carry
// into the fields of TIOParams. Parsing is Exiv2's; malformed blocks are
// refused without touching the parameters.
#ifndef VX_IO_METADATA_DECODE_H
#define VX_IO_METADATA_DECODE_H

#include <cstddef>
#include <cstdint>
#include <vector>

class TIOParams;

// Parses a TIFF-structured EXIF block (starting with "II" or "MM") into the
// EXIF fields; when `thumbnail` is given it receives the embedded JPEG
// thumbnail's bytes (empty when there is none). False when the block does not
// parse.
bool VXDecodeEXIF(const uint8_t* data, size_t size, TIOParams& params,
                  std::vector<uint8_t>* thumbnail = nullptr);

// Parses a Photoshop resource block (what follows "Photoshop 3.0\0" in an
// APP13 marker) and fills the IPTC list from its IPTC resource. False when
// the block holds no IPTC resource that parses.
bool VXDecodeIPTC(const uint8_t* data, size_t size, TIOParams& params);

#endif
