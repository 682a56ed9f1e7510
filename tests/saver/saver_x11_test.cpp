// The real vigil-saver program on a real X server: each scenario is x11/scenarios.sh, which
// starts an Xvfb of its own, drives the saver with XTEST input (xdotool) and reads the screen
// back (xwininfo, xprop, xev).
#include <gtest/gtest.h>

#include "vigil/tests/support/run_command.h"

#include <string>

namespace {

using vigil::test_support::on_path;
using vigil::test_support::run_command;

class SaverOnX11 : public ::testing::TestWithParam<const char*> {};

TEST_P(SaverOnX11, Scenario) {
  if (!on_path("Xvfb"))
    GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): no X server to test on";
  const std::string command = std::string("bash '") + VIGIL_X11_SCENARIOS + "' " + GetParam() +
                              " '" + VIGIL_SAVER + "' '" + VIGIL_X11_GRAB + "'";
  const auto [status, output] = run_command(command + " 2>&1");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find(std::string("PASS: ") + GetParam()), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Saver, SaverOnX11,
                         ::testing::Values("preview", "covers", "restack", "key", "button",
                                           "pointer", "signals", "sessions", "grab"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
