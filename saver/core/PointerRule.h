// The pointer-move rule that ends the saver, and the last recorded pointer position it keeps.
// Last X is single precision; last Y a signed 16-bit whole number of twips (the nearest one,
// a half going to the even neighbour); a Y that does not fit in 16 bits is not stored.
#pragma once

#include <cstdint>
#include <optional>

namespace vigil::saver {

// Y as the nearest 16-bit whole number, half to even; none when it does not fit.
std::optional<std::int16_t> to_int16_half_even(float value);

class PointerTracker {
 public:
  // One mouse-move event at (x, y) twips. Returns true when the move ends the saver: both
  // recorded coordinates above 0 and the move more than 5 twips in either axis. Otherwise
  // records the position and returns false.
  bool move(float x, float y);

  float last_x() const { return last_x_; }
  std::int16_t last_y() const { return last_y_; }

 private:
  float last_x_ = 0.0f;
  std::int16_t last_y_ = 0;
};

}  // namespace vigil::saver
