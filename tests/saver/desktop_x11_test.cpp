// Vigil's programs on X servers of their own, as a desktop has them: the saver over two X
// screens and over RandR monitors that come and go, and vigil-hack in windows that others give it.
// Each scenario is a script of x11/ that starts its own Xvfb, drives the programs with XTEST input
// (xdotool) and reads back what the server shows with x11_probe, the tests' own small X client.
#include <gtest/gtest.h>

#include "vigil/tests/support/run_command.h"

#include <ostream>
#include <string>

namespace {

using vigil::test_support::on_path;
using vigil::test_support::run_command;

struct Scenario {
  const char* script;  // in x11/
  const char* name;
  const char* program;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.script << " " << s.name; }

class DesktopX11 : public ::testing::TestWithParam<Scenario> {};

TEST_P(DesktopX11, Scenario) {
  if (!on_path("Xvfb"))
    GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): no X server to test on";
  const Scenario& s = GetParam();
  const std::string command = std::string("bash '") + VIGIL_X11_SCRIPTS + "/" + s.script + "' " +
                              s.name + " '" + s.program + "' '" + VIGIL_X11_PROBE + "'";
  const auto [status, output] = run_command(command + " 2>&1");
  // 77: the scenario cannot run on this machine, and says why.
  if (status == 77) GTEST_SKIP() << output;
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find(std::string("PASS: ") + s.name), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, DesktopX11,
    ::testing::Values(
        Scenario{"screens.sh", "covers", VIGIL_SAVER}, Scenario{"screens.sh", "input", VIGIL_SAVER},
        Scenario{"screens.sh", "monitors", VIGIL_SAVER}, Scenario{"hack.sh", "window", VIGIL_HACK},
        Scenario{"hack.sh", "destroyed", VIGIL_HACK}, Scenario{"hack.sh", "root", VIGIL_HACK},
        Scenario{"hack.sh", "own", VIGIL_HACK}, Scenario{"hack.sh", "ids", VIGIL_HACK},
        Scenario{"hack.sh", "preview", VIGIL_HACK}, Scenario{"hack.sh", "bursts", VIGIL_HACK},
        Scenario{"hack.sh", "reparent", VIGIL_HACK}, Scenario{"hack.sh", "mapping", VIGIL_HACK},
        Scenario{"hack.sh", "xsecurelock", VIGIL_HACK},
        Scenario{"hack.sh", "xscreensaver", VIGIL_HACK}, Scenario{"hack.sh", "mate", VIGIL_HACK}),
    [](const auto& info) {
      std::string name = std::string(info.param.script) + "_" + info.param.name;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

}  // namespace
