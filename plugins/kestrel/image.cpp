// Image properties, pixel attachment and the entry of template matching.
#include "image.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "match_template.h"
#include "result_vectors.h"

namespace kestrel {

namespace {

// Throws an invalid-argument error naming the out-parameter when its address is null; the
// accessors below call it before writing through the pointer.
void RequireOut(const void* address, const char* what) {
  if (address == nullptr)
    throw KestrelError(kstInvalidArgument, std::string("the ") + what + "'s address is null");
}

// The pixels of an argument image, or a clear failure.
const PixelView& ArgumentPixels(TKestrelImage* image, const char* role) {
  // Only this library's Image exposes a PixelView, so an interface object made elsewhere is
  // refused here rather than read.
  Image* own = dynamic_cast<Image*>(image);
  if (own == nullptr)
    throw KestrelError(kstInvalidArgument,
                       std::string("the ") + role + " is not an image made by this library");
  // Must come before the HasPixels test, because HasPixels is true for every empty image and would
  // let a 0 x N image through.
  if (own->Empty())
    throw KestrelError(kstInvalidArgument, std::string("the ") + role + " is empty (" +
                                               std::to_string(own->Pixels().width) + " x " +
                                               std::to_string(own->Pixels().height) + " pixels)");
  if (!own->HasPixels())
    throw KestrelError(kstInvalidArgument, std::string("the ") + role + " has no pixels attached");
  return own->Pixels();
}

}   // namespace

// Checks the row length against the packed width in bytes. A packed width that cannot be computed
// or exceeds INT32_MAX is too wide. A row length of zero or less always fails, even when the
// packed width is 0, so a row length that passes is always positive.
void RequireRowLength(int32_t width, uint32_t depth, int32_t channels, int64_t rowLength) {
  int64_t needed = 0;
  if (!PackedRowBytes(width, depth, channels, &needed) || needed > INT32_MAX)
    throw KestrelError(kstInvalidArgument, "the image is too wide");
  if (rowLength < needed || rowLength <= 0)
    throw KestrelError(kstInvalidArgument, "row length " + std::to_string(rowLength) +
                                               " is too short for a row of " +
                                               std::to_string(needed) + " bytes");
}

Image::Image(int32_t width, int32_t height, uint32_t depth, int32_t channels) {
  view_.width = width;
  view_.height = height;
  view_.depth = depth;
  view_.channels = channels;
}

// The format was checked before construction, so the packed width is used without testing
// PackedRowBytes' result.
void Image::CopyPixels(int32_t rowLength, const void* row0) {
  int64_t packed = 0;
  PackedRowBytes(view_.width, view_.depth, view_.channels, &packed);
  if (Empty()) return;
  if (row0 == nullptr) throw KestrelError(kstInvalidArgument, "the pixel address is null");
  RequireRowLength(view_.width, view_.depth, view_.channels, rowLength);
  // Limits the copy so that height times packed bytes stays below PTRDIFF_MAX / 2. For example,
  // 4000 x 3000 pixels of 8-bit RGB gives 12000 bytes x 3000 rows = 36 MB, far inside the limit.
  if (packed > 0 && uint64_t(view_.height) > uint64_t(PTRDIFF_MAX / 2) / uint64_t(packed))
    throw KestrelError(kstOutOfMemory, "the image is too large to copy");
  // Every byte is written by the copy, so the storage is not cleared first
  // (that cost as much as the copy itself); it comes from the matcher's pool,
  // where the last scene's storage is kept, since each match the program asks
  // for copies its scene afresh and fresh pages cost more than the copy.
  const size_t bytes = size_t(packed) * size_t(view_.height);
  // The buffer is replaced only when it is too small. Emptying it first lets the old block go
  // before the larger one is requested.
  if (owned_.Capacity() < bytes) {
    owned_ = AlignedBuffer();
    owned_ = AlignedBuffer(bytes);
  }
  unsigned char* target = static_cast<unsigned char*>(owned_.Data());
  const unsigned char* source = static_cast<const unsigned char*>(row0);
  // Packed source rows go in one copy. Otherwise each row is copied on its own and its padding is
  // dropped: with 30 packed bytes and a row length of 32, rows are read from offsets 0, 32, 64 and
  // so on.
  if (rowLength == packed) {
    std::memcpy(target, source, bytes);
  } else {
    for (int32_t y = 0; y < view_.height; ++y)
      std::memcpy(target + size_t(packed) * y, source + ptrdiff_t(rowLength) * y, size_t(packed));
  }
  // The copy is always top-down and packed, whatever layout the source had.
  view_.row0 = target;
  view_.stride = ptrdiff_t(packed);
}

TKestrelStatus Image::Width(int32_t* width) {
  // Run hands a thrown KestrelError back as the returned status.
  return Run([&] {
    RequireOut(width, "width");
    *width = view_.width;
    return kstOk;
  });
}

TKestrelStatus Image::Height(int32_t* height) {
  return Run([&] {
    RequireOut(height, "height");
    *height = view_.height;
    return kstOk;
  });
}

TKestrelStatus Image::Depth(uint32_t* depth) {
  return Run([&] {
    RequireOut(depth, "depth");
    *depth = view_.depth;
    return kstOk;
  });
}

TKestrelStatus Image::Channels(int32_t* channels) {
  return Run([&] {
    RequireOut(channels, "channel count");
    *channels = view_.channels;
    return kstOk;
  });
}

TKestrelStatus Image::AttachPixels(uint32_t depth, int32_t channels, int32_t rowLength,
                                   void* lowest, int32_t rowOrder) {
  return Run([&] {
    // The format is checked even for an empty image. Only a non-empty image needs an address and a
    // valid row length.
    const std::string problem = FormatProblem(depth, channels);
    if (!problem.empty()) throw KestrelError(kstInvalidArgument, problem);
    if (!Empty()) {
      if (lowest == nullptr) throw KestrelError(kstInvalidArgument, "the pixel address is null");
      RequireRowLength(view_.width, depth, channels, rowLength);
    }
    // The format of the attached pixels replaces the one given at creation.
    view_.depth = depth;
    view_.channels = channels;
    // Drops any owned copy: the view now reads the caller's memory, which must stay valid while
    // the image uses it.
    owned_ = AlignedBuffer();
    unsigned char* base = static_cast<unsigned char*>(lowest);
    // Any non-zero Boolean means row 0 comes first; otherwise the block is
    // bottom-up and row 0 is the last one in memory.
    if (rowOrder != 0 || Empty()) {
      view_.row0 = base;
      view_.stride = rowLength;
    } else {
      // Bottom-up case: with height 3 and row length 32, row0 is base + 64 and the stride is -32,
      // so row 2 is at base.
      view_.row0 = base + ptrdiff_t(rowLength) * (view_.height - 1);
      view_.stride = -ptrdiff_t(rowLength);
    }
    return kstOk;
  });
}

TKestrelStatus Image::SetResolution(double dpi) {
  return Run([&] {
    // 0 stands for an unknown resolution and is accepted.
    if (!std::isfinite(dpi) || dpi < 0)
      throw KestrelError(kstInvalidArgument,
                         "the resolution must be a finite number of at least 0");
    dpi_ = dpi;
    return kstOk;
  });
}

TKestrelStatus Image::RowLength(int32_t* bytes) {
  return Run([&] {
    RequireOut(bytes, "row length");
    int64_t packed = 0;
    // Reports the packed width of the current format, not the stride of any attached pixels.
    if (!PackedRowBytes(view_.width, view_.depth, view_.channels, &packed) || packed > INT32_MAX)
      throw KestrelError(kstInvalidArgument, "the image is too wide");
    *bytes = int32_t(packed);
    return kstOk;
  });
}

TKestrelStatus Image::Row(int32_t row, const void** address) {
  return Run([&] {
    RequireOut(address, "row address");
    // The index is checked before the pixels, so a bad index is reported even when no pixels are
    // attached.
    if (row < 0 || row >= view_.height)
      throw KestrelError(kstIndexOutOfRange, "row " + std::to_string(row) + " is outside 0.." +
                                                 std::to_string(view_.height - 1));
    if (view_.row0 == nullptr) throw KestrelError(kstInvalidArgument, "the image has no pixels");
    *address = view_.Row(row);
    return kstOk;
  });
}

TKestrelStatus Image::AlphaImage(TKestrelImage** alpha) {
  return Run([&] {
    RequireOut(alpha, "alpha image");
    // Images of this library carry no alpha image of their own.
    *alpha = nullptr;
    return kstOk;
  });
}

TKestrelStatus Image::MatchTemplate(TKestrelImage* templ, TKestrelImage* mask, double minScore,
                                    TKestrelVectorRect** rects, TKestrelVectorDouble** scores,
                                    int32_t* count) {
  // Outputs are cleared before Run, so every failure leaves null vectors and a count of 0.
  if (rects != nullptr) *rects = nullptr;
  if (scores != nullptr) *scores = nullptr;
  if (count != nullptr) *count = 0;
  return Run([&] {
    RequireOut(rects, "rectangle vector");
    RequireOut(scores, "score vector");
    RequireOut(count, "count");
    if (templ == nullptr) throw KestrelError(kstInvalidArgument, "the template is null");
    // The image itself is the scene. The template must be non-null, while a null mask means the
    // match is unweighted.
    const PixelView& scene = ArgumentPixels(this, "scene");
    const PixelView& pattern = ArgumentPixels(templ, "template");
    const PixelView* weights = mask != nullptr ? &ArgumentPixels(mask, "mask") : nullptr;

    MatchResult result;
    kestrel::MatchTemplate(scene, pattern, weights, minScore, &result);
    // The vectors stay owned by unique_ptr until count is written, so a throw in between frees
    // them. They are released to the caller only at the end.
    auto rectVector = std::make_unique<VectorRect>(std::move(result.rects));
    auto scoreVector = std::make_unique<VectorDouble>(std::move(result.scores));
    int32_t n = 0;
    rectVector->Count(&n);
    *count = n;
    *rects = rectVector.release();
    *scores = scoreVector.release();
    return kstOk;
  });
}

}   // namespace kestrel
