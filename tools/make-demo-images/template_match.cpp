// Template scores computed two ways: summed directly at one placement, and for every
// placement at once through FFT correlations. The direct sum is the reference; the
// map is what scans a whole scene in well under a second.
#include "template_match.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace demo_images {
namespace {

// A window whose variance is lost in rounding counts as flat; the same relative limit
// serves both computations so that they agree on flat windows.
constexpr double kFlatLimit = 1e-9;

// Gives each template pixel its share of every sum: alpha / 255 when an alpha plane is present, so
// a fully transparent pixel drops out. Without alpha every pixel weighs 1.
double Weight(const MatchImage& templ, std::size_t pixel) {
  return templ.HasAlpha() ? templ.alpha[pixel] / 255.0 : 1.0;
}

// Requires positive dimensions, exactly three rgb bytes per pixel, and an alpha plane that is
// either empty or one byte per pixel. Later index arithmetic relies on these sizes without further
// checks.
void CheckImage(const MatchImage& image, const char* what) {
  const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
  if (image.width <= 0 || image.height <= 0 || image.rgb.size() != pixels * 3 ||
      (image.HasAlpha() && image.alpha.size() != pixels))
    throw std::invalid_argument(std::string(what) + " has inconsistent size or planes");
}

// Weighted template statistics shared by both computations.
struct TemplateStats {
  double weightSum = 0.0;
  std::array<double, 3> channelMean{};
  double pooledMean = 0.0;
  double variance = 0.0;   // about the means of the chosen mode
};

// Makes two passes: the weighted means must be known before deviations can be taken. The variance
// is a weighted sum of squares that is not divided by weightSum; the window variance is built the
// same way, so the factor cancels in Score.
TemplateStats StatsOf(const MatchImage& templ, MeanMode mode) {
  TemplateStats s;
  const std::size_t pixels = static_cast<std::size_t>(templ.width) * templ.height;
  std::array<double, 3> sums{};
  for (std::size_t i = 0; i < pixels; ++i) {
    const double w = Weight(templ, i);
    s.weightSum += w;
    for (int c = 0; c < 3; ++c) sums[c] += w * templ.rgb[i * 3 + c];
  }
  // A zero weight sum would make every mean a division by zero.
  if (s.weightSum <= 0.0) throw std::invalid_argument("template is fully transparent");
  for (int c = 0; c < 3; ++c) s.channelMean[c] = sums[c] / s.weightSum;
  s.pooledMean = (s.channelMean[0] + s.channelMean[1] + s.channelMean[2]) / 3.0;
  for (std::size_t i = 0; i < pixels; ++i) {
    const double w = Weight(templ, i);
    for (int c = 0; c < 3; ++c) {
      // In Pooled mode every channel is centred on one value. For example, channel means 100, 50
      // and 0 give a pooled mean of 50.
      const double mean = mode == MeanMode::PerChannel ? s.channelMean[c] : s.pooledMean;
      const double d = templ.rgb[i * 3 + c] - mean;
      s.variance += w * d * d;
    }
  }
  if (s.variance <= 0.0) throw std::invalid_argument("template has no variance");
  return s;
}

// One real 2-D transform pair of the scene's size, on FFTW's aligned buffers.
class Fft2d {
 public:
  // RealSize and SpectrumSize are called in the initialiser list. They read width_, height_ and
  // spectrumWidth_, which works only because those members are declared before real_ and complex_.
  // A real-to-complex transform keeps width / 2 + 1 columns per row, e.g. 501 for a
  // 1000-pixel-wide scene.
  Fft2d(int width, int height)
      : width_(width),
        height_(height),
        spectrumWidth_(width / 2 + 1),
        real_(fftw_alloc_real(RealSize())),
        complex_(fftw_alloc_complex(SpectrumSize())) {
    // A throwing constructor never runs the destructor, so whichever buffer was allocated is
    // released here.
    if (!real_ || !complex_) {
      fftw_free(real_);
      fftw_free(complex_);
      throw std::bad_alloc();
    }
    // FFTW takes the row count first because the buffers are row-major. FFTW_ESTIMATE plans
    // without writing trial data into the buffers.
    forward_ = fftw_plan_dft_r2c_2d(height, width, real_, complex_, FFTW_ESTIMATE);
    inverse_ = fftw_plan_dft_c2r_2d(height, width, complex_, real_, FFTW_ESTIMATE);
  }
  ~Fft2d() {
    fftw_destroy_plan(forward_);
    fftw_destroy_plan(inverse_);
    fftw_free(real_);
    fftw_free(complex_);
  }
  Fft2d(const Fft2d&) = delete;
  Fft2d& operator=(const Fft2d&) = delete;

  std::size_t RealSize() const { return static_cast<std::size_t>(width_) * height_; }
  std::size_t SpectrumSize() const { return static_cast<std::size_t>(spectrumWidth_) * height_; }

