// Which display a Vigil program with windows (vigil-saver, vigil-hack) runs on, decided from
// the environment before Qt starts, so that a session it cannot serve gets one clear line and
// status 1 instead of Qt's abort. The programs are X11 clients: with DISPLAY set they use it
// (on a Wayland desktop that is XWayland); a Wayland session without XWayland gives them no
// way to cover the screen or to stay on top (that needs the compositor's own protocols), and
// without any display there is nothing to draw on. A Qt platform named in QT_QPA_PLATFORM
// other than xcb or wayland (offscreen, for example) is taken as given.
//
// vigil-saver has a Wayland path of its own besides (saver/wayland/): a Wayland session whose
// compositor offers the layer shell is covered natively, also when DISPLAY is set (an X11
// window under XWayland can neither hold the keys of the Wayland windows nor stay above them);
// choose_saver_path is its rule.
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

// What a look at the Wayland compositor named by WAYLAND_DISPLAY found.
enum class WaylandProbe {
  NotTried,      // WAYLAND_DISPLAY not set, or another Qt platform given
  Unreachable,   // no compositor answers there
  NoLayerShell,  // a compositor without zwlr_layer_shell_v1 (GNOME's mutter, weston)
  LayerShell,    // a compositor that offers it (sway and every wlroots desktop, KWin)
};

enum class SaverPath {
  Wayland,  // overlay surfaces of the layer shell
  X11,      // the X11 saver window (prepare_display makes sure the server answers)
  AsGiven,  // QT_QPA_PLATFORM names another platform: the X11 saver window on it
  Refused,  // one line (saver_path_refusal) and status 1
};

// True when vigil-saver should look at the Wayland compositor before choosing: WAYLAND_DISPLAY
// is set and no other Qt platform is given.
bool wants_wayland_probe(const char* wayland_display, const char* qpa_platform);

// The saver's path: layer shell → Wayland; else an X display → X11; else refused.
SaverPath choose_saver_path(const char* display, const char* wayland_display,
                            const char* qpa_platform, WaylandProbe probe);

// The one line (without the newline) vigil-saver prints before exiting with 1 when its path is
// Refused; it names what is missing. `wayland_display` is WAYLAND_DISPLAY's value or nullptr.
std::string saver_path_refusal(WaylandProbe probe, const char* wayland_display,
                               std::string_view program);

}  // namespace vigil::saver
