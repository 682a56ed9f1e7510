// A Wayland pointer position (wl_fixed_t: logical pixels with eight bits of fraction) in the
// saver's twips, fraction kept, for the pointer rule (core/PointerRule.h) that the X11 saver
// applies to its own positions: a quarter of a logical pixel is 3.75 twips at 15 twips a pixel.
#pragma once

#include <wayland-util.h>

#include "vigil/saver/core/Twips.h"

namespace vigil::saver::wayland {

inline float fixed_to_twips(wl_fixed_t position, const TwipsScale& scale) {
  return scale.to_twips(wl_fixed_to_double(position));
}

}  // namespace vigil::saver::wayland