  // Spectrum of a plane given by value(x, y) over a box at the origin, zero elsewhere.
  template <typename ValueAt>
  std::vector<std::complex<double>> Forward(int boxWidth, int boxHeight, ValueAt value) {
    // Zeroing the whole plane pads a template-sized box to the scene's size. This lets template
    // and scene spectra be multiplied element by element.
    std::fill(real_, real_ + RealSize(), 0.0);
    for (int y = 0; y < boxHeight; ++y)
      for (int x = 0; x < boxWidth; ++x)
        real_[static_cast<std::size_t>(y) * width_ + x] = value(x, y);
    fftw_execute(forward_);
    // The spectrum is copied out because the next Forward or Correlate reuses complex_.
    const auto* first = reinterpret_cast<const std::complex<double>*>(complex_);
    return std::vector<std::complex<double>>(first, first + SpectrumSize());
  }

  using Spectrum = std::vector<std::complex<double>>;
  using SpectrumPair = std::pair<const Spectrum*, const Spectrum*>;

  // Circular correlation, summed over the given (plane, kernel) pairs: at (x, y) the sum
  // over (u, v) of kernel(u, v) * plane(x + u, y + v). Placements where the kernel does
  // not wrap around the scene's edge are the valid ones.
  std::vector<double> Correlate(std::initializer_list<SpectrumPair> pairs) {
    // Multiplying by the conjugate of the kernel's spectrum turns the product into a correlation
    // instead of a convolution. Summing the products before a single inverse transform adds the
    // correlations at the cost of one transform.
    auto* sum = reinterpret_cast<std::complex<double>*>(complex_);
    std::fill(sum, sum + SpectrumSize(), std::complex<double>());
    for (const auto& [plane, kernel] : pairs)
      for (std::size_t i = 0; i < SpectrumSize(); ++i)
        sum[i] += (*plane)[i] * std::conj((*kernel)[i]);
    // The inverse transform is unnormalised and scales every value by the pixel count. For a 1000
    // by 700 scene that is 700000, which is undone here.
    fftw_execute(inverse_);
    const double scale = 1.0 / static_cast<double>(RealSize());
    std::vector<double> result(RealSize());
    for (std::size_t i = 0; i < RealSize(); ++i) result[i] = real_[i] * scale;
    return result;
  }

 private:
  int width_;
  int height_;
  int spectrumWidth_;
  double* real_;
  fftw_complex* complex_;
  fftw_plan forward_ = nullptr;
  fftw_plan inverse_ = nullptr;
};

// The flat test is relative to the window's raw energy, so it does not depend on the image's
// brightness. The ratio is a correlation in [-1, 1], reported as a percentage.
double Score(double numerator, double templateVariance, double windowVariance,
             double windowEnergy) {
  if (windowVariance <= kFlatLimit * windowEnergy) return 0.0;
  return 100.0 * numerator / std::sqrt(templateVariance * windowVariance);
}

}   // namespace

double ScoreAt(const MatchImage& scene, const MatchImage& templ, int x, int y, MeanMode mode) {
  CheckImage(scene, "scene");
  CheckImage(templ, "template");
  // Placements are top-left corners, so the template's far edge must stay inside the scene.
  if (x < 0 || y < 0 || x + templ.width > scene.width || y + templ.height > scene.height)
    throw std::invalid_argument("placement outside the scene");
  const TemplateStats t = StatsOf(templ, mode);

  auto scenePixel = [&](int u, int v) {
    return (static_cast<std::size_t>(y + v) * scene.width + (x + u)) * 3;
  };
  // The first pass gathers weighted window sums for the means and the raw energy used by the flat
  // test.
  std::array<double, 3> sums{};
  double energy = 0.0;
  for (int v = 0; v < templ.height; ++v)
    for (int u = 0; u < templ.width; ++u) {
      const double w = Weight(templ, static_cast<std::size_t>(v) * templ.width + u);
      for (int c = 0; c < 3; ++c) {
        const double value = scene.rgb[scenePixel(u, v) + c];
        sums[c] += w * value;
        energy += w * value * value;
      }
    }
  std::array<double, 3> windowMean{};
  // Dividing by the template's weight sum is correct because the template's weights are the ones
  // applied.
  for (int c = 0; c < 3; ++c) windowMean[c] = sums[c] / t.weightSum;
  const double pooledWindowMean = (windowMean[0] + windowMean[1] + windowMean[2]) / 3.0;

  double numerator = 0.0;
  double windowVariance = 0.0;
  for (int v = 0; v < templ.height; ++v)
    for (int u = 0; u < templ.width; ++u) {
      const std::size_t ti = static_cast<std::size_t>(v) * templ.width + u;
      const double w = Weight(templ, ti);
      for (int c = 0; c < 3; ++c) {
        const bool own = mode == MeanMode::PerChannel;
        const double dt = templ.rgb[ti * 3 + c] - (own ? t.channelMean[c] : t.pooledMean);
        const double di =
            scene.rgb[scenePixel(u, v) + c] - (own ? windowMean[c] : pooledWindowMean);
        numerator += w * dt * di;
        windowVariance += w * di * di;
      }
    }
  return Score(numerator, t.variance, windowVariance, energy);
}

