// Internal to the conversion, copy and resampling operations of TVXBitmap:
// the storage fields they rebuild, and a bitmap's rows as TVXPixelRows.
#ifndef VXXBITMAPS_ACCESS_H
#define VXXBITMAPS_ACCESS_H

#include <memory>
#include <vector>

#include "pixel_rows.h"
#include "vxxBitmaps.h"

class TVXBitmapStorageAccess {
 public:
  static void SetFormatValue(TVXBitmap& b, TVXPixelFormat format) {
    b.storage_.pixelFormat = format;
    b.storage_.bitCount = VXBitsPerPixel(format);
    b.storage_.channelCount = VXSamplesPerPixel(format);
  }
  static void SetSizeValues(TVXBitmap& b, int width, int height) {
    b.storage_.width = width;
    b.storage_.height = height;
  }
  static std::unique_ptr<TVXBitmap>& Alpha(TVXBitmap& b) { return b.storage_.alpha; }
  static void MarkAlphaChannel(TVXBitmap& b) { b.storage_.isAlphaChannel = true; }
  static bool& AlphaInFourthByteField(TVXBitmap& b) { return b.storage_.alphaInFourthByte; }
  static bool& ExternalMemoryField(TVXBitmap& b) { return b.storage_.externalMemory; }
  static bool& ExternalGraphicField(TVXBitmap& b) { return b.storage_.externalGraphic; }
  static uint8_t*& MemoryField(TVXBitmap& b) { return b.storage_.memory; }
  static platform::GdiBitmap*& GdiField(TVXBitmap& b) { return b.storage_.gdi; }
  static std::unique_ptr<platform::GdiBitmap>& OwnGdiField(TVXBitmap& b) {
    return b.storage_.ownGdi;
  }
  static TVXLocation& LocationField(TVXBitmap& b) { return b.storage_.location; }
  static bool& RowOrderReversedField(TVXBitmap& b) { return b.storage_.rowOrderReversed; }
  static int64_t& RowLenField(TVXBitmap& b) { return b.storage_.rowLen; }
  static bool& NeedsAllocationField(TVXBitmap& b) { return b.storage_.needsAllocation; }
  static void RebuildRowCache(TVXBitmap& b) { b.RebuildRowCache(); }
  static void ComputeRowMetrics(TVXBitmap& b) { b.ComputeRowMetrics(); }

  // Replaces the pixels of `self` by those of `fresh` (same colours at
  // another size or place), keeping what belongs to the bitmap rather than
  // to its pixels: its handlers and modified flag, whether it is an alpha
  // channel, and its colour profile.
  static void ReplaceStorage(TVXBitmap& self, TVXBitmap& fresh) {
    const bool isAlpha = self.storage_.isAlphaChannel;
    TVXICC profile;
    profile.Assign(self.storage_.colorProfile);
    self.TakeStorageFrom(fresh);
    self.storage_.isAlphaChannel = isAlpha;
    self.storage_.colorProfile.Assign(profile);
  }
};

// Sample layout of a pixel format for the row routines.
inline bool VXSampleLayout(TVXPixelFormat format, int& channels, TVXSampleType& sample) {
  switch (format) {
    case vx1g: channels = 1, sample = TVXSampleType::Bit1; return true;
    case vx8p:
    case vx8g: channels = 1, sample = TVXSampleType::U8; return true;
    case vx16g: channels = 1, sample = TVXSampleType::U16; return true;
    case vx24RGB:
    case vxCIELab: channels = 3, sample = TVXSampleType::U8; return true;
    case vx32f: channels = 1, sample = TVXSampleType::F32; return true;
    case vxCMYK:
    case vx32RGB: channels = 4, sample = TVXSampleType::U8; return true;
    case vxRGB48: channels = 3, sample = TVXSampleType::U16; return true;
    default: return false;
  }
}

// The rows of a bitmap. Memory and GDI storage hand out fixed addresses
// (collected once, so worker threads never call into the bitmap); file
// storage and virtual bitmaps go through Scanline one row at a time.
inline TVXPixelRows VXRowsOf(TVXBitmap& bitmap) {
  TVXPixelRows rows;
  rows.Width = bitmap.Width();
  rows.Height = bitmap.Height();
  VXSampleLayout(bitmap.PixelFormat(), rows.Channels, rows.Sample);
  if (bitmap.Location() != vxFile && !bitmap.IsVirtual()) {
    auto addresses = std::make_shared<std::vector<uint8_t*>>(size_t(std::max(rows.Height, 0)));
    for (int y = 0; y < rows.Height; ++y) (*addresses)[y] = bitmap.Scanline(y);
    rows.Row = [addresses](int32_t y) { return (*addresses)[y]; };
    rows.Stable = true;
  } else {
    TVXBitmap* b = &bitmap;
    rows.Row = [b](int32_t y) { return b->Scanline(y); };
    rows.Stable = false;
  }
  return rows;
}

#endif
