// Test pixel blocks and the reference matcher.
#include "test_images.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrel_test {

namespace {

// Bytes per stored sample: 2 for kstDepth16U, 4 for kstDepth32F, 1 for every other depth;
// kstDepth1 rows are sized separately in the constructor.
int64_t SampleBytes(uint32_t depth) {
  return depth == kstDepth16U ? 2 : depth == kstDepth32F ? 4 : 1;
}

}   // namespace

// Full-scale sample value per depth; kstDepth32F and any unlisted depth get 1000, the nominal span
// used by Texture and AddNoise.
double RangeOf(uint32_t depth) {
  switch (depth) {
    case kstDepth8U: return 255;
    case kstDepth16U: return 65535;
    case kstDepth1: return 1;
    default: return 1000;
  }
}

TestImage::TestImage(int32_t w, int32_t h, uint32_t d, int32_t c)
    : width(w), height(h), channels(c), depth(d) {
  // kstDepth1 packs eight pixels per byte and ignores c, so w = 10 gives 2 bytes per row; other
  // depths use w * c * SampleBytes, so 10 wide, 3 channels, 16U gives 60. Rows carry no padding,
  // so the stride equals rowBytes.
  rowBytes = d == kstDepth1 ? (w + 7) / 8 : int32_t(w * c * SampleBytes(d));
  bytes.assign(size_t(rowBytes) * h, 0);
}

// No bounds checks: the caller keeps x, y and c inside the image. memcpy reads 16- and 32-bit
// samples at any byte offset.
double TestImage::Get(int32_t x, int32_t y, int32_t c) const {
  const unsigned char* row = &bytes[size_t(rowBytes) * y];
  switch (depth) {
    case kstDepth8U: return row[x * channels + c];
    case kstDepth16U: {
      uint16_t v;
      std::memcpy(&v, row + (x * channels + c) * 2, 2);
      return v;
    }
    case kstDepth32F: {
      float v;
      std::memcpy(&v, row + (x * channels + c) * 4, 4);
      return v;
    }
    // Bits are read most significant first: x = 9 reads byte 1, bit 6.
    default: return (row[x / 8] >> (7 - x % 8)) & 1;
  }
}

// Integer depths round and clamp (300.4 stores 255, -2 stores 0), float stores the value
// unchanged, and 1-bit pixels are set when v is at least 0.5.
void TestImage::Set(int32_t x, int32_t y, int32_t c, double v) {
  unsigned char* row = &bytes[size_t(rowBytes) * y];
  switch (depth) {
    case kstDepth8U:
      row[x * channels + c] = (unsigned char)std::clamp(std::lround(v), 0L, 255L);
      break;
    case kstDepth16U: {
      const uint16_t s = uint16_t(std::clamp(std::lround(v), 0L, 65535L));
      std::memcpy(row + (x * channels + c) * 2, &s, 2);
      break;
    }
    case kstDepth32F: {
      const float f = float(v);
      std::memcpy(row + (x * channels + c) * 4, &f, 4);
      break;
    }
    default:
      if (v >= 0.5)
        row[x / 8] |= (unsigned char)(0x80 >> (x % 8));
      else
        row[x / 8] &= (unsigned char)~(0x80 >> (x % 8));
  }
}

// The view points into bytes without copying, so it is valid only while this image lives and bytes
// is not reallocated.
kestrel::PixelView TestImage::View() const {
  kestrel::PixelView v;
  v.row0 = bytes.data();
  v.stride = rowBytes;
  v.width = width;
  v.height = height;
  v.depth = depth;
  v.channels = channels;
  return v;
}

// Copies sample by sample through Get and Set; the rectangle must lie inside this image.
TestImage TestImage::Crop(int32_t x, int32_t y, int32_t w, int32_t h) const {
  TestImage out(w, h, depth, channels);
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i)
      for (int32_t c = 0; c < channels; ++c) out.Set(i, j, c, Get(x + i, y + j, c));
  return out;
}

// Loops over this image's channel count, so patch needs at least that many channels and must fit
// at (x, y).
void TestImage::Paste(const TestImage& patch, int32_t x, int32_t y) {
  for (int32_t j = 0; j < patch.height; ++j)
    for (int32_t i = 0; i < patch.width; ++i)
      for (int32_t c = 0; c < channels; ++c) Set(x + i, y + j, c, patch.Get(i, j, c));
}

