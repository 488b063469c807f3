// The paged image store: space allocation with free blocks and a growth
// step, least-recently-used memory windows, and lending bitmaps by count.
#include "vxvirtuallist.h"

#include <algorithm>
#include <cstring>

// The text is mixed four bytes at a time, read little-endian. The 1 to 3 tail bytes are then
// folded in, and the result is scrambled once more.
uint32_t VXHashKey(const std::string& text) {
  if (text.empty()) return 0;
  constexpr uint32_t m = 0x5bd1e995;
  constexpr int r = 24;
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  size_t len = text.size();
  uint32_t h = 2538058380u ^ uint32_t(len);
  while (len >= 4) {
    uint32_t k = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                 uint32_t(data[3]) << 24;
    k *= m;
    k ^= k >> r;
    k *= m;
    h *= m;
    h ^= k;
    data += 4;
    len -= 4;
  }
  switch (len) {
    case 3: h ^= uint32_t(data[2]) << 16; [[fallthrough]];
    case 2: h ^= uint32_t(data[1]) << 8; [[fallthrough]];
    case 1: h ^= data[0]; h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

namespace {

constexpr int64_t kPaletteBytes = 256 * 3;

bool HasAlphaLayer(TVXBitmap& bitmap) { return bitmap.HasAlphaChannel(); }

}   // namespace

uint64_t TVXVirtualImageList::ImageSize(int width, int height, int bits, TVXPixelFormat format,
                                        bool alpha) {
  // The size follows the layout WriteBitmap writes: the pixel rows, then 768 palette bytes for
  // vx8p, then one fullness byte and the 8-bit alpha rows.
  uint64_t size = uint64_t(RowBytes(width, bits)) * uint64_t(height);
  if (format == vx8p) size += kPaletteBytes;
  if (alpha) size += 1 + uint64_t(RowBytes(width, 8)) * uint64_t(height);
  return size;
}

TVXVirtualImageList::TVXVirtualImageList(std::string name, bool useTemporaryFile)
    : name_(std::move(name)), useTemporaryFile_(useTemporaryFile) {}

TVXVirtualImageList::~TVXVirtualImageList() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Bitmaps still lent out die with the list; their windows are not written back.
  borrowed_.clear();
  inMemory_.clear();
  buffer_.FreeFile();
}

bool TVXVirtualImageList::Owns(TVXImageRef image) const {
  // Descriptors are keyed by their own address, so a null reference or one not made by this list
  // is rejected.
  return image && images_.count(image) != 0;
}

// --- allocation ----------------------------------------------------------------

void TVXVirtualImageList::MergeFreeBlocks() {
  // Release order, not position order: only a block followed in the list by
  // the block that starts where it ends is joined with it.
  for (size_t i = 0; i + 1 < freeBlocks_.size();) {
    auto& a = freeBlocks_[i];
    const auto& b = freeBlocks_[i + 1];
    // Example: (0, 100) followed by (100, 50) join into (0, 150). (100, 50) followed by (0, 100)
    // stay apart.
    if (a.first + a.second == b.first) {
      a.second += b.second;
      freeBlocks_.erase(freeBlocks_.begin() + ptrdiff_t(i) + 1);
    } else {
      ++i;
    }
  }
}

void TVXVirtualImageList::CloseWindow(TVXImageDescriptor& d) {
  if (!d.Memory) return;
  // Keeps heldBytes_ and inMemory_ in step with the open windows. A descriptor without a window is
  // left alone.
  buffer_.ReleaseBuffer(d.Memory);
  d.Memory = nullptr;
  inMemory_.remove(&d);
  heldBytes_ -= int64_t(d.Size);
}

// Closes windows from the front, which is least recently used, until the held bytes plus extra fit
// byteLimit_. The loop also ends when no window is left, even if extra alone is over the limit.
void TVXVirtualImageList::TrimWindows(int64_t extra) {
  while (!inMemory_.empty() && heldBytes_ + extra > byteLimit_) CloseWindow(*inMemory_.front());
}

void TVXVirtualImageList::CloseAllWindows() {
  while (!inMemory_.empty()) CloseWindow(*inMemory_.front());
}

bool TVXVirtualImageList::GrowBuffer(int64_t end) {
  // No window stays open while the buffer is sized, and the free list is dropped at the same time.
  CloseAllWindows();
  freeBlocks_.clear();
  // The first file is made at least as large as the allocation that needs it. After that, each
  // growth adds one growth step to the current size.
  if (!buffer_.IsAllocated()) {
    // A store that cannot create its file stays empty; allocations keep
    // failing to be held in memory, and borrowing answers none.
    if (!buffer_.AllocateFile(std::max(growthStep_, end), name_, !useTemporaryFile_)) return false;
    return true;
  }
  return buffer_.Resize(buffer_.Size() + growthStep_);
}

bool TVXVirtualImageList::Allocate(TVXImageDescriptor& d, int width, int height, int bits,
                                   TVXPixelFormat format, bool alpha) {
  const uint64_t size = ImageSize(width, height, bits, format, alpha);
  MergeFreeBlocks();
  // First fit after merging: the first listed block that is large enough wins, and any remainder
  // keeps the block's later part.
  auto block = std::find_if(freeBlocks_.begin(), freeBlocks_.end(),
                            [size](const auto& b) { return b.second >= size; });
  if (block != freeBlocks_.end()) {
    d.Position = block->first;
    if (block->second == size) {
      freeBlocks_.erase(block);
    } else {
      // Example: block (1000, 500) with size 200 puts the image at 1000 and leaves the block as
      // (1200, 300).
      block->first += size;
      block->second -= size;
    }
  } else {
    // A request larger than the step raises the step to that size plus the previous request. A
    // step of 1 MiB, a last request of 0.5 MiB and a request of 3 MiB give a step of 3.5 MiB.
    if (int64_t(size) > growthStep_) growthStep_ = int64_t(size) + lastAllocation_;
    lastAllocation_ = int64_t(size);
    const int64_t end = used_ + int64_t(size);
    // With no block free, the image is appended at used_, and the buffer grows when the new end
    // passes its size.
    if (end > buffer_.Size() || !buffer_.IsAllocated()) {
      if (!GrowBuffer(end)) return false;
    }
    d.Position = uint64_t(used_);
    used_ = end;
  }
  d.Size = size;
  d.Width = width;
  d.Height = height;
  d.BitsPerPixel = bits;
  d.PixelFormat = format;
  d.HasAlpha = alpha;
  // A freshly placed image starts writable, not lent, and with no key.
  d.Access = vxaWrite;
  d.Borrowed = false;
  d.Key = 0;
  return true;
}

// --- memory windows ------------------------------------------------------------

bool TVXVirtualImageList::Hold(TVXImageDescriptor& d, TVXAccess access) {
  // A window opened with other access rights is closed and opened again with the asked ones.
  if (d.Memory && d.Access != access) CloseWindow(d);
  if (d.Memory) {
    // Moving the window to the back marks it most recently used, since trimming takes from the
    // front.
    inMemory_.remove(&d);
    inMemory_.push_back(&d);
    return true;
  }
  while (int(inMemory_.size()) > limit_) CloseWindow(*inMemory_.front());
  // After the count cap, bytes are trimmed counting the window about to open. With a byte limit of
  // 0 every other window closes, but this one still opens.
  TrimWindows(int64_t(d.Size));
  uint8_t* window = buffer_.GetBuffer(int64_t(d.Position), int64_t(d.Size), access);
  // When the buffer gives no window, the descriptor stays closed and unchanged.
  if (!window) return false;
  d.Memory = window;
  d.Access = access;
  inMemory_.push_back(&d);
  heldBytes_ += int64_t(d.Size);
  return true;
}

// --- copying between bitmaps and the layout ----------------------------------------

void TVXVirtualImageList::WriteBitmap(TVXImageDescriptor& d, uint8_t* target, TVXBitmap& bitmap) {
  const int64_t rowBytes = RowBytes(d.Width, d.BitsPerPixel);
  const int64_t copy = std::min<int64_t>(rowBytes, bitmap.RowLen());
  uint8_t* p = target;
  // Rows go bottom row first, each zero-padded to the stored row length. A bitmap row longer than
  // that is cut.
  for (int row = d.Height - 1; row >= 0; --row, p += rowBytes) {
    std::memcpy(p, bitmap.Scanline(row), size_t(copy));
    if (copy < rowBytes) std::memset(p + copy, 0, size_t(rowBytes - copy));
  }
  if (d.PixelFormat == vx8p) {
    const std::vector<TRGB>& palette = bitmap.Palette();
    // Fewer than 256 palette colours leave the remaining entries zero.
    std::memset(p, 0, size_t(kPaletteBytes));
    std::memcpy(p, palette.data(), std::min<size_t>(palette.size(), 256) * sizeof(TRGB));
    p += kPaletteBytes;
  }
  if (d.HasAlpha) {
    // One byte records whether the alpha channel is marked full, ahead of its rows.
    TVXBitmap* alpha = bitmap.AlphaChannel();
    *p++ = alpha->Full() ? 1 : 0;
    const int64_t alphaBytes = RowBytes(d.Width, 8);
    const int64_t alphaCopy = std::min<int64_t>(alphaBytes, alpha->RowLen());
    for (int row = d.Height - 1; row >= 0; --row, p += alphaBytes) {
      std::memcpy(p, alpha->Scanline(row), size_t(alphaCopy));
      if (alphaCopy < alphaBytes) std::memset(p + alphaCopy, 0, size_t(alphaBytes - alphaCopy));
    }
  }
}

void TVXVirtualImageList::WriteThrough(const TVXImageDescriptor& d, TVXBitmap& bitmap) {
  // In the layout's order through a buffer of about a megabyte, so that a
  // huge image is not copied whole once more on its way to the file.
  constexpr size_t kChunk = size_t(1) << 20;
  std::vector<uint8_t> chunk;
  // At most the image's own size is reserved.
  chunk.reserve(std::min<size_t>(kChunk, size_t(d.Size)));
  int64_t at = int64_t(d.Position);
  auto put = [&](const uint8_t* bytes, size_t count) {
    chunk.insert(chunk.end(), bytes, bytes + count);
    // The chunk is flushed each time it reaches a megabyte, written at the running file offset. A
    // single put can overshoot that size by one row.
    if (chunk.size() < kChunk) return;
    buffer_.WriteRaw(at, chunk.data(), int64_t(chunk.size()));
    at += int64_t(chunk.size());
    chunk.clear();
  };
  auto putRows = [&](TVXBitmap& rows, int bits) {
    const int64_t rowBytes = RowBytes(d.Width, bits);
    const size_t copy = size_t(std::min<int64_t>(rowBytes, rows.RowLen()));
    // One zero-filled padding row is reused for every row.
    const std::vector<uint8_t> padding(size_t(rowBytes) - copy, 0);
    for (int row = d.Height - 1; row >= 0; --row) {
      put(rows.Scanline(row), copy);
      put(padding.data(), padding.size());
    }
  };
  putRows(bitmap, d.BitsPerPixel);
  if (d.PixelFormat == vx8p) {
    std::vector<uint8_t> palette(size_t(kPaletteBytes), 0);
    const std::vector<TRGB>& colours = bitmap.Palette();
    std::memcpy(palette.data(), colours.data(),
                std::min<size_t>(colours.size(), 256) * sizeof(TRGB));
    put(palette.data(), palette.size());
  }
  if (d.HasAlpha) {
    TVXBitmap* alpha = bitmap.AlphaChannel();
    const uint8_t full = alpha->Full() ? 1 : 0;
    put(&full, 1);
    putRows(*alpha, 8);
  }
  // The last, partial chunk is written here.
  if (!chunk.empty()) buffer_.WriteRaw(at, chunk.data(), int64_t(chunk.size()));
}

void TVXVirtualImageList::ReadBitmap(const TVXImageDescriptor& d, const uint8_t* source,
                                     TVXBitmap& target) {
  // The target is reshaped to the stored size and format before any copy.
  target.Allocate(d.Width, d.Height, d.PixelFormat);
  const int64_t rowBytes = RowBytes(d.Width, d.BitsPerPixel);
  const int64_t copy = std::min<int64_t>(rowBytes, target.RowLen());
  const uint8_t* p = source;
  for (int row = d.Height - 1; row >= 0; --row, p += rowBytes)
    std::memcpy(target.Scanline(row), p, size_t(copy));
  if (d.PixelFormat == vx8p) {
    std::vector<TRGB> palette(256);
    std::memcpy(palette.data(), p, size_t(kPaletteBytes));
    target.SetPalette(palette);
    p += kPaletteBytes;
  }
  if (d.HasAlpha) {
    TVXBitmap* alpha = target.AlphaChannel();
    // The fullness byte comes first, then the alpha rows, bottom row first.
    alpha->SetFull(*p++ != 0);
    const int64_t alphaBytes = RowBytes(d.Width, 8);
    const int64_t alphaCopy = std::min<int64_t>(alphaBytes, alpha->RowLen());
    for (int row = d.Height - 1; row >= 0; --row, p += alphaBytes)
      std::memcpy(alpha->Scanline(row), p, size_t(alphaCopy));
  } else {
    // A reused target drops any alpha channel it had, so none carries over.
    target.RemoveAlphaChannel();
  }
}

// --- adding and deleting ---------------------------------------------------------

TVXImageRef TVXVirtualImageList::Add(TVXBitmap& bitmap, bool keep) {
  // Empty or formatless bitmaps are refused before any space is taken.
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0 || bitmap.PixelFormat() == vxNull) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto d = std::make_unique<TVXImageDescriptor>();
  const bool alpha = HasAlphaLayer(bitmap);
  if (!Allocate(*d, bitmap.Width(), bitmap.Height(), bitmap.BitCount(), bitmap.PixelFormat(),
                alpha))
    return nullptr;
  TVXImageDescriptor& image = *d;
  // images_ owns the descriptor. The returned reference is its address and stays valid until the
  // image is deleted or the list is cleared.
  images_.emplace(&image, std::move(d));
  if (keep) {
    // The space stays taken when the window cannot be opened: the image is
    // listed but has no pixels until it is set again.
    if (Hold(image, vxaWrite)) WriteBitmap(image, image.Memory, bitmap);
  } else {
    // The image is written straight to the file in chunks, with no window opened.
    WriteThrough(image, bitmap);
  }
  return &image;
}

