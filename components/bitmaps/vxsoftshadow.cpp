// The soft-shadow effect: a Gaussian blur of the alpha channel in integer
// weights, shifted by the offsets and composited under the picture.
#include "vxsoftshadow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bsvxutils.h"
#include "vxxBitmaps.h"

int TVXVSoftShadow::OffsetXPixels() const { return int(std::nearbyint(offsetX_)); }
int TVXVSoftShadow::OffsetYPixels() const { return int(std::nearbyint(offsetY_)); }

int TVXVSoftShadow::Size() const {
  return SoftShadowSize(OffsetXPixels(), OffsetYPixels(), radius_);
}

void TVXVSoftShadow::SaveToStream(TVXStream& stream, bool floatOffsets, bool withColor) const {
  const uint8_t enabled = enabled_ ? 1 : 0;
  stream.WriteBuffer(&enabled, 1);
  stream.WriteBuffer(&radius_, 8);
  if (floatOffsets) {
    stream.WriteBuffer(&offsetX_, 8);
    stream.WriteBuffer(&offsetY_, 8);
  } else {
    const int32_t x = OffsetXPixels();
    const int32_t y = OffsetYPixels();
    stream.WriteBuffer(&x, 4);
    stream.WriteBuffer(&y, 4);
  }
  if (withColor) {
    stream.WriteBuffer(&intensity_, 4);
    stream.WriteBuffer(&color_, 3);
  }
}

bool TVXVSoftShadow::LoadFromStream(TVXStream& stream, bool floatOffsets, bool withColor) {
  uint8_t enabled = 0;
  double radius = 0;
  double x = 0;
  double y = 0;
  if (!stream.ReadBuffer(&enabled, 1) || !stream.ReadBuffer(&radius, 8)) return false;
  if (floatOffsets) {
    if (!stream.ReadBuffer(&x, 8) || !stream.ReadBuffer(&y, 8)) return false;
  } else {
    int32_t xi = 0;
    int32_t yi = 0;
    if (!stream.ReadBuffer(&xi, 4) || !stream.ReadBuffer(&yi, 4)) return false;
    x = xi;
    y = yi;
  }
  int32_t intensity = 100;
  TRGB color{};
  if (withColor && (!stream.ReadBuffer(&intensity, 4) || !stream.ReadBuffer(&color, 3)))
    return false;
  // A radius that is not a finite number would make the blur meaningless.
  if (!std::isfinite(radius) || !std::isfinite(x) || !std::isfinite(y)) return false;
  enabled_ = enabled != 0;
  radius_ = radius;
  offsetX_ = x;
  offsetY_ = y;
  intensity_ = intensity;
  color_ = color;
  return true;
}

int SoftShadowSize(int offsetX, int offsetY, double radius) {
  const int offset = std::max(std::abs(offsetX), std::abs(offsetY));
  return std::max(2 * offset + int(std::trunc(5 * radius)), 1);
}

std::vector<int32_t> SoftShadowKernel(double radius) {
  constexpr int kReach = 100;
  double weights[2 * kReach + 1];
  double sum = 0;
  for (int k = -kReach; k <= kReach; ++k) {
    const double t = k / radius;
    weights[k + kReach] = std::exp(-t * t / 2);
    sum += weights[k + kReach];
  }
  int32_t scaled[2 * kReach + 1];
  for (int i = 0; i <= 2 * kReach; ++i)
    scaled[i] = int32_t(std::nearbyint(65536.0 * weights[i] / sum));
  int cut = 1;
  for (int k = kReach; k >= 1; --k) {
    if (scaled[kReach - k] != 0 || scaled[kReach + k] != 0) {
      cut = k;
      break;
    }
  }
  return std::vector<int32_t>(scaled + kReach - cut, scaled + kReach + cut + 1);
}