// Each channel draws fresh (w+4) by (h+4) noise and averages 5 by 5 blocks. That average stays
// close to 0.5, so it is stretched 3.5 times about 0.5 and clamped. Float samples are shifted by
// -0.3, giving -300 to 700 and so negative values.
TestImage Texture(int32_t w, int32_t h, uint32_t depth, int32_t channels, std::mt19937& rng) {
  // Blurred noise: features a few pixels wide, so shifted windows differ smoothly.
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double range = RangeOf(depth);
  TestImage out(w, h, depth, channels);
  for (int32_t c = 0; c < channels; ++c) {
    std::vector<double> raw(size_t(w + 4) * (h + 4));
    for (double& v : raw) v = u(rng);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        double s = 0;
        for (int32_t j = 0; j < 5; ++j)
          for (int32_t i = 0; i < 5; ++i) s += raw[size_t(y + j) * (w + 4) + x + i];
        const double v = std::clamp((s / 25 - 0.5) * 3.5 + 0.5, 0.0, 1.0);
        out.Set(x, y, c, depth == kstDepth32F ? (v - 0.3) * range : v * range);
      }
  }
  return out;
}

// amount is a fraction of the depth's range; integer depths clamp the result through Set.
void AddNoise(TestImage& image, double amount, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-amount, amount);
  const double range = RangeOf(image.depth);
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x)
      for (int32_t c = 0; c < image.channels; ++c)
        image.Set(x, y, c, image.Get(x, y, c) + u(rng) * range);
}

// d is the normalised distance of the pixel centre from the image centre and reaches 1 on the
// ellipse edge. Weight is full for d up to 0.75 and ramps to 0 at d = 1. Float masks span 0 to 1.
TestImage EllipseMask(int32_t w, int32_t h, uint32_t depth) {
  TestImage out(w, h, depth, 1);
  const double range = depth == kstDepth32F ? 1.0 : RangeOf(depth);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const double dx = (x + 0.5 - w / 2.0) / (w / 2.0), dy = (y + 0.5 - h / 2.0) / (h / 2.0);
      const double d = std::sqrt(dx * dx + dy * dy);
      out.Set(x, y, 0, std::clamp((1.0 - d) * 4.0, 0.0, 1.0) * range);
    }
  return out;
}

namespace {

// Compared samples: three colour channels when both have them, else luma.
std::vector<std::vector<double>> Compared(const TestImage& image, int32_t compared) {
  std::vector<std::vector<double>> planes(size_t(compared),
                                          std::vector<double>(size_t(image.width) * image.height));
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x)
      for (int32_t c = 0; c < compared; ++c) {
        double v;
        // With one compared plane and a colour image, luma is weighted 0.114, 0.587 and 0.299 over
        // channels 0, 1 and 2.
        if (compared == 3 || image.channels == 1)
          v = image.Get(x, y, c);
        else
          v = 0.114 * image.Get(x, y, 0) + 0.587 * image.Get(x, y, 1) + 0.299 * image.Get(x, y, 2);
        planes[size_t(c)][size_t(y) * image.width + x] = v;
      }
  return planes;
}

// Integer depths use their fixed range. Float uses the largest absolute sample, or 1 when every
// sample is zero.
double MeasuredRange(const std::vector<std::vector<double>>& planes, uint32_t depth) {
  if (depth != kstDepth32F) return depth == kstDepth1 ? 1 : RangeOf(depth);
  double r = 0;
  for (const auto& p : planes)
    for (double v : p) r = std::max(r, std::fabs(v));
  return r > 0 ? r : 1;
}

}   // namespace

