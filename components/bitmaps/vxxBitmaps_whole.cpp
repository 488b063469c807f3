// TVXBitmap whole-image operations: Assign, AssignImage and snapshots.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "disk_file.h"
#include "gdi_bitmap.h"
#include "vxexception.h"
#include "vxworkbitmaps.h"
#include "vxxBitmaps.h"

namespace {

// The largest read from a temporary file when rows are copied out of it.
constexpr int64_t kFileChunkBytes = 1048576;

bool GdiCanHold(TVXPixelFormat format) {
  return format == vx1g || format == vx8p || format == vx8g || format == vx24RGB ||
         format == vx32RGB;
}

}   // namespace

bool TVXBitmap::CopyRowsFromFileStore(TVXBitmap& source) {
  const int64_t rowLength = source.storage_.rowLen, bytes = std::min(storage_.rowLen, rowLength);
  const int height = source.storage_.height;
  if (rowLength <= 0 || height <= 0) return true;
  source.GiveBackFileRows();
  TVXFileBuffer& file = *source.storage_.fileStore;
  // `i` is a row's place in the file, top-down unless reversed; a memory
  // block holds its rows the other way round, so no two rows that follow in
  // the file follow in memory.
  const bool reversed = source.storage_.rowOrderReversed;
  auto rowAt = [&](int i) { return reversed ? height - 1 - i : i; };
  int64_t read = -1;   // -1 until the rows are read
  if (bytes == rowLength && !storage_.isVirtual &&
      (storage_.location == vxMemory || storage_.location == vxTBitmap)) {
    // Every row is read straight into its place, in one gathered read of
    // the whole file (an undo restore of the scene): no buffer between and
    // no copy after.
    std::vector<platform::ByteSpan> rows(static_cast<size_t>(height));
    bool placed = true;
    for (int i = 0; i < height && placed; ++i) {
      rows[size_t(i)] = platform::ByteSpan{Scanline(rowAt(i)), size_t(rowLength)};
      placed = rows[size_t(i)].Data != nullptr;
    }
    if (placed) read = file.ReadRawSpans(0, rows.data(), rows.size());
  }
  if (read == -1) {
    // Rows of another length come a megabyte at a time through a buffer.
    read = 0;
    const int64_t rowsPerChunk = std::clamp<int64_t>(kFileChunkBytes / rowLength, 1, height);
    // Every byte of the chunk is read from the file before it is used.
    const auto chunk = std::make_unique_for_overwrite<uint8_t[]>(size_t(rowsPerChunk * rowLength));
    for (int first = 0; first < height;) {
      const int count = int(std::min<int64_t>(rowsPerChunk, height - first));
      if (!file.ReadRaw(int64_t(first) * rowLength, chunk.get(), int64_t(count) * rowLength)) break;
      for (int i = 0; i < count; ++i)
        if (uint8_t* out = Scanline(rowAt(first + i)))
          std::memcpy(out, chunk.get() + int64_t(i) * rowLength, size_t(bytes));
      first += count;
      read = int64_t(first) * rowLength;
    }
  }
  // A file that ends early (cut short behind the store's back) leaves the
  // rows it did not hold in full cleared, not half old and half new.
  const int complete = int(std::max<int64_t>(read, 0) / rowLength);
  for (int i = complete; i < height; ++i)
    if (uint8_t* out = Scanline(rowAt(i))) std::memset(out, 0, size_t(storage_.rowLen));
  return complete == height;
}

bool TVXBitmap::WriteRowsToFileStore(TVXBitmap& source) {
  const int height = storage_.height;
  GiveBackFileRows();
  // Place i of the file holds row i, or row height - 1 - i when reversed;
  // every row goes from the source's memory straight to its place.
  std::vector<platform::ByteSpan> rows(static_cast<size_t>(height));
  for (int i = 0; i < height; ++i) {
    uint8_t* row = source.Scanline(storage_.rowOrderReversed ? height - 1 - i : i);
    if (!row) return false;
    rows[size_t(i)] = platform::ByteSpan{row, size_t(storage_.rowLen)};
  }
  storage_.fileStore->WriteRawSpans(0, rows.data(), rows.size());
  return true;   // a failed write leaves the store no longer intact
}

