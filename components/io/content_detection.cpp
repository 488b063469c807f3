// Recognition of a stream's format from its first bytes: the signature tests
// of every registered format, tried in a fixed order, and the JPEG and PNG
// tests that the readers share.
//
// Every test reads from the position the detection started at and leaves the
// stream there. Lengths and offsets found in the data are checked against the
// stream's size before anything is read or allocated.
#include <array>
#include <cstring>
#include <exception>
#include <map>
#include <string_view>

#include "bsvxutils.h"
#include "formats.h"
#include "readers.h"
#include "vxsettings.h"

namespace {

// The detection's own tests look at no more than this many leading bytes.
constexpr int64_t kHeadSize = 500;

// Restores a stream's position when the scope ends, whatever happens.
class TPositionGuard {
 public:
  explicit TPositionGuard(TVXStream& stream) : stream_(stream), position_(stream.Position()) {}
  ~TPositionGuard() { stream_.SetPosition(position_); }
  TPositionGuard(const TPositionGuard&) = delete;
  TPositionGuard& operator=(const TPositionGuard&) = delete;
  int64_t Position() const { return position_; }

 private:
  TVXStream& stream_;
  int64_t position_;
};

// Reads up to count bytes at base + offset; the bytes actually read.
int64_t ReadAt(TVXStream& stream, int64_t base, int64_t offset, void* buffer, int64_t count) {
  if (offset < 0 || count <= 0) return 0;
  if (stream.Seek(base + offset, soBeginning) < 0) return 0;
  return stream.Read(buffer, count);
}

// The first bytes of the data, up to the first zero byte, at most `limit`.
std::string_view ZeroTerminatedPrefix(const std::vector<uint8_t>& head, size_t limit) {
  const size_t n = std::min(limit, head.size());
  size_t len = 0;
  while (len < n && head[len] != 0) ++len;
  return std::string_view(reinterpret_cast<const char*>(head.data()), len);
}

bool StartsWith(const std::vector<uint8_t>& head, size_t offset, std::string_view text) {
  return head.size() >= offset + text.size() &&
         std::memcmp(head.data() + offset, text.data(), text.size()) == 0;
}

uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t LE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t BE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

// --- TIFF structure -------------------------------------------------------------

struct TTiffEntry {
  uint16_t Type = 0;
  uint32_t Count = 0;
  std::array<uint8_t, 4> Value{};
};

struct TTiffDirectory {
  bool Valid = false;
  bool LittleEndian = true;
  std::map<uint16_t, TTiffEntry> Entries;

  uint16_t U16(const uint8_t* p) const { return LittleEndian ? LE16(p) : BE16(p); }
  uint32_t U32(const uint8_t* p) const { return LittleEndian ? LE32(p) : BE32(p); }
  bool Has(uint16_t tag) const { return Entries.count(tag) != 0; }
  // The first value of a SHORT or LONG entry, 0 when absent.
  uint32_t Number(uint16_t tag) const {
    auto it = Entries.find(tag);
    if (it == Entries.end()) return 0;
    if (it->second.Type == 3) return U16(it->second.Value.data());
    if (it->second.Type == 4) return U32(it->second.Value.data());
    return 0;
  }
};

// The first directory of a TIFF structure. magic is 42 for TIFF, 0x01BC for
// HD Photo; a directory that does not lie wholly inside the stream is no
// directory.
TTiffDirectory ReadTiffDirectory(TVXStream& stream, int64_t base, int64_t size, uint16_t magic) {
  TTiffDirectory dir;
  uint8_t header[8];
  if (ReadAt(stream, base, 0, header, 8) != 8) return dir;
  if (header[0] == 'I' && header[1] == 'I')
    dir.LittleEndian = true;
  else if (header[0] == 'M' && header[1] == 'M')
    dir.LittleEndian = false;
  else
    return dir;
  if (dir.U16(header + 2) != magic) return dir;
  const int64_t ifd = dir.U32(header + 4);
  uint8_t countBytes[2];
  if (ifd < 8 || ifd + 2 > size || ReadAt(stream, base, ifd, countBytes, 2) != 2) return dir;
  const int64_t count = dir.U16(countBytes);
  if (count == 0 || ifd + 2 + count * 12 > size) return dir;
  std::vector<uint8_t> entries(static_cast<size_t>(count * 12));
  if (ReadAt(stream, base, ifd + 2, entries.data(), count * 12) != count * 12) return dir;
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* e = entries.data() + i * 12;
    TTiffEntry entry;
    entry.Type = dir.U16(e + 2);
    entry.Count = dir.U32(e + 4);
    std::memcpy(entry.Value.data(), e + 8, 4);
    dir.Entries.emplace(dir.U16(e), entry);
  }
  dir.Valid = true;
  return dir;
}

