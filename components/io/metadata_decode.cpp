// EXIF and IPTC decoding through Exiv2. Exiv2 raises on blocks it cannot
// read; such a block counts as absent, so a damaged marker never fails a load.
#include "metadata_decode.h"

#include <exiv2/exiv2.hpp>

#include <cstring>
#include <mutex>
#include <string>

#include "ioparams.h"

namespace {

// Exiv2 logs its complaints about damaged blocks to the standard error
// stream by default; a reader reports through its parameters instead.
void MuteExiv2() {
  // The once flag lets concurrent readers set Exiv2's global log level a single time.
  static std::once_flag once;
  std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

// Null both for a missing key and for a datum with no components, so the callers' reads of
// component 0 always have a component and an empty value counts as absent.
const Exiv2::Exifdatum* FindExif(const Exiv2::ExifData& data, const char* key) {
  auto it = data.findKey(Exiv2::ExifKey(key));
  if (it == data.end() || it->count() == 0) return nullptr;
  return &*it;
}

std::string ExifText(const Exiv2::ExifData& data, const char* key) {
  const Exiv2::Exifdatum* datum = FindExif(data, key);
  if (datum == nullptr) return {};
  std::string text = datum->toString();
  // ASCII values may still carry padding zeros inside their declared count.
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

// Bytes of an UNDEFINED value such as the interoperability version "0100".
std::string ExifBytes(const Exiv2::ExifData& data, const char* key) {
  const Exiv2::Exifdatum* datum = FindExif(data, key);
  if (datum == nullptr) return {};
  // The whole value is copied raw and cut at its first zero byte, as ExifText does with text.
  std::vector<Exiv2::byte> bytes(static_cast<size_t>(datum->size()));
  if (bytes.empty()) return {};
  datum->copy(bytes.data(), Exiv2::littleEndian);
  std::string text(bytes.begin(), bytes.end());
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

double ExifNumber(const Exiv2::ExifData& data, const char* key, double absent) {
  const Exiv2::Exifdatum* datum = FindExif(data, key);
  if (datum == nullptr) return absent;
  // ok() tells whether this conversion succeeded; an unreadable number yields the caller's
  // `absent`, e.g. -1.0 for FNumber.
  const float value = datum->toFloat(0);
  return datum->value().ok() ? static_cast<double>(value) : absent;
}

int32_t ExifInteger(const Exiv2::ExifData& data, const char* key, int32_t absent) {
  const Exiv2::Exifdatum* datum = FindExif(data, key);
  if (datum == nullptr) return absent;
  const long value = datum->toLong(0);
  // As in ExifNumber, a failed conversion gives back `absent`, e.g. -1 for Flash.
  return datum->value().ok() ? static_cast<int32_t>(value) : absent;
}

std::string ExifComment(const Exiv2::ExifData& data, const char* key) {
  const Exiv2::Exifdatum* datum = FindExif(data, key);
  if (datum == nullptr) return {};
  // A CommentValue yields its text through comment(); any other value type falls back to its plain
  // string form.
  if (const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&datum->value()))
    return comment->comment();
  return datum->toString();
}

}   // namespace

// Starts by clearing `thumbnail`, so every false return and every block without a JPEG thumbnail
// leaves it empty.
bool VXDecodeEXIF(const uint8_t* data, size_t size, TIOParams& params,
                  std::vector<uint8_t>* thumbnail) {
  if (thumbnail != nullptr) thumbnail->clear();
  // Eight bytes are the least a TIFF header needs; the upper bound keeps the size within the
  // 32-bit length ExifParser::decode takes.
  if (data == nullptr || size < 8 || size > UINT32_MAX) return false;
  // The byte order mark is checked before Exiv2 sees the block.
  if (!(data[0] == 'I' && data[1] == 'I') && !(data[0] == 'M' && data[1] == 'M')) return false;
  MuteExiv2();
  try {
    Exiv2::ExifData exif;
    const Exiv2::ByteOrder order =
        Exiv2::ExifParser::decode(exif, data, static_cast<uint32_t>(size));
    // No parameter is written before this test, so a block that decodes to nothing returns false
    // with TIOParams unchanged.
    if (order == Exiv2::invalidByteOrder || exif.empty()) return false;

    // A missing tag gets the default passed per field: 0 for orientation, resolution and sizes,
    // -1.0 or -1 for exposure, flash and colour space, and an empty string for texts.
    params.EXIF_HasEXIFData = true;
    params.EXIF_Orientation = ExifInteger(exif, "Exif.Image.Orientation", 0);
    params.EXIF_XResolution = ExifNumber(exif, "Exif.Image.XResolution", 0.0);
    params.EXIF_YResolution = ExifNumber(exif, "Exif.Image.YResolution", 0.0);
    params.EXIF_ResolutionUnit = ExifInteger(exif, "Exif.Image.ResolutionUnit", 0);
    params.EXIF_ImageDescription = ExifText(exif, "Exif.Image.ImageDescription");
    params.EXIF_Make = ExifText(exif, "Exif.Image.Make");
    params.EXIF_Model = ExifText(exif, "Exif.Image.Model");
    params.EXIF_Software = ExifText(exif, "Exif.Image.Software");
    params.EXIF_DateTime = ExifText(exif, "Exif.Image.DateTime");
    params.EXIF_DateTimeOriginal = ExifText(exif, "Exif.Photo.DateTimeOriginal");
    params.EXIF_Artist = ExifText(exif, "Exif.Image.Artist");
    params.EXIF_Copyright = ExifText(exif, "Exif.Image.Copyright");
    params.EXIF_UserComment = ExifComment(exif, "Exif.Photo.UserComment");
    params.EXIF_InteropIndex = ExifText(exif, "Exif.Iop.InteroperabilityIndex");
    params.EXIF_InteropVersion = ExifBytes(exif, "Exif.Iop.InteroperabilityVersion");
    params.EXIF_ExposureTime = ExifNumber(exif, "Exif.Photo.ExposureTime", -1.0);
    params.EXIF_FNumber = ExifNumber(exif, "Exif.Photo.FNumber", -1.0);
    params.EXIF_ISOSpeedRatings = ExifInteger(exif, "Exif.Photo.ISOSpeedRatings", 0);
    params.EXIF_FocalLength = ExifNumber(exif, "Exif.Photo.FocalLength", -1.0);
    params.EXIF_Flash = ExifInteger(exif, "Exif.Photo.Flash", -1);
    params.EXIF_ColorSpace = ExifInteger(exif, "Exif.Photo.ColorSpace", -1);
    params.EXIF_ExifImageWidth = ExifInteger(exif, "Exif.Photo.PixelXDimension", 0);
    params.EXIF_ExifImageHeight = ExifInteger(exif, "Exif.Photo.PixelYDimension", 0);

    if (thumbnail != nullptr) {
      Exiv2::ExifThumbC thumb(exif);
      // Only a JPEG thumbnail is copied; any other kind leaves the vector empty while the call
      // still returns true.
      if (std::strcmp(thumb.mimeType(), "image/jpeg") == 0) {
        Exiv2::DataBuf bytes = thumb.copy();
        if (bytes.pData_ != nullptr && bytes.size_ > 0)
          thumbnail->assign(bytes.pData_, bytes.pData_ + bytes.size_);
      }
    }
    return true;
  } catch (const Exiv2::AnyError&) {
    return false;
  } catch (const std::exception&) {
    // Exiv2 also lets standard exceptions (ranges, allocation) escape on
    // damaged blocks; the block counts as unreadable all the same.
    return false;
  }
}

bool VXDecodeIPTC(const uint8_t* data, size_t size, TIOParams& params) {
  // The size is bounded by INT32_MAX because it is passed to locateIptcIrb as a long.
  if (data == nullptr || size == 0 || size > INT32_MAX) return false;
  MuteExiv2();
  try {
    const Exiv2::byte* record = nullptr;
    uint32_t headerSize = 0;
    uint32_t dataSize = 0;
    // A nonzero result or a null record means no IPTC resource was found.
    if (Exiv2::Photoshop::locateIptcIrb(data, static_cast<long>(size), &record, &headerSize,
                                        &dataSize) != 0 ||
        record == nullptr)
      return false;
    // The IPTC data follows the resource header. For example, with size 100, the record at 20 and
    // a 12-byte header, offset is 32 and dataSize may be at most 68.
    const size_t offset = static_cast<size_t>(record - data) + headerSize;
    if (offset > size || dataSize > size - offset) return false;
    Exiv2::IptcData iptc;
    if (Exiv2::IptcParser::decode(iptc, data + offset, dataSize) != 0) return false;
    // The list is cleared only after the IPTC data parsed, so a refused block keeps whatever the
    // list held before.
    params.IPTC_Info.Clear();
    std::vector<Exiv2::byte> bytes;
    for (const Exiv2::Iptcdatum& datum : iptc) {
      // One buffer serves every datum; an empty datum is still added, with size 0.
      bytes.resize(static_cast<size_t>(datum.size()));
      if (!bytes.empty()) datum.copy(bytes.data(), Exiv2::bigEndian);
      params.IPTC_Info.Add(datum.record(), datum.tag(), bytes.data(), bytes.size());
    }
    // An empty parse still returns true, with the list left empty.
    return true;
  } catch (const Exiv2::AnyError&) {
    return false;
  } catch (const std::exception&) {
    return false;
  }
}
