// The image container of the component set: TVXBaseBitmap, TVXBitmap and the
// temporary-file store behind large images.
//
// Rows are reached through Scanline(row): logical row 0 is the top row. Where
// the bytes live depends on Location(): one 64-byte aligned block of memory
// stored bottom-up (or, when no single block could be had, several blocks
// top-down), a temporary file read and written one row at a time, or a
// platform GDI bitmap. On file storage a Scanline address is valid only until
// the next Scanline call on the same bitmap; GetRow/FreeRow hand out rows that
// stay valid until given back.
#ifndef VXXBITMAPS_H
#define VXXBITMAPS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bsvxdefs.h"
#include "bsvxutils.h"
#include "vxchangestamp.h"
#include "vxicc.h"
#include "vxmask.h"
#include "vxtypes.h"

class TKestrelImage;
class TIOParams;
class TVXBitmap;
namespace platform {
class GdiBitmap;
}

// ---------------------------------------------------------------------------
// Temporary-file store

// A stream on a new temporary file: created exclusively with read and write
// access. Asked to delete it on close, the stream takes its name away as soon
// as it is open, so that no crash or signal leaves it behind. Failure to
// create raises EVXException with "Unable to create " followed by the file name.
class TVXTemporaryFileStream : public TVXFileStream {
 public:
  TVXTemporaryFileStream(const std::string& fileName, bool deleteOnClose);
};

// Backing store of file-stored images: one temporary file (or an in-memory
// stream when asked) and the row buffers handed out from it.
class TVXFileBuffer {
 public:
  TVXFileBuffer() = default;
  ~TVXFileBuffer();
  TVXFileBuffer(const TVXFileBuffer&) = delete;
  TVXFileBuffer& operator=(const TVXFileBuffer&) = delete;

  // Creates storage of `size` bytes named "<temporary path><prefix>-XXXXXXXX.tmp"
  // (prefix "~vxtemp" when empty); frees any previous storage first.
  bool AllocateFile(int64_t size, const std::string& prefix, bool inMemory = false);
  // Gives back every buffer (writing back those with write access), closes
  // and deletes the file.
  void FreeFile();
  // Grows or shrinks the storage, keeping the bytes below the smaller size;
  // gives back every buffer first. False leaves the old size.
  bool Resize(int64_t size);
  bool IsAllocated() const { return stream_ != nullptr; }
  int64_t Size() const { return size_; }
  // The name the file was created under; it no longer names anything on
  // disk, the file lives on through the open stream alone.
  const std::string& FileName() const { return fileName_; }
  // False once a write-back, a copy or a read came short (a full disk, a
  // file cut behind the store's back) or the file no longer holds the
  // store's size: the store no longer holds what was put in.
  bool Intact();

  // A buffer holding bytes offset..offset+length-1, read from the store when
  // `access` has read; null when the range is outside the store.
  uint8_t* GetBuffer(int64_t offset, int64_t length, TVXAccess access);
  // Writes the buffer back when it was handed out with write access, then
  // frees it; unknown addresses are ignored.
  void ReleaseBuffer(uint8_t* buffer);
  void ReleaseAllBuffers();

  // Copies the whole store into another of at least the same size, 1 MiB at a time.
  bool CopyTo(TVXFileBuffer& target);
  // Copies `count` bytes of a stream (from its position) to the start of the store.
  bool CopyFromStream(TVXStream& source, int64_t count);
  bool WriteRaw(int64_t offset, const void* data, int64_t length);
  bool ReadRaw(int64_t offset, void* data, int64_t length);
  // Consecutive bytes from `offset` into each span in turn, straight from
  // the file; the bytes read (fewer when the file ends early), -1 when the
  // spans reach beyond the store.
  int64_t ReadRawSpans(int64_t offset, const platform::ByteSpan* spans, size_t count);
  // Each span in turn from `offset`, straight into the file; false when the
  // spans reach beyond the store or were not all written.
  bool WriteRawSpans(int64_t offset, const platform::ByteSpan* spans, size_t count);

  // A new name in `folder` that no file has yet.
  static std::string TemporaryFileName(const std::string& folder, const std::string& prefix);

 private:
  struct TBuffer {
    int64_t offset = 0;
    int64_t length = 0;
    std::unique_ptr<uint8_t[]> data;
    TVXAccess access = 0;
  };
  std::string fileName_;
  std::vector<TBuffer> buffers_;
  // Records a lost transfer; false, for the caller to answer.
  bool Lost();

