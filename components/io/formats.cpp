// The format registry with its built-in records, and the mapping of file
// names to file type codes by extension and by content.
#include "formats.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "bsvxutils.h"
#include "files.h"
#include "readers.h"
#include "vxsettings.h"

namespace {

// Casts to unsigned char before std::toupper, because passing a negative char value to it is
// undefined; Lower below follows the same rule.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Cuts a ";"-separated list into its pieces and drops empty ones, so "TIFF;;TIF" gives
// {"TIFF","TIF"} and "" gives nothing. Tracing "GIF": find returns npos, end is clamped to 3,
// "GIF" is pushed, and start becomes 4, which ends the loop. The "<=" lets the last piece after
// the final ";" be read.
std::vector<std::string> SplitExtensions(const std::string& list) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find(';', start), list.size());
    if (end > start) parts.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The system imaging component is absent on this platform: its tests answer no.
bool SystemImagingDetect(TVXStream&, int32_t) { return false; }

// One row of the built-in tables. The readable and writable flags only decide whether MakeRecord
// installs the marker read and write functions or leaves them null.
struct TBuiltIn {
  int32_t type;
  const char* name;
  const char* extensions;
  bool readable;
  bool writable;
};

// Registry order matters: an extension listed twice resolves to the earlier record.
constexpr TBuiltIn kBuiltIns[] = {
    {ioTIFF, "TIFF Image", "TIFF;TIF;FAX;G3F;G3N", true, true},
    {ioGIF, "GIF Image", "GIF", true, true},
    {ioJPEG, "JPEG Image", "JPEG;JPG;JPE;JIF;JFIF", true, true},
    {ioPCX, "PaintBrush", "PCX", true, true},
    {ioBMP, "Windows Bitmap", "BMP;DIB;RLE", true, true},
    {ioBMPRAW, "Raw Bitmap", "", true, true},
    {ioICO, "Windows Icon", "ICO", true, true},
    {ioCUR, "Windows Cursor", "CUR", true, false},
    {ioPNG, "Portable Network Graphics", "PNG", true, true},
    {ioDICOM, "DICOM Medical Image", "DICOM;DCM;DIC;V2", true, true},
    {ioWMF, "Windows Metafile", "WMF", true, false},
    {ioEMF, "Enhanced Metafile", "EMF", true, false},
    {ioTGA, "Targa Image", "TARGA;TGA;VDA;ICB;VST", true, true},
    {ioPXM, "Portable Pixmap", "PXM;PBM;PGM;PPM", true, true},
    {ioWBMP, "Wireless Bitmap", "WBMP", true, true},
    {ioJP2, "JPEG2000", "JP2", true, true},
    {ioJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", true, true},
    {ioPS, "PostScript", "PS;EPS", false, true},
    {ioPDF, "Adobe PDF", "PDF;PDFA;EPDF", true, true},
    {ioDCX, "Multipage PCX", "DCX", true, true},
    {ioRAW, "Camera Raw Image",
     "CRW;CR2;CR3;DNG;NEF;RAW;RAF;X3F;ORF;SRF;MRW;DCR;BAY;PEF;SR2;ARW;KDC;MEF;3FR;K25;ERF;CAM;"
     "CS1;DC2;DCS;FFF;MDC;MOS;NRW;PTX;PXN;RDC;RW2;RWL;IIQ;SRW",
     true, false},
    {ioPSD, "Photoshop PSD", "PSD;PSB", true, true},
    {ioVXV, "Vector Objects File", "VXV", true, true},
    {ioALL, "Vector Advanced File", "ALL", true, true},
    {ioVXN, "Vantor Layers", "VXN;VANTOR;LYR", true, true},
    {ioSVG, "Scalable Vector Graphics", "SVG", true, true},
};

// These rows are added only when system imaging is available, and each gets SystemImagingDetect as
// its extra test. The ioOtherWIC row starts with no extensions; FileFormatInfo fills them in from
// the global WICFileTypes.
constexpr TBuiltIn kSystemImaging[] = {
    {ioHDP, "Microsoft HD Photo", "HDP;WDP;JXR", true, true},
    {ioDDS, "DirectDraw Surface", "DDS", true, true},
    {ioHEIF, "High Efficiency Image File", "HEIC;HEIF;HEICS;AVCS;HEIFS;AVIF;AVIFS", true, true},
    {ioWEBP, "WebP", "WEBP", true, false},
    {ioOtherWIC, "Other Windows Images", "", true, false},
};

// Each built-in record is marked Internal and gets the always-no detect function. For JPEG and
// PNG, the marker reader is then replaced by the real reader and that format's loading-frame
// steps.
TVXFileFormatRef MakeRecord(const TBuiltIn& b, TVXDetectFunction extra) {
  auto r = std::make_shared<TVXFileFormatInfo>();
  r->FileType = b.type;
  r->Name = b.name;
  r->Extensions = b.extensions;
  r->Internal = true;
  r->ReadFunction = b.readable ? VXInternalRead : nullptr;
  r->WriteFunction = b.writable ? VXInternalWrite : nullptr;
  r->DetectFunction = VXInternalDetect;
  r->ExtraFunction = extra;
  // The readers built here; their records carry them like any plug-in's.
  if (b.type == ioJPEG) {
    r->ReadFunction = VXReadJPEG;
    r->BeforeRead = VXJpegStreamHeaderBefore;
    r->AfterRead = VXJpegStreamHeaderAfter;
    // Only JPEG sets a buffer size; every other built-in keeps 0.
    r->FileBufferSize = vxJpegFileBufferSize;
  } else if (b.type == ioPNG) {
    r->ReadFunction = PngReadImage;
    r->BeforeRead = VXPngBackgroundBefore;
    r->AfterRead = VXPngBackgroundAfter;
  }
  return r;
}

// Records come out in table order, and FormatFromExtension relies on that order. Without system
// imaging, a single stand-alone WebP record is appended. That record is marked writable, while the
// WebP row in the system-imaging table is read-only.
std::vector<TVXFileFormatRef> BuiltInRecords(bool systemImagingAvailable) {
  std::vector<TVXFileFormatRef> records;
  for (const TBuiltIn& b : kBuiltIns) records.push_back(MakeRecord(b, nullptr));
  if (systemImagingAvailable) {
    for (const TBuiltIn& b : kSystemImaging) records.push_back(MakeRecord(b, SystemImagingDetect));
  } else {
    records.push_back(MakeRecord({ioWEBP, "WebP", "WEBP", true, true}, nullptr));
  }
  return records;
}

// True when ext (upper case, no dot) is one of the "*.EXT" entries of a list.
bool InPatternList(const std::string& list, const std::string& ext) {
  // Upper-cases the list and appends ";" so its last entry also ends in ";", then looks for
  // ".EXT;". For example, "*.heic;*.avif" with "AVIF" becomes "*.HEIC;*.AVIF;" and matches. The
  // leading dot keeps "AVIF" from matching "*.XAVIF". An empty list never matches.
  return (Upper(list) + ";").find("." + ext + ";") != std::string::npos;
}

}   // namespace

