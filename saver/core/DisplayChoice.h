// Which display a Vigil program with windows (vigil-saver, vigil-hack) runs on, decided from
// the environment before Qt starts, so that a session it cannot serve gets one clear line and
// status 1 instead of Qt's abort. The programs are X11 clients: with DISPLAY set they use it
// (on a Wayland desktop that is XWayland); a Wayland session without XWayland gives them no
// way to cover the screen or to stay on top (that needs the compositor's own protocols), and
// without any display there is nothing to draw on. A Qt platform named in QT_QPA_PLATFORM
// other than xcb or wayland (offscreen, for example) is taken as given.
#pragma once

#include <string>
#include <string_view>

namespace vigil::saver {

enum class DisplayKind {
  X11,          // connect to DISPLAY through Qt's xcb platform
  AsGiven,      // QT_QPA_PLATFORM names another platform; leave it to Qt
  WaylandOnly,  // WAYLAND_DISPLAY set, DISPLAY not: refuse
  NoDisplay,    // neither: refuse
};

// Each argument is the variable's value, or nullptr when it is not set; an empty value counts
// as not set.
DisplayKind choose_display(const char* display, const char* wayland_display,
                           const char* qpa_platform);

// The one line (without the newline) a program named `program` prints before exiting with 1
// for WaylandOnly or NoDisplay; empty for the other kinds.
std::string display_refusal(DisplayKind kind, std::string_view program);

}  // namespace vigil::saver