// Weighted zero-mean normalised cross-correlation at each placement fully inside the scene, scaled
// to -100 to 100. Scores are row-major with scene.width - templ.width + 1 columns, and the
// template must fit in the scene.
std::vector<double> ReferenceScores(const TestImage& scene, const TestImage& templ,
                                    const TestImage* mask) {
  const int32_t compared = scene.channels >= 3 && templ.channels >= 3 ? 3 : 1;
  const auto s = Compared(scene, compared);
  const auto t = Compared(templ, compared);
  const int32_t tw = templ.width, th = templ.height;
  std::vector<double> w(size_t(tw) * th, 1.0);
  if (mask != nullptr)
    for (int32_t y = 0; y < th; ++y)
      for (int32_t x = 0; x < tw; ++x) w[size_t(y) * tw + x] = std::max(0.0, mask->Get(x, y, 0));
  double wsum = 0;
  for (double v : w) wsum += v;

  // The flatness limits are 1e-7 of the range; for 8U that is 2.55e-5 per sample.
  const double flatS = 1e-7 * MeasuredRange(s, scene.depth);
  const double flatT = 1e-7 * MeasuredRange(t, templ.depth);
  std::vector<double> tmean(size_t(compared), 0.0);
  double tvar = 0;
  for (int32_t c = 0; c < compared; ++c) {
    for (size_t i = 0; i < w.size(); ++i) tmean[size_t(c)] += w[i] * t[size_t(c)][i];
    tmean[size_t(c)] /= wsum;
    for (size_t i = 0; i < w.size(); ++i) {
      const double d = t[size_t(c)][i] - tmean[size_t(c)];
      tvar += w[i] * d * d;
    }
  }
  // Variance is compared per weighted sample, hence the factor compared * wsum. An all-zero mask
  // (wsum 0) also marks the template flat, and then every score is 0.
  const bool templFlat = !(wsum > 0) || tvar <= flatT * flatT * compared * wsum;

  const int32_t cols = scene.width - tw + 1, rows = scene.height - th + 1;
  std::vector<double> scores(size_t(cols) * rows, 0.0);
  for (int32_t py = 0; py < rows; ++py)
    for (int32_t px = 0; px < cols; ++px) {
      double num = 0, var = 0;
      for (int32_t c = 0; c < compared; ++c) {
        double mean = 0;
        for (int32_t j = 0; j < th; ++j)
          for (int32_t i = 0; i < tw; ++i)
            mean += w[size_t(j) * tw + i] * s[size_t(c)][size_t(py + j) * scene.width + px + i];
        mean /= wsum;
        for (int32_t j = 0; j < th; ++j)
          for (int32_t i = 0; i < tw; ++i) {
            const double wi = w[size_t(j) * tw + i];
            const double d = s[size_t(c)][size_t(py + j) * scene.width + px + i] - mean;
            num += wi * (t[size_t(c)][size_t(j) * tw + i] - tmean[size_t(c)]) * d;
            var += wi * d * d;
          }
      }
      double score = 0;
      // A flat template or scene window scores 0 instead of dividing by a near-zero variance.
      if (!templFlat && var > flatS * flatS * compared * wsum)
        score = 100 * std::clamp(num / std::sqrt(tvar * var), -1.0, 1.0);
      scores[size_t(py) * cols + px] = score;
    }
  return scores;
}

// Keeps scores at or above minScore, best first, with ties ordered top to bottom and then left to
// right. Each kept match suppresses later ones that overlap it by more than half the template
// area.
std::vector<RefMatch> ReferenceMatches(const TestImage& scene, const TestImage& templ,
                                       const TestImage* mask, double minScore) {
  std::vector<RefMatch> out;
  if (templ.width > scene.width || templ.height > scene.height) return out;
  const std::vector<double> scores = ReferenceScores(scene, templ, mask);
  const int32_t cols = scene.width - templ.width + 1;
  std::vector<RefMatch> candidates;
  for (size_t i = 0; i < scores.size(); ++i)
    if (scores[i] >= minScore)
      candidates.push_back({int32_t(i % cols), int32_t(i / cols), scores[i]});
  std::sort(candidates.begin(), candidates.end(), [](const RefMatch& a, const RefMatch& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.y != b.y) return a.y < b.y;
    return a.x < b.x;
  });
  const int64_t area = int64_t(templ.width) * templ.height;
  for (const RefMatch& c : candidates) {
    bool suppressed = false;
    for (const RefMatch& k : out) {
      const int64_t ox = templ.width - std::abs(c.x - k.x), oy = templ.height - std::abs(c.y - k.y);
      // For a 10 by 10 template, an offset of (3, 0) overlaps 70 pixels, and 140 > 100 suppresses
      // it. An offset of (6, 0) overlaps 40, and 80 ≤ 100 keeps it.
      if (ox > 0 && oy > 0 && 2 * ox * oy > area) {
        suppressed = true;
        break;
      }
    }
    if (!suppressed) out.push_back(c);
  }
  return out;
}

}   // namespace kestrel_test