bool IsTiffImage(const TTiffDirectory& dir) { return dir.Valid && dir.Has(256) && dir.Has(257); }

// A TIFF that marks raw camera data: a DNG version, a colour filter array or
// linear raw photometric, or a TIFF/EP file whose main image is a small preview.
bool TiffMarksRaw(const TTiffDirectory& dir) {
  auto dng = dir.Entries.find(50706);
  if (dng != dir.Entries.end() && dng->second.Type == 1 && dng->second.Count == 4) return true;
  const uint32_t photometric = dir.Number(262);
  if (dir.Has(262) && (photometric == 32803 || photometric == 34892)) return true;
  return dir.Has(330) && dir.Has(37398) && dir.Number(256) < 200 && dir.Number(257) < 200;
}

// Makers whose TIFF-structured files are camera raw images.
constexpr std::string_view kRawMakers[] = {
    "CANON",      "NIKON",     "SONY",    "PENTAX", "ASAHI",         "OLYMPUS", "FUJIFILM",
    "PANASONIC",  "LEICA",     "SAMSUNG", "KODAK",  "EASTMAN KODAK", "MINOLTA", "KONICA MINOLTA",
    "HASSELBLAD", "PHASE ONE", "SIGMA",   "LEAF",   "MAMIYA",        "RICOH",   "SEIKO EPSON"};

