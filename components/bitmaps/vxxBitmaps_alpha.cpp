// TVXBitmap alpha channel: creation, the fourth-byte form of vx32RGB images,
// merging over a background, inversion, synchronisation and mask copies.
#include <algorithm>
#include <cstring>

#include "vxexception.h"
#include "vxxBitmaps.h"

namespace {

// Bytes of a row that hold pixels (the padding after the last pixel excluded).
int64_t PixelBytes(const TVXBitmap& b) { return (int64_t(b.Width()) * b.BitCount() + 7) / 8; }

}   // namespace

// Returns nullptr when this bitmap is itself an alpha channel, and returns the existing channel
// when there is one. Otherwise it makes an 8-bit gray channel at this bitmap's size, filled with
// 255 so every pixel starts opaque. The channel copies the row order and file threshold, and uses
// memory in place of vxTBitmap storage. The channel is attached even if Allocate fails, and is
// then left unfilled.
TVXBitmap* TVXBitmap::CreateAlphaChannel() {
  if (storage_.isAlphaChannel) return nullptr;
  if (storage_.alpha) return storage_.alpha.get();
  auto alpha = std::make_unique<TVXBitmap>();
  alpha->storage_.isAlphaChannel = true;
  alpha->storage_.location = storage_.location == vxTBitmap ? vxMemory : storage_.location;
  alpha->fileStorageThreshold_ = fileStorageThreshold_;
  alpha->storage_.rowOrderReversed = storage_.rowOrderReversed;
  if (alpha->Allocate(Width(), Height(), vx8g)) alpha->Fill(255);
  storage_.alpha = std::move(alpha);
  return storage_.alpha.get();
}

// Moves a fourth-byte alpha out into a separate channel first, so callers always get a separate
// gray bitmap; a missing channel is created opaque.
TVXBitmap* TVXBitmap::AlphaChannel() {
  if (storage_.isAlphaChannel) return nullptr;
  if (AlphaInFourthByte()) SetAlphaInFourthByte(false);
  return CreateAlphaChannel();
}

// With removeIfOpaque, an all-255 channel is dropped before the check. Alpha held in the fourth
// byte of vx32RGB pixels does not count here.
bool TVXBitmap::HasAlphaChannel(bool removeIfOpaque) {
  if (removeIfOpaque && storage_.alpha && storage_.alpha->IsFullyOpaque()) storage_.alpha.reset();
  return storage_.alpha != nullptr;
}

// A channel already at the requested size is returned itself. Otherwise the result is a gray copy
// owned by resampledCopy_, which the next mismatched call replaces and channel changes reset, so
// callers must not keep the pointer.
TVXBitmap* TVXBitmap::AlphaChannelAtSize(int width, int height, TResampleFilter filter) {
  TVXBitmap* alpha = AlphaChannel();
  if (!alpha) return nullptr;
  if (alpha->Width() == width && alpha->Height() == height) return alpha;
  auto copy = std::make_unique<TVXBitmap>();
  copy->storage_.isAlphaChannel = true;
  copy->Assign(alpha);
  if (copy->PixelFormat() != vx8g) copy->SetPixelFormat(vx8g);
  copy->Resample(width, height, false, false, filter);
  resampledCopy_ = std::move(copy);
  return resampledCopy_.get();
}

