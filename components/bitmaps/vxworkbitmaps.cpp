// TVXDibbitmap, a drawing surface on a platform GDI bitmap, and
// TVXWorkBitmap, the scratch raster of the processing code.
#include "vxworkbitmaps.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "gdi_bitmap.h"
#include "memory_blocks.h"
#include "vxexception.h"

// --- TVXDibbitmap --------------------------------------------------------------

TVXDibbitmap::TVXDibbitmap() = default;
TVXDibbitmap::~TVXDibbitmap() = default;

// Returns null until a surface with bits exists. The surface rows are stored bottom-up, so logical
// row 0 (the top) lies at the last row's offset: with height 10, row 0 is 9 * rowLen_ bytes into
// the bits.
uint8_t* TVXDibbitmap::Scanline(int row) {
  return surface_ && surface_->Bits() ? surface_->Bits() + int64_t(height_ - row - 1) * rowLen_
                                      : nullptr;
}

// The size can only change through Allocate, so any direct resize raises.
void TVXDibbitmap::SetWidth(int) { throw EVXException("Cannot resize TVXDibBitmap"); }
void TVXDibbitmap::SetHeight(int) { throw EVXException("Cannot resize TVXDibBitmap"); }

// Before any Allocate, bitCount_ is 0 and the format is vxNull.
TVXPixelFormat TVXDibbitmap::PixelFormat() const {
  return bitCount_ == 1 ? vx1g : bitCount_ == 24 ? vx24RGB : vxNull;
}

void TVXDibbitmap::GetPaletteEntry(int, TRGB& colour) const { colour = TRGB{0, 0, 0}; }

bool TVXDibbitmap::Allocate(int width, int height, TVXPixelFormat format) {
  if (format != vx1g && format != vx24RGB) return false;
  if (width <= 0 || height <= 0) return false;
  // The new surface is built apart and replaces the old one only after Reset succeeds, so a failed
  // call keeps the previous surface and size.
  auto surface = std::make_unique<platform::GdiBitmap>();
  if (!surface->Reset(width, height, format == vx1g ? 1 : 24)) return false;
  surface_ = std::move(surface);
  width_ = width;
  height_ = height;
  bitCount_ = format == vx1g ? 1 : 24;
  rowLen_ = surface_->RowLength();
  return true;
}

// The alpha argument is ignored; each pixel takes the three bytes of the converted colour.
bool TVXDibbitmap::AllocateFilled(int width, int height, TColor colour, int) {
  if (!Allocate(width, height, vx24RGB)) return false;
  const TRGB c = TColorToTRGB(colour);
  for (int y = 0; y < height_; ++y) {
    uint8_t* row = Scanline(y);
    for (int x = 0; x < width_; ++x) std::memcpy(row + x * 3, &c, 3);
  }
  return true;
}

// Only a different TVXDibbitmap with a surface is copied; anything else, or a failed Allocate,
// leaves this bitmap as it was.
void TVXDibbitmap::Assign(TVXBaseBitmap* source) {
  auto* dib = dynamic_cast<TVXDibbitmap*>(source);
  if (!dib || dib == this || !dib->surface_) return;
  if (!Allocate(dib->width_, dib->height_, dib->PixelFormat())) return;
  std::memcpy(surface_->Bits(), dib->surface_->Bits(), size_t(rowLen_ * height_));
}

// --- TVXWorkBitmap ---------------------------------------------------------------

TVXWorkBitmap::TVXWorkBitmap(int width, int height, int bitsPerPixel)
    : width_(width), height_(height), bitsPerPixel_(bitsPerPixel) {
  rowLen_ = VXRowLen(width, bitsPerPixel, 32);
  // Rows are padded to 32-bit multiples; the last test rejects sizes whose rowLen_ * height would
  // overflow int64_t.
  if (width <= 0 || height <= 0 || rowLen_ <= 0 || rowLen_ > INT64_MAX / height)
    throw std::bad_alloc();
  block_ = platform::AllocateBlock(uint64_t(rowLen_ * height), false);
  if (block_) return;
  // The same fallback as the image container: several blocks, each at
  // least 10 MiB once more than four are needed.
  for (int n = 4;;) {
    // Rows per block round up: height 10 with n = 4 gives 3 rows, so the blocks cover 12 rows.
    const int rowsPerBlock = (height + n - 1) / n;
    const int64_t blockSize = rowLen_ * rowsPerBlock;
    // Past four blocks the search stops once a block would fall under 10 MiB.
    if (blockSize < 10485760 && n > 4) break;
    std::vector<void*> blocks;
    for (int i = 0; i < n; ++i) {
      void* block = platform::AllocateBlock(uint64_t(blockSize), true);
      if (!block) break;
      blocks.push_back(block);
    }
    if (int(blocks.size()) == n) {
      blocks_ = std::move(blocks);
      rowsPerBlock_ = rowsPerBlock;
      return;
    }
    // A partial set is given back before n doubles.
    for (void* block : blocks) platform::FreeBlock(block);
    if (n > INT32_MAX / 2) break;
    n *= 2;
    if (n >= height) break;
  }
  throw std::bad_alloc();
}

TVXWorkBitmap::~TVXWorkBitmap() {
  platform::FreeBlock(block_);
  for (void* block : blocks_) platform::FreeBlock(block);
}

// A single block holds the rows bottom-up. Fallback blocks hold them top-down: with 3 rows per
// block, row 7 is row 1 of block 2.
uint8_t* TVXWorkBitmap::Row(int row) {
  if (block_) return static_cast<uint8_t*>(block_) + int64_t(height_ - 1 - row) * rowLen_;
  return static_cast<uint8_t*>(blocks_[row / rowsPerBlock_]) +
         int64_t(row % rowsPerBlock_) * rowLen_;
}