// Reports its failure through the progress record, which is the read-failure channel the header
// defines. The write marker below only sets the abort flag and gives no reason.
void VXInternalRead(TVXStream&, TVXBitmap&, TIOParams&, bool, TProgressRec& progress) {
  progress.Fail("No reader for this file format");
}
void VXInternalWrite(TVXStream&, TVXBitmap&, TIOParams&, TProgressRec& progress) {
  progress.SetAborting();
}
bool VXInternalDetect(TVXStream&, int32_t) { return false; }

// --- the list -------------------------------------------------------------------

TVXFileFormatList::TVXFileFormatList(bool systemImagingAvailable)
    : records_(BuiltInRecords(systemImagingAvailable)) {}

// Every accessor holds the list's mutex, so a count taken here can be stale by the time Item is
// called.
int TVXFileFormatList::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(records_.size());
}

// Returns null for an out-of-range index instead of raising.
TVXFileFormatRef TVXFileFormatList::Item(int index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || index >= static_cast<int>(records_.size())) return nullptr;
  return records_[static_cast<size_t>(index)];
}

// The shared record is built before the lock is taken. It is appended at the end, so a built-in
// that lists the same extension still wins in FormatFromExtension.
void TVXFileFormatList::Add(TVXFileFormatInfo record) {
  auto ref = std::make_shared<const TVXFileFormatInfo>(std::move(record));
  std::lock_guard<std::mutex> lock(mutex_);
  records_.push_back(std::move(ref));
}

// Erases every record of that type, built-ins included. Callers already holding a shared reference
// keep a valid record.
void TVXFileFormatList::Remove(int32_t fileType) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(records_,
                [fileType](const TVXFileFormatRef& r) { return r->FileType == fileType; });
}

// Builds the new records outside the lock and swaps them in. Records added through Add are
// discarded.
void TVXFileFormatList::Rebuild(bool systemImagingAvailable) {
  auto records = BuiltInRecords(systemImagingAvailable);
  std::lock_guard<std::mutex> lock(mutex_);
  records_ = std::move(records);
}

// Copies the vector of shared pointers so callers can iterate without holding the lock. Records
// removed meanwhile stay alive until the copy is dropped.
std::vector<TVXFileFormatRef> TVXFileFormatList::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

// Linear search; returns the earliest record of that type.
TVXFileFormatRef TVXFileFormatList::Find(int32_t fileType) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& r : records_)
    if (r->FileType == fileType) return r;
  return nullptr;
}

// Matches by pointer identity. If old has already been removed or replaced, nothing changes.
void TVXFileFormatList::Replace(const TVXFileFormatRef& old, TVXFileFormatRef record) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& r : records_)
    if (r == old) {
      r = std::move(record);
      return;
    }
}

// A function-local static, so its construction is thread-safe. It is built without the
// system-imaging records.
TVXFileFormatList& VXFileFormats() {
  static TVXFileFormatList list(false);
  return list;
}

// --- lookups ---------------------------------------------------------------------

