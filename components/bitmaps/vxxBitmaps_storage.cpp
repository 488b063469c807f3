// TVXBitmap storage: construction, the allocation rule between memory, block
// fallback, temporary file and GDI bitmap, row addresses, size, location,
// alignment and row order changes, and the hand-over of storage.
#include <algorithm>
#include <cstring>
#include <utility>

#include "gdi_bitmap.h"
#include "memory_blocks.h"
#include "system_info.h"
#include "vxsettings.h"
#include "vxxBitmaps.h"

namespace {

constexpr int64_t kDefaultThreshold = 33554432;   // 32 MiB
constexpr uint64_t kGlobalMemoryFrom = 1048576;   // requests from 1 MiB take zeroed memory
constexpr int64_t kMinFallbackBlock = 10485760;   // 10 MiB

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

TVXBitmapIOHooks& VXBitmapIOHooks() {
  static TVXBitmapIOHooks hooks;
  return hooks;
}

// --- construction -------------------------------------------------------------

void TVXBitmap::Construct() {
  fileStore_ = std::make_unique<TVXFileBuffer>();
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

TVXBitmap::TVXBitmap(TVXBitmap* source, const TRect& rect) {
  Construct();
  if (source &&
      Allocate(rect.Right - rect.Left + 1, rect.Bottom - rect.Top + 1, source->PixelFormat())) {
    source->CopyPaletteTo(this);
    source->CopyRectTo(this, rect.Left, rect.Top, 0, 0, width_, height_);
  }
  modified_ = false;
}

TVXBitmap::TVXBitmap(const platform::GdiBitmap& source, const TRect& rect) {
  Construct();
  TVXBitmap imported;
  imported.ImportFromGraphic(source, false);
  if (Allocate(rect.Right - rect.Left + 1, rect.Bottom - rect.Top + 1, imported.PixelFormat())) {
    imported.CopyPaletteTo(this);
    imported.CopyRectTo(this, rect.Left, rect.Top, 0, 0, width_, height_);
  }
  modified_ = false;
}

TVXBitmap::~TVXBitmap() {
  snapshots_.clear();
  FreeImage(true);
}

// --- size and format ----------------------------------------------------------

void TVXBitmap::SyncFromGdi() const {
  if (location_ != vxTBitmap || !gdi_ || virtual_) return;
  const int bits = gdi_->BitsPerPixel();
  TVXPixelFormat format;
  switch (bits) {
    case 1: format = vx1g; break;
    case 8: format = (isAlphaChannel_ || gdi_->IsGrayRampTable()) ? vx8g : vx8p; break;
    case 32: format = vx32RGB; break;
    default: format = vx24RGB; break;
  }
  const bool moved = width_ != gdi_->Width() || height_ != gdi_->Height() ||
                     int(rowCache_.size()) != gdi_->Height() ||
                     (!rowCache_.empty() && rowCache_[0] != gdi_->Row(0));
  width_ = gdi_->Width();
  height_ = gdi_->Height();
  pixelFormat_ = format;
  bitCount_ = VXBitsPerPixel(format);
  channelCount_ = VXSamplesPerPixel(format);
  rowLen_ = gdi_->RowLength();
  if (moved) RebuildRowCache();
}

void TVXBitmap::RebuildRowCache() const {
  rowCache_.clear();
  if (!gdi_ || !gdi_->Bits()) return;
  rowCache_.resize(size_t(gdi_->Height()));
  for (int y = 0; y < gdi_->Height(); ++y) rowCache_[y] = gdi_->Row(y);
}

int TVXBitmap::Width() const {
  SyncFromGdi();
  return width_;
}
int TVXBitmap::Height() const {
  SyncFromGdi();
  return height_;
}
int TVXBitmap::BitCount() const {
  SyncFromGdi();
  return bitCount_;
}
int TVXBitmap::ChannelCount() const {
  SyncFromGdi();
  return channelCount_;
}
int64_t TVXBitmap::RowLen() const {
  SyncFromGdi();
  return rowLen_;
}
TVXPixelFormat TVXBitmap::PixelFormat() const {
  SyncFromGdi();
  return pixelFormat_;
}

bool TVXBitmap::IsEmpty() const {
  SyncFromGdi();
  return width_ == 0 || height_ == 0 || rowLen_ == 0 || bitCount_ == 0;
}

void TVXBitmap::ComputeRowMetrics() {
  bitCount_ = VXBitsPerPixel(pixelFormat_);
  channelCount_ = VXSamplesPerPixel(pixelFormat_);
  rowLen_ = std::max<int64_t>(0, VXRowLen(width_, bitCount_, rowAlign_));
}

bool TVXBitmap::RowsInOneBlock() const {
  if (virtual_) return false;
  if (location_ == vxMemory) return memory_ != nullptr && blocks_.empty();
  if (location_ == vxTBitmap) return gdi_ != nullptr && gdi_->Bits() != nullptr;
  return false;
}

uint8_t* TVXBitmap::MemoryBlock() const {
  if (!RowsInOneBlock()) return nullptr;
  return location_ == vxMemory ? memory_ : gdi_->Bits();
}

// --- palette ------------------------------------------------------------------

namespace {
void PushPalette(platform::GdiBitmap* gdi, const std::vector<TRGB>& palette) {
  if (!gdi || (gdi->BitsPerPixel() != 1 && gdi->BitsPerPixel() != 8) || palette.empty()) return;
  std::vector<platform::GdiColor> table(palette.size());
  for (size_t i = 0; i < palette.size(); ++i)
    table[i] = platform::GdiColor{palette[i].b, palette[i].g, palette[i].r, 0};
  gdi->SetColorTable(table);
}
}   // namespace

TRGB* TVXBitmap::PaletteData() { return palette_.empty() ? nullptr : palette_.data(); }

void TVXBitmap::GetPaletteEntry(int index, TRGB& colour) const {
  if (index >= 0 && index < int(palette_.size())) colour = palette_[index];
}

void TVXBitmap::SetPaletteEntry(int index, TRGB colour) {
  if (index < 0 || index >= int(palette_.size())) return;
  palette_[index] = colour;
  if (location_ == vxTBitmap) PushPalette(gdi_, palette_);
}

int TVXBitmap::PaletteLength() const { return int(palette_.size()); }

void TVXBitmap::SetPalette(const std::vector<TRGB>& palette) {
  palette_ = palette;
  if (location_ == vxTBitmap) PushPalette(gdi_, palette_);
  NotifyChanged();
}

void TVXBitmap::CopyPaletteTo(TVXBaseBitmap* target) {
  if (!target || target == this) return;
  if (auto* bitmap = dynamic_cast<TVXBitmap*>(target)) {
    bitmap->palette_ = palette_;
    bitmap->paletteUsed_ = palette_.empty() ? 256 : paletteUsed_;
    if (bitmap->location_ == vxTBitmap) PushPalette(bitmap->gdi_, bitmap->palette_);
    return;
  }
  for (int i = 0; i < int(palette_.size()); ++i) target->SetPaletteEntry(i, palette_[i]);
  target->SetPaletteUsed(palette_.empty() ? 256 : paletteUsed_);
}

// --- allocation ---------------------------------------------------------------

bool TVXBitmap::Allocate(int width, int height, TVXPixelFormat format) {
  if (!needsAllocation_ && width == Width() && height == Height() && format == PixelFormat())
    return true;
  if (externalGraphic_) {
    alpha_.reset();
    resampledCopy_.reset();
  } else {
    FreeImage(true);
  }
  width_ = width;
  height_ = height;
  pixelFormat_ = format;
  const bool ok = CreateStorage();
  if (!ok) {
    width_ = 0;
    height_ = 0;
    rowLen_ = 0;
  }
  needsAllocation_ = false;
  NotifyChanged();
  return ok;
}

bool TVXBitmap::CreateStorage() {
  if (width_ <= 0 || height_ <= 0 || pixelFormat_ == vxNull || pixelFormat_ >= vxPixelFormatCount)
    return false;
  if (pixelFormat_ == vx8p) palette_.resize(256);
  bitCount_ = VXBitsPerPixel(pixelFormat_);
  channelCount_ = VXSamplesPerPixel(pixelFormat_);
  rowLen_ = VXRowLen(width_, bitCount_, rowAlign_);
  if (rowLen_ <= 0 || rowLen_ > INT64_MAX / height_) return false;
  const int64_t size = rowLen_ * height_;
  if (virtual_) return true;

  if (location_ == vxFile && size <= fileStorageThreshold_) location_ = vxMemory;
  if (location_ == vxMemory && size > fileStorageThreshold_) location_ = vxFile;

  if (location_ == vxFile && !fileStore_->AllocateFile(size, "IMG")) location_ = vxMemory;
  if (location_ == vxMemory && !CreateMemoryBlock(size) && !CreateFallbackBlocks()) {
    if (!VXGlobalSettings()->FileFallbackAllowed()) return false;
    location_ = vxFile;
    if (!fileStore_->AllocateFile(size, "IMG")) return false;
  }
  if (location_ == vxTBitmap && !CreateTBitmapStorage(size)) return false;
  full_ = false;
  return true;
}

bool TVXBitmap::CreateMemoryBlock(int64_t size) {
  if (size > INT64_MAX - 128) return false;
  const uint64_t total = uint64_t(size) + 128;
  void* raw = nullptr;
  switch (allocationMethod_) {
    case 0: raw = platform::AllocateBlock(total, false); break;
    case 1: raw = platform::AllocateBlock(total, true); break;
    default:
      raw = total >= kGlobalMemoryFrom ? platform::AllocateBlock(total, true)
                                       : platform::AllocateBlock(total, false);
      if (!raw && total < kGlobalMemoryFrom) raw = platform::AllocateBlock(total, true);
      break;
  }
  if (!raw) return false;
  rawMemory_ = raw;
  const uintptr_t address = reinterpret_cast<uintptr_t>(raw);
  memory_ = static_cast<uint8_t*>(raw) + ((64 - address % 64) % 64);
  return true;
}

bool TVXBitmap::CreateFallbackBlocks() {
  if (!VXGlobalSettings()->BlockFallbackAllowed()) return false;
  for (int n = 4;;) {
    const int rowsPerBlock = (height_ + n - 1) / n;
    const int64_t blockSize = rowLen_ * rowsPerBlock;
    if (blockSize < kMinFallbackBlock && n > 4) return false;
    std::vector<uint8_t*> blocks;
    bool ok = true;
    // Blocks past the last row would stay unused.
    const int needed = (height_ + rowsPerBlock - 1) / rowsPerBlock;
    for (int i = 0; i < needed && ok; ++i) {
      auto* block = static_cast<uint8_t*>(platform::AllocateBlock(uint64_t(blockSize), true));
      if (block)
        blocks.push_back(block);
      else
        ok = false;
    }
    if (ok) {
      blocks_ = std::move(blocks);
      rowsPerBlock_ = rowsPerBlock;
      return true;
    }
    for (uint8_t* block : blocks) platform::FreeBlock(block);
    if (n > INT32_MAX / 2) return false;
    n *= 2;
    if (n >= height_) return false;
  }
}

bool TVXBitmap::CreateTBitmapStorage(int64_t size) {
  const uint64_t physical = platform::PhysicalMemoryBytes();
  if (physical != 0 && uint64_t(size) > physical) return false;
  switch (pixelFormat_) {
    case vx32f:
    case vxCMYK:
    case vxRGB48:
    case vxCIELab: return false;   // a GDI bitmap cannot hold these
    case vx16g:
      pixelFormat_ = vx8g;
      ComputeRowMetrics();
      break;
    default: break;
  }
  if (!externalGraphic_ || !gdi_) {
    ownGdi_ = std::make_unique<platform::GdiBitmap>();
    gdi_ = ownGdi_.get();
    externalGraphic_ = false;
  }
  if (!gdi_->Reset(width_, height_, GdiBitsFor(pixelFormat_))) return false;
  if (pixelFormat_ == vx8g) gdi_->SetColorTable(platform::GdiBitmap::GrayRamp());
  if (pixelFormat_ == vx8p) PushPalette(gdi_, palette_);
  rowLen_ = gdi_->RowLength();
  RebuildRowCache();
  return true;
}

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
  currentFileRow_ = nullptr;
  heldRows_.clear();
  fileStore_->ReleaseAllBuffers();
}

void TVXBitmap::FreeMemoryBlocks() {
  if (!externalMemory_ && rawMemory_) platform::FreeBlock(rawMemory_);
  rawMemory_ = nullptr;
  memory_ = nullptr;
  for (uint8_t* block : blocks_) platform::FreeBlock(block);
  blocks_.clear();
  rowsPerBlock_ = 0;
}

void TVXBitmap::FreeImage(bool alsoAlpha) {
  vxCanvas_.reset();   // it draws on the storage freed below
  if (alsoAlpha) alpha_.reset();
  resampledCopy_.reset();
  palette_.clear();
  GiveBackFileRows();
  fileStore_->FreeFile();
  FreeMemoryBlocks();
  ownGdi_.reset();   // an external GDI bitmap is only referenced, never owned
  gdi_ = nullptr;
  rowCache_.clear();
  width_ = 0;
  height_ = 0;
  rowLen_ = 0;
  bitCount_ = 0;
  channelCount_ = 0;
  full_ = false;
  externalGraphic_ = false;
  externalMemory_ = false;
  virtualRow_.reset();
  colorProfile_.Clear();
}

// --- rows ---------------------------------------------------------------------

uint8_t* TVXBitmap::VirtualRow(int row) {
  if (rowProvider_) return rowProvider_->GetRow(row);
  if (!onRowRequest_ || rowLen_ <= 0) return nullptr;
  if (!virtualRow_) virtualRow_.reset(new (std::nothrow) uint8_t[size_t(rowLen_)]());
  if (!virtualRow_) return nullptr;
  uint8_t* dest = virtualRow_.get();
  const int step = bitCount_ / 8;
  for (int x = 0; x < width_; ++x, dest += step) onRowRequest_(this, x, dest, row);
  return virtualRow_.get();
}

uint8_t* TVXBitmap::Scanline(int row) {
  if (virtual_) return VirtualRow(row);
  SyncFromGdi();
  const int r = rowOrderReversed_ ? height_ - 1 - row : row;
  switch (location_) {
    case vxMemory:
      if (!blocks_.empty())
        return blocks_[r / rowsPerBlock_] + int64_t(r % rowsPerBlock_) * rowLen_;
      return memory_ ? memory_ + int64_t(height_ - 1 - r) * rowLen_ : nullptr;
    case vxFile:
      if (currentFileRow_) fileStore_->ReleaseBuffer(currentFileRow_);
      currentFileRow_ = fileStore_->GetBuffer(int64_t(r) * rowLen_, rowLen_, access_);
      return currentFileRow_;
    case vxTBitmap: return r >= 0 && r < int(rowCache_.size()) ? rowCache_[r] : nullptr;
  }
  return nullptr;
}

uint8_t* TVXBitmap::PixelPtr(int row, int x, int count) {
  if (virtual_) {
    if (rowProvider_) {
      uint8_t* line = rowProvider_->GetRow(row);
      return line ? line + int64_t(x) * (bitCount_ / 8) : nullptr;
    }
    if (!onRowRequest_ || rowLen_ <= 0 || count < 0) return nullptr;
    const int step = bitCount_ / 8;
    if (!virtualRow_) virtualRow_.reset(new (std::nothrow) uint8_t[size_t(rowLen_)]());
    if (!virtualRow_) return nullptr;
    count = std::min(count, int(rowLen_ / std::max(step, 1)));
    uint8_t* dest = virtualRow_.get();
    for (int i = 0; i < count; ++i, dest += step) onRowRequest_(this, x + i, dest, row);
    return virtualRow_.get();
  }
  uint8_t* line = Scanline(row);
  return line ? line + int64_t(x) * (bitCount_ / 8) : nullptr;
}

uint8_t* TVXBitmap::GetRow(int row) {
  if (location_ != vxFile || virtual_) return Scanline(row);
  if (currentFileRow_) {
    fileStore_->ReleaseBuffer(currentFileRow_);
    currentFileRow_ = nullptr;
  }
  const int r = rowOrderReversed_ ? height_ - 1 - row : row;
  uint8_t* buffer = fileStore_->GetBuffer(int64_t(r) * rowLen_, rowLen_, access_);
  if (buffer) heldRows_.push_back(buffer);
  return buffer;
}

void TVXBitmap::FreeRow(uint8_t* address) {
  if (location_ != vxFile || !address) return;
  auto it = std::find(heldRows_.begin(), heldRows_.end(), address);
  if (it == heldRows_.end()) return;
  heldRows_.erase(it);
  fileStore_->ReleaseBuffer(address);
}

// --- hand-over and rebuilding -------------------------------------------------

void TVXBitmap::MoveStorageTo(TVXBitmap* target) {
  if (!target || target == this) return;
  vxCanvas_.reset();   // it belongs to this bitmap, not to the storage moving away
  target->FreeImage(true);
  target->width_ = width_;
  target->height_ = height_;
  target->bitCount_ = bitCount_;
  target->channelCount_ = channelCount_;
  target->rowLen_ = rowLen_;
  target->currentFileRow_ = currentFileRow_;
  target->pixelFormat_ = pixelFormat_;
  target->palette_ = std::move(palette_);
  target->paletteUsed_ = paletteUsed_;
  target->alpha_ = std::move(alpha_);
  target->isAlphaChannel_ = isAlphaChannel_;
  target->memory_ = memory_;
  target->rawMemory_ = rawMemory_;
  target->ownGdi_ = std::move(ownGdi_);
  target->gdi_ = gdi_;
  target->location_ = location_;
  target->alphaInFourthByte_ = alphaInFourthByte_;
  target->full_ = full_;
  target->externalGraphic_ = externalGraphic_;
  target->externalMemory_ = externalMemory_;
  target->rowCache_ = std::move(rowCache_);
  target->blocks_ = std::move(blocks_);
  target->rowsPerBlock_ = rowsPerBlock_;
  target->rowOrderReversed_ = rowOrderReversed_;
  std::swap(target->fileStore_, fileStore_);
  target->heldRows_ = std::move(heldRows_);
  target->rowAlign_ = rowAlign_;
  target->allocationMethod_ = allocationMethod_;
  target->onRowRequest_ = onRowRequest_;
  target->rowProvider_ = std::move(rowProvider_);
  target->virtual_ = virtual_;
  target->virtualRow_ = std::move(virtualRow_);
  target->colorProfile_.Assign(colorProfile_);
  target->OnChanged = std::move(OnChanged);
  target->OnProgress = std::move(OnProgress);
  target->modified_ = modified_;
  target->needsAllocation_ = false;

  // This bitmap keeps nothing that describes pixels.
  fileStore_->FreeFile();
  fileStore_ = std::make_unique<TVXFileBuffer>();
  OnChanged = nullptr;
  OnProgress = nullptr;
  width_ = height_ = bitCount_ = channelCount_ = 0;
  rowLen_ = 0;
  currentFileRow_ = nullptr;
  pixelFormat_ = vxNull;
  palette_.clear();
  alpha_.reset();
  memory_ = nullptr;
  rawMemory_ = nullptr;
  gdi_ = nullptr;
  alphaInFourthByte_ = false;
  full_ = false;
  externalGraphic_ = externalMemory_ = false;
  rowCache_.clear();
  blocks_.clear();
  heldRows_.clear();
  rowsPerBlock_ = 0;
  needsAllocation_ = true;
  rowOrderReversed_ = false;
  rowProvider_.reset();
  virtual_ = bool(onRowRequest_);
  colorProfile_.Clear();
}

TVXBitmap::TOwnState TVXBitmap::TakeOwnState() {
  return TOwnState{std::move(OnChanged), std::move(OnProgress), modified_};
}

void TVXBitmap::RestoreOwnState(TOwnState&& state) {
  OnChanged = std::move(state.onChanged);
  OnProgress = std::move(state.onProgress);
  modified_ = state.modified;
}

void TVXBitmap::ParkStorageIn(TVXBitmap& parking) {
  MoveStorageTo(&parking);
  RestoreOwnState(parking.TakeOwnState());
}

void TVXBitmap::TakeStorageFrom(TVXBitmap& source) {
  TOwnState own = TakeOwnState();
  source.MoveStorageTo(this);
  RestoreOwnState(std::move(own));
}

namespace {
// Copies the overlapping part of every row; the source may be on any
// location (its rows are fetched one at a time). A target that took the GDI
// form of the source's format gets the rows converted.
void CopyOverlap(TVXBitmap& source, TVXBitmap& target) {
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
  if (location_ == vxTBitmap && gdi_) {
    if (gdi_->SetSize(width, height)) {
      if (pixelFormat_ == vx8g) gdi_->SetColorTable(platform::GdiBitmap::GrayRamp());
      SyncFromGdi();
      RebuildRowCache();
    }
    return true;
  }
  if (pixelFormat_ == vxNull || width <= 0 || height <= 0) return false;
  TVXBitmap old;
  ParkStorageIn(old);
  rowOrderReversed_ = old.rowOrderReversed_;
  if (Allocate(width, height, old.pixelFormat_)) {
    CopyOverlap(old, *this);
    palette_ = old.palette_;
    paletteUsed_ = old.paletteUsed_;
  }
  alpha_ = std::move(old.alpha_);
  alphaInFourthByte_ = old.alphaInFourthByte_ && pixelFormat_ == vx32RGB;
  colorProfile_.Assign(old.colorProfile_);
  full_ = false;
  return true;
}

void TVXBitmap::SetWidth(int width) {
  if (width == Width()) return;
  if (alpha_) alpha_->SetWidth(width);
  if (virtual_) {
    width_ = width;
    ComputeRowMetrics();
    virtualRow_.reset();
  } else if (!ResizeStorage(width, height_)) {
    width_ = std::max(width, 0);
    ComputeRowMetrics();
  }
  NotifyChanged();
}

void TVXBitmap::SetHeight(int height) {
  if (height == Height()) return;
  if (alpha_) alpha_->SetHeight(height);
  if (virtual_ || !ResizeStorage(width_, height)) height_ = virtual_ ? height : std::max(height, 0);
  NotifyChanged();
}

void TVXBitmap::SetLocation(TVXLocation location) {
  if (location == location_ || virtual_) return;
  needsAllocation_ = true;
  TVXBitmap old;
  ParkStorageIn(old);
  isAlphaChannel_ = old.isAlphaChannel_;
  location_ = location;
  if (old.width_ <= 0 || old.height_ <= 0 || old.pixelFormat_ == vxNull) {
    pixelFormat_ = old.pixelFormat_;   // nothing to move: only the location changes
    NotifyChanged();
    return;
  }
  const bool ok = Allocate(old.width_, old.height_, old.pixelFormat_);
  if (ok && location_ == old.location_) {
    // The allocation rule chose the old location again: keep the old storage.
    const TVXLocation kept = location_;
    TakeStorageFrom(old);
    location_ = kept;
  } else if (ok) {
    CopyOverlap(old, *this);
    palette_ = old.palette_;
    paletteUsed_ = old.paletteUsed_;
    if (location_ == vxTBitmap) PushPalette(gdi_, palette_);
    full_ = old.full_;
    alpha_ = std::move(old.alpha_);
    alphaInFourthByte_ = old.alphaInFourthByte_;
    colorProfile_.Assign(old.colorProfile_);
  } else {
    // The new location cannot hold the image: keep it where it was.
    TakeStorageFrom(old);
    return;
  }
  NotifyChanged();
}

void TVXBitmap::SetRowAlign(int bits) {
  if (bits == rowAlign_) return;
  // A row alignment is a positive whole number of bytes.
  if (bits < 8 || bits % 8 != 0 || bits > (1 << 20)) return;
  if (virtual_) {
    rowAlign_ = bits;
    ComputeRowMetrics();
    virtualRow_.reset();
  } else if (location_ == vxMemory) {
    if (IsEmpty()) {
      rowAlign_ = bits;
    } else {
      TVXBitmap old;
      ParkStorageIn(old);
      rowOrderReversed_ = old.rowOrderReversed_;
      rowAlign_ = bits;
      if (Allocate(old.width_, old.height_, old.pixelFormat_)) {
        CopyOverlap(old, *this);
        palette_ = old.palette_;
        paletteUsed_ = old.paletteUsed_;
        full_ = old.full_;
      }
      alpha_ = std::move(old.alpha_);
      alphaInFourthByte_ = old.alphaInFourthByte_;
      colorProfile_.Assign(old.colorProfile_);
    }
  } else {
    return;   // file and GDI storage keep their alignment
  }
  NotifyChanged();
}

void TVXBitmap::SetRowOrderReversed(bool value) {
  if (value == rowOrderReversed_) return;
  const int height = Height();
  const int64_t bytes = RowLen();
  if (!virtual_ && bytes > 0) {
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
  rowOrderReversed_ = value;
  if (alpha_) alpha_->SetRowOrderReversed(value);
  NotifyChanged();
}

platform::GdiBitmap* TVXBitmap::Canvas() {
  if (location_ != vxTBitmap) {
    if (PixelFormat() == vxNull) pixelFormat_ = vx24RGB;
    SetLocation(vxTBitmap);
  }
  if (location_ == vxTBitmap && !gdi_) {
    ownGdi_ = std::make_unique<platform::GdiBitmap>();
    gdi_ = ownGdi_.get();
  }
  return location_ == vxTBitmap ? gdi_ : nullptr;
}

TVXBitmapCanvasHooks& VXBitmapCanvasHooks() {
  static TVXBitmapCanvasHooks hooks;
  return hooks;
}

void TVXCanvasDeleter::operator()(TVXCanvas* canvas) const {
  if (canvas && VXBitmapCanvasHooks().Destroy) VXBitmapCanvasHooks().Destroy(canvas);
}

TVXCanvas* TVXBitmap::VXCanvas() {
  if (vxCanvas_) return vxCanvas_.get();
  const TVXBitmapCanvasHooks& hooks = VXBitmapCanvasHooks();
  if (!hooks.Create || !hooks.Destroy || !Canvas()) return nullptr;
  vxCanvas_.reset(hooks.Create(*this));
  return vxCanvas_.get();
}

// --- change notification and virtual bitmaps -----------------------------------

void TVXBitmap::NotifyChanged() {
  modified_ = true;
  changed_ = true;
  if (OnChanged) OnChanged(this);
}

void TVXBitmap::SetOnRowRequest(TVXRowRequestEvent handler) {
  onRowRequest_ = std::move(handler);
  virtualRow_.reset();
  virtual_ = bool(onRowRequest_) || rowProvider_ != nullptr;
}

void TVXBitmap::SetRowProvider(std::unique_ptr<TVXVirtualBitmapProvider> provider) {
  rowProvider_ = std::move(provider);
  virtual_ = bool(onRowRequest_) || rowProvider_ != nullptr;
}

// --- companions ---------------------------------------------------------------

TIOParams* TVXBitmap::Params() {
  if (!params_ && VXBitmapIOHooks().CreateParams) params_ = VXBitmapIOHooks().CreateParams(this);
  return params_.get();
}

bool TVXBitmap::Read(const std::string& fileName, TIOParams* params, bool flag) {
  const auto& read = VXBitmapIOHooks().Read;
  return read ? read(*this, fileName, params, flag) : false;
}
