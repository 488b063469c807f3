// The platform's device-independent bitmap: one bottom-up block of 4-byte
// aligned rows with a colour table.
#include "gdi_bitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace platform {

namespace {

// These are the only depths accepted anywhere in the class; 4 or 16 bits fail.
bool ValidBits(int bits) { return bits == 1 || bits == 8 || bits == 24 || bits == 32; }

std::unique_ptr<uint8_t[]> NewBlock(int64_t bytes) {
  // Refuse what cannot be addressed rather than let the allocator abort.
  if (bytes <= 0 || uint64_t(bytes) > uint64_t(PTRDIFF_MAX) / 4) return nullptr;
  // The trailing () value-initialises the block, so every byte is zero, as Reset and SetSize
  // promise. nothrow turns a failed allocation into null.
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size_t(bytes)]());
}

// At 24 and 32 bits the pixels hold their colours, so no table is needed.
std::vector<GdiColor> DefaultTable(int bits) {
  if (bits == 1) return {GdiColor{0, 0, 0, 0}, GdiColor{255, 255, 255, 0}};
  if (bits == 8) return GdiBitmap::GrayRamp();
  return {};
}

}   // namespace

int64_t GdiBitmap::RowLengthFor(int width, int bits) {
  if (width < 0 || !ValidBits(bits)) return -1;
  // Rows are rounded up to whole 32-bit words. For example, width 5 at 24 bits is 120 bits,
  // (120+31)/32 = 4 words, 16 bytes.
  return ((int64_t(width) * bits + 31) / 32) * 4;
}

std::vector<GdiColor> GdiBitmap::GrayRamp() {
  std::vector<GdiColor> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[i] = GdiColor{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  return ramp;
}

// Only blue, green and red are compared; reserved may hold anything.
bool GdiBitmap::IsGrayRampTable() const {
  if (table_.size() != 256) return false;
  for (int i = 0; i < 256; ++i)
    if (table_[i].blue != i || table_[i].green != i || table_[i].red != i) return false;
  return true;
}

// Because rows are stored bottom-up, in a 10-row bitmap y 0 sits at 9 * rowLength. y is not
// checked and must lie in [0, height).
uint8_t* GdiBitmap::Row(int y) { return bits_block_.get() + int64_t(height_ - 1 - y) * rowLength_; }

const uint8_t* GdiBitmap::Row(int y) const {
  return bits_block_.get() + int64_t(height_ - 1 - y) * rowLength_;
}

bool GdiBitmap::Reset(int width, int height, int bits) {
  // Everything is checked and allocated before any member changes, so false leaves the bitmap as
  // it was. A zero width or height keeps no block, and Bits is then null.
  if (width < 0 || height < 0 || !ValidBits(bits)) return false;
  const int64_t rowLength = RowLengthFor(width, bits);
  std::unique_ptr<uint8_t[]> block;
  if (width > 0 && height > 0) {
    if (rowLength > INT64_MAX / height) return false;
    block = NewBlock(rowLength * height);
    if (!block) return false;
  }
  // The same depth with a table already set keeps that table.
  if (bits != bits_ || table_.empty()) table_ = DefaultTable(bits);
  width_ = width;
  height_ = height;
  bits_ = bits;
  rowLength_ = rowLength;
  bits_block_ = std::move(block);
  return true;
}

bool GdiBitmap::SetSize(int width, int height) {
  // An unchanged size answers true before any check.
  if (width == width_ && height == height_) return true;
  if (width < 0 || height < 0) return false;
  const int64_t rowLength = RowLengthFor(width, bits_);
  std::unique_ptr<uint8_t[]> block;
  if (width > 0 && height > 0) {
    if (rowLength > INT64_MAX / height) return false;
    block = NewBlock(rowLength * height);
    if (!block) return false;
    // The overlap is copied row by row: logical row y goes to height-1-y of the new block, so the
    // top rows survive. The bytes per row are the shorter of the two.
    const int rows = std::min(height, height_);
    const int64_t bytes = std::min(rowLength, rowLength_);
    for (int y = 0; y < rows && bits_block_; ++y)
      std::memcpy(block.get() + int64_t(height - 1 - y) * rowLength, Row(y), size_t(bytes));
  }
  width_ = width;
  height_ = height;
  rowLength_ = rowLength;
  bits_block_ = std::move(block);
  return true;
}

GdiColor GdiBitmap::PixelColor(const uint8_t* row, int x) const {
  auto entry = [this](int index) {
    return index < int(table_.size()) ? table_[index] : GdiColor{};
  };
  switch (bits_) {
    // The most significant bit comes first; x 10 reads byte 1, bit 6. An index past the table's
    // end reads as all-zero.
    case 1: return entry((row[x >> 3] >> (7 - (x & 7))) & 1);
    case 8: return entry(row[x]);
    case 24: return GdiColor{row[x * 3], row[x * 3 + 1], row[x * 3 + 2], 0};
    default: return GdiColor{row[x * 4], row[x * 4 + 1], row[x * 4 + 2], row[x * 4 + 3]};
  }
}

// The distance is squared over blue, green and red. Ties keep the lowest index, and an empty table
// answers 0.
uint8_t GdiBitmap::NearestIndex(const GdiColor& c) const {
  int best = 0;
  int bestDistance = INT32_MAX;
  for (int i = 0; i < int(table_.size()); ++i) {
    const int db = c.blue - table_[i].blue, dg = c.green - table_[i].green,
              dr = c.red - table_[i].red;
    const int d = db * db + dg * dg + dr * dr;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
      if (d == 0) break;
    }
  }
  return uint8_t(best);
}