namespace {

// acc[i] += weight * in[i] over blocks of 16 samples: a fixed count the
// compiler turns into vector instructions.
void AddWeighted(int32_t* __restrict acc, const uint8_t* __restrict in, int32_t weight,
                 int blocks) {
  for (int b = 0; b < blocks; ++b, acc += 16, in += 16)
    for (int l = 0; l < 16; ++l) acc[l] += weight * in[l];
}

// acc[i] += wa * a[i] + wb * b[i]: two taps at once. With weights below
// 2^15 the products and their pair sums are exact in the 16 x 16 -> 32-bit
// multiply-add of SSE2, which does eight of them per instruction.
void AddWeightedPair(int32_t* __restrict acc, const uint8_t* a, const uint8_t* b, int32_t wa,
                     int32_t wb, int blocks) {
#if defined(__SSE2__)
  const __m128i weights = _mm_set1_epi32(int32_t(uint32_t(wb) << 16 | uint32_t(wa)));
  const __m128i zero = _mm_setzero_si128();
  for (int k = 0; k < blocks; ++k, acc += 16, a += 16, b += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i aLow = _mm_unpacklo_epi8(va, zero), aHigh = _mm_unpackhi_epi8(va, zero);
    const __m128i bLow = _mm_unpacklo_epi8(vb, zero), bHigh = _mm_unpackhi_epi8(vb, zero);
    auto add = [&](int at, __m128i pair) {
      __m128i* slot = reinterpret_cast<__m128i*>(acc + at);
      _mm_storeu_si128(slot, _mm_add_epi32(_mm_loadu_si128(slot), _mm_madd_epi16(pair, weights)));
    };
    add(0, _mm_unpacklo_epi16(aLow, bLow));
    add(4, _mm_unpackhi_epi16(aLow, bLow));
    add(8, _mm_unpacklo_epi16(aHigh, bHigh));
    add(12, _mm_unpackhi_epi16(aHigh, bHigh));
  }
#else
  AddWeighted(acc, a, wa, blocks);
  AddWeighted(acc, b, wb, blocks);
#endif
}

// Adds every tap: rows(k) is the sample row tap k reads.
template <class Rows>
void AddTaps(int32_t* acc, const std::vector<int32_t>& kernel, int blocks, Rows&& rows) {
  const int taps = int(kernel.size());
  const bool pairable =
      std::all_of(kernel.begin(), kernel.end(), [](int32_t w) { return w >= 0 && w < 32768; });
  int k = 0;
  if (pairable)
    for (; k + 1 < taps; k += 2)
      AddWeightedPair(acc, rows(k), rows(k + 1), kernel[size_t(k)], kernel[size_t(k + 1)], blocks);
  for (; k < taps; ++k) AddWeighted(acc, rows(k), kernel[size_t(k)], blocks);
}

// The blur of a width x height plane of samples, rows then columns; samples
// beyond the edges repeat the edge sample. Each output is (weighted sum +
// 32768) div 65536 in 32 bits: the weights sum to about 65536, so a sum
// stays below 2^25. Rows are worked on whole, the tap outermost, in blocks
// of 16 samples (the samples past the width are worked on and dropped).
void BlurPlane(uint8_t* plane, int width, int height, const std::vector<int32_t>& kernel) {
  const int reach = int(kernel.size() / 2);
  const int blocks = (width + 15) / 16;
  const size_t span = size_t(blocks) * 16;
  std::vector<int32_t> sums(span);
  std::vector<uint8_t> padded(span + 2 * size_t(reach), 0);
  auto finish = [&sums](uint8_t* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = uint8_t(std::min((sums[size_t(i)] + 32768) >> 16, 255));
  };

  for (int row = 0; row < height; ++row) {
    uint8_t* line = plane + size_t(row) * size_t(width);
    std::memset(padded.data(), line[0], size_t(reach));
    std::memcpy(padded.data() + reach, line, size_t(width));
    std::memset(padded.data() + reach + width, line[width - 1], size_t(reach));
    std::fill(sums.begin(), sums.end(), 0);
    AddTaps(sums.data(), kernel, blocks, [&](int k) { return padded.data() + k; });
    finish(line, width);
  }

  // Columns: each output row gathers the rows around it, so the pass reads
  // a copy of the rows as they were before it.
  std::vector<uint8_t> source(span * size_t(height), 0);
  for (int row = 0; row < height; ++row)
    std::memcpy(source.data() + size_t(row) * span, plane + size_t(row) * size_t(width),
                size_t(width));
  for (int row = 0; row < height; ++row) {
    std::fill(sums.begin(), sums.end(), 0);
    AddTaps(sums.data(), kernel, blocks, [&](int k) {
      return source.data() + size_t(std::clamp(row + k - reach, 0, height - 1)) * span;
    });
    finish(plane + size_t(row) * size_t(width), width);
  }
}

// The picture centred in a canvas `grow` pixels larger, the new area clear.
void Enlarge(TVXBitmap& bitmap, int grow) {
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  const int left = grow / 2;
  const int top = grow / 2;
  TVXBitmap larger(width + grow, height + grow, bitmap.PixelFormat());
  if (bitmap.PixelFormat() == vx8p) larger.SetPalette(bitmap.Palette());
  for (int row = 0; row < larger.Height(); ++row)
    std::memset(larger.Scanline(row), bitmap.PixelFormat() == vx1g ? 0xFF : 0,
                size_t(larger.RowLen()));
  TVXBitmap* alpha = larger.AlphaChannel();
  for (int row = 0; row < alpha->Height(); ++row)
    std::memset(alpha->Scanline(row), 0, size_t(alpha->Width()));
  bitmap.CopyRectTo(&larger, 0, 0, left, top, width, height, true);
  larger.AlphaChannel()->SetFull(false);
  larger.MoveStorageTo(&bitmap);
}

}   // namespace