  std::unique_ptr<TVXStream> stream_;
  int64_t size_ = 0;
  bool lost_ = false;
};

// ---------------------------------------------------------------------------
// Collaborators of a bitmap that live in higher layers

// The view that shows a bitmap (set by the view when it attaches it).
class TVXAttachedView {
 public:
  virtual ~TVXAttachedView() = default;
  // Refresh after the bitmap's pixels were replaced from outside.
  virtual void BitmapRefresh() = 0;
  // The view's input/output parameters: the native pixel format preference,
  // and the horizontal resolution (the view creates its input/output
  // component when missing).
  virtual bool NativePixelFormat() = 0;
  virtual double DpiX() = 0;
  // The view's own input/output parameters, for Read.
  virtual TIOParams* IOParams() = 0;
};

// What the bitmap needs of the input/output parameters and the loading
// pipeline, which are built on top of it; the input/output unit installs
// these at start-up. Unset entries mean "not available".
struct TVXBitmapIOHooks {
  std::function<std::shared_ptr<TIOParams>(TVXBitmap* owner)> CreateParams;
  std::function<void(TIOParams& target, const TIOParams& source)> CopyParams;
  std::function<double(const TIOParams&)> ParamsDpiX;
  std::function<bool(const TIOParams&)> ParamsNativePixelFormat;
  std::function<bool(TVXBitmap& bitmap, const std::string& fileName, TIOParams* params, bool flag)>
      Read;
};
TVXBitmapIOHooks& VXBitmapIOHooks();

// What a library above keeps with a bitmap's storage (the layers library's
// drawing canvas over the window-system bitmap): the bitmap owns it and lets
// it go whenever its storage is freed, replaced or moved away.
class TVXStorageCompanion {
 public:
  virtual ~TVXStorageCompanion() = default;
};

// Supplies the rows of a virtual bitmap.
class TVXVirtualBitmapProvider {
 public:
  virtual ~TVXVirtualBitmapProvider() = default;
  virtual uint8_t* GetRow(int row) = 0;
};

// Called for each pixel of a virtual bitmap's row: (sender, x, destination, row).
using TVXRowRequestEvent = std::function<void(TVXBitmap* sender, int x, uint8_t* dest, int row)>;
using TVXNotifyEvent = std::function<void(TVXBitmap* sender)>;
using TVXProgressEvent = std::function<void(void* sender, int percent)>;

enum TVXFlipDirection : uint8_t { vxfdHorizontal, vxfdVertical, vxfdNone };

// How StretchDrawTo draws (see TVXBitmap::StretchDrawTo).
struct TVXStretchDrawParams {
  TResampleFilter Filter = rfNone;
  // 0..255, 255 opaque; multiplies with Opacity.
  int Transparency = 255;
  double Opacity = 1.0;
  // Blend operation; 0 is normal blending, the only one drawn differently
  // from it so far.
  int Operation = 0;
  // Honour the source's alpha channel.
  bool UseAlpha = false;
  // Absolute source column (row) for each column (row) of the destination
  // rectangle, as the view's mapping tables give them; null computes them.
  const int32_t* ColumnMap = nullptr;
  const int32_t* RowMap = nullptr;
  // Destination coordinates; null draws the whole destination rectangle.
  const TRect* Clip = nullptr;
};

// ---------------------------------------------------------------------------
// TVXBaseBitmap

class TVXBaseBitmap {
 public:
  virtual ~TVXBaseBitmap() = default;

  TVXAccess Access() const { return access_; }
  void SetAccess(TVXAccess value) { access_ = value; }

  virtual uint8_t* Scanline(int row) = 0;
  virtual int BitCount() const = 0;
  virtual int Height() const = 0;
  virtual int Width() const = 0;
  virtual void SetWidth(int width) = 0;
  virtual void SetHeight(int height) = 0;
  virtual TVXPixelFormat PixelFormat() const = 0;
  virtual int64_t RowLen() const = 0;
  virtual TRGB* PaletteData() = 0;
  // Leaves `colour` untouched for an index outside the palette.
  virtual void GetPaletteEntry(int index, TRGB& colour) const = 0;
  virtual void SetPaletteEntry(int index, TRGB colour) = 0;
  virtual int PaletteLength() const = 0;
  virtual int PaletteUsed() const = 0;
  virtual void SetPaletteUsed(int value) = 0;
  virtual bool Allocate(int width, int height, TVXPixelFormat format) = 0;
  virtual bool AllocateFilled(int width, int height, TColor colour, int alpha) = 0;
  virtual void Assign(TVXBaseBitmap* source) = 0;
  virtual void AssignImage(TVXBaseBitmap* source) = 0;
  virtual void CopyPaletteTo(TVXBaseBitmap* target) = 0;

