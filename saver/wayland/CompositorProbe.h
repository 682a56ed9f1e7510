// The look at the Wayland compositor that vigil-saver takes before Qt starts: it connects to
// WAYLAND_DISPLAY and lists the compositor's globals once, to tell whether the layer shell
// (zwlr_layer_shell_v1) is offered. A connection that offers it is kept for the saver.
#pragma once

#include "vigil/saver/core/DisplayChoice.h"

struct wl_display;

namespace vigil::saver::wayland {

struct ProbeResult {
  WaylandProbe probe = WaylandProbe::NotTried;
  // The open connection when probe is LayerShell (the caller owns it), else nullptr.
  wl_display* display = nullptr;
};

ProbeResult probe_compositor();

}  // namespace vigil::saver::wayland