void SoftShadowEffect(TVXBitmap& bitmap, int offsetX, int offsetY, bool enlarge, TRGB color,
                      int intensity, double radius, int alphaThreshold) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return;
  bitmap.AlphaChannel();   // created fully opaque when missing
  if (enlarge) Enlarge(bitmap, SoftShadowSize(offsetX, offsetY, radius));
  TVXBitmap& alpha = *bitmap.AlphaChannel();
  alpha.SetFull(false);
  const int width = bitmap.Width();
  const int height = bitmap.Height();

  // The unblurred alpha, kept apart; the channel itself becomes the shadow.
  std::vector<uint8_t> sharp(size_t(width) * size_t(height));
  for (int row = 0; row < height; ++row) {
    uint8_t* src = alpha.Scanline(row);
    uint8_t* dst = sharp.data() + size_t(row) * size_t(width);
    for (int x = 0; x < width; ++x)
      dst[x] = alphaThreshold > 0 && src[x] < alphaThreshold ? 0 : src[x];
  }
  std::vector<uint8_t> blurred(sharp);
  if (radius > 0) {
    BlurPlane(blurred.data(), width, height, SoftShadowKernel(radius));
  }
  if (offsetX != 0 || offsetY != 0) {
    std::vector<uint8_t> shifted(blurred.size(), 0);
    for (int row = 0; row < height; ++row) {
      const int from = row - offsetY;
      if (from < 0 || from >= height) continue;
      for (int x = 0; x < width; ++x) {
        const int fx = x - offsetX;
        if (fx >= 0 && fx < width)
          shifted[size_t(row) * size_t(width) + size_t(x)] =
              blurred[size_t(from) * size_t(width) + size_t(fx)];
      }
    }
    blurred.swap(shifted);
  }

  const double divisor = 3 - 2 * std::clamp(intensity, 0, 100) / 100.0;
  auto dividedShadow = [divisor](uint8_t b) {
    return divisor != 1 ? uint8_t(std::trunc(b / divisor)) : b;
  };
  const TVXPixelFormat format = bitmap.PixelFormat();
  for (int row = 0; row < height; ++row) {
    uint8_t* alphaRow = alpha.Scanline(row);
    const uint8_t* ua = sharp.data() + size_t(row) * size_t(width);
    const uint8_t* ba = blurred.data() + size_t(row) * size_t(width);
    if (format == vx24RGB) {
      uint8_t* px = bitmap.Scanline(row);
      for (int x = 0; x < width; ++x, px += 3) {
        if (ua[x] == 0 && ba[x] != 0) {
          px[0] = color.b;
          px[1] = color.g;
          px[2] = color.r;
          alphaRow[x] = dividedShadow(ba[x]);
        } else if (ua[x] == 255 || (ua[x] == 0 && ba[x] == 0)) {
          alphaRow[x] = ua[x];
        } else {
          const double a = ua[x] / 255.0;
          const double b = ba[x] / 255.0;
          const uint8_t shadow[3] = {color.b, color.g, color.r};
          for (int c = 0; c < 3; ++c) {
            const double p = px[c];
            const double under = std::trunc(b * shadow[c] + (1 - b) * p);
            px[c] = uint8_t(std::trunc(a * p + (1 - a) * under));
          }
          alphaRow[x] = uint8_t(std::trunc((a + (1 - a) * b) * 255));
        }
      }
    } else if (format == vx1g) {
      for (int x = 0; x < width; ++x) {
        if (ua[x] == 0 && ba[x] != 0) {
          bitmap.SetPixels1(x, row, false);
          alphaRow[x] = dividedShadow(ba[x]);
        } else {
          alphaRow[x] = ua[x];
        }
      }
    } else {
      std::memcpy(alphaRow, ba, size_t(width));
    }
  }
  bitmap.NotifyChanged();
}