 protected:
  TVXAccess access_ = vxaRead | vxaWrite;
};

// ---------------------------------------------------------------------------
// TVXBitmap

class TVXBitmap : public TVXBaseBitmap {
 public:
  TVXBitmap();
  TVXBitmap(int width, int height, TVXPixelFormat format);
  TVXBitmap(int width, int height, TColor colour, int alpha);
  TVXBitmap(const std::string& fileName, TIOParams* params);
  explicit TVXBitmap(TVXBitmap* source);
  // The rectangle (inclusive corners) of a source bitmap.
  TVXBitmap(TVXBitmap* source, const TRect& rect);
  // The rectangle (inclusive corners) of a GDI bitmap.
  TVXBitmap(const platform::GdiBitmap& source, const TRect& rect);
  ~TVXBitmap() override;
  TVXBitmap(const TVXBitmap&) = delete;
  TVXBitmap& operator=(const TVXBitmap&) = delete;

  // --- size and format ------------------------------------------------------
  uint8_t* Scanline(int row) override;
  int BitCount() const override;
  int Height() const override;
  int Width() const override;
  void SetWidth(int width) override;
  void SetHeight(int height) override;
  TVXPixelFormat PixelFormat() const override;
  int64_t RowLen() const override;
  int ChannelCount() const;
  bool IsEmpty() const;

  // --- palette ---------------------------------------------------------------
  TRGB* PaletteData() override;
  void GetPaletteEntry(int index, TRGB& colour) const override;
  void SetPaletteEntry(int index, TRGB colour) override;
  int PaletteLength() const override;
  int PaletteUsed() const override { return storage_.paletteUsed; }
  void SetPaletteUsed(int value) override { storage_.paletteUsed = value; }
  const std::vector<TRGB>& Palette() const { return storage_.palette; }
  // Replaces the whole palette (pushed into the GDI bitmap on vxTBitmap).
  void SetPalette(const std::vector<TRGB>& palette);
  void CopyPaletteTo(TVXBaseBitmap* target) override;

  // --- storage ---------------------------------------------------------------
  bool Allocate(int width, int height, TVXPixelFormat format) override;
  bool AllocateFilled(int width, int height, TColor colour, int alpha) override;
  void FreeImage(bool alsoAlpha);
  TVXLocation Location() const { return storage_.location; }
  void SetLocation(TVXLocation location);
  int RowAlign() const { return storage_.rowAlign; }
  void SetRowAlign(int bits);
  bool RowOrderReversed() const { return storage_.rowOrderReversed; }
  void SetRowOrderReversed(bool value);
  // Hands every pixel resource to `target` and leaves this bitmap empty.
  void MoveStorageTo(TVXBitmap* target);
  int64_t FileStorageThreshold() const { return fileStorageThreshold_; }
  void SetFileStorageThreshold(int64_t value) { fileStorageThreshold_ = value; }
  uint8_t AllocationMethod() const { return storage_.allocationMethod; }
  void SetAllocationMethod(uint8_t value) { storage_.allocationMethod = value; }
  // True when the rows lie in one block at RowLen intervals (one memory block
  // or a GDI bitmap); false for the block fallback, files and virtual bitmaps.
  bool RowsInOneBlock() const;
  // The lowest address of the one pixel block, or null (see RowsInOneBlock).
  uint8_t* MemoryBlock() const;
  // Number of fallback blocks (0 when the image is in one block).
  int BlockCount() const { return int(storage_.blocks.size()); }
  TVXFileBuffer& FileStore() { return *storage_.fileStore; }
  bool ExternalGraphic() const { return storage_.externalGraphic; }
  bool ExternalMemory() const { return storage_.externalMemory; }
  // The GDI bitmap of vxTBitmap storage, or null.
  platform::GdiBitmap* GdiBitmap() const { return storage_.gdi; }
  // Switches the image to vxTBitmap storage (vx24RGB when it has no format)
  // and returns its GDI bitmap for drawing.
  platform::GdiBitmap* Canvas();
  // The anti-aliased canvas over that GDI bitmap, made on first use and kept
  // until the storage is freed or handed on; null when no canvas library is
  // installed.
  TVXStorageCompanion* StorageCompanion() const { return companion_.get(); }
  void SetStorageCompanion(std::unique_ptr<TVXStorageCompanion> companion) {
    companion_ = std::move(companion);
  }