// An emptied storage that holds on to one block of rows and the size and
// format they are laid out for; everything else the storage carried is freed
// with it, so a field added later is reset here by default.
TVXBitmap::TStorage TVXBitmap::KeepOnlyMemoryBlock(TStorage storage) {
  TStorage next = storage.Emptied();
  next.width = storage.width;
  next.height = storage.height;
  next.bitCount = storage.bitCount;
  next.channelCount = storage.channelCount;
  next.rowLen = storage.rowLen;
  next.pixelFormat = storage.pixelFormat;
  next.rowOrderReversed = storage.rowOrderReversed;
  next.alphaInFourthByte = storage.alphaInFourthByte;
  next.rawMemory = std::move(storage.rawMemory);
  next.memory = std::exchange(storage.memory, nullptr);
  next.needsAllocation = false;
  return next;
}

TVXBitmap::TCopyResult TVXBitmap::CopyImageFrom(TVXBitmap& source, bool takeRowLayout,
                                                bool withAlpha, bool copyParams) {
  const bool sourceOnFile = source.storage_.location == vxFile && !source.storage_.isVirtual;
  // A snapshot whose file lost bytes is no snapshot: what it would give is
  // not worth the image it would overwrite.
  if (sourceOnFile && !source.IsEmpty() && !source.storage_.fileStore->Intact())
    return crReadFailed;
  bool everyRow = true;
  bool written = true;
  storage_.needsAllocation = true;
  const int width = source.Width(), height = source.Height();
  const TVXPixelFormat format = source.PixelFormat();
  // A format a GDI bitmap cannot hold would be copied into the wrong layout:
  // such images go to memory (or file) storage instead.
  if (storage_.location == vxTBitmap && !GdiCanHold(format)) storage_.location = vxMemory;

  std::unique_ptr<TVXBitmap> keptAlpha;
  if (!withAlpha) keptAlpha = std::move(storage_.alpha);
  // An image restored over one of the same form (the undo of a scene) keeps
  // its memory block: freeing it and allocating it again costs more than the
  // copy. Everything else the storage carried goes as it would.
  const bool sameForm = takeRowLayout && storage_.location == vxMemory && RowsInOneBlock() &&
                        !storage_.externalMemory && !storage_.externalGraphic && width == Width() &&
                        height == Height() && format == PixelFormat() && format != vx8p &&
                        format != vx1g && storage_.rowLen * height <= fileStorageThreshold_ &&
                        storage_.rowAlign == source.storage_.rowAlign &&
                        storage_.rowOrderReversed == source.storage_.rowOrderReversed;
  if (sameForm) {
    companion_.reset();   // it may hold on to the storage replaced below
    resampledCopy_.reset();
    storage_ = KeepOnlyMemoryBlock(std::move(storage_));
  } else if (takeRowLayout) {
    if (storage_.location == vxMemory || storage_.location == vxFile) FreeImage(true);
    storage_.rowAlign = source.storage_.rowAlign;
    storage_.rowOrderReversed = source.storage_.rowOrderReversed;
  }
  Allocate(width, height, format);
  if (!withAlpha) storage_.alpha = std::move(keptAlpha);

  if (!IsEmpty()) {
    const TVXAccess sourceAccess = source.access_, ownAccess = access_;
    source.access_ = vxaRead;
    access_ = vxaWrite;
    if (storage_.location == vxFile && source.storage_.location == vxFile &&
        storage_.rowLen == source.storage_.rowLen &&
        storage_.rowOrderReversed == source.storage_.rowOrderReversed &&
        !source.storage_.isVirtual) {
      source.GiveBackFileRows();
      GiveBackFileRows();
      source.storage_.fileStore->CopyTo(*storage_.fileStore);
    } else if (source.storage_.location == vxFile && !source.storage_.isVirtual &&
               storage_.location != vxFile) {
      everyRow = CopyRowsFromFileStore(source);
    } else if (storage_.location == vxFile && source.storage_.location != vxFile &&
               !source.storage_.isVirtual && storage_.rowLen == source.storage_.rowLen &&
               WriteRowsToFileStore(source)) {
      // Written in one pass (an undo snapshot of the scene).
    } else {
      const int64_t bytes = std::min(storage_.rowLen, source.RowLen());
      for (int y = 0; y < height; ++y) {
        uint8_t* in = source.GetRow(y);
        uint8_t* out = Scanline(y);
        if (in && out) std::memcpy(out, in, size_t(bytes));
        source.FreeRow(in);
      }
    }
    source.access_ = sourceAccess;
    access_ = ownAccess;
    if (sourceOnFile && !source.storage_.fileStore->Intact()) everyRow = false;
    if (storage_.location == vxFile) {
      GiveBackFileRows();   // the last row goes to the file now, not at some later call
      written = storage_.fileStore->Intact();
    }
  }

  if (withAlpha && !storage_.isAlphaChannel) {
    if (source.storage_.alpha) {
      TVXBitmap* alpha = CreateAlphaChannel();
      const TCopyResult alphaResult =
          alpha ? alpha->CopyImageFrom(*source.storage_.alpha, true, false, false) : crWhole;
      if (alphaResult == crReadFailed) everyRow = false;
      if (alphaResult == crWriteFailed) written = false;
    } else {
      storage_.alpha.reset();
    }
  }
  resampledCopy_.reset();
  source.CopyPaletteTo(this);
  storage_.colorProfile.Assign(source.storage_.colorProfile);
  if (takeRowLayout) {
    storage_.alphaInFourthByte = source.storage_.alphaInFourthByte;
    storage_.full = source.storage_.full;
    displayRangeMin_ = source.displayRangeMin_;
    displayRangeMax_ = source.displayRangeMax_;
    std::copy(std::begin(source.channelOffsets_), std::end(source.channelOffsets_),
              channelOffsets_);
    blackAndWhite_ = source.blackAndWhite_;
    contrast_ = source.contrast_;
    colorMap_ = source.colorMap_;
  } else {
    storage_.full = false;
  }
  const auto& hooks = VXBitmapIOHooks();
  if (copyParams && source.params_ && hooks.CopyParams)
    if (TIOParams* params = Params()) hooks.CopyParams(*params, *source.params_);
  NotifyChanged();
  return !everyRow ? crReadFailed : !written ? crWriteFailed : crWhole;
}

