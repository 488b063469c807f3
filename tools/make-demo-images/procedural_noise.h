// Deterministic noise for the generated scene: hashed lattice value noise, fractal sums
// of it, and a seeded Gaussian source. Nothing depends on the standard library's
// distributions, whose output differs between implementations, so the images are the
// same wherever they are regenerated.
#pragma once

#include <cstdint>
#include <random>

namespace demo_images {

// Uniform value in [0, 1) from integer coordinates and a seed.
double HashUnit(std::int64_t x, std::int64_t y, std::uint32_t seed);

// Smoothly interpolated lattice noise in [0, 1), one lattice cell per unit.
double ValueNoise(double x, double y, std::uint32_t seed);

// Sum of octaves of value noise, each twice as fine and half as strong; in [0, 1).
double FractalNoise(double x, double y, int octaves, std::uint32_t seed);

double SmoothStep(double edge0, double edge1, double x);

// Standard normal samples from a fixed seed, by the Box-Muller transform.
class GaussianSource {
 public:
  explicit GaussianSource(std::uint32_t seed) : engine_(seed) {}
  double Next();
  double Uniform();   // [0, 1)

 private:
  std::mt19937 engine_;
  bool hasSpare_ = false;
  double spare_ = 0.0;
};

}   // namespace demo_images
