// The library's image: a size, a pixel format and either its own copy of the
// pixels or a view onto the caller's memory.
#ifndef KESTREL_IMAGE_H
#define KESTREL_IMAGE_H

#include <cstdint>

#include "aligned_buffer.h"
#include "kestrel_interface.h"
#include "pixel_layout.h"
#include "ref_counted.h"

namespace kestrel {

class Image final : public RefCounted<TKestrelImage> {
 public:
  // Size and format must already be valid (see FormatProblem).
  Image(int32_t width, int32_t height, uint32_t depth, int32_t channels);

  // Takes a copy of rows that start at row0, rowLength bytes apart.
  void CopyPixels(int32_t rowLength, const void* row0);

  TKestrelStatus Width(int32_t* width) override;
  TKestrelStatus Height(int32_t* height) override;
  TKestrelStatus Depth(uint32_t* depth) override;
  TKestrelStatus Channels(int32_t* channels) override;
  TKestrelStatus AttachPixels(uint32_t depth, int32_t channels, int32_t rowLength, void* lowest,
                              int32_t rowOrder) override;
  TKestrelStatus SetResolution(double dpi) override;
  TKestrelStatus RowLength(int32_t* bytes) override;
  TKestrelStatus Row(int32_t row, const void** address) override;
  TKestrelStatus AlphaImage(TKestrelImage** alpha) override;
  TKestrelStatus MatchTemplate(TKestrelImage* templ, TKestrelImage* mask, double minScore,
                               TKestrelVectorRect** rects, TKestrelVectorDouble** scores,
                               int32_t* count) override;

  double Resolution() const { return dpi_; }
  bool HasPixels() const { return view_.row0 != nullptr || Empty(); }
  bool Empty() const { return view_.width == 0 || view_.height == 0; }
  // The pixels as the matcher reads them; row0 is null while none are attached.
  const PixelView& Pixels() const { return view_; }

 private:
  PixelView view_;
  AlignedBuffer owned_;
  double dpi_ = 0;
};

// Throws KestrelError when the row length cannot hold a row of the format.
void RequireRowLength(int32_t width, uint32_t depth, int32_t channels, int64_t rowLength);

}   // namespace kestrel

#endif