TVXImageRef TVXVirtualImageList::AddImageKept(TVXBitmap& bitmap) { return Add(bitmap, true); }
TVXImageRef TVXVirtualImageList::AddImageWritten(TVXBitmap& bitmap) { return Add(bitmap, false); }

void TVXVirtualImageList::ResetStorage() {
  CloseAllWindows();
  freeBlocks_.clear();
  used_ = 0;
  buffer_.FreeFile();
  // Once the last image goes, the file is made again at one growth step, and filling restarts at
  // offset 0.
  buffer_.AllocateFile(growthStep_, name_, !useTemporaryFile_);
}

void TVXVirtualImageList::DeleteLocked(TVXImageRef image) {
  auto it = images_.find(image);
  if (it == images_.end()) return;
  // The image's space goes back on the free list in release order, ready for merging and first
  // fit.
  freeBlocks_.emplace_back(image->Position, image->Size);
  // Any bitmap lent for the image is destroyed along with its entry, whatever its count.
  std::erase_if(borrowed_, [image](const TBorrowed& b) { return b.Image == image; });
  if (image->Memory) {
    // A deleted image's bytes are not worth writing back.
    image->Access &= TVXAccess(~vxaWrite);
    buffer_.ReleaseBuffer(image->Memory);
    image->Memory = nullptr;
    inMemory_.remove(image);
    heldBytes_ -= int64_t(image->Size);
  }
  images_.erase(it);
  if (images_.empty()) ResetStorage();
}

