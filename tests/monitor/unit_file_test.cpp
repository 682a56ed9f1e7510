// The systemd user unit the build writes for vigil-monitor: it names this build's program and
// systemd's own checker accepts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "vigil/tests/support/run_command.h"

namespace vigil::monitor {
namespace {

TEST(MonitorUnitFile, NamesTheBuiltProgramAndPassesSystemdsCheck) {
  std::ifstream in(VIGIL_MONITOR_UNIT);
  ASSERT_TRUE(in) << VIGIL_MONITOR_UNIT;
  const std::string unit{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(unit.find("\nExecStart=" VIGIL_MONITOR_BIN "\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nWantedBy=default.target\n"), std::string::npos) << unit;
  // A taken port (status 3) or a bad command line (2) does not become a restart loop.
  EXPECT_NE(unit.find("\nRestartPreventExitStatus=2 3\n"), std::string::npos) << unit;

  if (!test_support::on_path("systemd-analyze")) {
    GTEST_SKIP() << "systemd-analyze is not installed; the unit's syntax is not checked";
  }
  const auto r = test_support::run_command("systemd-analyze verify " +
                                           test_support::shell_quote(VIGIL_MONITOR_UNIT) + " 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "") << "systemd-analyze has remarks";
}

}  // namespace
}  // namespace vigil::monitor