std::string TiffMake(TVXStream& stream, int64_t base, int64_t size, const TTiffDirectory& dir) {
  auto it = dir.Entries.find(271);
  if (it == dir.Entries.end() || it->second.Type != 2 || it->second.Count == 0) return {};
  const int64_t count = std::min<int64_t>(it->second.Count, 64);
  std::string text(static_cast<size_t>(count), '\0');
  if (it->second.Count <= 4) {
    std::memcpy(text.data(), it->second.Value.data(), static_cast<size_t>(count));
  } else {
    const int64_t offset = dir.U32(it->second.Value.data());
    if (offset + count > size || ReadAt(stream, base, offset, text.data(), count) != count)
      return {};
  }
  text.resize(std::strlen(text.c_str()));
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A raw header of its own, or a TIFF structure from a known camera maker.
bool CameraRawTest(TVXStream& stream, int64_t base, int64_t size,
                   const std::vector<uint8_t>& head) {
  if (StartsWith(head, 6, "HEAPCCDR")) return true;                     // Canon CRW
  if (StartsWith(head, 4, "ftypcrx ")) return true;                     // Canon CR3
  if (StartsWith(head, 0, "FUJIFILMCCD-RAW")) return true;              // Fujifilm RAF
  if (StartsWith(head, 0, "FOVb")) return true;                         // Sigma X3F
  if (StartsWith(head, 0, std::string_view("\0MRM", 4))) return true;   // Minolta MRW
  if (StartsWith(head, 0, "IIRO") || StartsWith(head, 0, "IIRS") || StartsWith(head, 0, "MMOR"))
    return true;                                                        // Olympus ORF
  if (StartsWith(head, 0, std::string_view("IIU\0", 4))) return true;   // Panasonic RW2
  if (StartsWith(head, 0, std::string_view("II*\0", 4)) && StartsWith(head, 8, "CR"))
    return true;   // Canon CR2
  const TTiffDirectory dir = ReadTiffDirectory(stream, base, size, 42);
  if (!dir.Valid) return false;
  const std::string make = TiffMake(stream, base, size, dir);
  if (make.empty()) return false;
  for (std::string_view maker : kRawMakers)
    if (make.compare(0, maker.size(), maker) == 0) return true;
  return false;
}

// Stands in for the camera raw engine, which this build does not carry: the
// signature test, or a TIFF structure that marks raw data.
bool CameraRawEngineTest(TVXStream& stream, int64_t base, int64_t size,
                         const std::vector<uint8_t>& head) {
  if (CameraRawTest(stream, base, size, head)) return true;
  const TTiffDirectory dir = ReadTiffDirectory(stream, base, size, 42);
  return IsTiffImage(dir) && TiffMarksRaw(dir);
}

// --- other signatures ---------------------------------------------------------------

// An icon (type 1) or cursor (type 2) directory whose first entry points
// inside the stream.
bool IconDirectoryTest(const std::vector<uint8_t>& head, int64_t size, uint16_t type) {
  if (head.size() < 22) return false;
  if (LE16(&head[0]) != 0 || LE16(&head[2]) != type) return false;
  const int64_t count = LE16(&head[4]);
  if (count == 0 || 6 + 16 * count > size) return false;
  const uint8_t* e = &head[6];
  if (e[3] != 0) return false;
  if (type == 1 && LE16(e + 4) > 1) return false;   // planes
  const int64_t bytes = LE32(e + 8);
  const int64_t offset = LE32(e + 12);
  return bytes > 0 && offset >= 6 + 16 * count && offset < size;
}

bool PixmapSignature(const std::vector<uint8_t>& head, char first, char last) {
  return head.size() >= 2 && head[0] == 'P' && head[1] >= first && head[1] <= last;
}

bool TargaTest(const std::vector<uint8_t>& head) {
  if (head.size() < 18) return false;
  const uint8_t imageType = head[2];
  const bool typeOk = (imageType >= 1 && imageType <= 3) || (imageType >= 9 && imageType <= 11);
  const uint8_t depth = head[16];
  const bool depthOk = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
  return typeOk && head[1] < 2 && LE16(&head[12]) != 0 && LE16(&head[14]) != 0 && depthOk &&
         !PixmapSignature(head, '2', '6');
}

bool StrictPixmapTest(const std::vector<uint8_t>& head) {
  return head.size() >= 3 && PixmapSignature(head, '1', '6') &&
         (head[2] == ' ' || head[2] == '#' || head[2] == '\n');
}

bool DcxTest(TVXStream& stream, int64_t base, int64_t size) {
  constexpr int kMaxPages = 1024;
  std::vector<uint8_t> table(4 + 4 * kMaxPages);
  const int64_t got = ReadAt(stream, base, 0, table.data(), static_cast<int64_t>(table.size()));
  if (got < 8 || LE32(table.data()) != 987654321u) return false;
  int pages = 0;
  for (int64_t at = 4; at + 4 <= got; at += 4) {
    const uint32_t offset = LE32(&table[static_cast<size_t>(at)]);
    if (offset == 0) break;
    if (offset >= size) return false;
    ++pages;
  }
  return pages > 0;
}

bool MetafileTest(const std::vector<uint8_t>& head) {
  size_t base = 0;
  if (head.size() >= 4 && LE32(&head[0]) == 0x9AC6CDD7u) base = 22;
  return head.size() >= base + 4 && LE16(&head[base]) == 1 && LE16(&head[base + 2]) == 9;
}

bool EnhancedMetafileTest(const std::vector<uint8_t>& head) {
  return head.size() >= 44 && LE32(&head[0]) == 1 && StartsWith(head, 40, " EMF");
}

bool PhotoshopTest(const std::vector<uint8_t>& head) {
  return StartsWith(head, 0, "8BPS") && head.size() >= 6 &&
         (BE16(&head[4]) == 1 || BE16(&head[4]) == 2);
}

// This component set's own files start with a signature text.
bool VectorObjectsTest(const std::vector<uint8_t>& head) {
  return StartsWith(head, 0, std::string_view("VXVOBJ\0", 7));
}
bool LayersFileTest(const std::vector<uint8_t>& head) {
  return StartsWith(head, 0, std::string_view("VXLAYERS", 8));
}
bool VectorAdvancedTest(const std::vector<uint8_t>& head) {
  return StartsWith(head, 0, std::string_view("VXVALL\0", 7));
}

bool Contains(const std::vector<uint8_t>& head, size_t within, std::string_view text) {
  const size_t n = std::min(within, head.size());
  if (n < text.size()) return false;
  const std::string_view hay(reinterpret_cast<const char*>(head.data()), n);
  return hay.find(text) != std::string_view::npos;
}

int64_t JpegStartIn(const std::vector<uint8_t>& head) {
  for (size_t i = 0; i < 150 && i + 3 <= head.size(); ++i)
    if (head[i] == 0xFF && head[i + 1] == 0xD8 && head[i + 2] == 0xFF)
      return static_cast<int64_t>(i);
  return -1;
}

// The tests that run for anything but a plain TIFF structure, in order.
int32_t DetectNonTiff(TVXStream& stream, int64_t base, int64_t size,
                      const std::vector<uint8_t>& head) {
  if (size > 8) {
    stream.SetPosition(base);
    if (PngSignatureMatches(stream)) return ioPNG;
  }
  if (StartsWith(head, 128, "DICM")) return ioDICOM;
  if (IconDirectoryTest(head, size, 1)) return ioICO;
  if (IconDirectoryTest(head, size, 2)) return ioCUR;
  if (TargaTest(head)) return ioTGA;
  if (StrictPixmapTest(head)) return ioPXM;
  if (head.size() >= 12 && BE32(&head[0]) == 12 && StartsWith(head, 4, "jP  ") &&
      BE32(&head[8]) == 0x0D0A870Au)
    return ioJP2;
  if (head.size() >= 4 && BE16(&head[0]) == 0xFF4F && BE16(&head[2]) == 0xFF51) return ioJ2K;
  if (StartsWith(head, 0, "RIFF") && StartsWith(head, 8, "AVI ")) return ioAVI;
  if (DcxTest(stream, base, size)) return ioDCX;
  if (MetafileTest(head)) return ioWMF;
  if (EnhancedMetafileTest(head)) return ioEMF;
  if (PhotoshopTest(head)) return ioPSD;
  if (VectorObjectsTest(head)) return ioVXV;
  if (LayersFileTest(head)) return ioVXN;
  if (VectorAdvancedTest(head)) return ioALL;
  const bool raw = CameraRawTest(stream, base, size, head);
  if (!raw && JpegStartIn(head) >= 0) return ioJPEG;
  if (size > 14 && StartsWith(head, 0, "BM")) return ioBMP;
  for (const TVXFileFormatRef& record : VXFileFormats().Snapshot()) {
    if (!record->DetectFunction) continue;
    stream.SetPosition(base);
    const bool found = record->DetectFunction(stream, record->FileType);
    stream.SetPosition(base);
    if (found) return record->FileType;
  }
  if (raw || CameraRawEngineTest(stream, base, size, head)) return ioRAW;
  if (Contains(head, 10, "%PDF-")) return ioPDF;
  if (Contains(head, 500, "<svg")) return ioSVG;
  TVXGlobalSettings* settings = VXGlobalSettings();
  if (StartsWith(head, 0, "RIFF") && StartsWith(head, 8, "WEBP") &&
      settings->WebPEngine() != vxenNone)
    return ioWEBP;
  // The system imaging tests (types 32, 33, 99) and the archive plug-in's
  // test answer no: neither component exists on this platform.
  return ioUnknown;
}

int32_t Detect(TVXStream& stream, int64_t base) {
  const int64_t end = stream.Seek(0, soEnd);
  const int64_t size = end < base ? 0 : end - base;
  std::vector<uint8_t> head(static_cast<size_t>(std::min(size, kHeadSize)));
  head.resize(
      static_cast<size_t>(ReadAt(stream, base, 0, head.data(), static_cast<int64_t>(head.size()))));

  if (size > 12 && ZeroTerminatedPrefix(head, 5) == "JFIF") return ioJPEG;
  if (size > 13 && StartsWith(head, 0, "GIF")) return ioGIF;
  if (size > 12 && ZeroTerminatedPrefix(head, 5) == "PCX2") return ioPCX;
  if (size > 4 && ZeroTerminatedPrefix(head, 4) == "PCX") return ioPCX;
  if (size > 128 && head.size() > 1 && head[0] == 10 && head[1] <= 5) return ioPCX;
  if (size > 12 && ZeroTerminatedPrefix(head, 5) == "TIFF") return ioTIFF;

  const TTiffDirectory hdPhoto = ReadTiffDirectory(stream, base, size, 0x01BC);
  if (hdPhoto.Valid && hdPhoto.LittleEndian && hdPhoto.Has(48256) && hdPhoto.Has(48257) &&
      hdPhoto.Has(48129) && hdPhoto.Has(48320) && hdPhoto.Has(48321))
    return ioHDP;

  const TTiffDirectory tiff = ReadTiffDirectory(stream, base, size, 42);
  const bool dicom = StartsWith(head, 128, "DICM");
  if (!IsTiffImage(tiff) || TiffMarksRaw(tiff) || dicom)
    return DetectNonTiff(stream, base, size, head);
  return CameraRawTest(stream, base, size, head) ? ioRAW : ioTIFF;
}

}   // namespace

