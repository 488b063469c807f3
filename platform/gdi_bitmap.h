// The platform's device-independent bitmap: a block of pixel rows in memory
// with a size, a bit depth of 1, 8, 24 or 32 and a colour table. Rows are
// bottom-up in one block and each row is padded to a multiple of 4 bytes, as
// the window system's own bitmaps are, so that a bitmap can be handed to
// drawing code and image exchange without copying.
#ifndef PLATFORM_GDI_BITMAP_H
#define PLATFORM_GDI_BITMAP_H

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// One colour-table entry, in memory order blue, green, red, reserved.
struct GdiColor {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t reserved = 0;
  friend bool operator==(const GdiColor&, const GdiColor&) = default;
};

class GdiBitmap {
 public:
  GdiBitmap() = default;
  GdiBitmap(const GdiBitmap&) = delete;
  GdiBitmap& operator=(const GdiBitmap&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitsPerPixel() const { return bits_; }
  // Bytes per row, a multiple of 4.
  int64_t RowLength() const { return rowLength_; }
  static int64_t RowLengthFor(int width, int bits);

  // Changes the size keeping the overlapping top-left content; new bytes are
  // zero. False (and nothing changed) when the block cannot be had or the
  // size is negative or too large.
  bool SetSize(int width, int height);
  // Changes the bit depth (1, 8, 24 or 32) converting the pixels: indexed
  // pixels expand through the colour table; colours going to an indexed depth
  // take the nearest colour-table entry. A new 1-bit table is black, white; a
  // new 8-bit table is the gray ramp. False for any other depth.
  bool SetBitsPerPixel(int bits);
  // Both at once without keeping any content (all bytes zero).
  bool Reset(int width, int height, int bits);

  // Logical row y (0 = top); rows are stored bottom-up.
  uint8_t* Row(int y);
  const uint8_t* Row(int y) const;
  // The lowest address of the pixel block (the last row); null when empty.
  uint8_t* Bits() { return bits_block_.get(); }
  const uint8_t* Bits() const { return bits_block_.get(); }

  // The colour table: 2 entries at 1 bit, up to 256 at 8 bits, none otherwise.
  const std::vector<GdiColor>& ColorTable() const { return table_; }
  void SetColorTable(const std::vector<GdiColor>& table);
  bool IsGrayRampTable() const;
  static std::vector<GdiColor> GrayRamp();

  // Copy of size, depth, table and pixels.
  bool CopyFrom(const GdiBitmap& source);

 private:
  GdiColor PixelColor(const uint8_t* row, int x) const;
  uint8_t NearestIndex(const GdiColor& c) const;

  int width_ = 0;
  int height_ = 0;
  int bits_ = 24;
  int64_t rowLength_ = 0;
  std::unique_ptr<uint8_t[]> bits_block_;
  std::vector<GdiColor> table_;
};

}   // namespace platform

#endif