bool GdiBitmap::SetBitsPerPixel(int bits) {
  if (!ValidBits(bits)) return false;
  if (bits == bits_) return true;
  GdiBitmap converted;
  if (!converted.Reset(width_, height_, bits)) return false;
  // Only a 1-bit to 8-bit change keeps the old table; every other change uses the new depth's
  // default.
  if (bits <= 8 && bits_ <= 8 && table_.size() <= converted.table_.size() && !table_.empty() &&
      bits > bits_)
    converted.table_ = table_;   // widening an indexed bitmap keeps its colours
  for (int y = 0; y < height_; ++y) {
    const uint8_t* in = Row(y);
    uint8_t* out = converted.Row(y);
    for (int x = 0; x < width_; ++x) {
      const GdiColor c = PixelColor(in, x);
      switch (bits) {
        case 1: {
          const uint8_t bit = uint8_t(1u << (7 - (x & 7)));
          // Any index other than 0 sets the bit.
          if (converted.NearestIndex(c))
            out[x >> 3] |= bit;
          else
            out[x >> 3] &= uint8_t(~bit);
          break;
        }
        case 8: out[x] = converted.NearestIndex(c); break;
        case 24:
          out[x * 3] = c.blue;
          out[x * 3 + 1] = c.green;
          out[x * 3 + 2] = c.red;
          break;
        default:
          out[x * 4] = c.blue;
          out[x * 4 + 1] = c.green;
          out[x * 4 + 2] = c.red;
          // Only a 32-bit source has a reserved byte to carry over.
          out[x * 4 + 3] = bits_ == 32 ? c.reserved : 0;
          break;
      }
    }
  }
  // Members are replaced only after every row has been converted; width and height stay as they
  // were.
  bits_ = bits;
  rowLength_ = converted.rowLength_;
  bits_block_ = std::move(converted.bits_block_);
  table_ = std::move(converted.table_);
  return true;
}

void GdiBitmap::SetColorTable(const std::vector<GdiColor>& table) {
  // At 24 or 32 bits nothing changes. Longer tables are cut to 2 or 256 entries, and shorter ones
  // stay as short as given.
  if (bits_ == 1)
    table_.assign(table.begin(), table.begin() + std::min<size_t>(2, table.size()));
  else if (bits_ == 8)
    table_.assign(table.begin(), table.begin() + std::min<size_t>(256, table.size()));
}

bool GdiBitmap::CopyFrom(const GdiBitmap& source) {
  if (&source == this) return true;
  if (!Reset(source.width_, source.height_, source.bits_)) return false;
  table_ = source.table_;
  // Reset gave both bitmaps the same width and depth, so their blocks are the same size.
  if (bits_block_ && source.bits_block_)
    std::memcpy(bits_block_.get(), source.bits_block_.get(), size_t(rowLength_ * height_));
  return true;
}

}   // namespace platform