void TVXBitmap::RemoveAlphaChannel(bool merge, TColor background) {
  if (storage_.isAlphaChannel || !storage_.alpha) return;
  if (merge && PixelFormat() == vx24RGB && !IsEmpty()) {
    const TRGB bg = TColorToTRGB(background);
    const int width = Width(), height = Height();
    // The channel is fitted to the image size first, so each alpha row lines up with an image row.
    TVXBitmap* alpha = AlphaChannelAtSize(width, height, rfBicubic);
    for (int y = 0; alpha && y < height; ++y) {
      uint8_t* row = GetRow(y);
      const uint8_t* a = alpha->Scanline(y);
      for (int x = 0; row && a && x < width; ++x) {
        // Worked case: p=200, bg=100, a=128 gives 100*131072 >> 18 = 50, so the byte becomes 150.
        // The final uint8_t cast drops the high bits that the wrap leaves on negative differences.
        const int32_t weight = int32_t(a[x]) * 1024;
        uint8_t* p = row + x * 3;
        const int32_t bgs[3] = {bg.b, bg.g, bg.r};
        for (int c = 0; c < 3; ++c) {
          // bg + floor((old - bg) * alpha / 256), through an unsigned shift
          // whose wrap-around yields the floor for negative differences.
          const uint32_t scaled = uint32_t((int32_t(p[c]) - bgs[c]) * weight) >> 18;
          p[c] = uint8_t(uint32_t(bgs[c]) + scaled);
        }
      }
      FreeRow(row);
    }
    storage_.full = false;
  }
  // The channel and any resampled copy are dropped whether or not a merge took place.
  storage_.alpha.reset();
  resampledCopy_.reset();
  NotifyChanged();
}

void TVXBitmap::ReplaceAlphaChannel(std::unique_ptr<TVXBitmap> alpha) {
  // Passing the current channel again must not reach the move assignment, which would destroy the
  // object still being handed in.
  if (alpha.get() == storage_.alpha.get()) {
    alpha.release();   // the same object: ownership is already here
    return;
  }
  if (alpha.get() == this) return;
  storage_.alpha = std::move(alpha);
  if (storage_.alpha) storage_.alpha->storage_.isAlphaChannel = true;
  resampledCopy_.reset();
  NotifyChanged();
}

// Gives the caller ownership of the channel; with create, a missing channel is made first, which
// also turns a fourth-byte alpha into a separate channel.
std::unique_ptr<TVXBitmap> TVXBitmap::DetachAlphaChannel(bool create) {
  if (create && !storage_.alpha) AlphaChannel();
  std::unique_ptr<TVXBitmap> detached = std::move(storage_.alpha);
  resampledCopy_.reset();
  if (detached) NotifyChanged();
  return detached;
}

void TVXBitmap::SyncAlphaChannel(bool filtered, bool clearTransparent) {
  if (storage_.isAlphaChannel) return;
  // An existing channel, or one taken from the fourth byte, is brought to vx8g at the image size.
  // Without any alpha, an opaque channel is created unless clearTransparent is set.
  if (storage_.alpha || AlphaInFourthByte()) {
    TVXBitmap* alpha = AlphaChannel();
    if (alpha->PixelFormat() != vx8g) alpha->SetPixelFormat(vx8g);
    if (alpha->Width() != Width() || alpha->Height() != Height())
      alpha->Resample(Width(), Height(), false, false, filtered ? rfBicubic : rfNone);
    // Called only to refresh the channel's cached full flag.
    alpha->IsFullyOpaque();
  } else if (!clearTransparent) {
    CreateAlphaChannel();
  }
  // Pixels whose alpha is 0 get their RGB bytes zeroed; this applies only to 24-bit images.
  if (clearTransparent && storage_.alpha && PixelFormat() == vx24RGB) {
    const int width = Width(), height = Height();
    for (int y = 0; y < height; ++y) {
      uint8_t* row = GetRow(y);
      const uint8_t* a = storage_.alpha->Scanline(y);
      for (int x = 0; row && a && x < width; ++x)
        if (a[x] == 0) std::memset(row + x * 3, 0, 3);
      FreeRow(row);
    }
  }
  NotifyChanged();
}

// Reading can create an opaque channel through AlphaChannel; an empty channel reads as 255.
uint8_t TVXBitmap::Alpha(int x, int row) {
  if (storage_.isAlphaChannel) return Pixels8(x, row);
  if (AlphaInFourthByte()) return Scanline(row)[x * 4 + 3];
  TVXBitmap* alpha = AlphaChannel();
  return alpha && !alpha->IsEmpty() ? alpha->Pixels8(x, row) : 255;
}

