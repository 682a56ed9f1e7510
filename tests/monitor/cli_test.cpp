// Tests of the vigil-monitor program's command line, run as a real process.
#include <gtest/gtest.h>

#include <regex>

#include "field_shapes.h"
#include "fixture_tree.h"
#include "vigil/tests/support/run_command.h"

namespace vigil::monitor {
namespace {

using test_support::FixtureTree;
using test_support::run_command;
using test_support::shell_quote;

// Starts the built vigil-monitor through the shell and checks its exit status and standard output.
// One test walks the option combinations, one points the program at a made-up proc and sys tree
// with known numbers, and one lets it read the real machine, where only the shape of the reply can
// be checked.
const std::string kMonitor = shell_quote(VIGIL_MONITOR_BIN);

TEST(MonitorCommandLine, ExitStatusOfEachMode) {
  const struct {
    const char* args;
    int status;
    // An empty string is found in any output, so those rows check the status alone.
    const char* out_contains;
  } cases[] = {
      {"--help", 0, "usage: vigil-monitor"},
      {"-h", 0, "--once"},
      {"--bogus", 2, ""},
      {"--proc", 2, ""},
      {"--once --help", 2, ""},
      {"--once --probe", 2, ""},
      {"--port", 2, ""},
      {"--port x", 2, ""},
      {"--port -1", 2, ""},
      {"--port 65536", 2, ""},
      {"--port 1979x", 2, ""},
      {"--help --port 0", 0, "--port N"},
  };
  for (const auto& c : cases) {
    // The arguments are left unquoted so that the shell splits them into words. Error output is
    // discarded and cannot satisfy the search.
    const auto r = run_command(kMonitor + " " + c.args + " 2>/dev/null");
    EXPECT_EQ(r.status, c.status) << "args: " << c.args;
    EXPECT_NE(r.out.find(c.out_contains), std::string::npos) << "args: " << c.args << "\n" << r.out;
  }
}

TEST(MonitorCommandLine, OncePrintsOneReplyFromTheGivenTrees) {
  FixtureTree tree;
  tree.write("proc/stat", "cpu  5 0 0 5 0 0 0 0 0 0\n");
  tree.write("proc/net/dev",
             "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n"
             "  eth0: 3355443 0 0 0 0 0 0 0 1024 0 0 0 0 0 0 0\n");
  tree.write("proc/meminfo", "MemTotal: 2048 kB\nMemAvailable: 1024 kB\n");
  tree.write("proc/sys/kernel/hostname", "clihost\n");
  tree.write("proc/uptime", "120.0 1.0\n");
  tree.write("proc/loadavg", "0.10 0.20 0.30 1/1 1\n");
  // Lists the tree's own root as a mount point, matching the directory passed with --dir.
  tree.write("proc/self/mountinfo", "1 0 8:1 / " + tree.root().string() + " rw - ext4 /dev/x rw\n");
  tree.write("sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "1500000\n");

  const auto r =
      run_command(kMonitor + " --once --proc " + shell_quote(tree.path("proc")) + " --sys " +
                  shell_quote(tree.path("sys")) + " --dir " + shell_quote(tree.root()));
  ASSERT_EQ(r.status, 0);
  // The files do not change, so CPU usage has no ticks and rates are zero.
  const std::string expected_start =
      "n/a|1,500.00 MHz|clihost - up 00:02 - load 0.10 0.20 0.30|"
      "0.00 Bytes/s|0.00 Bytes/s|1.00 KB|3.20 MB|2.00 MB|1.00 MB|"
      "1.00 MB|50%|" +
      tree.root().string() + "|";
  // Only the start is compared exactly, since no file written above fixes the disk figures; the
  // next check wants just a final percentage of one to three digits.
  EXPECT_EQ(r.out.substr(0, expected_start.size()), expected_start) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\|\d{1,3}%\n$)"))) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
}

TEST(MonitorCommandLine, OncePrintsSixteenFieldsOfThisMachine) {
  const auto r = run_command(kMonitor + " --once");
  ASSERT_EQ(r.status, 0);
  // Must stop the test when it fails, as back() on an empty string is undefined.
  ASSERT_FALSE(r.out.empty());
  ASSERT_EQ(r.out.back(), '\n');
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  const std::string line = r.out.substr(0, r.out.size() - 1);
  // The helper returns a description of what is wrong, so an empty string means the line has the
  // expected shape.
  EXPECT_EQ(test_support::reply_shape_problems(line), "") << line;
}

}  // namespace
}  // namespace vigil::monitor
