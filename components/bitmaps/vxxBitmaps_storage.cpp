// TVXBitmap storage: construction, the allocation rule between memory, block
// fallback, temporary file and GDI bitmap, row addresses, size, location,
// alignment and row order changes, and the hand-over of storage.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "gdi_bitmap.h"
#include "memory_blocks.h"
#include "system_info.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

namespace {

// Used only when the physical memory size reads as zero.
constexpr int64_t kDefaultThreshold = 33554432;   // 32 MiB
constexpr uint64_t kGlobalMemoryFrom = 1048576;   // requests from 1 MiB take zeroed memory
// Once splitting beyond four blocks makes each block smaller than this, CreateFallbackBlocks gives
// up.
constexpr int64_t kMinFallbackBlock = 10485760;   // 10 MiB

// Bits per pixel of the GDI bitmap. vx16g gets 8 because CreateTBitmapStorage turns it into vx8g
// first. The formats that fall to 24 but have no GDI form are refused there before this is called.
int GdiBitsFor(TVXPixelFormat format) {
  switch (format) {
    case vx1g: return 1;
    case vx8p:
    case vx8g:
    case vx16g: return 8;
    case vx32RGB: return 32;
    default: return 24;
  }
}

}   // namespace

// One hooks object for the whole process. While a hook is empty, Read returns false, Params
// returns null, and GetKestrelImage skips the parameter resolution.
TVXBitmapIOHooks& VXBitmapIOHooks() {
  static TVXBitmapIOHooks hooks;
  return hooks;
}

// --- construction -------------------------------------------------------------

