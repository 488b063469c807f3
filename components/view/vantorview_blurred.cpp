// The blurred copy of the image that the blurred-image background shows
// behind it: the picture stretched over the whole client area and blurred
// so strongly that only its colours remain. Shrunk to an eighth first, the
// blur is cheap, and enlarging it again smooths it further.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "vantorview.h"
#include "vxlayereffects.h"
#include "vxxBitmaps.h"

namespace {

constexpr int kShrink = 8;
constexpr double kRadius = 3;

// Blurs each channel of a vx24RGB bitmap. The plane is padded with copies
// of its edge pixels, so that the edges keep their colours.
void BlurChannels(TVXBitmap& b) {
  const int w = b.Width(), h = b.Height();
  const int pad = 4 * int(kRadius) + 2, pw = w + 2 * pad, ph = h + 2 * pad;
  std::vector<uint8_t> plane(size_t(pw) * size_t(ph));
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < ph; ++y) {
      const uint8_t* row = b.Scanline(std::clamp(y - pad, 0, h - 1));
      for (int x = 0; x < pw; ++x)
        plane[size_t(y) * pw + x] = row[3 * std::clamp(x - pad, 0, w - 1) + c];
    }
    BlurPlane(plane, pw, ph, kRadius, 0);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = b.Scanline(y);
      for (int x = 0; x < w; ++x) row[3 * x + c] = plane[size_t(y + pad) * pw + x + pad];
    }
  }
  b.NotifyChanged();
}

}   // namespace

TVXBitmap* TVantorView::BlurredImage(int width, int height) {
  TVXBitmap* image = layers_.empty() ? nullptr : layers_[0]->Bitmap();
  // The empty view's placeholder pixel has no colours to show.
  if (image == nullptr || width <= 0 || height <= 0 || image->Width() < 2 || image->Height() < 2)
    return nullptr;
  if (!blurredImageStale_ && blurredImage_ && blurredImage_->Width() == width &&
      blurredImage_->Height() == height)
    return blurredImage_.get();
  blurredImage_.reset();
  TVXBitmap small;
  if (!small.Allocate(std::max(1, width / kShrink), std::max(1, height / kShrink), vx24RGB))
    return nullptr;
  ResampleBitmap(image, &small, rfFastLinear);
  if (small.PixelFormat() != vx24RGB) small.SetPixelFormat(vx24RGB);
  BlurChannels(small);
  auto blurred = std::make_unique<TVXBitmap>();
  if (!blurred->Allocate(width, height, vx24RGB)) return nullptr;
  ResampleBitmap(&small, blurred.get(), rfBilinear);
  blurredImage_ = std::move(blurred);
  blurredImageStale_ = false;
  return blurredImage_.get();
}
