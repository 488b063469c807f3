// Turns images into the float planes and template model that the matcher compares.
//
// Colour images compare on their first three channels; when only one side has
// colour, both are compared as gray (luma of channels blue, green, red, the
// program's memory order). A mask weighs each template pixel by its value.
#ifndef KESTREL_COMPARED_PLANES_H
#define KESTREL_COMPARED_PLANES_H

#include "match_types.h"
#include "pixel_layout.h"

namespace kestrel {

// 3 when both images have colour, else 1.
int32_t ComparedChannels(const PixelView& scene, const PixelView& templ);

// `count` compared samples of channel `channel` from column x of row y: a
// colour channel, or the gray value when `compared` is 1 and the view has colour.
void ReadCompared(const PixelView& view, int32_t compared, int32_t channel, int32_t y, int32_t x,
                  int32_t count, float* out);

// Scene planes with rows `stride` floats apart and `rows` rows allocated; the
// padding is zero. Each channel is shifted by its rounded mean to keep the
// float transforms precise. Throws KestrelError on non-finite samples.
void BuildScenePlanes(const PixelView& view, int32_t compared, ptrdiff_t stride, int32_t rows,
                      ComparedPlanes* planes);

// Whether the planes of an 8-bit scene may be left unmade and read from its
// pixels instead: each compared channel is one channel of the pixels.
bool StoresPixelsAlone(const PixelView& view, int32_t compared);

// The planes' description (shifts, bounds, range) without their storage, for
// a scene StoresPixelsAlone allows: readers take the samples from the
// pixels through ReadStored.
void DescribeBytePlanes(const PixelView& view, int32_t compared, ComparedPlanes* planes);

// Columns [x, x + width) of a scene whose planes were only described: its
// pixels narrowed to them, and planes that describe those with the whole
// scene's shifts and bounds, so that every sample, sum and rounding bound
// read there is the one the whole scene gives. Column 0 of the part is
// column x of the scene.
void DescribeColumns(const ComparedPlanes& whole, const PixelView& pixels, int32_t x,
                     int32_t width, ComparedPlanes* part, PixelView* partPixels);

// `count` stored samples (shifted) of channel `channel` from column x of row
// y: from the planes' storage, or converted from `pixels` when the planes
// were only described.
void ReadStored(const ComparedPlanes& planes, const PixelView* pixels, int32_t channel, int32_t y,
                int32_t x, int32_t count, float* out);

// The template's weighted statistics. `mask` may be null. Throws KestrelError
// on non-finite samples or weights.
void BuildTemplateModel(const PixelView& templ, const PixelView* mask, int32_t compared,
                        TemplateModel* model);

}   // namespace kestrel

#endif
