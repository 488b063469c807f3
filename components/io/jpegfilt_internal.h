// What the parts of the JPEG reader share: marker handling, colour
// conversions of decoded rows and the orientation fix-up.
#ifndef JPEGFILT_INTERNAL_H
#define JPEGFILT_INTERNAL_H

#include <cstdint>
#include <vector>

#include "jpegfilt.h"

class TIOParams;
class TVXBitmap;
class TVXICC;
class TVXMarkerList;

constexpr int vxJpegMarkerAPP0 = 224;
constexpr int vxJpegMarkerAPP1 = 225;
constexpr int vxJpegMarkerAPP2 = 226;
constexpr int vxJpegMarkerAPP13 = 237;
constexpr int vxJpegMarkerAPP15 = 239;
constexpr int vxJpegMarkerCOM = 254;

// Copies the kept markers, in file order, into the list; the first APP0
// marker (the JFIF header, rebuilt by every writer) is left out.
void VXJpegCopyMarkers(TVXGenericJPEG& codec, TVXMarkerList& list);

// Joins the "ICC_PROFILE" APP2 markers into one profile; false when there is
// none.
bool VXJpegAssembleICC(TVXGenericJPEG& codec, TVXICC& profile);

// What the metadata markers gave.
struct TVXJpegMetadata {
  bool hasEXIF = false;
  std::vector<uint8_t> exifThumbnail;   // JPEG bytes of the EXIF thumbnail
};

// Fills IPTC, EXIF and XMP from the first marker of each kind that parses.
TVXJpegMetadata VXJpegReadMetadata(TVXGenericJPEG& codec, TIOParams& params, bool wantThumbnail);

// The Adobe RGB (1998) colour profile, for files that name that colour space
// only through their EXIF interoperability index.
const std::vector<uint8_t>& VXAdobeRGB1998Profile();

// Row conversions into blue, green, red pixels.
void VXJpegGrayToBGR(const uint8_t* gray, uint8_t* bgr, int width);
// CMYK samples hold 255 minus the ink; `invert` first turns plain ink values
// into that form (in place).
void VXJpegCMYKToBGR(uint8_t* cmyk, uint8_t* bgr, int width, bool invert);

// Turns the bitmap as the EXIF orientation value says (2..8; others leave
// it unchanged). False when the turned storage could not be allocated.
bool VXApplyEXIFOrientation(TVXBitmap& bitmap, int orientation);

#endif
