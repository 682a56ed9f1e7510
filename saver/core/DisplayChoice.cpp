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

}  // namespace vigil::saver
