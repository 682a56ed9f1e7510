// Rounding to the nearest integer with a half going to the even neighbour, the rule of every
// numeric conversion of the component (and of the saver's pointer rule). Stateless.
#pragma once

#include <cmath>

namespace vigil {

// `x` rounded to the nearest integer, a half to the even one (2.5 -> 2, 3.5 -> 4, -2.5 -> -2),
// whatever the floating-point rounding mode; NaN and the infinities come back unchanged.
inline double RoundHalfEven(double x) {
  const double nearest = std::round(x);  // halves away from zero
  if (std::fabs(x - std::trunc(x)) != 0.5) return nearest;
  return 2.0 * std::round(x / 2.0);
}

}  // namespace vigil
