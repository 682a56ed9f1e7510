// The display check: the decision from the environment, then one trial connection to the X
// server (closed again at once; Qt opens its own).
#include "DisplayCheck.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vigil/saver/core/DisplayChoice.h"

namespace vigil::saver {

int prepare_display(const char* program) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const DisplayKind kind =
      choose_display(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), platform);
  switch (kind) {
    case DisplayKind::AsGiven: return 0;
    case DisplayKind::WaylandOnly:
    case DisplayKind::NoDisplay:
      std::fprintf(stderr, "%s\n", display_refusal(kind, program).c_str());
      return 1;
    case DisplayKind::X11: break;
  }
  // xcb, with the options given for it if any; a Wayland platform named with DISPLAY set
  // gives way to XWayland.
  if (!platform || std::string_view(platform).substr(0, 3) != "xcb")
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const int error = xcb_connection_has_error(c);
  xcb_disconnect(c);
  if (error != 0) {
    std::fprintf(stderr, "%s: cannot open the X display %s: no X server answers there\n", program,
                 std::getenv("DISPLAY"));
    return 1;
  }
  return 0;
}

}  // namespace vigil::saver
