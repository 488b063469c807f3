// Pixel blocks for the plug-in's tests, and a plain double-precision matcher
// to hold the library's answers against.
#ifndef KESTREL_TEST_IMAGES_H
#define KESTREL_TEST_IMAGES_H

#include <cstdint>
#include <random>
#include <vector>

#include "kestrel_interface.h"
#include "pixel_layout.h"

namespace kestrel_test {

// A top-down block of packed rows in one of the library's formats.
struct TestImage {
  int32_t width = 0, height = 0, channels = 1;
  uint32_t depth = kstDepth8U;
  int32_t rowBytes = 0;
  std::vector<unsigned char> bytes;

  TestImage() = default;
  TestImage(int32_t w, int32_t h, uint32_t d, int32_t c);
  double Get(int32_t x, int32_t y, int32_t c) const;
  void Set(int32_t x, int32_t y, int32_t c, double v);   // clamps to the depth's range
  kestrel::PixelView View() const;
  // Copy of the rectangle at (x, y).
  TestImage Crop(int32_t x, int32_t y, int32_t w, int32_t h) const;
  // Writes `patch` with its top-left corner at (x, y).
  void Paste(const TestImage& patch, int32_t x, int32_t y);
};

double RangeOf(uint32_t depth);

// Smooth random texture filling the depth's range.
TestImage Texture(int32_t w, int32_t h, uint32_t depth, int32_t channels, std::mt19937& rng);
// Adds uniform noise of +-amount (in units of the depth's range).
void AddNoise(TestImage& image, double amount, std::mt19937& rng);
// An alpha-like mask: opaque inside an ellipse, soft at its rim, clear outside.
TestImage EllipseMask(int32_t w, int32_t h, uint32_t depth);

struct RefMatch {
  int32_t x, y;
  double score;
};

// Score of every position (row by row) by the plain definition.
std::vector<double> ReferenceScores(const TestImage& scene, const TestImage& templ,
                                    const TestImage* mask);
// Positions reaching the minimum, greedy suppression, rank order.
std::vector<RefMatch> ReferenceMatches(const TestImage& scene, const TestImage& templ,
                                       const TestImage* mask, double minScore);

}   // namespace kestrel_test

#endif