void TVXVirtualImageList::Delete(TVXImageRef image) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  DeleteLocked(image);
}

void TVXVirtualImageList::Clear() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Every lent bitmap, window record and descriptor is dropped at once, and then storage is reset.
  borrowed_.clear();
  inMemory_.clear();
  heldBytes_ = 0;
  images_.clear();
  ResetStorage();
}

// --- lending ---------------------------------------------------------------------

TVXBitmap* TVXVirtualImageList::Borrow(TVXImageRef image) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!Owns(image)) return nullptr;
  auto lent = std::find_if(borrowed_.begin(), borrowed_.end(),
                           [image](const TBorrowed& b) { return b.Image == image; });
  if (lent != borrowed_.end()) {
    // Repeated borrows share one bitmap and count up. Two Borrow calls return the same pointer,
    // and two Returns are needed before it is released.
    ++lent->Count;
    return lent->Bitmap.get();
  }
  if (!Hold(*image, vxaRead)) return nullptr;
  auto bitmap = std::make_unique<TVXBitmap>();
  ReadBitmap(*image, image->Memory, *bitmap);
  // The bitmap holds the pixels now; the window stays only within the limit.
  TrimWindows(0);
  image->Borrowed = true;
  borrowed_.push_back(TBorrowed{image, std::move(bitmap), 1});
  return borrowed_.back().Bitmap.get();
}

