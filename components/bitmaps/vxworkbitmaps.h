// Two small relatives of TVXBitmap: TVXDibbitmap, a vx1g or vx24RGB drawing
// surface on a platform GDI bitmap, and TVXWorkBitmap, the scratch raster of
// the processing code.
#ifndef VXWORKBITMAPS_H
#define VXWORKBITMAPS_H

#include <cstdint>
#include <memory>
#include <vector>

#include "vxxBitmaps.h"

class TVXDibbitmap : public TVXBaseBitmap {
 public:
  TVXDibbitmap();
  ~TVXDibbitmap() override;

  uint8_t* Scanline(int row) override;
  int BitCount() const override { return bitCount_; }
  int Height() const override { return height_; }
  int Width() const override { return width_; }
  // Raise "Cannot resize TVXDibBitmap".
  void SetWidth(int width) override;
  void SetHeight(int height) override;
  TVXPixelFormat PixelFormat() const override;
  int64_t RowLen() const override { return rowLen_; }
  // Palette operations do nothing and report black.
  TRGB* PaletteData() override { return nullptr; }
  void GetPaletteEntry(int index, TRGB& colour) const override;
  void SetPaletteEntry(int, TRGB) override {}
  int PaletteLength() const override { return 0; }
  int PaletteUsed() const override { return 0; }
  void SetPaletteUsed(int) override {}
  // Only vx1g and vx24RGB; other formats leave the bitmap as it was.
  bool Allocate(int width, int height, TVXPixelFormat format) override;
  bool AllocateFilled(int width, int height, TColor colour, int alpha) override;
  void Assign(TVXBaseBitmap* source) override;
  void AssignImage(TVXBaseBitmap* source) override { Assign(source); }
  void CopyPaletteTo(TVXBaseBitmap*) override {}

  platform::GdiBitmap* Surface() const { return surface_.get(); }

 private:
  int width_ = 0;
  int height_ = 0;
  int bitCount_ = 0;
  int64_t rowLen_ = 0;
  std::unique_ptr<platform::GdiBitmap> surface_;
};

class TVXWorkBitmap {
 public:
  // Raises std::bad_alloc when neither one block nor the block fallback can be had.
  TVXWorkBitmap(int width, int height, int bitsPerPixel);
  ~TVXWorkBitmap();
  TVXWorkBitmap(const TVXWorkBitmap&) = delete;
  TVXWorkBitmap& operator=(const TVXWorkBitmap&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitsPerPixel() const { return bitsPerPixel_; }
  int64_t RowLen() const { return rowLen_; }
  uint8_t* Row(int row);
  // Address of sample x of a row as 32-bit floats.
  float* FloatAt(int row, int x) { return reinterpret_cast<float*>(Row(row)) + x; }

 private:
  int width_ = 0;
  int height_ = 0;
  int bitsPerPixel_ = 0;
  int64_t rowLen_ = 0;
  void* block_ = nullptr;
  int rowsPerBlock_ = 0;
  std::vector<void*> blocks_;
};

#endif