ScoreMap ComputeScoreMap(const MatchImage& scene, const MatchImage& templ, MeanMode mode) {
  CheckImage(scene, "scene");
  CheckImage(templ, "template");
  if (templ.width > scene.width || templ.height > scene.height)
    throw std::invalid_argument("template is larger than the scene");
  const TemplateStats t = StatsOf(templ, mode);

  Fft2d fft(scene.width, scene.height);
  std::array<std::vector<std::complex<double>>, 3> planes, squares, kernels;
  for (int c = 0; c < 3; ++c) {
    auto value = [&](int x, int y) {
      return static_cast<double>(
          scene.rgb[(static_cast<std::size_t>(y) * scene.width + x) * 3 + c]);
    };
    // The squared planes, correlated with the weights, give each window's energy.
    planes[c] = fft.Forward(scene.width, scene.height, value);
    squares[c] = fft.Forward(scene.width, scene.height,
                             [&](int x, int y) { return value(x, y) * value(x, y); });
    // The kernel carries the template minus its own channel means; the pooled numerator
    // follows from it and the window sums below.
    kernels[c] = fft.Forward(templ.width, templ.height, [&](int x, int y) {
      const std::size_t i = static_cast<std::size_t>(y) * templ.width + x;
      return Weight(templ, i) * (templ.rgb[i * 3 + c] - t.channelMean[c]);
    });
  }
  const auto weights = fft.Forward(templ.width, templ.height, [&](int x, int y) {
    return Weight(templ, static_cast<std::size_t>(y) * templ.width + x);
  });

  const std::vector<double> numerator = fft.Correlate(
      {{&planes[0], &kernels[0]}, {&planes[1], &kernels[1]}, {&planes[2], &kernels[2]}});
  const std::vector<double> energy =
      fft.Correlate({{&squares[0], &weights}, {&squares[1], &weights}, {&squares[2], &weights}});
  std::array<std::vector<double>, 3> windowSums;
  for (int c = 0; c < 3; ++c) windowSums[c] = fft.Correlate({{&planes[c], &weights}});

  ScoreMap map;
  // Gives one score per placement that does not wrap around the scene. For a 1000 by 700 scene and
  // a 100 by 50 template the map is 901 by 651.
  map.width = scene.width - templ.width + 1;
  map.height = scene.height - templ.height + 1;
  map.templateWidth = templ.width;
  map.templateHeight = templ.height;
  map.scores.resize(static_cast<std::size_t>(map.width) * map.height);
  for (int y = 0; y < map.height; ++y)
    for (int x = 0; x < map.width; ++x) {
      // Correlation results use the scene's row stride, not the map's.
      const std::size_t i = static_cast<std::size_t>(y) * scene.width + x;
      double num = numerator[i];
      double variance = energy[i];
      if (mode == MeanMode::PerChannel) {
        // The weighted sum of (s - m)^2 equals energy - sum^2 / weightSum for each channel.
        for (int c = 0; c < 3; ++c) variance -= windowSums[c][i] * windowSums[c][i] / t.weightSum;
      } else {
        double total = 0.0;
        for (int c = 0; c < 3; ++c) {
          // Template deviations from the pooled mean split into the kernel's part plus (channel
          // mean - pooled mean). That second part, times the window sum, completes the pooled
          // numerator.
          num += (t.channelMean[c] - t.pooledMean) * windowSums[c][i];
          total += windowSums[c][i];
        }
        // The pooled window mean is total / (3 * weightSum), because each of the three channels
        // carries weightSum of weight.
        variance -= total * total / (3.0 * t.weightSum);
      }
      map.scores[static_cast<std::size_t>(y) * map.width + x] =
          Score(num, t.variance, variance, energy[i]);
    }
  return map;
}

long long OverlapArea(const Match& a, const Match& b) {
  // Disjoint rectangles give a negative or zero extent, which yields an area of 0.
  const long long w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const long long h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// The suppression is greedy: candidates are visited best first, and each is compared only with
// placements already kept. A candidate suppressed by a kept match cannot suppress others.
std::vector<Match> FindMatches(const ScoreMap& map, double minScore) {
  std::vector<Match> candidates;
  for (int y = 0; y < map.height; ++y)
    for (int x = 0; x < map.width; ++x)
      if (map.At(x, y) >= minScore)
        candidates.push_back({x, y, map.templateWidth, map.templateHeight, map.At(x, y)});
  // Stable on equal scores, so the scan order decides ties reproducibly.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Match& a, const Match& b) { return a.score > b.score; });
  const long long area = static_cast<long long>(map.templateWidth) * map.templateHeight;
  std::vector<Match> kept;
  for (const Match& candidate : candidates) {
    const bool suppressed = std::any_of(kept.begin(), kept.end(), [&](const Match& k) {
      // Overlap must exceed half the area, not merely reach it. With a 10 by 10 template, a
      // 5-pixel shift overlaps by 50, so both are kept. A 4-pixel shift overlaps by 60 and is
      // dropped.
      return 2 * OverlapArea(candidate, k) > area;
    });
    if (!suppressed) kept.push_back(candidate);
  }
  return kept;
}

}   // namespace demo_images
