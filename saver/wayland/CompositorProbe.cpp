// One registry listing over a fresh connection.
#include "CompositorProbe.h"

#include <wayland-client.h>

#include <cstring>

namespace vigil::saver::wayland {

namespace {

// Only the interface name counts: nothing is bound, and data is the address of layer_shell in
// probe_compositor().
void on_global(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
  if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) *static_cast<bool*>(data) = true;
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}

}  // namespace

ProbeResult probe_compositor() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return {WaylandProbe::Unreachable, nullptr};
  static const wl_registry_listener listener = {on_global, on_global_remove};
  bool layer_shell = false;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, &layer_shell);
  // The roundtrip returns once the compositor has answered what was sent before it, so the listed
  // globals have been through on_global and layer_shell is final.
  const bool answered = wl_display_roundtrip(display) >= 0;
  // Must go while layer_shell is still in scope: on the kept connection a later global event would
  // write to that dead local.
  wl_registry_destroy(registry);
  if (!answered) {
    wl_display_disconnect(display);
    return {WaylandProbe::Unreachable, nullptr};
  }
  if (!layer_shell) {
    wl_display_disconnect(display);
    return {WaylandProbe::NoLayerShell, nullptr};
  }
  return {WaylandProbe::LayerShell, display};
}

}  // namespace vigil::saver::wayland
