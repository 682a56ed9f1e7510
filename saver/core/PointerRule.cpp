// The pointer-move rule: strict comparisons, 5 twips per axis, nothing ends while a recorded
// coordinate is 0.
#include "PointerRule.h"

#include <cmath>

#include "vigil/socket_services/Rounding.h"

namespace vigil::saver {

std::optional<std::int16_t> to_int16_half_even(float value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double rounded = vigil::RoundHalfEven(static_cast<double>(value));
  if (rounded < -32768.0 || rounded > 32767.0) return std::nullopt;
  return static_cast<std::int16_t>(rounded);
}

bool PointerTracker::move(float x, float y) {
  if (last_x_ > 0.0f && last_y_ > 0 &&
      (std::fabs(x - last_x_) > 5.0f || std::fabs(y - static_cast<float>(last_y_)) > 5.0f)) {
    return true;
  }
  last_x_ = x;
  // A Y that cannot be stored leaves the previous last Y: that step alone is skipped.
  if (auto stored = to_int16_half_even(y)) last_y_ = *stored;
  return false;
}

}  // namespace vigil::saver
