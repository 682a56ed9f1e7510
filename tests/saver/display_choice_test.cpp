// The display decision of the programs with windows: X11 wherever DISPLAY is set (XWayland on a
// Wayland desktop), a refusal for a Wayland session without it and for no display at all, and
// another Qt platform taken as given.
#include <gtest/gtest.h>

#include "vigil/saver/core/DisplayChoice.h"

using namespace vigil::saver;

namespace {

// Checks two decisions made from the same display settings: choose_display, which knows nothing of
// the compositor, and choose_saver_path, which also takes the result of a Wayland probe. The
// saver's functions build on one another: wants_wayland_probe says whether to probe,
// choose_saver_path picks the path from the answer, and saver_path_refusal words the reason when
// that path is Refused. Tables of literal arguments drive both decisions, so neither a compositor
// nor an X server is needed.
TEST(DisplayChoice, FromTheEnvironment) {
  // The platform may carry arguments after a colon or be a list, so "xcb:foo=1" and "wayland;xcb"
  // still lead to X11 when DISPLAY is set, while "minimal" is AsGiven even with DISPLAY at ":0".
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
  // EXPECT lets the remaining rows run after a mismatch, and the message prints the settings
  // because the rows have no names.
  for (const Row& r : rows) {
    EXPECT_EQ(choose_display(r.display, r.wayland, r.platform), r.kind)
        << (r.display ? r.display : "(unset)") << " " << (r.wayland ? r.wayland : "(unset)") << " "
        << (r.platform ? r.platform : "(unset)");
  }
}

TEST(DisplayChoice, RefusalsAreOneLineNamingTheProgram) {
  const std::string wayland = display_refusal(DisplayKind::WaylandOnly, "vigil-saver");
  EXPECT_EQ(wayland.rfind("vigil-saver: Wayland session without X11", 0), 0u) << wayland;
  EXPECT_NE(wayland.find("compositor's own protocols"), std::string::npos) << wayland;
  // The whole text is compared here, so a rewording of this refusal has to be made in the test as
  // well.
  EXPECT_EQ(display_refusal(DisplayKind::NoDisplay, "vigil-hack"),
            "vigil-hack: no X display: DISPLAY is not set (vigil-snapshot renders the saver to a "
            "PNG without one)");
  for (DisplayKind k : {DisplayKind::WaylandOnly, DisplayKind::NoDisplay})
    EXPECT_EQ(display_refusal(k, "p").find('\n'), std::string::npos);
  EXPECT_EQ(display_refusal(DisplayKind::X11, "p"), "");
  EXPECT_EQ(display_refusal(DisplayKind::AsGiven, "p"), "");
}

// vigil-saver's own rule: the layer shell first (also with DISPLAY set: XWayland cannot hold the
// keys of Wayland windows), then X11, else a refusal that names what is missing.
TEST(SaverPath, LayerShellFirstThenX11) {
  // The probe's answer is an input like the variables. With ":0", a Wayland display and platform
  // "wayland", choose_display gives X11, but here the path is Wayland once the probe has found the
  // layer shell. When it found none or could not reach the compositor, DISPLAY decides between X11
  // and Refused.
  struct Row {
    const char* display;
    const char* wayland;
    const char* platform;
    WaylandProbe probe;
    SaverPath path;
  } rows[] = {
      {nullptr, "wayland-1", nullptr, WaylandProbe::LayerShell, SaverPath::Wayland},
      {":0", "wayland-1", nullptr, WaylandProbe::LayerShell, SaverPath::Wayland},
      {":0", "wayland-1", "wayland", WaylandProbe::LayerShell, SaverPath::Wayland},
      {":0", "wayland-1", "xcb", WaylandProbe::LayerShell, SaverPath::Wayland},
      {":0", "wayland-1", nullptr, WaylandProbe::NoLayerShell, SaverPath::X11},  // GNOME + XWayland
      {":0", "wayland-1", nullptr, WaylandProbe::Unreachable, SaverPath::X11},
      {":0", nullptr, nullptr, WaylandProbe::NotTried, SaverPath::X11},
      {nullptr, "wayland-1", nullptr, WaylandProbe::NoLayerShell, SaverPath::Refused},
      {nullptr, "wayland-1", nullptr, WaylandProbe::Unreachable, SaverPath::Refused},
      {nullptr, nullptr, nullptr, WaylandProbe::NotTried, SaverPath::Refused},
      {nullptr, "wayland-1", "offscreen", WaylandProbe::NotTried, SaverPath::AsGiven},
      {":0", "wayland-1", "minimal", WaylandProbe::NotTried, SaverPath::AsGiven},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(choose_saver_path(r.display, r.wayland, r.platform, r.probe), r.path)
        << (r.display ? r.display : "(unset)") << " " << (r.wayland ? r.wayland : "(unset)") << " "
        << (r.platform ? r.platform : "(unset)") << " probe " << static_cast<int>(r.probe);
  }
  // The probe is taken only where its answer can matter.
  EXPECT_TRUE(wants_wayland_probe("wayland-1", nullptr));
  // WAYLAND_DISPLAY may hold a socket path as well as a plain name, and a platform list that
  // includes wayland still wants the probe.
  EXPECT_TRUE(wants_wayland_probe("/run/user/1000/wayland-1", "wayland;xcb"));
  EXPECT_FALSE(wants_wayland_probe(nullptr, nullptr));
  EXPECT_FALSE(wants_wayland_probe("", nullptr));
  // An offscreen platform is taken as given, so no answer could change the path; the table above
  // pairs it with NotTried.
  EXPECT_FALSE(wants_wayland_probe("wayland-1", "offscreen"));
}

TEST(SaverPath, RefusalsNameWhatIsMissing) {
  const std::string gnome =
      saver_path_refusal(WaylandProbe::NoLayerShell, "wayland-0", "vigil-saver");
  EXPECT_EQ(gnome.rfind("vigil-saver: ", 0), 0u) << gnome;
  EXPECT_NE(gnome.find("zwlr_layer_shell_v1"), std::string::npos) << gnome;
  EXPECT_NE(gnome.find("GNOME"), std::string::npos) << gnome;
  // The display name that was tried has to appear in the text, so that the user can tell which one
  // could not be reached.
  const std::string away =
      saver_path_refusal(WaylandProbe::Unreachable, "wayland-9", "vigil-saver");
  EXPECT_NE(away.find("wayland-9"), std::string::npos) << away;
  // With no Wayland display set there is no name to pass, so the function has to accept null here.
  const std::string none = saver_path_refusal(WaylandProbe::NotTried, nullptr, "vigil-saver");
  EXPECT_NE(none.find("neither WAYLAND_DISPLAY nor DISPLAY"), std::string::npos) << none;
  for (const std::string& line : {gnome, away, none}) EXPECT_EQ(line.find('\n'), std::string::npos);
}

}  // namespace
