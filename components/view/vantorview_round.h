// The image view's two ways from a double to a pixel: Rnd rounds halves to
// even (nearbyint in the default rounding mode), Trunc drops the fraction.
// Both stop at the ends of int and give 0 for what is not a number, so that
// coordinates far off the window stay defined. Private to the view.
#ifndef VANTORVIEW_ROUND_H
#define VANTORVIEW_ROUND_H

#include <algorithm>
#include <cmath>

namespace vantorview {

inline int Rnd(double v) {
  return std::isfinite(v) ? int(std::clamp(std::nearbyint(v), -2147483647.0, 2147483647.0)) : 0;
}

inline int Trunc(double v) {
  return std::isfinite(v) ? int(std::clamp(std::trunc(v), -2147483647.0, 2147483647.0)) : 0;
}

}   // namespace vantorview

#endif
