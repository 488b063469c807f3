// Attaching numpy arrays to the plug-in's images, packing those it cannot read.
#include "array_image.h"

#include <climits>
#include <cstring>

namespace {

ptrdiff_t Magnitude(ptrdiff_t v) { return v < 0 ? -v : v; }

}   // namespace

// Returns quietly on kstOk; otherwise throws, preferring the object's own non-empty LastError text
// and falling back to a message carrying the numeric status, also when `object` is null.
void CheckKestrelCall(TKestrelBase* object, TKestrelStatus status) {
  if (status == kstOk) return;
  const char* text = object ? object->LastError() : nullptr;
  throw TKestrelCallError(status, text && *text ? std::string(text)
                                                : "the vision library failed (status " +
                                                      std::to_string(status) + ")");
}

bool ReadableInPlace(const TArrayLayout& a) {
  const ptrdiff_t pixelBytes = ptrdiff_t(a.itemSize) * a.channels;
  const ptrdiff_t rowBytes = pixelBytes * a.width;
  // numpy gives a dimension of length 1 any stride; it is never stepped over.
  if (a.channels > 1 && a.channelStride != a.itemSize) return false;
  if (a.width > 1 && a.pixelStride != pixelBytes) return false;
  // A sample address must be a multiple of its size: a uint16 view starting at an odd byte fails
  // and is packed instead.
  if (reinterpret_cast<uintptr_t>(a.data) % uintptr_t(a.itemSize) != 0) return false;
  if (a.height > 1) {
    const ptrdiff_t rowLength = Magnitude(a.rowStride);
    // The row distance must cover a whole row, fit the plug-in's int32 row length and be a whole
    // number of samples.
    if (rowLength < rowBytes || rowLength > INT32_MAX || rowLength % a.itemSize != 0) return false;
  }
  // Checked for a single row too, whose distance is never used.
  return rowBytes <= INT32_MAX;
}

TArrayImage::TArrayImage(TKestrelLibrary& root, const TArrayLayout& layout, bool reverseChannels) {
  CheckKestrelCall(&root, root.CreateImage(layout.width, layout.height, layout.depth,
                                           layout.channels, image_.Out()));
  const int32_t rowBytes = layout.width * layout.channels * layout.itemSize;
  // Attaching cannot reorder channels, so any reversal of colour goes through a packed copy; gray
  // is never reversed.
  const bool inPlace = ReadableInPlace(layout) && !(reverseChannels && layout.channels > 1);
  if (!inPlace) {
    Pack(layout, reverseChannels);
    // Packed rows are adjacent, `rowBytes` apart, top row first.
    CheckKestrelCall(image_.Get(), image_->AttachPixels(layout.depth, layout.channels, rowBytes,
                                                        packed_.data(), kstRowZeroFirst));
    return;
  }
  // A negative row distance puts the last row lowest in memory: with height 4 and stride -600 the
  // block starts at data - 1800 and is attached as row zero last.
  const bool bottomUp = layout.height > 1 && layout.rowStride < 0;
  const int32_t rowLength = layout.height > 1 ? int32_t(Magnitude(layout.rowStride)) : rowBytes;
  const unsigned char* lowest =
      bottomUp ? layout.data + layout.rowStride * (layout.height - 1) : layout.data;
  // The plug-in only reads attached pixels; its interface takes them writable.
  CheckKestrelCall(image_.Get(),
                   image_->AttachPixels(layout.depth, layout.channels, rowLength,
                                        const_cast<unsigned char*>(lowest),
                                        bottomUp ? kstRowZeroLast : kstRowZeroFirst));
}

// Copies one sample at a time along the strides, whatever their sign, so slices and flipped views
// all come out as adjacent rows.
void TArrayImage::Pack(const TArrayLayout& a, bool reverseChannels) {
  const size_t sample = size_t(a.itemSize);
  const size_t rowBytes = sample * size_t(a.channels) * size_t(a.width);
  // At least one byte, so that an empty array still has an address to attach.
  packed_.resize(rowBytes * size_t(a.height) + 1);
  for (int32_t y = 0; y < a.height; ++y) {
    unsigned char* out = packed_.data() + rowBytes * size_t(y);
    const unsigned char* row = a.data + a.rowStride * y;
    for (int32_t x = 0; x < a.width; ++x) {
      const unsigned char* pixel = row + a.pixelStride * x;
      for (int32_t c = 0; c < a.channels; ++c) {
        // With three channels, c = 0 reads channel 2, giving blue, green, red from RGB.
        const int32_t from = reverseChannels ? a.channels - 1 - c : c;
        std::memcpy(out, pixel + a.channelStride * from, sample);
        out += sample;
      }
    }
  }
}