int32_t FindStreamFormat(TVXStream& stream) {
  TPositionGuard guard(stream);
  if (guard.Position() < 0) return ioUnknown;
  try {
    return Detect(stream, guard.Position());
  } catch (const std::exception&) {
    // A failing stream or test ends the detection: nothing was recognised.
    return ioUnknown;
  }
}

int64_t FindJPEGStart(TVXStream& stream) {
  TPositionGuard guard(stream);
  std::vector<uint8_t> head(152);
  head.resize(static_cast<size_t>(std::max<int64_t>(0, stream.Read(head.data(), 152))));
  return JpegStartIn(head);
}

bool IsJPEG(TVXStream& stream) { return FindJPEGStart(stream) >= 0; }

bool PngSignatureMatches(TVXStream& stream) {
  TPositionGuard guard(stream);
  switch (VXGlobalSettings()->ResolvedEngine(vxefPNG, false)) {
    case vxenNative:
    case vxenDLL:
    case vxenWIC:   // no system imaging component here: the built-in test stands in
      break;
    default: return false;
  }
  uint8_t bytes[8];
  if (stream.Read(bytes, 8) != 8) return false;
  static constexpr uint8_t kSignature[4] = {0x89, 0x50, 0x4E, 0x47};
  return std::memcmp(bytes, kSignature, 4) == 0;
}