void TVXVirtualImageList::ClaimSpace(uint64_t position, uint64_t size) {
  // The range may lie in one free block, have been merged into a larger one,
  // or be spread over several; whatever of it is listed comes off the list.
  const uint64_t end = position + size;
  std::vector<std::pair<uint64_t, uint64_t>> kept;
  // Example: free blocks (0, 100) and (200, 50) with a claim of 170 bytes at 50 leave (0, 50) and
  // (220, 30).
  for (const auto& [start, length] : freeBlocks_) {
    const uint64_t stop = start + length;
    if (stop <= position || start >= end) {
      kept.emplace_back(start, length);
      continue;
    }
    if (start < position) kept.emplace_back(start, position - start);
    if (stop > end) kept.emplace_back(end, stop - end);
  }
  freeBlocks_ = std::move(kept);
}

void TVXVirtualImageList::SaveReturned(TVXImageDescriptor& d, TVXBitmap& bitmap) {
  // An emptied bitmap is no image to store (adding one is refused too): the
  // stored pixels stay.
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0 || bitmap.PixelFormat() == vxNull) return;
  // The window is opened for reading and writing so the stored bytes can be overwritten in place.
  if (!Hold(d, vxaRead | vxaWrite)) return;
  const bool alpha = HasAlphaLayer(bitmap);
  // With the same width, height, bit count and alpha presence, the image is overwritten in its
  // existing space.
  if (bitmap.Width() == d.Width && bitmap.Height() == d.Height &&
      bitmap.BitCount() == d.BitsPerPixel && alpha == d.HasAlpha) {
    WriteBitmap(d, d.Memory, bitmap);
    return;
  }
  CloseWindow(d);
  // The old descriptor is kept for restoring. Its space is freed before allocating, so it can be
  // reused if it is large enough.
  const TVXImageDescriptor old = d;
  freeBlocks_.emplace_back(d.Position, d.Size);
  const bool allocated =
      Allocate(d, bitmap.Width(), bitmap.Height(), bitmap.BitCount(), bitmap.PixelFormat(), alpha);
  if (allocated && Hold(d, vxaWrite)) {
    // Allocate resets Borrowed and Key, so both are carried over from the old descriptor.
    d.Borrowed = old.Borrowed;
    d.Key = old.Key;
    WriteBitmap(d, d.Memory, bitmap);
    return;
  }
  // No room for the new size: the image keeps its old space and pixels
  // rather than pointing at space the next image may take.
  if (allocated) freeBlocks_.emplace_back(d.Position, d.Size);
  d = old;
  // The old range is taken back off the free list, whether it still stands alone or has been
  // merged or split.
  ClaimSpace(old.Position, old.Size);
}

