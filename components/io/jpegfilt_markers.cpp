// The JPEG reader's marker handling: the marker list of the parameters, the
// colour profile spread over APP2 markers, and the metadata markers (EXIF and
// XMP in APP1, IPTC in APP13).
#include <algorithm>
#include <cstring>
#include <string>

#include "ioparams.h"
#include "jpegfilt_internal.h"
#include "metadata_decode.h"

namespace {

bool StartsWith(const uint8_t* data, int length, const char* prefix, int prefixLength) {
  return data != nullptr && length >= prefixLength &&
         std::memcmp(data, prefix, static_cast<size_t>(prefixLength)) == 0;
}

constexpr char iccIdentifier[] = "ICC_PROFILE";   // with its zero: 12 bytes
constexpr int iccHeaderLength = 14;               // identifier, sequence, count
constexpr char exifIdentifier[] = "Exif\0";       // "Exif" and two zeros: 6 bytes
constexpr int exifHeaderLength = 6;
constexpr char xmpIdentifier[] = "http://ns.adobe.com/xap/1.0/";   // with its zero: 29 bytes
constexpr int xmpHeaderLength = 29;
constexpr char photoshopIdentifier[] = "Photoshop 3.0";   // with its zero: 14 bytes
constexpr int photoshopHeaderLength = 14;

}   // namespace

// Clears the list first, so repeated calls do not pile up entries. Only the first APP0 is skipped;
// any later APP0 is copied like other markers. It moves the codec's single marker cursor, so no
// other walk over the markers may be in progress.
void VXJpegCopyMarkers(TVXGenericJPEG& codec, TVXMarkerList& list) {
  list.Clear();
  bool firstAPP0 = true;
  for (codec.FirstMarker(); codec.MarkerValid(); codec.NextMarker()) {
    const int code = codec.MarkerCode();
    if (code == vxJpegMarkerAPP0 && firstAPP0) {
      firstAPP0 = false;
      continue;
    }
    list.AddMarker(static_cast<uint8_t>(code), codec.MarkerData(),
                   static_cast<size_t>(codec.MarkerLength()));
  }
}

// Pieces point into the codec's saved marker data and are copied only when joined. The first ICC
// marker fixes the declared count; any later disagreement, or a sequence outside 1..count, marks
// the set as inconsistent.
bool VXJpegAssembleICC(TVXGenericJPEG& codec, TVXICC& profile) {
  struct Piece {
    int sequence;
    const uint8_t* data;
    size_t length;
  };
  std::vector<Piece> pieces;
  int declaredCount = -1;
  bool consistent = true;
  for (codec.FirstMarker(); codec.MarkerValid(); codec.NextMarker()) {
    if (codec.MarkerCode() != vxJpegMarkerAPP2) continue;
    const uint8_t* data = codec.MarkerData();
    const int length = codec.MarkerLength();
    // StartsWith guarantees the 12 identifier bytes; the header-length check also makes sure the
    // sequence and count bytes at 12 and 13 exist.
    if (!StartsWith(data, length, iccIdentifier, 12) || length < iccHeaderLength) continue;
    const int sequence = data[12];
    const int count = data[13];
    if (declaredCount < 0) declaredCount = count;
    if (count != declaredCount || sequence < 1 || sequence > count) consistent = false;
    pieces.push_back(
        {sequence, data + iccHeaderLength, static_cast<size_t>(length - iccHeaderLength)});
  }
  if (pieces.empty()) return false;
  // Markers whose numbering does not add up are joined in file order, which
  // is how writers that ignore the numbering store them.
  if (consistent && static_cast<int>(pieces.size()) == declaredCount) {
    // The sort runs only when every piece agrees and the number of pieces matches the count. The
    // check that follows requires exactly 1..n after sorting, so duplicates are caught. For
    // example, sequences 2,1 of 2 become 1,2 and are used, while 1,1,3 of 3 keep file order.
    std::vector<Piece> ordered = pieces;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Piece& a, const Piece& b) { return a.sequence < b.sequence; });
    bool complete = true;
    for (size_t i = 0; i < ordered.size(); ++i)
      if (ordered[i].sequence != static_cast<int>(i) + 1) complete = false;
    if (complete) pieces = std::move(ordered);
  }
  std::vector<uint8_t> bytes;
  for (const Piece& piece : pieces)
    bytes.insert(bytes.end(), piece.data, piece.data + piece.length);
  // Markers that hold only the 14-byte header give no bytes, and that counts as having no profile.
  if (bytes.empty()) return false;
  // The load's outcome is not checked; true only means that bytes were handed over.
  profile.LoadFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return true;
}

// A kind stops being searched only after one of its markers decoded. For IPTC and EXIF that means
// a marker whose decode failed lets a later one try. XMP counts as found as soon as its prefix
// matches. EXIF is tested before XMP, since both share APP1.
TVXJpegMetadata VXJpegReadMetadata(TVXGenericJPEG& codec, TIOParams& params, bool wantThumbnail) {
  TVXJpegMetadata result;
  bool haveIPTC = false;
  bool haveXMP = false;
  for (codec.FirstMarker(); codec.MarkerValid(); codec.NextMarker()) {
    const int code = codec.MarkerCode();
    const uint8_t* data = codec.MarkerData();
    const int length = codec.MarkerLength();
    if (code == vxJpegMarkerAPP13 && !haveIPTC &&
        StartsWith(data, length, photoshopIdentifier, photoshopHeaderLength)) {
      haveIPTC = VXDecodeIPTC(data + photoshopHeaderLength,
                              static_cast<size_t>(length - photoshopHeaderLength), params);
    } else if (code == vxJpegMarkerAPP1 && !result.hasEXIF &&
               StartsWith(data, length, exifIdentifier, exifHeaderLength)) {
      result.hasEXIF =
          VXDecodeEXIF(data + exifHeaderLength, static_cast<size_t>(length - exifHeaderLength),
                       params, wantThumbnail ? &result.exifThumbnail : nullptr);
    } else if (code == vxJpegMarkerAPP1 && !haveXMP &&
               StartsWith(data, length, xmpIdentifier, xmpHeaderLength)) {
      const char* packet = reinterpret_cast<const char*>(data + xmpHeaderLength);
      const size_t size = static_cast<size_t>(length - xmpHeaderLength);
      // strnlen stops at the packet's first zero or at the marker's end, whichever comes first, so
      // an unterminated packet is not read past its data.
      params.XMP_Info.assign(packet, strnlen(packet, size));
      haveXMP = true;
    }
  }
  return result;
}