  // --- rows and pixels -------------------------------------------------------
  virtual uint8_t* PixelPtr(int row, int x, int count = 1);
  virtual uint8_t* GetRow(int row);
  virtual void FreeRow(uint8_t* address);

  bool Pixels1(int x, int row);
  void SetPixels1(int x, int row, bool value);
  uint8_t Pixels8(int x, int row);
  void SetPixels8(int x, int row, uint8_t value);
  uint16_t Pixels16(int x, int row);
  void SetPixels16(int x, int row, uint16_t value);
  float Pixels32f(int x, int row);
  void SetPixels32f(int x, int row, float value);
  // vx32RGB and vxCMYK; Full is cleared when any of the three low bytes is not 255.
  uint32_t Pixels32(int x, int row);
  void SetPixels32(int x, int row, uint32_t value);
  TRGB Pixels24(int x, int row);
  void SetPixels24(int x, int row, TRGB value);
  TCIELab PixelsLab(int x, int row);
  void SetPixelsLab(int x, int row, TCIELab value);
  TRGB48 Pixels48(int x, int row);
  void SetPixels48(int x, int row, TRGB48 value);

  // Colour of any format; SetPixel takes a packed colour (red bits 16-23).
  TRGB Pixel(int x, int row);
  void SetPixel(int x, int row, uint32_t packed);

  bool Full() const { return storage_.full; }
  void SetFull(bool value) { storage_.full = value; }
  uint8_t DitherMethod() const { return ditherMethod_; }
  void SetDitherMethod(uint8_t value) { ditherMethod_ = value; }

  // --- whole images ----------------------------------------------------------
  void Fill(double value);
  // A bitmap source raises "Read Error" when its temporary file no longer
  // holds its rows (this bitmap is then left as it was), and "Write Error"
  // when this bitmap's temporary file could not take them.
  void Assign(TVXBaseBitmap* source) override;
  // Imports a GDI bitmap (convert 32-bit alpha = not native pixel format).
  void Assign(const platform::GdiBitmap& source);
  void AssignImage(TVXBaseBitmap* source) override;
  void PushSnapshot();
  void PopSnapshot();
  int SnapshotCount() const { return int(snapshots_.size()); }
  // Writes the raw bitmap record; the bytes written.
  int64_t SaveRawToStream(TVXStream& target, bool preSize = false);
  // Writes into caller memory of `capacity` bytes; the bytes written, or -1
  // (nothing meaningful written) when they do not fit.
  int64_t SaveRawToBuffer(void* target, int64_t capacity);
  int64_t RawSize();
  bool LoadRawFromStream(TVXStream& source);
  bool LoadRawFromBuffer(const void* source, int64_t size);

  // --- alpha channel ---------------------------------------------------------
  // Created fully opaque when missing; switches the fourth-byte form off
  // first; null on a bitmap that is itself an alpha channel.
  virtual TVXBitmap* AlphaChannel();
  virtual TVXBitmap* AlphaChannelOrNull() const { return storage_.alpha.get(); }
  bool IsAlphaChannel() const { return storage_.isAlphaChannel; }
  bool HasAlphaChannel(bool removeIfOpaque = false);
  void RemoveAlphaChannel(bool merge = false, TColor background = clWhite);
  void ReplaceAlphaChannel(std::unique_ptr<TVXBitmap> alpha);
  std::unique_ptr<TVXBitmap> DetachAlphaChannel(bool create);
  void SyncAlphaChannel(bool filtered, bool clearTransparent);
  uint8_t Alpha(int x, int row);
  void SetAlpha(int x, int row, uint8_t value);
  bool AlphaInFourthByte();
  void SetAlphaInFourthByte(bool value);
  bool IsFullyOpaque();
  bool IsAllZero();
  bool IsUniform();
  void InvertAlpha(int threshold);
  void CopyFromMask(const TVXMask* mask);
  void CopyToMask(TVXMask& mask);
  // The alpha channel at the given size: itself when the size matches,
  // otherwise a vx8g copy resampled with `filter`, kept until the next call.
  TVXBitmap* AlphaChannelAtSize(int width, int height, TResampleFilter filter = rfBicubic);