uint64_t VXNewChangeStamp() {
  // The atomic increment hands every caller a distinct stamp, starting at 1, across all bitmaps
  // and threads; relaxed ordering does not weaken that.
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Clearing pixelsSet_ here means that any number of pixel writes costs one new stamp at the next
// ChangeStamp.
void TVXBitmap::Restamp() {
  changeStamp_ = VXNewChangeStamp();
  pixelsSet_ = false;
}

// Pixel setters only mark pixelsSet_; the stamp itself changes when someone asks for it.
uint64_t TVXBitmap::ChangeStamp() {
  if (pixelsSet_) Restamp();
  return changeStamp_;
}

// A setting of zero or more is the file threshold as given. A negative setting derives it from
// physical memory divided by 1.1, so 11 GiB gives 10 GiB, with 32 MiB when the size is unknown.
void TVXBitmap::Construct() {
  Restamp();
  colorMap_.assign(1, TRGB{});
  displayProfile_.LoadSRGB();
  const int64_t setting = VXGlobalSettings()->MemoryThreshold();
  if (setting >= 0) {
    fileStorageThreshold_ = setting;
  } else {
    const uint64_t physical = platform::PhysicalMemoryBytes();
    fileStorageThreshold_ = physical ? int64_t(double(physical) / 1.1) : kDefaultThreshold;
  }
}

TVXBitmap::TVXBitmap() { Construct(); }

TVXBitmap::TVXBitmap(int width, int height, TVXPixelFormat format) {
  Construct();
  Allocate(width, height, format);
  // Allocate notifies and so sets modified_; a freshly built bitmap starts unmodified.
  modified_ = false;
}

TVXBitmap::TVXBitmap(int width, int height, TColor colour, int alpha) {
  Construct();
  AllocateFilled(width, height, colour, alpha);
  modified_ = false;
}

TVXBitmap::TVXBitmap(const std::string& fileName, TIOParams* params) {
  Construct();
  Read(fileName, params, true);
  modified_ = false;
}

TVXBitmap::TVXBitmap(TVXBitmap* source) {
  Construct();
  Assign(source);
  modified_ = false;
}

// `rect` is inclusive: Left 0 and Right 9 give a width of 10. Its top-left pixel of `source`
// becomes pixel (0, 0). A null source or a failed allocation leaves the bitmap empty.
TVXBitmap::TVXBitmap(TVXBitmap* source, const TRect& rect) {
  Construct();
  if (source &&
      Allocate(rect.Right - rect.Left + 1, rect.Bottom - rect.Top + 1, source->PixelFormat())) {
    source->CopyPaletteTo(this);
    source->CopyRectTo(this, rect.Left, rect.Top, 0, 0, storage_.width, storage_.height);
  }
  modified_ = false;
}

// The whole graphic is imported into a temporary, and only `rect` is copied out of it.
TVXBitmap::TVXBitmap(const platform::GdiBitmap& source, const TRect& rect) {
  Construct();
  TVXBitmap imported;
  imported.ImportFromGraphic(source, false);
  if (Allocate(rect.Right - rect.Left + 1, rect.Bottom - rect.Top + 1, imported.PixelFormat())) {
    imported.CopyPaletteTo(this);
    imported.CopyRectTo(this, rect.Left, rect.Top, 0, 0, storage_.width, storage_.height);
  }
  modified_ = false;
}

// Snapshots are dropped before the storage, alpha included, is freed.
TVXBitmap::~TVXBitmap() {
  snapshots_.clear();
  FreeImage(true);
}

// --- size and format ----------------------------------------------------------

void TVXBitmap::SyncFromGdi() const {
  // A GDI bitmap can change behind this object, for example through Canvas, so every geometry
  // getter re-reads it. Only GDI-backed, non-virtual storage is synced. An 8-bit GDI bitmap counts
  // as gray when this is an alpha channel or its table is a gray ramp; otherwise it counts as
  // palette.
  if (storage_.location != vxTBitmap || !storage_.gdi || storage_.isVirtual) return;
  const int bits = storage_.gdi->BitsPerPixel();
  TVXPixelFormat format;
  switch (bits) {
    case 1: format = vx1g; break;
    case 8:
      format = (storage_.isAlphaChannel || storage_.gdi->IsGrayRampTable()) ? vx8g : vx8p;
      break;
    case 32: format = vx32RGB; break;
    default: format = vx24RGB; break;
  }
  // The row cache is rebuilt only when the size changed or the first row moved, because rebuilding
  // walks every row.
  const bool moved = storage_.width != storage_.gdi->Width() ||
                     storage_.height != storage_.gdi->Height() ||
                     int(storage_.rowCache.size()) != storage_.gdi->Height() ||
                     (!storage_.rowCache.empty() && storage_.rowCache[0] != storage_.gdi->Row(0));
  storage_.width = storage_.gdi->Width();
  storage_.height = storage_.gdi->Height();
  storage_.pixelFormat = format;
  storage_.bitCount = VXBitsPerPixel(format);
  storage_.channelCount = VXSamplesPerPixel(format);
  storage_.rowLen = storage_.gdi->RowLength();
  if (moved) RebuildRowCache();
}

// One pointer per GDI row. The cache stays empty while the GDI bitmap has no bits, which makes
// Scanline return null for every row.
void TVXBitmap::RebuildRowCache() const {
  storage_.rowCache.clear();
  if (!storage_.gdi || !storage_.gdi->Bits()) return;
  storage_.rowCache.resize(size_t(storage_.gdi->Height()));
  for (int y = 0; y < storage_.gdi->Height(); ++y) storage_.rowCache[y] = storage_.gdi->Row(y);
}

int TVXBitmap::Width() const {
  SyncFromGdi();
  return storage_.width;
}
int TVXBitmap::Height() const {
  SyncFromGdi();
  return storage_.height;
}
int TVXBitmap::BitCount() const {
  SyncFromGdi();
  return storage_.bitCount;
}
int TVXBitmap::ChannelCount() const {
  SyncFromGdi();
  return storage_.channelCount;
}
int64_t TVXBitmap::RowLen() const {
  SyncFromGdi();
  return storage_.rowLen;
}
TVXPixelFormat TVXBitmap::PixelFormat() const {
  SyncFromGdi();
  return storage_.pixelFormat;
}

// Empty when any one of the four values is zero, so a failed Allocate, which zeroes the sizes and
// rowLen, reads as empty.
bool TVXBitmap::IsEmpty() const {
  SyncFromGdi();
  return storage_.width == 0 || storage_.height == 0 || storage_.rowLen == 0 ||
         storage_.bitCount == 0;
}

// Recomputes the row figures after the width, format or alignment change without allocating; a
// negative row length is stored as 0.
void TVXBitmap::ComputeRowMetrics() {
  storage_.bitCount = VXBitsPerPixel(storage_.pixelFormat);
  storage_.channelCount = VXSamplesPerPixel(storage_.pixelFormat);
  storage_.rowLen =
      std::max<int64_t>(0, VXRowLen(storage_.width, storage_.bitCount, storage_.rowAlign));
}

// True only for plain memory without fallback blocks, or for a GDI bitmap that has bits. File,
// virtual and split storage give false, which refuses wrapping in GetKestrelImage.
bool TVXBitmap::RowsInOneBlock() const {
  if (storage_.isVirtual) return false;
  if (storage_.location == vxMemory) return storage_.memory != nullptr && storage_.blocks.empty();
  if (storage_.location == vxTBitmap)
    return storage_.gdi != nullptr && storage_.gdi->Bits() != nullptr;
  return false;
}

// The first byte of the contiguous block, or null whenever the rows are not in one block.
uint8_t* TVXBitmap::MemoryBlock() const {
  if (!RowsInOneBlock()) return nullptr;
  return storage_.location == vxMemory ? storage_.memory : storage_.gdi->Bits();
}

// --- palette ------------------------------------------------------------------

namespace {
// GDI colour entries are stored in b, g, r order with a zero fourth byte. Only 1-bit and 8-bit GDI
// bitmaps take a table, and an empty palette is not pushed.
void PushPalette(platform::GdiBitmap* gdi, const std::vector<TRGB>& palette) {
  if (!gdi || (gdi->BitsPerPixel() != 1 && gdi->BitsPerPixel() != 8) || palette.empty()) return;
  std::vector<platform::GdiColor> table(palette.size());
  for (size_t i = 0; i < palette.size(); ++i)
    table[i] = platform::GdiColor{palette[i].b, palette[i].g, palette[i].r, 0};
  gdi->SetColorTable(table);
}
}   // namespace

TRGB* TVXBitmap::PaletteData() {
  return storage_.palette.empty() ? nullptr : storage_.palette.data();
}

// An out-of-range index leaves `colour` untouched, so callers initialise it first, as Pixel does
// with TRGB{}.
void TVXBitmap::GetPaletteEntry(int index, TRGB& colour) const {
  if (index >= 0 && index < int(storage_.palette.size())) colour = storage_.palette[index];
}

// Only restamps: modified_ stays as it was and OnChanged is not called, unlike SetPalette.
void TVXBitmap::SetPaletteEntry(int index, TRGB colour) {
  if (index < 0 || index >= int(storage_.palette.size())) return;
  storage_.palette[index] = colour;
  if (storage_.location == vxTBitmap) PushPalette(storage_.gdi, storage_.palette);
  Restamp();
}

int TVXBitmap::PaletteLength() const { return int(storage_.palette.size()); }

void TVXBitmap::SetPalette(const std::vector<TRGB>& palette) {
  storage_.palette = palette;
  if (storage_.location == vxTBitmap) PushPalette(storage_.gdi, storage_.palette);
  NotifyChanged();
}

// A TVXBitmap target takes the palette directly; other targets go through their own setters. An
// empty palette reports 256 used entries.
void TVXBitmap::CopyPaletteTo(TVXBaseBitmap* target) {
  if (!target || target == this) return;
  if (auto* bitmap = dynamic_cast<TVXBitmap*>(target)) {
    bitmap->storage_.palette = storage_.palette;
    bitmap->storage_.paletteUsed = storage_.palette.empty() ? 256 : storage_.paletteUsed;
    if (bitmap->storage_.location == vxTBitmap)
      PushPalette(bitmap->storage_.gdi, bitmap->storage_.palette);
    return;
  }
  for (int i = 0; i < int(storage_.palette.size()); ++i)
    target->SetPaletteEntry(i, storage_.palette[i]);
  target->SetPaletteUsed(storage_.palette.empty() ? 256 : storage_.paletteUsed);
}

// --- allocation ---------------------------------------------------------------

bool TVXBitmap::Allocate(int width, int height, TVXPixelFormat format) {
  // Geometry read through Width() and Height() is synced from GDI first. An unchanged size and
  // format keep the storage unless needsAllocation forces a new one. An external graphic keeps its
  // GDI object for reuse, and everything else is freed.
  if (!storage_.needsAllocation && width == Width() && height == Height() &&
      format == PixelFormat())
    return true;
  if (storage_.externalGraphic) {
    storage_.alpha.reset();
    resampledCopy_.reset();
  } else {
    FreeImage(true);
  }
  storage_.width = width;
  storage_.height = height;
  storage_.pixelFormat = format;
  const bool ok = CreateStorage();
  // On failure the sizes and row length are zeroed so IsEmpty is true; the format value is kept.
  if (!ok) {
    storage_.width = 0;
    storage_.height = 0;
    storage_.rowLen = 0;
  }
  // Notifies even on failure, so a failed allocation also counts as a change.
  storage_.needsAllocation = false;
  NotifyChanged();
  return ok;
}

// Chooses where the pixels live. With the default 32 MiB threshold and a 24000-byte row, 6000 rows
// make 144000000 bytes, which moves memory to file. A file request at or below the threshold moves
// to memory. GDI storage is never redirected by size.
bool TVXBitmap::CreateStorage() {
  if (storage_.width <= 0 || storage_.height <= 0 || storage_.pixelFormat == vxNull ||
      storage_.pixelFormat >= vxPixelFormatCount)
    return false;
  // Palette images always get 256 entries here.
  if (storage_.pixelFormat == vx8p) storage_.palette.resize(256);
  storage_.bitCount = VXBitsPerPixel(storage_.pixelFormat);
  storage_.channelCount = VXSamplesPerPixel(storage_.pixelFormat);
  storage_.rowLen = VXRowLen(storage_.width, storage_.bitCount, storage_.rowAlign);
  // Refuses before rowLen * height could overflow int64_t.
  if (storage_.rowLen <= 0 || storage_.rowLen > INT64_MAX / storage_.height) return false;
  const int64_t size = storage_.rowLen * storage_.height;
  // Virtual bitmaps get their row figures but no pixel memory.
  if (storage_.isVirtual) return true;

  if (storage_.location == vxFile && size <= fileStorageThreshold_) storage_.location = vxMemory;
  if (storage_.location == vxMemory && size > fileStorageThreshold_) storage_.location = vxFile;

  // A file that cannot be created falls back to memory.
  if (storage_.location == vxFile && !storage_.fileStore->AllocateFile(size, "IMG"))
    storage_.location = vxMemory;
  // Memory is tried as one block, then as split blocks, and then, if the settings allow it, as a
  // file.
  if (storage_.location == vxMemory && !CreateMemoryBlock(size) && !CreateFallbackBlocks()) {
    if (!VXGlobalSettings()->FileFallbackAllowed()) return false;
    storage_.location = vxFile;
    if (!storage_.fileStore->AllocateFile(size, "IMG")) return false;
  }
  if (storage_.location == vxTBitmap && !CreateTBitmapStorage(size)) return false;
  storage_.full = false;
  return true;
}

// The 128 spare bytes let the start move up to 63 bytes to a 64-byte boundary: an address 40 past
// a boundary moves up by 24. rawMemory keeps the unaligned pointer for freeing.
bool TVXBitmap::CreateMemoryBlock(int64_t size) {
  if (size > INT64_MAX - 128) return false;
  const uint64_t total = uint64_t(size) + 128;
  void* raw = nullptr;
  // Method 0 asks for plain memory and method 1 for zeroed memory. Any other value takes zeroed
  // memory from 1 MiB upwards and retries a small failed request as zeroed.
  switch (storage_.allocationMethod) {
    case 0: raw = platform::AllocateBlock(total, false); break;
    case 1: raw = platform::AllocateBlock(total, true); break;
    default:
      raw = total >= kGlobalMemoryFrom ? platform::AllocateBlock(total, true)
                                       : platform::AllocateBlock(total, false);
      if (!raw && total < kGlobalMemoryFrom) raw = platform::AllocateBlock(total, true);
      break;
  }
  if (!raw) return false;
  storage_.rawMemory.reset(static_cast<uint8_t*>(raw));
  const uintptr_t address = reinterpret_cast<uintptr_t>(raw);
  storage_.memory = static_cast<uint8_t*>(raw) + ((64 - address % 64) % 64);
  return true;
}

// Tries 4 blocks, then 8, 16 and so on. With height 1000 and a 24000-byte row, 4 blocks of 250
// rows are 6000000 bytes each. 8 blocks of 125 rows fall under 10 MiB with n above 4, so the
// method then gives up.
bool TVXBitmap::CreateFallbackBlocks() {
  if (!VXGlobalSettings()->BlockFallbackAllowed()) return false;
  for (int n = 4;;) {
    const int rowsPerBlock = (storage_.height + n - 1) / n;
    const int64_t blockSize = storage_.rowLen * rowsPerBlock;
    if (blockSize < kMinFallbackBlock && n > 4) return false;
    // Blocks past the last row would stay unused.
    const int needed = (storage_.height + rowsPerBlock - 1) / rowsPerBlock;
    std::vector<TBlock> blocks;
    for (int i = 0; i < needed; ++i) {
      TBlock block(static_cast<uint8_t*>(platform::AllocateBlock(uint64_t(blockSize), true)));
      // On a failed block the loop stops, and the blocks already taken are freed with `blocks`
      // when a larger n is tried.
      if (!block) break;
      blocks.push_back(std::move(block));
    }
    if (int(blocks.size()) == needed) {
      storage_.blocks = std::move(blocks);
      storage_.rowsPerBlock = rowsPerBlock;
      return true;
    }
    if (n > INT32_MAX / 2) return false;
    n *= 2;
    // Stops once there would be at most one row per block.
    if (n >= storage_.height) return false;
  }
}

// Refuses an image larger than physical memory when that size is known. vx16g is turned into vx8g,
// so the bitmap's format changes, and with it the row figures.
bool TVXBitmap::CreateTBitmapStorage(int64_t size) {
  const uint64_t physical = platform::PhysicalMemoryBytes();
  if (physical != 0 && uint64_t(size) > physical) return false;
  switch (storage_.pixelFormat) {
    case vx32f:
    case vxCMYK:
    case vxRGB48:
    case vxCIELab: return false;   // a GDI bitmap cannot hold these
    case vx16g:
      storage_.pixelFormat = vx8g;
      ComputeRowMetrics();
      break;
    default: break;
  }
  // An external GDI bitmap is reused; otherwise this bitmap owns a new one.
  if (!storage_.externalGraphic || !storage_.gdi) {
    storage_.ownGdi = std::make_unique<platform::GdiBitmap>();
    storage_.gdi = storage_.ownGdi.get();
    storage_.externalGraphic = false;
  }
  if (!storage_.gdi->Reset(storage_.width, storage_.height, GdiBitsFor(storage_.pixelFormat)))
    return false;
  if (storage_.pixelFormat == vx8g) storage_.gdi->SetColorTable(platform::GdiBitmap::GrayRamp());
  if (storage_.pixelFormat == vx8p) PushPalette(storage_.gdi, storage_.palette);
  storage_.rowLen = storage_.gdi->RowLength();
  RebuildRowCache();
  return true;
}

// clNone makes the alpha fully transparent. An alpha below 255 fills the alpha channel with it,
// with negatives taken as 0. 255 and above create no alpha channel.
bool TVXBitmap::AllocateFilled(int width, int height, TColor colour, int alpha) {
  const bool ok = Allocate(width, height, vx24RGB);
  if (!ok) return false;
  Fill(double(colour));
  if (colour == clNone) {
    if (TVXBitmap* a = CreateAlphaChannel()) a->Fill(0);
  } else if (alpha < 255) {
    if (TVXBitmap* a = CreateAlphaChannel()) a->Fill(alpha < 0 ? 0 : alpha);
  }
  return ok;
}

// --- release ------------------------------------------------------------------

void TVXBitmap::GiveBackFileRows() {
  // Forgets the current row and every row handed out by GetRow before all of the file's buffers
  // are released, so no pointer into them is tracked afterwards.
  storage_.currentFileRow = nullptr;
  storage_.heldRows.clear();
  storage_.fileStore->ReleaseAllBuffers();
}

void TVXBitmap::TBlockDeleter::operator()(uint8_t* block) const { platform::FreeBlock(block); }

// Keeps only the settings that outlive the pixels. isVirtual follows the row-request handler alone
// here, so callers that keep a row provider set it again.
TVXBitmap::TStorage TVXBitmap::TStorage::Emptied() const {
  TStorage next;
  next.location = location;
  next.rowAlign = rowAlign;
  next.allocationMethod = allocationMethod;
  next.isAlphaChannel = isAlphaChannel;
  next.paletteUsed = paletteUsed;
  next.onRowRequest = onRowRequest;
  next.isVirtual = bool(onRowRequest);
  return next;
}

// companion_ goes first because it may hold on to the storage freed here. With alsoAlpha false,
// the alpha channel survives.
void TVXBitmap::FreeImage(bool alsoAlpha) {
  companion_.reset();   // it may hold on to the storage freed below
  resampledCopy_.reset();
  // Freeing keeps, besides what any emptied storage keeps, the format value
  // and row order for the next allocation, and the virtual row sources.
  // Wrapped memory and an external GDI bitmap are let go, never freed.
  TStorage next = storage_.Emptied();
  next.pixelFormat = storage_.pixelFormat;
  next.rowOrderReversed = storage_.rowOrderReversed;
  next.needsAllocation = storage_.needsAllocation;
  next.alphaInFourthByte = storage_.alphaInFourthByte;
  next.rowProvider = std::move(storage_.rowProvider);
  next.isVirtual = storage_.isVirtual;
  if (!alsoAlpha) next.alpha = std::move(storage_.alpha);
  storage_ = std::move(next);
}

// --- rows ---------------------------------------------------------------------

uint8_t* TVXBitmap::VirtualRow(int row) {
  // A row provider answers directly. Otherwise onRowRequest fills one shared buffer pixel by
  // pixel, and each call overwrites the row returned before.
  if (storage_.rowProvider) return storage_.rowProvider->GetRow(row);
  if (!storage_.onRowRequest || storage_.rowLen <= 0) return nullptr;
  if (!storage_.virtualRow)
    storage_.virtualRow.reset(new (std::nothrow) uint8_t[size_t(storage_.rowLen)]());
  if (!storage_.virtualRow) return nullptr;
  uint8_t* dest = storage_.virtualRow.get();
  const int step = storage_.bitCount / 8;
  for (int x = 0; x < storage_.width; ++x, dest += step) storage_.onRowRequest(this, x, dest, row);
  return storage_.virtualRow.get();
}

// A single memory block stores its rows bottom-up. With height 4 and order not reversed, row 0
// sits at offset 3 * rowLen; with the order reversed, it sits at offset 0. File storage keeps one
// buffer at a time, so each call releases the row returned before; use GetRow to hold several
// rows.
uint8_t* TVXBitmap::Scanline(int row) {
  if (storage_.isVirtual) return VirtualRow(row);
  SyncFromGdi();
  const int r = storage_.rowOrderReversed ? storage_.height - 1 - row : row;
  switch (storage_.location) {
    case vxMemory:
      if (!storage_.blocks.empty())
        return storage_.blocks[r / storage_.rowsPerBlock].get() +
               int64_t(r % storage_.rowsPerBlock) * storage_.rowLen;
      return storage_.memory ? storage_.memory + int64_t(storage_.height - 1 - r) * storage_.rowLen
                             : nullptr;
    case vxFile:
      if (storage_.currentFileRow) storage_.fileStore->ReleaseBuffer(storage_.currentFileRow);
      storage_.currentFileRow =
          storage_.fileStore->GetBuffer(int64_t(r) * storage_.rowLen, storage_.rowLen, access_);
      return storage_.currentFileRow;
    case vxTBitmap:
      return r >= 0 && r < int(storage_.rowCache.size()) ? storage_.rowCache[r] : nullptr;
  }
  return nullptr;
}

// For a virtual bitmap, `count` pixels starting at x are fetched into the start of the shared
// buffer, so the pointer addresses pixel x, not the row start. `count` is capped at what the
// buffer holds.
uint8_t* TVXBitmap::PixelPtr(int row, int x, int count) {
  if (storage_.isVirtual) {
    if (storage_.rowProvider) {
      uint8_t* line = storage_.rowProvider->GetRow(row);
      return line ? line + int64_t(x) * (storage_.bitCount / 8) : nullptr;
    }
    if (!storage_.onRowRequest || storage_.rowLen <= 0 || count < 0) return nullptr;
    const int step = storage_.bitCount / 8;
    if (!storage_.virtualRow)
      storage_.virtualRow.reset(new (std::nothrow) uint8_t[size_t(storage_.rowLen)]());
    if (!storage_.virtualRow) return nullptr;
    count = std::min(count, int(storage_.rowLen / std::max(step, 1)));
    uint8_t* dest = storage_.virtualRow.get();
    for (int i = 0; i < count; ++i, dest += step) storage_.onRowRequest(this, x + i, dest, row);
    return storage_.virtualRow.get();
  }
  uint8_t* line = Scanline(row);
  return line ? line + int64_t(x) * (storage_.bitCount / 8) : nullptr;
}

// Unlike Scanline, file rows taken here stay valid until FreeRow, so two rows can be held at once,
// as SetRowOrderReversed and CopyOverlap need. Other storage just returns Scanline.
uint8_t* TVXBitmap::GetRow(int row) {
  if (storage_.location != vxFile || storage_.isVirtual) return Scanline(row);
  if (storage_.currentFileRow) {
    storage_.fileStore->ReleaseBuffer(storage_.currentFileRow);
    storage_.currentFileRow = nullptr;
  }
  const int r = storage_.rowOrderReversed ? storage_.height - 1 - row : row;
  uint8_t* buffer =
      storage_.fileStore->GetBuffer(int64_t(r) * storage_.rowLen, storage_.rowLen, access_);
  if (buffer) storage_.heldRows.push_back(buffer);
  return buffer;
}

// Addresses that GetRow did not hand out, and any address on non-file storage, are ignored, so
// every row can be passed here.
void TVXBitmap::FreeRow(uint8_t* address) {
  if (storage_.location != vxFile || !address) return;
  auto it = std::find(storage_.heldRows.begin(), storage_.heldRows.end(), address);
  if (it == storage_.heldRows.end()) return;
  storage_.heldRows.erase(it);
  storage_.fileStore->ReleaseBuffer(address);
}

// --- hand-over and rebuilding -------------------------------------------------

void TVXBitmap::MoveStorageTo(TVXBitmap* target) {
  // The storage, the change and progress handlers and the modified flag all pass to `target`. This
  // bitmap is left with emptied storage that keeps only its settings.
  if (!target || target == this) return;
  companion_.reset();   // it belongs to this bitmap, not to the storage moving away
  target->FreeImage(true);
  target->storage_ = std::exchange(storage_, storage_.Emptied());
  // So that the target's next Allocate at the same size and format keeps this storage.
  target->storage_.needsAllocation = false;
  target->RestoreOwnState(TakeOwnState());
}

TVXBitmap::TOwnState TVXBitmap::TakeOwnState() {
  return TOwnState{std::exchange(OnChanged, nullptr), std::exchange(OnProgress, nullptr),
                   modified_};
}

void TVXBitmap::RestoreOwnState(TOwnState&& state) {
  OnChanged = std::move(state.onChanged);
  OnProgress = std::move(state.onProgress);
  modified_ = state.modified;
}

// Only the storage stays in `parking`; the handlers and modified flag come back here.
void TVXBitmap::ParkStorageIn(TVXBitmap& parking) {
  MoveStorageTo(&parking);
  RestoreOwnState(parking.TakeOwnState());
}

// Keeps this bitmap's handlers and modified flag while the storage is taken from `source`.
void TVXBitmap::TakeStorageFrom(TVXBitmap& source) {
  TOwnState own = TakeOwnState();
  source.MoveStorageTo(this);
  RestoreOwnState(std::move(own));
  Restamp();
}

namespace {
// Copies the overlapping part of every row; the source may be on any
// location (its rows are fetched one at a time). A target that took the GDI
// form of the source's format gets the rows converted.
void CopyOverlap(TVXBitmap& source, TVXBitmap& target) {
  // Rows, width and bytes are each limited to what both bitmaps have, so a smaller target only
  // receives its overlap.
  const int rows = std::min(source.Height(), target.Height());
  const int width = std::min(source.Width(), target.Width());
  const int64_t bytes = std::min(source.RowLen(), target.RowLen());
  const TVXPixelFormat from = source.PixelFormat();
  const TVXPixelFormat to = target.PixelFormat();
  for (int y = 0; y < rows; ++y) {
    uint8_t* in = source.GetRow(y);
    uint8_t* out = target.Scanline(y);
    if (in && out) VXCopyRowToGdiFormat(in, from, out, to, width, bytes);
    source.FreeRow(in);
  }
}
}   // namespace

// Gives the stored image a new size, keeping the overlapping pixels. False
// when there is no storage to resize; the caller then only records the size.
bool TVXBitmap::ResizeStorage(int width, int height) {
  // The GDI bitmap is resized in place. When SetSize fails, the image stays as it was and true is
  // still returned, so the caller records no size.
  if (storage_.location == vxTBitmap && storage_.gdi) {
    if (storage_.gdi->SetSize(width, height)) {
      if (storage_.pixelFormat == vx8g)
        storage_.gdi->SetColorTable(platform::GdiBitmap::GrayRamp());
      SyncFromGdi();
      RebuildRowCache();
    }
    return true;
  }
  if (storage_.pixelFormat == vxNull || width <= 0 || height <= 0) return false;
  TVXBitmap old;
  ParkStorageIn(old);
  // The row-order flag is taken back after parking emptied the storage, so the new storage is laid
  // out like the old.
  storage_.rowOrderReversed = old.storage_.rowOrderReversed;
  if (Allocate(width, height, old.storage_.pixelFormat)) {
    CopyOverlap(old, *this);
    storage_.palette = old.storage_.palette;
    storage_.paletteUsed = old.storage_.paletteUsed;
  }
  storage_.alpha = std::move(old.storage_.alpha);
  // A fourth-byte alpha only counts while the format is still vx32RGB.
  storage_.alphaInFourthByte = old.storage_.alphaInFourthByte && storage_.pixelFormat == vx32RGB;
  storage_.colorProfile.Assign(old.storage_.colorProfile);
  storage_.full = false;
  return true;
}

// The alpha channel is resized first. A virtual bitmap or one without storage only records the
// width and recomputes the row figures; a virtual one also drops its row buffer.
void TVXBitmap::SetWidth(int width) {
  if (width == Width()) return;
  if (storage_.alpha) storage_.alpha->SetWidth(width);
  if (storage_.isVirtual) {
    storage_.width = width;
    ComputeRowMetrics();
    storage_.virtualRow.reset();
  } else if (!ResizeStorage(width, storage_.height)) {
    storage_.width = std::max(width, 0);
    ComputeRowMetrics();
  }
  NotifyChanged();
}

void TVXBitmap::SetHeight(int height) {
  if (height == Height()) return;
  if (storage_.alpha) storage_.alpha->SetHeight(height);
  // A virtual height is stored as given, negative values included; other heights are floored at 0.
  if (storage_.isVirtual || !ResizeStorage(storage_.width, height))
    storage_.height = storage_.isVirtual ? height : std::max(height, 0);
  NotifyChanged();
}

void TVXBitmap::SetLocation(TVXLocation location) {
  // needsAllocation forces Allocate to build new storage even when the size and format are
  // unchanged.
  if (location == storage_.location || storage_.isVirtual) return;
  storage_.needsAllocation = true;
  TVXBitmap old;
  ParkStorageIn(old);
  storage_.isAlphaChannel = old.storage_.isAlphaChannel;
  storage_.location = location;
  if (old.storage_.width <= 0 || old.storage_.height <= 0 || old.storage_.pixelFormat == vxNull) {
    storage_.pixelFormat = old.storage_.pixelFormat;   // nothing to move: only the location changes
    NotifyChanged();
    return;
  }
  const bool ok = Allocate(old.storage_.width, old.storage_.height, old.storage_.pixelFormat);
  // CreateStorage may send a large image back to its old place by the threshold. The new storage
  // is then dropped and the old one taken back.
  if (ok && storage_.location == old.storage_.location) {
    // The allocation rule chose the old location again: keep the old storage.
    const TVXLocation kept = storage_.location;
    TakeStorageFrom(old);
    storage_.location = kept;
  } else if (ok) {
    CopyOverlap(old, *this);
    storage_.palette = old.storage_.palette;
    storage_.paletteUsed = old.storage_.paletteUsed;
    if (storage_.location == vxTBitmap) PushPalette(storage_.gdi, storage_.palette);
    storage_.full = old.storage_.full;
    storage_.alpha = std::move(old.storage_.alpha);
    storage_.alphaInFourthByte = old.storage_.alphaInFourthByte;
    storage_.colorProfile.Assign(old.storage_.colorProfile);
  } else {
    // The new location cannot hold the image: keep it where it was.
    TakeStorageFrom(old);
    // Allocate has already notified, so listeners see a change even though the image stayed where
    // it was.
    return;
  }
  NotifyChanged();
}

// `bits` is a multiple of 8: 32 pads each row to four bytes. Only memory storage is repacked; file
// and GDI storage ignore the request.
void TVXBitmap::SetRowAlign(int bits) {
  if (bits == storage_.rowAlign) return;
  // A row alignment is a positive whole number of bytes.
  if (bits < 8 || bits % 8 != 0 || bits > (1 << 20)) return;
  if (storage_.isVirtual) {
    storage_.rowAlign = bits;
    ComputeRowMetrics();
    storage_.virtualRow.reset();
  } else if (storage_.location == vxMemory) {
    // An empty image only records the alignment for its next allocation.
    if (IsEmpty()) {
      storage_.rowAlign = bits;
    } else {
      TVXBitmap old;
      ParkStorageIn(old);
      storage_.rowOrderReversed = old.storage_.rowOrderReversed;
      storage_.rowAlign = bits;
      if (Allocate(old.storage_.width, old.storage_.height, old.storage_.pixelFormat)) {
        CopyOverlap(old, *this);
        storage_.palette = old.storage_.palette;
        storage_.paletteUsed = old.storage_.paletteUsed;
        storage_.full = old.storage_.full;
      }
      storage_.alpha = std::move(old.storage_.alpha);
      storage_.alphaInFourthByte = old.storage_.alphaInFourthByte;
      storage_.colorProfile.Assign(old.storage_.colorProfile);
    }
  } else {
    return;   // file and GDI storage keep their alignment
  }
  NotifyChanged();
}

// Rows are swapped in storage while the flag flips, so logical row y keeps its pixels and only the
// layout changes. If the swap buffer cannot be allocated, neither the rows nor the flag change.
// The alpha channel follows.
void TVXBitmap::SetRowOrderReversed(bool value) {
  if (value == storage_.rowOrderReversed) return;
  const int height = Height();
  const int64_t bytes = RowLen();
  if (!storage_.isVirtual && bytes > 0) {
    std::unique_ptr<uint8_t[]> swap(new (std::nothrow) uint8_t[size_t(bytes)]);
    if (!swap) return;
    for (int y = 0; y < height / 2; ++y) {
      uint8_t* top = GetRow(y);
      uint8_t* bottom = GetRow(height - 1 - y);
      if (top && bottom) {
        std::memcpy(swap.get(), top, size_t(bytes));
        std::memcpy(top, bottom, size_t(bytes));
        std::memcpy(bottom, swap.get(), size_t(bytes));
      }
      FreeRow(top);
      FreeRow(bottom);
    }
  }
  storage_.rowOrderReversed = value;
  if (storage_.alpha) storage_.alpha->SetRowOrderReversed(value);
  NotifyChanged();
}

// Moves the image into GDI storage, starting a formatless bitmap as vx24RGB. If the move fails, as
// it does for CMYK, the location stays and null is returned.
platform::GdiBitmap* TVXBitmap::Canvas() {
  if (storage_.location != vxTBitmap) {
    if (PixelFormat() == vxNull) storage_.pixelFormat = vx24RGB;
    SetLocation(vxTBitmap);
  }
  if (storage_.location == vxTBitmap && !storage_.gdi) {
    storage_.ownGdi = std::make_unique<platform::GdiBitmap>();
    storage_.gdi = storage_.ownGdi.get();
  }
  return storage_.location == vxTBitmap ? storage_.gdi : nullptr;
}

// --- change notification and virtual bitmaps -----------------------------------

void TVXBitmap::NotifyChanged() {
  // Every change notification also restamps, so ChangeStamp differs afterwards.
  modified_ = true;
  changed_ = true;
  Restamp();
  if (OnChanged) OnChanged(this);
}

// A bitmap stays virtual while either the handler or a row provider is set; the old row buffer is
// dropped because its layout may differ.
void TVXBitmap::SetOnRowRequest(TVXRowRequestEvent handler) {
  storage_.onRowRequest = std::move(handler);
  storage_.virtualRow.reset();
  storage_.isVirtual = bool(storage_.onRowRequest) || storage_.rowProvider != nullptr;
}

void TVXBitmap::SetRowProvider(std::unique_ptr<TVXVirtualBitmapProvider> provider) {
  storage_.rowProvider = std::move(provider);
  storage_.isVirtual = bool(storage_.onRowRequest) || storage_.rowProvider != nullptr;
}

// --- companions ---------------------------------------------------------------

TIOParams* TVXBitmap::Params() {
  // Created lazily through the hook on first use; without the hook there are never parameters.
  if (!params_ && VXBitmapIOHooks().CreateParams) params_ = VXBitmapIOHooks().CreateParams(this);
  return params_.get();
}

// Reading goes entirely through the hook; without one it fails and returns false.
bool TVXBitmap::Read(const std::string& fileName, TIOParams* params, bool flag) {
  const auto& read = VXBitmapIOHooks().Read;
  return read ? read(*this, fileName, params, flag) : false;
}
