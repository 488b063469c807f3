// TVXVirtualImageList, the paged store of the thumbnail view: the pixels of
// every image in one temporary file (or one memory stream), only the most
// recently used ones held in memory, and bitmaps lent out by count.
//
// One image in the file, from its position: the rows bottom row first, each
// ((width * bits + 31) div 32) * 4 bytes; for vx8p the 256 * 3 bytes of the
// palette; with alpha, one byte of the alpha channel's fully-opaque flag and
// the alpha rows, bottom row first, 8 bits a pixel at the same alignment.
#ifndef VX_MVIEW_VXVIRTUALLIST_H
#define VX_MVIEW_VXVIRTUALLIST_H

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "vxxBitmaps.h"

// The 32-bit key of a text (MurmurHash2 over its UTF-8 bytes, seed
// 2538058380); 0 for the empty text. Every key of the view comes from here.
uint32_t VXHashKey(const std::string& text);

struct TVXImageDescriptor {
  uint64_t Position = 0;
  uint64_t Size = 0;
  uint8_t* Memory = nullptr;   // the open window, or null
  bool Borrowed = false;
  bool HasAlpha = false;
  TVXAccess Access = 0;   // of the open window: 1 read, 2 write, 3 both
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerPixel = 0;
  TVXPixelFormat PixelFormat = vxNull;
  uint32_t Key = 0;
};
// An image of the list; valid until the image is deleted or the list freed.
using TVXImageRef = TVXImageDescriptor*;

class TVXVirtualImageList {
 public:
  static constexpr int64_t kInitialGrowthStep = 262144;

  // `name` prefixes the temporary file ("ILIST", "ICACHE"); without a
  // temporary file the pixels live in one memory stream.
  TVXVirtualImageList(std::string name, bool useTemporaryFile);
  ~TVXVirtualImageList();
  TVXVirtualImageList(const TVXVirtualImageList&) = delete;
  TVXVirtualImageList& operator=(const TVXVirtualImageList&) = delete;

  // Adds a copy of the bitmap and keeps its write window open. Null for an
  // empty bitmap or when no storage could be had.
  TVXImageRef AddImageKept(TVXBitmap& bitmap);
  // Adds a copy written straight to the storage; nothing stays in memory.
  TVXImageRef AddImageWritten(TVXBitmap& bitmap);
  void Delete(TVXImageRef image);
  // Deletes every image and starts again with one growth step.
  void Clear();

  // The image as a bitmap owned by the list, the same bitmap for every
  // borrow until it is returned as often as borrowed. Null when the image
  // cannot be held in memory.
  TVXBitmap* Borrow(TVXImageRef image);
  // With saveChanges the bitmap's pixels (and a new size or format) are
  // written back. Unknown bitmaps are ignored.
  void Return(TVXBitmap* bitmap, bool saveChanges);
  void Return(TVXImageRef image, bool saveChanges);
  // The lent-out bitmap of an image, or null.
  TVXBitmap* BorrowedBitmap(TVXImageRef image) const;
  int BorrowCount(TVXImageRef image) const;
  // Copies the image into a caller's bitmap; false when it cannot be read.
  bool CopyToBitmap(TVXImageRef image, TVXBitmap& target);

  int Width(TVXImageRef image) const;
  int Height(TVXImageRef image) const;
  TVXPixelFormat PixelFormat(TVXImageRef image) const;
  bool HasAlpha(TVXImageRef image) const;
  void SetKey(TVXImageRef image, const std::string& text);
  uint32_t Key(TVXImageRef image) const;

  // Read windows onto the stored bytes, in the file's layout (rows bottom
  // first). Valid until the next operation on the list; null when the image
  // cannot be held in memory or has no such part.
  const uint8_t* ImageBits(TVXImageRef image);
  const TRGB* PaletteBits(TVXImageRef image);
  const uint8_t* AlphaBits(TVXImageRef image);
  // A bitmap wrapping the stored bytes (palette and alpha copied in): for
  // reading only, valid under the same rule as the windows.
  std::unique_ptr<TVXBitmap> WrapImage(TVXImageRef image);

  // The most images held in memory besides the one being brought in.
  int Limit() const;
  void SetLimit(int value);
  // The most bytes the windows of images held in memory take; the window
  // being brought in may pass it alone. A few large images then do not stay
  // in memory as a hundred small ones may.
  static constexpr int64_t kDefaultByteLimit = int64_t(256) << 20;
  int64_t ByteLimit() const;
  void SetByteLimit(int64_t value);
  int64_t InMemoryBytes() const;
  int ImageCount() const;
  int InMemoryCount() const;
  int64_t BufferSize() const;
  int64_t UsedSize() const;
  int64_t GrowthStep() const;
  std::vector<std::pair<uint64_t, uint64_t>> FreeBlocks() const;
  const std::string& FileName() const;
  bool UseTemporaryFile() const { return useTemporaryFile_; }

  // Byte counts of the layout.
  static int64_t RowBytes(int width, int bits) { return ((int64_t(width) * bits + 31) / 32) * 4; }
  static uint64_t ImageSize(int width, int height, int bits, TVXPixelFormat format, bool alpha);

 private:
  struct TBorrowed {
    TVXImageRef Image = nullptr;
    std::unique_ptr<TVXBitmap> Bitmap;
    int Count = 0;
  };

  TVXImageRef Add(TVXBitmap& bitmap, bool keep);
  bool Allocate(TVXImageDescriptor& d, int width, int height, int bits, TVXPixelFormat format,
                bool alpha);
  bool GrowBuffer(int64_t end);
  void MergeFreeBlocks();
  bool Hold(TVXImageDescriptor& d, TVXAccess access);
  void CloseWindow(TVXImageDescriptor& d);
  void CloseAllWindows();
  // Closes the least recently used windows until those left fit the byte
  // limit with `extra` more bytes.
  void TrimWindows(int64_t extra);
  void ResetStorage();
  void WriteBitmap(TVXImageDescriptor& d, uint8_t* target, TVXBitmap& bitmap);
  // Writes the bitmap straight to the image's place in the file.
  void WriteThrough(const TVXImageDescriptor& d, TVXBitmap& bitmap);
  void ReadBitmap(const TVXImageDescriptor& d, const uint8_t* source, TVXBitmap& target);
  void ReturnLocked(std::vector<TBorrowed>::iterator it, bool saveChanges);
  void SaveReturned(TVXImageDescriptor& d, TVXBitmap& bitmap);
  // Takes a released range back off the free list.
  void ClaimSpace(uint64_t position, uint64_t size);
  void DeleteLocked(TVXImageRef image);
  bool Owns(TVXImageRef image) const;

  mutable std::recursive_mutex lock_;
  std::string name_;
  bool useTemporaryFile_;
  TVXFileBuffer buffer_;
  int64_t used_ = 0;
  int64_t growthStep_ = kInitialGrowthStep;
  int64_t lastAllocation_ = 0;
  std::unordered_map<TVXImageRef, std::unique_ptr<TVXImageDescriptor>> images_;
  std::list<TVXImageRef> inMemory_;                         // least recently used first
  std::vector<std::pair<uint64_t, uint64_t>> freeBlocks_;   // in order of release
  std::vector<TBorrowed> borrowed_;
  int limit_ = 10;
  int64_t byteLimit_ = kDefaultByteLimit;
  int64_t heldBytes_ = 0;   // of the windows in inMemory_
};

#endif
