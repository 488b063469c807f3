// The program's one matching step: a template, with its mask, looked for in
// a scene by the vision plug-in. The window's selection handler and the
// command line both go through it, so both report the same matches.
#ifndef UMATCH_H
#define UMATCH_H

#include <algorithm>
#include <vector>

#include "vxtypes.h"

class TVXBitmap;

// The score a match reaches at least unless the user chose another.
constexpr double DefaultMinScore = 96.0;

// One match: its place in the scene and its score in percent.
struct TTemplateMatch {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  double Score = 0;
  // The rectangle a match's label layer is added with. The view's layers
  // take right - left as the width, so inclusive corners give a box one pixel
  // narrower and lower than the match; a match one pixel wide or high keeps
  // that one pixel instead of a zero size, which the layer would replace by
  // its default.
  TRect LabelRect() const {
    return TRect{X, Y, X + std::max(Width - 1, 1), Y + std::max(Height - 1, 1)};
  }
};

struct TMatchOutcome {
  std::vector<TTemplateMatch> Matches;   // in the library's order, best first
  double Milliseconds = 0;               // the matcher's own time
  // Nothing was found because the template (where its mask weighs it) has
  // one value only, a single pixel included: correlation scores such a
  // template 0 everywhere, even where it occurs pixel for pixel.
  bool NoContrast = false;
};

// Why a template without contrast finds nothing, as the user reads it.
constexpr const char* NoContrastText =
    "the template has no contrast (one colour, or a single pixel): it scores 0 everywhere";

// Finds every place of `templ` in `scene` scoring at least `minScore`. A null
// `mask` takes the template's alpha channel when it has one; a given mask is
// an 8-bit gray bitmap of the template's size. Raises EVXException with the
// library's message on bad input, and "template larger than the scene: no
// match" when the template cannot fit.
TMatchOutcome FindTemplateMatches(TVXBitmap& scene, TVXBitmap& templ, TVXBitmap* mask,
                                  double minScore);

#endif