  // --- rendering parameters --------------------------------------------------
  double DisplayRangeMin() const { return displayRangeMin_; }
  void SetDisplayRangeMin(double v) {
    displayRangeMin_ = v;
    Restamp();
  }
  double DisplayRangeMax() const { return displayRangeMax_; }
  void SetDisplayRangeMax(double v) {
    displayRangeMax_ = v;
    Restamp();
  }
  int32_t ChannelOffset(int index) const { return channelOffsets_[index]; }
  void SetChannelOffset(int index, int32_t v) {
    channelOffsets_[index] = v;
    Restamp();
  }
  uint8_t BlackAndWhite() const { return blackAndWhite_; }
  void SetBlackAndWhite(uint8_t v) {
    blackAndWhite_ = v;
    Restamp();
  }
  int32_t Contrast() const { return contrast_; }
  void SetContrast(int32_t v) {
    contrast_ = v;
    Restamp();
  }
  TVXICC& ColorProfile() { return storage_.colorProfile; }
  TVXICC& DisplayProfile() { return displayProfile_; }
  TVXMask* RenderMask() const { return renderMask_.get(); }
  void SetRenderMask(std::unique_ptr<TVXMask> mask) {
    renderMask_ = std::move(mask);
    Restamp();
  }
  std::vector<TRGB>& ColorMap() { return colorMap_; }

  // --- change notification ---------------------------------------------------
  // Raises OnChanged and takes a new change stamp. Whoever writes rows
  // through Scanline reports it here; the bitmap's own operations do.
  void NotifyChanged();
  // Names the bitmap's present content (pixels, palette, rendering
  // parameters): every change takes a stamp no other content ever had.
  // Equal stamps mean an unchanged picture, so a drawing of it may be kept.
  uint64_t ChangeStamp();
  // For content brought back exactly as it was when `stamp` was read (an
  // undo restoring its snapshot).
  void SetChangeStamp(uint64_t stamp) {
    changeStamp_ = stamp;
    pixelsSet_ = false;
  }
  TVXNotifyEvent OnChanged;
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  bool Changed() const { return changed_; }
  void SetChanged(bool value) { changed_ = value; }

  // --- virtual bitmaps -------------------------------------------------------
  const TVXRowRequestEvent& OnRowRequest() const { return storage_.onRowRequest; }
  void SetOnRowRequest(TVXRowRequestEvent handler);
  TVXVirtualBitmapProvider* RowProvider() const { return storage_.rowProvider.get(); }
  void SetRowProvider(std::unique_ptr<TVXVirtualBitmapProvider> provider);
  bool IsVirtual() const { return storage_.isVirtual; }

