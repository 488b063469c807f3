// Value noise and Gaussian samples for the scene's textures and grain.
#include "procedural_noise.h"

#include <cmath>
#include <numbers>

namespace demo_images {

// The coordinates are multiplied by odd constants and xored, with the seed placed in the high
// bits. Three xor-shift-multiply rounds then mix the result. The top 53 bits, divided by 2^53,
// give a value in [0, 1).
double HashUnit(std::int64_t x, std::int64_t y, std::uint32_t seed) {
  std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
                    static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^
                    (static_cast<std::uint64_t>(seed) << 32);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return static_cast<double>(h >> 11) * (1.0 / 9007199254740992.0);
}

// floor keeps cells correct for negative coordinates. The quintic fade has zero first and second
// derivatives at cell edges, so neighbouring cells join without creases. The result blends the
// four corner hashes bilinearly.
double ValueNoise(double x, double y, std::uint32_t seed) {
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  const auto ix = static_cast<std::int64_t>(fx);
  const auto iy = static_cast<std::int64_t>(fy);
  auto fade = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
  const double u = fade(x - fx);
  const double v = fade(y - fy);
  const double top =
      HashUnit(ix, iy, seed) + u * (HashUnit(ix + 1, iy, seed) - HashUnit(ix, iy, seed));
  const double bottom = HashUnit(ix, iy + 1, seed) +
                        u * (HashUnit(ix + 1, iy + 1, seed) - HashUnit(ix, iy + 1, seed));
  return top + v * (bottom - top);
}

double FractalNoise(double x, double y, int octaves, std::uint32_t seed) {
  double sum = 0.0;
  double amplitude = 0.5;
  double norm = 0.0;
  for (int i = 0; i < octaves; ++i) {
    // Octave i uses seed + 7919 * i, so the octaves' lattices do not line up.
    sum += amplitude * ValueNoise(x, y, seed + 7919u * static_cast<std::uint32_t>(i));
    norm += amplitude;
    x *= 2.0;
    y *= 2.0;
    amplitude *= 0.5;
  }
  // Dividing by the summed amplitudes keeps the result in [0, 1). For three octaves the divisor is
  // 0.5 + 0.25 + 0.125 = 0.875.
  return sum / norm;
}

double SmoothStep(double edge0, double edge1, double x) {
  const double t = std::fmin(1.0, std::fmax(0.0, (x - edge0) / (edge1 - edge0)));
  return t * t * (3 - 2 * t);
}

double GaussianSource::Uniform() {
  // The top 24 bits of the 32-bit engine output are scaled by 2^-24, which gives [0, 1) in steps
  // of 2^-24.
  return static_cast<double>(engine_() >> 8) * (1.0 / 16777216.0);
}

// Box-Muller yields two independent normals per pair of uniforms. The sine one is cached and
// returned on the next call.
double GaussianSource::Next() {
  if (hasSpare_) {
    hasSpare_ = false;
    return spare_;
  }
  const double u1 = 1.0 - Uniform();   // (0, 1], keeps the logarithm finite
  const double u2 = Uniform();
  const double r = std::sqrt(-2.0 * std::log(u1));
  spare_ = r * std::sin(2.0 * std::numbers::pi * u2);
  hasSpare_ = true;
  return r * std::cos(2.0 * std::numbers::pi * u2);
}

}   // namespace demo_images