void TVXBitmap::RaiseCopyFailure(TCopyResult result) {
  if (result == crReadFailed) RaiseVXError(vxekReadError);
  if (result == crWriteFailed) RaiseVXError(vxekWriteError);
}

void TVXBitmap::Assign(TVXBaseBitmap* source) {
  if (!source || source == this) return;
  if (auto* bitmap = dynamic_cast<TVXBitmap*>(source)) {
    if (storage_.location == vxTBitmap && bitmap->IsEmpty()) return;
    RaiseCopyFailure(CopyImageFrom(*bitmap, true, true, true));
    return;
  }
  if (auto* dib = dynamic_cast<TVXDibbitmap*>(source)) {
    storage_.needsAllocation = true;
    if (Allocate(dib->Width(), dib->Height(), dib->PixelFormat())) {
      const int64_t bytes = std::min(RowLen(), dib->RowLen());
      for (int y = 0; y < dib->Height(); ++y)
        std::memcpy(Scanline(y), dib->Scanline(y), size_t(bytes));
      if (PixelFormat() == vx1g) SetPalette({TRGB{0, 0, 0}, TRGB{255, 255, 255}});
    }
    storage_.alpha.reset();
    NotifyChanged();
    return;
  }
  RaiseVXError(vxekInvalidSource);
}

void TVXBitmap::Assign(const platform::GdiBitmap& source) {
  bool native = false;
  const auto& hooks = VXBitmapIOHooks();
  if (attachedView_)
    native = attachedView_->NativePixelFormat();
  else if (params_ && hooks.ParamsNativePixelFormat)
    native = hooks.ParamsNativePixelFormat(*params_);
  ImportFromGraphic(source, !native);
}

void TVXBitmap::AssignImage(TVXBaseBitmap* source) {
  if (!source || source == this) return;
  auto* bitmap = dynamic_cast<TVXBitmap*>(source);
  if (!bitmap) RaiseVXError(vxekInvalidSource);
  if (bitmap->IsEmpty()) return;
  storage_.alphaInFourthByte = false;
  RaiseCopyFailure(CopyImageFrom(*bitmap, false, false, false));
}

void TVXBitmap::PushSnapshot() {
  auto snapshot = std::make_unique<TVXBitmap>();
  ParkStorageIn(*snapshot);
  storage_.location = snapshot->storage_.location;
  CopyImageFrom(*snapshot, true, true, false);
  snapshots_.push_back(std::move(snapshot));
}

void TVXBitmap::PopSnapshot() {
  if (snapshots_.empty()) return;
  std::unique_ptr<TVXBitmap> snapshot = std::move(snapshots_.back());
  snapshots_.pop_back();
  TakeStorageFrom(*snapshot);
  NotifyChanged();
}