void TVXVirtualImageList::ReturnLocked(std::vector<TBorrowed>::iterator it, bool saveChanges) {
  TVXImageDescriptor& d = *it->Image;
  // The count drops before saving, so every Return that asks to save writes its changes, even
  // while others still hold the bitmap. The bitmap is destroyed only when the count reaches 0.
  --it->Count;
  if (saveChanges) SaveReturned(d, *it->Bitmap);
  if (it->Count <= 0) {
    d.Borrowed = false;
    borrowed_.erase(it);
  }
  // Windows are trimmed after every return, since saving may have opened one.
  TrimWindows(0);
}

void TVXVirtualImageList::Return(TVXBitmap* bitmap, bool saveChanges) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = std::find_if(borrowed_.begin(), borrowed_.end(),
                         [bitmap](const TBorrowed& b) { return b.Bitmap.get() == bitmap; });
  if (it != borrowed_.end()) ReturnLocked(it, saveChanges);
}

void TVXVirtualImageList::Return(TVXImageRef image, bool saveChanges) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = std::find_if(borrowed_.begin(), borrowed_.end(),
                         [image](const TBorrowed& b) { return b.Image == image; });
  if (it != borrowed_.end()) ReturnLocked(it, saveChanges);
}

TVXBitmap* TVXVirtualImageList::BorrowedBitmap(TVXImageRef image) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (const auto& b : borrowed_)
    if (b.Image == image) return b.Bitmap.get();
  return nullptr;
}

int TVXVirtualImageList::BorrowCount(TVXImageRef image) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (const auto& b : borrowed_)
    if (b.Image == image) return b.Count;
  return 0;
}

bool TVXVirtualImageList::CopyToBitmap(TVXImageRef image, TVXBitmap& target) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The target is filled without lending it. There is no borrow count, and the read window is left
  // open rather than trimmed here.
  if (!Owns(image) || !Hold(*image, vxaRead)) return false;
  ReadBitmap(*image, image->Memory, target);
  return true;
}

// --- queries and direct access -----------------------------------------------------

int TVXVirtualImageList::Width(TVXImageRef image) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Owns(image) ? image->Width : 0;
}

int TVXVirtualImageList::Height(TVXImageRef image) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Owns(image) ? image->Height : 0;
}

TVXPixelFormat TVXVirtualImageList::PixelFormat(TVXImageRef image) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Owns(image) ? image->PixelFormat : vxNull;
}