void TVXBitmap::SetAlpha(int x, int row, uint8_t value) {
  if (storage_.isAlphaChannel) {
    SetPixels8(x, row, value);
  } else if (AlphaInFourthByte()) {
    Scanline(row)[x * 4 + 3] = value;
  } else if (TVXBitmap* alpha = AlphaChannel(); alpha && !alpha->IsEmpty()) {
    alpha->SetPixels8(x, row, value);
  }
  // Any value below 255 clears the cached full flag, even when no channel could take the value.
  if (value != 255) storage_.full = false;
  NotifyChanged();
}

bool TVXBitmap::AlphaInFourthByte() {
  // Any format other than vx32RGB silently ends the fourth-byte form.
  if (PixelFormat() != vx32RGB) storage_.alphaInFourthByte = false;
  return storage_.alphaInFourthByte;
}

void TVXBitmap::SetAlphaInFourthByte(bool value) {
  if (storage_.isAlphaChannel || value == AlphaInFourthByte()) return;
  if (value)
    SetAlphaInFourthByteOn();
  else
    SetAlphaInFourthByteOff();
}

// The separate channel is written into byte 3 only when it is not fully opaque, and it stays
// attached; otherwise byte 3 keeps whatever the conversion left there.
void TVXBitmap::SetAlphaInFourthByteOn() {
  const int width = Width(), height = Height();
  if (width > 0 && height > 0) {
    if (PixelFormat() != vx32RGB) SetPixelFormat(vx32RGB);
    if (storage_.alpha && !storage_.alpha->IsFullyOpaque()) {
      TVXBitmap* alpha = AlphaChannelAtSize(width, height, rfBicubic);
      for (int y = 0; alpha && y < height; ++y) {
        uint8_t* row = GetRow(y);
        const uint8_t* a = alpha->Scanline(y);
        for (int x = 0; row && a && x < width; ++x) row[x * 4 + 3] = a[x];
        FreeRow(row);
      }
    }
  }
  storage_.alphaInFourthByte = true;
}

void TVXBitmap::SetAlphaInFourthByteOff() {
  const int width = Width(), height = Height();
  storage_.alphaInFourthByte = false;
  if (PixelFormat() != vx32RGB || width <= 0 || height <= 0) return;
  // A channel with the wrong size or format is reallocated, which discards its old contents before
  // byte 3 is copied in.
  if (storage_.alpha && (storage_.alpha->Width() != width || storage_.alpha->Height() != height ||
                         storage_.alpha->PixelFormat() != vx8g))
    storage_.alpha->Allocate(width, height, vx8g);
  TVXBitmap* alpha = CreateAlphaChannel();
  if (!alpha || alpha->IsEmpty()) return;
  alpha->storage_.full = true;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = GetRow(y);
    uint8_t* a = alpha->Scanline(y);
    for (int x = 0; row && a && x < width; ++x) {
      a[x] = row[x * 4 + 3];
      if (a[x] != 255) alpha->storage_.full = false;
    }
    FreeRow(row);
  }
  resampledCopy_.reset();
}

bool TVXBitmap::IsFullyOpaque() {
  // Checks every pixel byte of any format against 255, and caches the result in full. Rows without
  // a scanline are skipped. A 1-bit row of width 10 checks (10+7)/8 = 2 bytes, which include 6
  // unused bits.
  storage_.full = true;
  const int64_t bytes = PixelBytes(*this);
  const int height = Height();
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = Scanline(y);
    if (!row) continue;
    for (int64_t i = 0; i < bytes; ++i)
      if (row[i] != 255) {
        storage_.full = false;
        return false;
      }
  }
  return true;
}

// Returns true for an empty bitmap.
bool TVXBitmap::IsAllZero() {
  const int64_t bytes = PixelBytes(*this);
  const int height = Height();
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = Scanline(y);
    for (int64_t i = 0; row && i < bytes; ++i)
      if (row[i] != 0) return false;
  }
  return true;
}

