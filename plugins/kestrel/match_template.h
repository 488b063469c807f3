// Template matching: finds every place in a scene where a template occurs
// with at least a minimum score.
//
// The score of a position is 100 x the Pearson correlation of the template and
// the scene window there, over all compared channels (per-channel means); with
// a mask every template pixel weighs by its mask value. A flat template or
// window scores 0. Matches are the positions reaching the minimum that survive
// suppression of overlapping ones, best first.
#ifndef KESTREL_MATCH_TEMPLATE_H
#define KESTREL_MATCH_TEMPLATE_H

#include <vector>

#include "kestrel_interface.h"
#include "pixel_layout.h"

namespace kestrel {

// How the correlation sums are formed; the automatic choice picks the cheapest.
// Direct sums position by position; Dft transforms the whole padded scene
// (and keeps its spectra for the next match in it); Tiled transforms it tile
// by tile. ColourBound rules positions out by the colour bound (colour_bound.h)
// and scores the rest exactly however many they are, where the bound applies;
// elsewhere it is Dft. TiledColourBound does the same by tiles (elsewhere it
// is Tiled).
enum class MatchKernel { Automatic, Direct, Dft, ColourBound, Tiled, TiledColourBound };

struct MatchResult {
  std::vector<TKestrelRectValue> rects;
  std::vector<double> scores;
  // How the positions were found: the kernel that formed the sums, or
  // ColourBound when the bound decided alone.
  MatchKernel kernel = MatchKernel::Automatic;
};

// Throws KestrelError on invalid arguments, std::bad_alloc when memory runs out.
// `mask` may be null.
void MatchTemplate(const PixelView& scene, const PixelView& templ, const PixelView* mask,
                   double minScore, MatchResult* result,
                   MatchKernel kernel = MatchKernel::Automatic);

// The kernel the automatic choice takes for these sizes: the cheapest estimate.
// `minScore` tells whether the whole-scene path may try the colour bound;
// `bytes`, whether the scene's 8-bit pixels are read in place (masked tiles
// then rule positions out by the variance floor).
MatchKernel ChooseKernel(int32_t sceneWidth, int32_t sceneHeight, int32_t templWidth,
                         int32_t templHeight, int32_t channels, bool masked,
                         double minScore = -100.0, bool bytes = false);

}   // namespace kestrel

#endif
