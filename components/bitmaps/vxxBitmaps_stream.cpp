// The raw bitmap record "TVXBITMAPRAW": a TVXBitmap saved with its palette,
// rendering parameters, rows and alpha channel, and loaded back.
#include <algorithm>
#include <cstring>
#include <vector>

#include "vxxBitmaps.h"

namespace {

constexpr char kTag[12] = {'T', 'V', 'X', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W'};
constexpr int32_t kVersion = 13610;
constexpr int32_t kFirstTwelveByteOffsets = 13610;   // older records stored 16 bytes
constexpr int32_t kMaxPaletteLength = 256;

// Little-endian record building (the platforms served are little-endian, and
// the record is defined that way).
class TRecordWriter {
 public:
  template <typename T>
  void Put(T value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes_.insert(bytes_.end(), p, p + sizeof(T));
  }
  void PutBytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

template <typename T>
bool Get(TVXStream& s, T& value) {
  return s.ReadBuffer(&value, sizeof(T));
}

// Grows a stream ahead of a large write; failures only cost speed.
void PreSize(TVXStream& s, int64_t bytes) {
  const int64_t position = s.Position();
  if (position >= 0 && bytes > 0 && position <= INT64_MAX - bytes && s.Size() < position + bytes)
    s.SetSize(position + bytes);
  s.SetPosition(position);
}

// The alpha rows of a record have the image's size and the row length of a
// fresh alpha channel, whatever the size and alignment of the channel that
// was saved: that is what a reader can allocate before it reads them.
int64_t AlphaRecordRowLen(int width) { return VXRowLen(width, 8, 32); }

}   // namespace

int64_t TVXBitmap::RawSize() {
  int64_t size = 20 + 3 * int64_t(storage_.palette.size()) + 51 + int64_t(Height()) * RowLen() + 1;
  if (storage_.alpha) size += int64_t(Height()) * AlphaRecordRowLen(Width()) + 1;
  return size;
}

int64_t TVXBitmap::SaveRawToStream(TVXStream& target, bool preSize) {
  const int64_t start = target.Position();
  const int height = Height();
  const int64_t rowLen = RowLen();

  TRecordWriter header;
  header.PutBytes(kTag, sizeof kTag);
  header.Put<int32_t>(kVersion);
  header.Put<int32_t>(int32_t(storage_.palette.size()));
  header.PutBytes(storage_.palette.data(), storage_.palette.size() * sizeof(TRGB));
  header.Put<int32_t>(Width());
  header.Put<int32_t>(height);
  header.Put<uint8_t>(PixelFormat());
  header.Put<uint8_t>(storage_.full ? 1 : 0);
  header.Put<int32_t>(storage_.paletteUsed);
  header.Put<double>(displayRangeMin_);
  header.Put<double>(displayRangeMax_);
  for (int32_t offset : channelOffsets_) header.Put<int32_t>(offset);
  header.Put<uint8_t>(blackAndWhite_);
  header.Put<int32_t>(contrast_);
  header.Put<int32_t>(storage_.rowAlign);
  target.WriteBuffer(header.Bytes().data(), int64_t(header.Bytes().size()));

  if (preSize) PreSize(target, int64_t(height) * rowLen);
  const TVXAccess saved = access_;
  access_ = vxaRead;
  for (int y = 0; y < height; ++y) target.WriteBuffer(Scanline(y), rowLen);
  access_ = saved;

  const uint8_t hasAlpha = storage_.alpha ? 1 : 0;
  target.WriteBuffer(&hasAlpha, 1);
  if (storage_.alpha) {
    // A channel of another size contributes its overlap; the rest is
    // opaque, as in a new channel.
    const int64_t recordRowLen = AlphaRecordRowLen(Width());
    const int overlapRows = std::min(height, storage_.alpha->Height());
    const int64_t overlapBytes =
        std::min<int64_t>(std::min(Width(), storage_.alpha->Width()), recordRowLen);
    if (preSize) PreSize(target, int64_t(height) * recordRowLen + 1);
    std::vector<uint8_t> row(static_cast<size_t>(recordRowLen));
    const TVXAccess savedAlpha = storage_.alpha->access_;
    storage_.alpha->access_ = vxaRead;
    for (int y = 0; y < height; ++y) {
      std::fill(row.begin(), row.end(), uint8_t(255));
      const uint8_t* stored = y < overlapRows ? storage_.alpha->Scanline(y) : nullptr;
      if (stored) std::memcpy(row.data(), stored, size_t(overlapBytes));
      target.WriteBuffer(row.data(), recordRowLen);
    }
    storage_.alpha->access_ = savedAlpha;
    const uint8_t alphaFull = storage_.alpha->storage_.full ? 1 : 0;
    target.WriteBuffer(&alphaFull, 1);
  }
  return target.Position() - start;
}

int64_t TVXBitmap::SaveRawToBuffer(void* target, int64_t capacity) {
  if (!target || capacity < RawSize()) return -1;
  TVXBufferStream stream(target, capacity);
  return SaveRawToStream(stream, false);
}

bool TVXBitmap::LoadRawFromBuffer(const void* source, int64_t size) {
  if (!source || size <= 0) return false;
  TVXBufferStream stream(source, size);
  return LoadRawFromStream(stream);
}

bool TVXBitmap::LoadRawFromStream(TVXStream& source) {
  const int64_t start = source.Position();
  auto refuse = [&](bool changed) {
    if (changed) {
      // A record that breaks off midway leaves an empty, usable bitmap.
      FreeImage(true);
      storage_.pixelFormat = vxNull;
      storage_.needsAllocation = true;
    }
    source.SetPosition(start);
    return false;
  };

  char tag[12];
  if (!source.ReadBuffer(tag, sizeof tag) || std::memcmp(tag, kTag, sizeof tag) != 0)
    return refuse(false);
  int32_t version = 0, paletteLength = 0;
  if (!Get(source, version) || version < 0) return refuse(false);
  if (!Get(source, paletteLength) || paletteLength < 0 || paletteLength > kMaxPaletteLength)
    return refuse(false);
  std::vector<TRGB> palette(static_cast<size_t>(paletteLength));
  if (!source.ReadBuffer(palette.data(), int64_t(paletteLength) * 3)) return refuse(false);

  int32_t width = 0, height = 0, paletteUsed = 0, contrast = 0, rowAlign = 0;
  uint8_t format = 0, full = 0, blackAndWhite = 0;
  double rangeMin = 0, rangeMax = 0;
  int32_t offsets[4] = {0, 0, 0, 0};
  const int offsetCount = version < kFirstTwelveByteOffsets ? 4 : 3;
  bool ok = Get(source, width) && Get(source, height) && Get(source, format) && Get(source, full) &&
            Get(source, paletteUsed) && Get(source, rangeMin) && Get(source, rangeMax);
  for (int i = 0; ok && i < offsetCount; ++i) ok = Get(source, offsets[i]);
  ok = ok && Get(source, blackAndWhite) && Get(source, contrast) && Get(source, rowAlign);
  if (!ok) return refuse(false);

  // Everything the record claims must be possible before anything changes.
  if (format >= vxPixelFormatCount || width < 0 || height < 0) return refuse(false);
  if (rowAlign < 8 || rowAlign % 8 != 0 || rowAlign > (1 << 20)) return refuse(false);
  const bool empty = width == 0 || height == 0 || format == vxNull;
  if (format == vxNull && width != 0 && height != 0) return refuse(false);
  const int64_t storedRowLen = empty ? 0 : VXRowLen(width, VXBitsPerPixel(format), rowAlign);
  if (storedRowLen < 0 || (height > 0 && storedRowLen > INT64_MAX / height)) return refuse(false);
  const int64_t rowBytes = storedRowLen * (empty ? 0 : height);
  const int64_t available = source.Remaining();
  if (rowBytes > available - 1) return refuse(false);

  SetRowAlign(rowAlign);
  // An image that GDI storage cannot hold stays in memory, as Assign keeps it.
  if (!empty && storage_.location == vxTBitmap &&
      VXGdiStorageFormat(TVXPixelFormat(format)) == vxNull && !storage_.externalGraphic) {
    FreeImage(true);
    storage_.location = vxMemory;
    storage_.needsAllocation = true;
  }
  if (empty) {
    storage_.needsAllocation = true;
    Allocate(0, 0, vxNull);
    storage_.pixelFormat = TVXPixelFormat(format);
  } else if (!Allocate(width, height, TVXPixelFormat(format))) {
    return refuse(true);
  }

  // Rows are read at the length they were written with, whatever alignment
  // this bitmap could take. Storage that took another form of the format
  // (16-bit gray on a GDI bitmap) gets each row converted.
  const int64_t rowLen = RowLen();
  const TVXPixelFormat storedFormat = TVXPixelFormat(format);
  const bool convert = !empty && PixelFormat() != storedFormat;
  const int64_t copied = convert ? storedRowLen : std::min(rowLen, storedRowLen);
  std::vector<uint8_t> storedRow(convert ? static_cast<size_t>(storedRowLen) : 0);
  const TVXAccess saved = access_;
  access_ = vxaWrite;
  for (int y = 0; !empty && y < height && ok; ++y) {
    uint8_t* row = Scanline(y);
    if (convert) {
      ok = row && source.ReadBuffer(storedRow.data(), storedRowLen);
      if (ok) {
        std::memset(row, 0, size_t(rowLen));
        VXCopyRowToGdiFormat(storedRow.data(), storedFormat, row, PixelFormat(), width, rowLen);
      }
      continue;
    }
    ok = row && source.ReadBuffer(row, copied);
    if (ok && rowLen > copied) std::memset(row + copied, 0, size_t(rowLen - copied));
    if (ok && storedRowLen > copied) ok = source.Seek(storedRowLen - copied, soCurrent) >= 0;
  }
  access_ = saved;
  uint8_t hasAlpha = 0;
  if (!ok || !Get(source, hasAlpha) || hasAlpha > 1) return refuse(true);

  if (hasAlpha && !storage_.isAlphaChannel) {
    if (empty) return refuse(true);
    TVXBitmap* alpha = CreateAlphaChannel();
    if (!alpha || alpha->IsEmpty()) return refuse(true);
    const int64_t alphaRowLen = AlphaRecordRowLen(width);
    if (alpha->RowLen() < alphaRowLen || alphaRowLen > INT64_MAX / height ||
        alphaRowLen * height > source.Remaining() - 1)
      return refuse(true);
    alpha->access_ = vxaWrite;
    for (int y = 0; y < height && ok; ++y) {
      uint8_t* row = alpha->Scanline(y);
      ok = row && source.ReadBuffer(row, alphaRowLen);
    }
    alpha->access_ = vxaRead | vxaWrite;
    uint8_t alphaFull = 0;
    if (!ok || !Get(source, alphaFull)) return refuse(true);
    alpha->storage_.full = alphaFull != 0;
  } else if (hasAlpha) {
    return refuse(true);   // an alpha channel has no alpha channel of its own
  } else {
    storage_.alpha.reset();
  }

  storage_.full = full != 0;
  storage_.paletteUsed = paletteUsed;
  displayRangeMin_ = rangeMin;
  displayRangeMax_ = rangeMax;
  std::copy(offsets, offsets + 3, channelOffsets_);
  blackAndWhite_ = blackAndWhite;
  contrast_ = contrast;
  if (paletteLength > 0) SetPalette(palette);
  resampledCopy_.reset();
  modified_ = false;
  return true;
}
