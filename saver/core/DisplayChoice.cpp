// The display decision and its messages.
#include "DisplayChoice.h"

namespace vigil::saver {

namespace {

bool set(const char* value) { return value != nullptr && value[0] != '\0'; }

}  // namespace

// The Qt platform is weighed first: offscreen returns at once, whatever the display variables
// hold, while xcb and wayland names go on to the tests below.
DisplayKind choose_display(const char* display, const char* wayland_display,
                           const char* qpa_platform) {
  if (set(qpa_platform)) {
    // "name:option=value;fallback": only the first platform's name matters here.
    std::string_view name(qpa_platform);
    // Without ':' or ';' the find gives npos and substr keeps the whole name; "xcb:a=b;offscreen"
    // becomes "xcb".
    name = name.substr(0, name.find_first_of(":;"));
    // The seven-letter prefix also takes in names such as "wayland-egl"; a shorter name is
    // compared whole.
    if (name != "xcb" && name.substr(0, 7) != "wayland") return DisplayKind::AsGiven;
  }
  // DISPLAY goes before WAYLAND_DISPLAY, so a session with both set counts as X11.
  if (set(display)) return DisplayKind::X11;
  if (set(wayland_display)) return DisplayKind::WaylandOnly;
  return DisplayKind::NoDisplay;
}

std::string display_refusal(DisplayKind kind, std::string_view program) {
  std::string line(program);
  switch (kind) {
    case DisplayKind::WaylandOnly:
      return line +
             ": Wayland session without X11 (WAYLAND_DISPLAY is set, DISPLAY is not): a screen "
             "saver "
             "there needs the compositor's own protocols; run it under XWayland (DISPLAY set)";
    case DisplayKind::NoDisplay:
      return line +
             ": no X display: DISPLAY is not set (vigil-snapshot renders the saver to a PNG "
             "without one)";
    case DisplayKind::X11:
    case DisplayKind::AsGiven: break;
  }
  return {};
}

bool wants_wayland_probe(const char* wayland_display, const char* qpa_platform) {
  return set(wayland_display) &&
         choose_display(nullptr, wayland_display, qpa_platform) != DisplayKind::AsGiven;
}

SaverPath choose_saver_path(const char* display, const char* wayland_display,
                            const char* qpa_platform, WaylandProbe probe) {
  switch (choose_display(display, wayland_display, qpa_platform)) {
    case DisplayKind::AsGiven: return SaverPath::AsGiven;
    case DisplayKind::X11:
      return probe == WaylandProbe::LayerShell && set(wayland_display) ? SaverPath::Wayland
                                                                       : SaverPath::X11;
    case DisplayKind::WaylandOnly:
      return probe == WaylandProbe::LayerShell ? SaverPath::Wayland : SaverPath::Refused;
    case DisplayKind::NoDisplay: break;
  }
  return SaverPath::Refused;
}

std::string saver_path_refusal(WaylandProbe probe, const char* wayland_display,
                               std::string_view program) {
  std::string line(program);
  switch (probe) {
    case WaylandProbe::NoLayerShell:
      return line +
             ": the Wayland compositor offers no layer shell (zwlr_layer_shell_v1), which the "
             "saver needs to cover the session and keep the keys, and no X display is set; on "
             "GNOME use the X11 session (GNOME on Xorg) or an XScreenSaver-style locker there";
    case WaylandProbe::Unreachable:
      return line + ": cannot connect to the Wayland display " +
             (set(wayland_display) ? wayland_display : "") +
             " (no compositor answers there) and no X display is set";
    case WaylandProbe::NotTried:
    case WaylandProbe::LayerShell: break;
  }
  return line +
         ": no display: neither WAYLAND_DISPLAY nor DISPLAY is set (vigil-snapshot "
         "renders the saver to a PNG without one)";
}

}  // namespace vigil::saver