bool TVXVirtualImageList::HasAlpha(TVXImageRef image) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Owns(image) && image->HasAlpha;
}

void TVXVirtualImageList::SetKey(TVXImageRef image, const std::string& text) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (Owns(image)) image->Key = VXHashKey(text);
}

uint32_t TVXVirtualImageList::Key(TVXImageRef image) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Owns(image) ? image->Key : 0;
}

const uint8_t* TVXVirtualImageList::ImageBits(TVXImageRef image) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!Owns(image)) return nullptr;
  // A window open for writing serves reads as well; reopening it would
  // cost a write and a read of the same bytes.
  if (image->Memory && (image->Access & vxaRead) == 0 && (image->Access & vxaWrite)) {
    inMemory_.remove(image);
    inMemory_.push_back(image);
    return image->Memory;
  }
  return Hold(*image, vxaRead) ? image->Memory : nullptr;
}

const TRGB* TVXVirtualImageList::PaletteBits(TVXImageRef image) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!Owns(image) || image->PixelFormat != vx8p) return nullptr;
  const uint8_t* bits = ImageBits(image);
  if (!bits) return nullptr;
  // The palette follows directly after the pixel rows.
  return reinterpret_cast<const TRGB*>(bits +
                                       RowBytes(image->Width, image->BitsPerPixel) * image->Height);
}

const uint8_t* TVXVirtualImageList::AlphaBits(TVXImageRef image) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!Owns(image) || !image->HasAlpha) return nullptr;
  const uint8_t* bits = ImageBits(image);
  if (!bits) return nullptr;
  int64_t offset = RowBytes(image->Width, image->BitsPerPixel) * image->Height;
  if (image->PixelFormat == vx8p) offset += kPaletteBytes;
  // The + 1 skips the fullness byte, which WrapImage reads back at index -1.
  return bits + offset + 1;
}

std::unique_ptr<TVXBitmap> TVXVirtualImageList::WrapImage(TVXImageRef image) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  uint8_t* bits = const_cast<uint8_t*>(ImageBits(image));
  if (!bits) return nullptr;
  auto bitmap = std::make_unique<TVXBitmap>();
  bitmap->WrapMemory(bits, image->Width, RowBytes(image->Width, image->BitsPerPixel), false,
                     image->PixelFormat, image->Height, true);
  if (image->PixelFormat == vx8p) {
    const TRGB* palette = PaletteBits(image);
    bitmap->SetPalette(std::vector<TRGB>(palette, palette + 256));
  }
  if (image->HasAlpha) {
    const uint8_t* alphaRows = AlphaBits(image);
    TVXBitmap* alpha = bitmap->AlphaChannel();
    // The fullness byte sits just before the alpha rows.
    alpha->SetFull(alphaRows[-1] != 0);
    const int64_t alphaBytes = RowBytes(image->Width, 8);
    // Stored alpha rows run bottom first, so row r reads stored row Height - 1 - r.
    for (int row = 0; row < image->Height; ++row)
      std::memcpy(alpha->Scanline(row), alphaRows + alphaBytes * (image->Height - 1 - row),
                  size_t(std::min<int64_t>(alphaBytes, alpha->RowLen())));
  }
  return bitmap;
}

int TVXVirtualImageList::Limit() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return limit_;
}

void TVXVirtualImageList::SetLimit(int value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // At least one window is always allowed.
  limit_ = std::max(value, 1);
}

int64_t TVXVirtualImageList::ByteLimit() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return byteLimit_;
}

void TVXVirtualImageList::SetByteLimit(int64_t value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // A negative value becomes 0, and the new limit applies to the open windows at once.
  byteLimit_ = std::max<int64_t>(value, 0);
  TrimWindows(0);
}

int64_t TVXVirtualImageList::InMemoryBytes() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return heldBytes_;
}

int TVXVirtualImageList::ImageCount() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return int(images_.size());
}

int TVXVirtualImageList::InMemoryCount() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return int(inMemory_.size());
}

int64_t TVXVirtualImageList::BufferSize() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return buffer_.Size();
}

int64_t TVXVirtualImageList::UsedSize() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return used_;
}

int64_t TVXVirtualImageList::GrowthStep() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return growthStep_;
}

std::vector<std::pair<uint64_t, uint64_t>> TVXVirtualImageList::FreeBlocks() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return freeBlocks_;
}

const std::string& TVXVirtualImageList::FileName() const { return buffer_.FileName(); }
