// One template match on numpy arrays through the vision plug-in.
#ifndef KESTREL_PYTHON_ARRAY_MATCH_H
#define KESTREL_PYTHON_ARRAY_MATCH_H

#include <cstdint>
#include <vector>

#include "array_image.h"

// One match as Python sees it, one row of the result array.
struct TMatchRecord {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  double score;   // percent
};

// The matches of `templ` in `scene` scoring at least `minScore`, in the
// plug-in's order. `mask` may be null. Throws TKestrelCallError with the
// plug-in's reason; runs without the interpreter lock.
std::vector<TMatchRecord> MatchArrays(TKestrelLibrary& root, const TArrayLayout& scene,
                                      const TArrayLayout& templ, const TArrayLayout* mask,
                                      double minScore);

#endif