  // --- companions ------------------------------------------------------------
  TVXAttachedView* AttachedView() const { return attachedView_; }
  void SetAttachedView(TVXAttachedView* view) { attachedView_ = view; }
  // Created on demand through the input/output unit; null when it is absent.
  TIOParams* Params();
  bool HasParams() const { return params_ != nullptr; }
  void SetParams(std::shared_ptr<TIOParams> params) { params_ = std::move(params); }
  bool Read(const std::string& fileName, TIOParams* params = nullptr, bool flag = true);
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& v) { fileName_ = v; }
  int FileType() const { return fileType_; }
  void SetFileType(int v) { fileType_ = v; }
  TVXProgressEvent OnProgress;

  // --- vision library bridge -------------------------------------------------
  // The image as a vision-library image: a copy (wrap false) or a view onto
  // this bitmap's one pixel block (wrap true). `image` receives a new
  // reference, or null for an empty bitmap in copy mode.
  void GetKestrelImage(bool wrap, TKestrelImage*& image);
  void AssignKestrelImage(TKestrelImage* image);

  // --- conversion, copy and resampling (defined in the vxxBitmaps_convert*.cpp
  //     and resample files) ---------------------------------------------------
  void SetPixelFormat(TVXPixelFormat format);
  void ConvertPixels(TVXBitmap* source);
  void CopyRectTo(TVXBitmap* target, int sourceX, int sourceY, int targetX, int targetY, int width,
                  int height, bool withAlpha = false, bool elliptical = false);
  void Crop(int x1, int y1, int x2, int y2);
  void ResizeCanvas(int width, int height, int horizontalAlign, int verticalAlign, int fillAlpha,
                    TColor fillColour);
  void EnlargeCanvas(int left, int top, int right, int bottom, int fillAlpha, TColor fillColour);
  void Resample(int width, int height, bool onlyShrink, bool keepAspect, TResampleFilter filter);
  void ResampleScale(TResampleFilter filter, double factor);
  void Flip(TVXFlipDirection direction);
  bool EnsureFormat(TVXPixelFormatSet allowed, bool convert);
  void ImportFromGraphic(const platform::GdiBitmap& graphic, bool convert32BitAlpha);
  void ExportToGraphic(platform::GdiBitmap& graphic, bool embedAlpha);
  void WrapGraphic(platform::GdiBitmap* graphic, bool freeFirst);
  void WrapMemory(void* address, int width, int64_t rowLen, bool reversedRows,
                  TVXPixelFormat format, int height, bool freeFirst);
  // Draws a source rectangle of this bitmap into a destination rectangle of
  // a vx24RGB bitmap (rectangles with exclusive right and bottom), scaled
  // through the maps or nearest pixels for rfNone and same sizes, through
  // the filter otherwise, blended by transparency, opacity and alpha.
  // Raises "Dest bitmap must be vx24RGB" for any other destination.
  void StretchDrawTo(TVXBitmap* dest, const TRect& destRect, const TRect& sourceRect,
                     const TVXStretchDrawParams& params);

 protected:
  bool NeedsAllocation() const { return storage_.needsAllocation; }
  void SetNeedsAllocation(bool v) { storage_.needsAllocation = v; }

 private:
  // What belongs to the bitmap rather than to its pixels: its handlers and
  // its modified flag. MoveStorageTo carries it along, so that a bitmap
  // handed over whole keeps them; operations that rebuild storage through a
  // temporary bitmap use the two calls below, which leave it here.
  struct TOwnState {
    TVXNotifyEvent onChanged;
    TVXProgressEvent onProgress;
    bool modified = false;
  };
  TOwnState TakeOwnState();
  void RestoreOwnState(TOwnState&& state);
  // Moves the storage into `parking` while a new one is made.
  void ParkStorageIn(TVXBitmap& parking);
  // Replaces the storage by `source`'s (a parked or a rebuilt one).
  void TakeStorageFrom(TVXBitmap& source);

  bool ResizeStorage(int width, int height);
  friend class TVXBitmapStorageAccess;
  void Construct();
  bool CreateStorage();
  bool CreateMemoryBlock(int64_t size);
  bool CreateFallbackBlocks();
  bool CreateTBitmapStorage(int64_t size);
  void FreeStorageOnly();
  void GiveBackFileRows();
  void RebuildRowCache() const;
  void SyncFromGdi() const;
  void ComputeRowMetrics();
  TVXBitmap* CreateAlphaChannel();
  void CopyRowsFrom(TVXBitmap& source);
  // What became of a copy: every row, or the error kind of what failed.
  enum TCopyResult : uint8_t { crWhole, crReadFailed, crWriteFailed };
  // A source on file storage that no longer holds its rows leaves this
  // bitmap untouched (crReadFailed). Rows that fail to read later in the
  // copy are left cleared and everything else is copied all the same; a
  // file-stored target that could not take every row answers crWriteFailed.
  TCopyResult CopyImageFrom(TVXBitmap& source, bool takeRowLayout, bool withAlpha,
                            bool copyParams);
  // Raises "Read Error" or "Write Error" for a copy that did not take whole.
  static void RaiseCopyFailure(TCopyResult result);
  // The rows of a source on file storage into this bitmap's own storage of
  // the same size; false when the file held fewer (those rows are cleared).
  bool CopyRowsFromFileStore(TVXBitmap& source);
  // The rows of a source in memory or a GDI bitmap, of this bitmap's row
  // length, into this bitmap's file in one gathered write; false, writing
  // nothing, when the source cannot give every row.
  bool WriteRowsToFileStore(TVXBitmap& source);
  uint8_t* VirtualRow(int row);
  void SetAlphaInFourthByteOn();
  void SetAlphaInFourthByteOff();

  // Frees a block of platform::AllocateBlock.
  struct TBlockDeleter {
    void operator()(uint8_t* block) const;
  };
  using TBlock = std::unique_ptr<uint8_t, TBlockDeleter>;

  // Everything that describes the pixels and where they live. MoveStorageTo
  // hands it to another bitmap as one value and FreeImage replaces it by an
  // empty one, so a field added here travels and is reset with the others.
  struct TStorage {
    // Size and format; on vxTBitmap the const queries re-read them from the
    // GDI bitmap, which may have been changed from outside.
    mutable int width = 0;
    mutable int height = 0;
    mutable int bitCount = 0;
    mutable int channelCount = 0;
    mutable int64_t rowLen = 0;
    mutable TVXPixelFormat pixelFormat = vxNull;
    TVXLocation location = vxFile;
    int rowAlign = 32;
    bool rowOrderReversed = false;
    uint8_t allocationMethod = 2;
    bool needsAllocation = true;
    bool full = false;
    std::vector<TRGB> palette;
    int paletteUsed = 256;
    // vxMemory: one block with the rows bottom-up, or fallback blocks with
    // them top-down.
    TBlock rawMemory;            // as allocated; null for wrapped memory
    uint8_t* memory = nullptr;   // 64-byte aligned start of the rows
    bool externalMemory = false;
    std::vector<TBlock> blocks;
    int rowsPerBlock = 0;
    // vxFile: the row buffers handed out belong to the file store.
    std::unique_ptr<TVXFileBuffer> fileStore = std::make_unique<TVXFileBuffer>();
    uint8_t* currentFileRow = nullptr;
    std::vector<uint8_t*> heldRows;
    // vxTBitmap
    std::unique_ptr<platform::GdiBitmap> ownGdi;
    platform::GdiBitmap* gdi = nullptr;   // ownGdi or an external one, never owned
    bool externalGraphic = false;
    mutable std::vector<uint8_t*> rowCache;
    // The alpha channel, or the fourth byte of vx32RGB pixels.
    std::unique_ptr<TVXBitmap> alpha;
    bool isAlphaChannel = false;
    bool alphaInFourthByte = false;
    // Virtual bitmaps take their rows from the handler or the provider.
    TVXRowRequestEvent onRowRequest;
    std::unique_ptr<TVXVirtualBitmapProvider> rowProvider;
    std::unique_ptr<uint8_t[]> virtualRow;
    bool isVirtual = false;
    TVXICC colorProfile;

    // An empty storage that keeps how the next one is to be made (location,
    // row alignment, allocation method), whether the bitmap is an alpha
    // channel, and the row request handler.
    TStorage Emptied() const;
  };
  TStorage storage_;
  static TStorage KeepOnlyMemoryBlock(TStorage storage);

  std::unique_ptr<TVXStorageCompanion> companion_;
  std::string fileName_;
  int fileType_ = 0;
  uint8_t ditherMethod_ = 1;
  int64_t fileStorageThreshold_ = 0;
  double displayRangeMin_ = 0;
  double displayRangeMax_ = 0;
  int32_t channelOffsets_[3] = {0, 0, 0};
  uint8_t blackAndWhite_ = 0;
  int32_t contrast_ = 0;
  TVXICC displayProfile_;
  std::unique_ptr<TVXMask> renderMask_;
  std::vector<TRGB> colorMap_;
  bool modified_ = false;
  std::unique_ptr<TVXBitmap> resampledCopy_;
  std::vector<std::unique_ptr<TVXBitmap>> snapshots_;
  TVXAttachedView* attachedView_ = nullptr;
  std::shared_ptr<TIOParams> params_;
  bool changed_ = false;
  uint64_t changeStamp_ = 0;
  // A pixel was set one at a time: the next stamp read is a new one (a
  // process-wide stamp per pixel would cost more than the pixel).
  bool pixelsSet_ = false;
  void Restamp();
};

// ---------------------------------------------------------------------------
// Colour conversions of single pixels (defined with the conversions). The
// CMYK pair goes through colour management when the settings allow it and
// the profiles can be had, otherwise through the direct formulas.
TCMYK RGBToCMYK(TRGB colour);
TRGB CMYKToRGB(TCMYK colour);
TCIELab RGBToCIELab(TRGB colour);
TRGB CIELabToRGB(TCIELab colour);

// The resample core: fills `dest` (allocated at the new size) from `source`
// with a filter; rfNone stretches without filtering.
void ResampleBitmap(TVXBitmap* source, TVXBitmap* dest, TResampleFilter filter);

#endif
