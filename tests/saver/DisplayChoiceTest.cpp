// The display decision of the programs with windows: X11 wherever DISPLAY is set (XWayland on a
// Wayland desktop), a refusal for a Wayland session without it and for no display at all, and
// another Qt platform taken as given.
#include <gtest/gtest.h>

#include "vigil/saver/core/DisplayChoice.h"

using namespace vigil::saver;

namespace {

// Feeds choose_display literal values for the three environment settings and compares the kind it
// returns, then checks the text display_refusal makes of each kind. The settings are passed as
// arguments, so the cases need no display server and leave the process environment alone. The two
// functions meet in DisplayKind: WaylandOnly and NoDisplay bring a refusal, X11 and AsGiven an
// empty string.
TEST(DisplayChoice, FromTheEnvironment) {
  // A null pointer stands for an unset variable and "" for one set to nothing; both must give the
  // same answer, so {"", "", nullptr} is NoDisplay just like three nulls.
  struct Row {
    const char* display;
    const char* wayland;
    const char* platform;
    DisplayKind kind;
  } rows[] = {
      {":0", nullptr, nullptr, DisplayKind::X11},
      {":0", "wayland-0", nullptr, DisplayKind::X11},  // XWayland
      {":0", "wayland-0", "wayland", DisplayKind::X11},
      {":0", "wayland-0", "wayland-egl", DisplayKind::X11},
      {":0", nullptr, "xcb", DisplayKind::X11},
      {":0", nullptr, "xcb:foo=1", DisplayKind::X11},
      {":0", nullptr, "wayland;xcb", DisplayKind::X11},
      {":0", nullptr, "", DisplayKind::X11},
      {nullptr, "wayland-0", nullptr, DisplayKind::WaylandOnly},
      {"", "wayland-0", nullptr, DisplayKind::WaylandOnly},
      {nullptr, "wayland-0", "wayland", DisplayKind::WaylandOnly},
      {nullptr, "wayland-0", "xcb", DisplayKind::WaylandOnly},
      {nullptr, nullptr, nullptr, DisplayKind::NoDisplay},
      {"", "", nullptr, DisplayKind::NoDisplay},
      {nullptr, nullptr, "xcb", DisplayKind::NoDisplay},
      {nullptr, nullptr, "offscreen", DisplayKind::AsGiven},
      {nullptr, "wayland-0", "offscreen:configfile=/tmp/s.json", DisplayKind::AsGiven},
      {":0", nullptr, "minimal", DisplayKind::AsGiven},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(choose_display(r.display, r.wayland, r.platform), r.kind)
        << (r.display ? r.display : "(unset)") << " " << (r.wayland ? r.wayland : "(unset)") << " "
        << (r.platform ? r.platform : "(unset)");
  }
}

TEST(DisplayChoice, RefusalsAreOneLineNamingTheProgram) {
  const std::string wayland = display_refusal(DisplayKind::WaylandOnly, "vigil-saver");
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(wayland.rfind("vigil-saver: Wayland session without X11", 0), 0u) << wayland;
  EXPECT_NE(wayland.find("compositor's own protocols"), std::string::npos) << wayland;
  EXPECT_EQ(display_refusal(DisplayKind::NoDisplay, "vigil-hack"),
            "vigil-hack: no X display: DISPLAY is not set (vigil-snapshot renders the saver to a "
            "PNG without one)");
  for (DisplayKind k : {DisplayKind::WaylandOnly, DisplayKind::NoDisplay})
    EXPECT_EQ(display_refusal(k, "p").find('\n'), std::string::npos);
  // An empty string means there is nothing to refuse.
  EXPECT_EQ(display_refusal(DisplayKind::X11, "p"), "");
  EXPECT_EQ(display_refusal(DisplayKind::AsGiven, "p"), "");
}

}  // namespace
