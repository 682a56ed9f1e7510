// The real vigil-saver program on a real Wayland compositor: each scenario is
// wayland/scenarios.sh, which starts a headless sway of its own (or weston, for a compositor
// without layer shell), drives the saver with wayvnc's virtual keyboard and pointer (wtype,
// swaymsg seat - cursor) and reads the outputs back with grim.
#include <gtest/gtest.h>

#include <string>

#include "vigil/tests/support/run_command.h"

namespace {

using vigil::test_support::on_path;
using vigil::test_support::run_command;

class SaverOnWayland : public ::testing::TestWithParam<const char*> {};

TEST_P(SaverOnWayland, Scenario) {
  const std::string scenario = GetParam();
  if (scenario == "nolayershell") {
    if (!on_path("weston")) GTEST_SKIP() << "weston is not installed (Debian package weston)";
  } else {
    for (const char* tool : {"sway", "swaymsg", "grim", "wtype", "wayvnc", "foot"}) {
      if (!on_path(tool))
        GTEST_SKIP() << tool << " is not installed (Debian packages sway grim wtype wayvnc foot): "
                     << "no Wayland compositor to test on";
    }
  }
  const std::string command =
      std::string("bash '") + VIGIL_WAYLAND_SCENARIOS + "' " + scenario + " '" + VIGIL_SAVER + "'";
  const auto [status, output] = run_command(command + " 2>&1");
  if (status == 77) GTEST_SKIP() << output;
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("PASS: " + scenario), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Saver, SaverOnWayland,
                         ::testing::Values("covers", "fullscreen", "input", "outputs", "scale",
                                           "damage", "signals", "lost", "xwayland", "nolayershell"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