// Compares bytes, not pixels, so a 24-bit image filled with (10,20,30) is not uniform.
bool TVXBitmap::IsUniform() {
  const int64_t bytes = PixelBytes(*this);
  const int height = Height();
  if (height <= 0 || bytes <= 0) return true;
  const uint8_t* first = Scanline(0);
  if (!first) return true;
  const uint8_t value = first[0];
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = Scanline(y);
    for (int64_t i = 0; row && i < bytes; ++i)
      if (row[i] != value) return false;
  }
  return true;
}

// Values below threshold become 255 and the others become 255 - v. With threshold 10, 5 becomes
// 255 and 200 becomes 55; threshold 0 is a plain inversion. A fourth-byte alpha is moved out to a
// separate channel first.
void TVXBitmap::InvertAlpha(int threshold) {
  if (AlphaInFourthByte()) SetAlphaInFourthByte(false);
  TVXBitmap* alpha = storage_.alpha.get();
  if (!alpha || alpha->PixelFormat() != vx8g) throw EVXException("Invalid Alpha channel");
  const int width = alpha->Width(), height = alpha->Height();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = alpha->Scanline(y);
    for (int x = 0; row && x < width; ++x)
      row[x] = row[x] < threshold ? 255 : uint8_t(255 - row[x]);
  }
  alpha->IsFullyOpaque();
  resampledCopy_.reset();
  NotifyChanged();
}

// A null mask fills this bitmap with 255. Otherwise the bitmap takes the mask's size, with 1-bit
// or 8-bit gray chosen from the mask's depth.
void TVXBitmap::CopyFromMask(const TVXMask* mask) {
  if (!mask) {
    Fill(255);
    return;
  }
  if (Allocate(mask->Width(), mask->Height(), mask->BitsPerPixel() == 1 ? vx1g : vx8g)) {
    // Copying the shorter row length keeps both buffers in bounds when their paddings differ.
    const int64_t bytes = std::min(RowLen(), mask->RowLen());
    const TVXAccess saved = access_;
    // Write access is set while copying and then restored to the caller's mode.
    access_ = vxaWrite;
    for (int y = 0; y < Height(); ++y) {
      uint8_t* row = Scanline(y);
      const uint8_t* in = mask->MaskRowData(y);
      if (!row) continue;
      if (in)
        std::memcpy(row, in, size_t(bytes));
      else
        std::memset(row, 0, size_t(bytes));
    }
    access_ = saved;
    storage_.full = mask->Full();
    // A 1-bit mask loaded into an alpha channel is widened, because channels are read as 8-bit
    // values.
    if (storage_.isAlphaChannel && PixelFormat() != vx8g) SetPixelFormat(vx8g);
  }
  NotifyChanged();
}

void TVXBitmap::CopyToMask(TVXMask& mask) {
  const TVXPixelFormat format = PixelFormat();
  // Other formats leave the mask untouched.
  if (format != vx1g && format != vx8g && format != vx24RGB) return;
  const int width = Width(), height = Height();
  if (!mask.AllocateMask(width, height, true, format == vx1g ? 1 : 8)) return;
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = Scanline(y);
    uint8_t* out = mask.MaskRow(y);
    if (!in || !out) continue;
    if (format == vx24RGB) {
      // Full-scale gray levels, like an 8-bit image's bytes.
      for (int x = 0; x < width; ++x)
        out[x] = VXGrayOf(TRGB{in[x * 3], in[x * 3 + 1], in[x * 3 + 2]});
    } else {
      // For 1-bit and 8-bit images the bytes are copied as they are, limited to the shorter row
      // length.
      std::memcpy(out, in, size_t(std::min(RowLen(), mask.RowLen())));
    }
  }
  mask.SetFull(storage_.full);
  // The bounds describe the set pixels, so that the mask does not report
  // itself empty.
  mask.RecomputeBounds();
}