TVXFileFormatRef FileFormatInfo(int32_t fileType) {
  // For type 99, the extension list is rebuilt from WICFileTypes by dropping '*' and '.' and
  // upper-casing, so "*.heic;*.avif" becomes "HEIC;AVIF". Records are const, so a changed copy is
  // swapped in through Replace. The caller gets that copy even if Replace found nothing to swap.
  TVXFileFormatList& list = VXFileFormats();
  TVXFileFormatRef record = list.Find(fileType);
  if (record && fileType == ioOtherWIC) {
    std::string extensions;
    for (char c : VXGlobalSettings()->WICFileTypes())
      if (c != '*' && c != '.')
        extensions += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (extensions != record->Extensions) {
      auto rebuilt = std::make_shared<TVXFileFormatInfo>(*record);
      rebuilt->Extensions = extensions;
      list.Replace(record, rebuilt);
      record = rebuilt;
    }
  }
  return record;
}

// Strips one leading dot; an empty result yields null. The WIC pattern list is checked before the
// registry, so an extension in it resolves to type 99 even when a built-in also lists it.
// Otherwise the first record in registry order wins.
TVXFileFormatRef FormatFromExtension(const std::string& extension) {
  std::string ext = Lower(extension);
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  if (ext.empty()) return nullptr;
  const std::string upper = Upper(ext);
  if (InPatternList(VXGlobalSettings()->WICFileTypes(), upper)) return FileFormatInfo(ioOtherWIC);
  for (const auto& record : VXFileFormats().Snapshot())
    for (const std::string& e : SplitExtensions(record->Extensions))
      if (Upper(e) == upper) return record;
  return nullptr;
}

// ext keeps its dot, hence substr(1), and anything shorter than two characters means no extension.
// For example, "clip.mp4" finds no record, becomes "MP4" and returns ioMPEG.
int32_t FileTypeFromExtension(const std::string& fileName) {
  const std::string ext = platform::ExtractFileExt(fileName);
  if (TVXFileFormatRef record = FormatFromExtension(ext)) return record->FileType;
  if (ext.size() < 2) return ioUnknown;
  const std::string upper = Upper(ext.substr(1));
  if (InPatternList("*.MPEG;*.MPG;*.MP4;*.MKV", upper)) return ioMPEG;
  if (InPatternList("*.WMV", upper)) return ioWMV;
  return ioUnknown;
}

// Content decides first. A missing or empty name yields 0, and an exception while opening or
// reading counts as unknown content, after which the extension rules below still apply.
int32_t FindFileFormat(const std::string& fileName, int mode) {
  if (fileName.empty() || !platform::FileExists(fileName)) return ioUnknown;
  int32_t t = ioUnknown;
  try {
    TVXFileStream stream(fileName, fmOpenRead);
    t = FindStreamFormat(stream);
  } catch (const std::exception&) {
    // An unreadable file has no detectable format.
    t = ioUnknown;
  }
  const std::string ext = platform::ExtractFileExt(fileName);
  const TVXFileFormatRef r = FormatFromExtension(ext);
  // A RAW-listed extension overrides TIFF content in every mode, but overrides type-99 content
  // only when mode is not 0.
  if (r && r->FileType == ioRAW && t == ioTIFF) return ioRAW;
  if (r && r->FileType == ioRAW && t == ioOtherWIC && mode != 0) return ioRAW;
  // A record that is not Internal (a plug-in's) takes precedence over the content in every mode,
  // including mode 0.
  if (!r || r->Internal) {
    // Mode 1 keeps the content type only when the extension agrees with it; ICO and CUR content
    // count as agreeing with either extension. For example, JPEG data in "a.png" gives 0.
    if (mode == 1 && t != ioUnknown) {
      if (r) {
        // Icons and cursors share one layout; the extension tells them apart.
        const bool iconFamily =
            (t == ioICO || t == ioCUR) && (r->FileType == ioICO || r->FileType == ioCUR);
        if (iconFamily)
          t = r->FileType;
        else if (t != r->FileType)
          t = ioUnknown;
      } else if (!(t == ioAVI && Lower(ext) == ".avi")) {
        t = ioUnknown;
      }
    } else if (mode == 2 && t == ioUnknown && r) {
      t = r->FileType;
    }
  } else {
    t = r->FileType;
  }
  return t;
}

// --- extensions --------------------------------------------------------------------

int ExtensionCount(int32_t fileType) {
  // Goes through FileFormatInfo, so type 99's list is refreshed first. An unknown type counts 0.
  const TVXFileFormatRef r = FileFormatInfo(fileType);
  return r ? static_cast<int>(SplitExtensions(r->Extensions).size()) : 0;
}

// Returns an empty string for an unknown type or an index outside the list.
std::string ExtensionByIndex(int32_t fileType, int index) {
  const TVXFileFormatRef r = FileFormatInfo(fileType);
  if (!r || index < 0) return std::string();
  const auto parts = SplitExtensions(r->Extensions);
  return index < static_cast<int>(parts.size()) ? Lower(parts[static_cast<size_t>(index)])
                                                : std::string();
}

// Reads the given record directly, so type 99's list is not refreshed here.
std::string FirstExtension(const TVXFileFormatInfo& record) {
  const auto parts = SplitExtensions(record.Extensions);
  return parts.empty() ? std::string() : Lower(parts.front());
}
