// What turns the painted scene into something that reads as a photograph: daylight
// that falls off away from the sun and toward the frame's corners, and sensor grain.
#pragma once

#include <cstdint>

#include "float_image.h"
#include "street_backdrop.h"
#include "template_match.h"

namespace demo_images {

// Warm, slightly brighter light near the sun and a soft vignette, in place.
void ApplyDaylight(FloatImage& image, const StreetGeometry& street);

// Luminance and colour grain from a fixed seed, rounded to 8-bit RGB.
MatchImage AddGrain(const FloatImage& image, double lumaSigma, double chromaSigma,
                    std::uint32_t seed);

// The 8-bit RGB pixels of a rectangle, rounded, without grain.
MatchImage CropRgb(const FloatImage& image, int x, int y, int width, int height);

}   // namespace demo_images
