// scripts/run-saver with the real programs, as `./vigil run` uses it on a machine without a
// display: it starts the real monitor service on 127.0.0.1:1979, the real snapshot tool renders
// the saver window, the path of the PNG is the only standard output, and the monitor it
// started has answered the saver's requests by the time it is stopped.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "fixture_tree.h"
#include "vigil/tests/support/run_command.h"

namespace vigil::monitor {
namespace {

using test_support::FixtureTree;
using test_support::run_command;
using test_support::shell_quote;

// `command` run in a network namespace of its own where one can be made: a fresh loopback, on
// which no other program of this machine (a monitor, another test's stand-in) holds 1979.
std::string in_own_network(const std::string& command) {
  static const bool possible = run_command("unshare -n true 2>/dev/null").status == 0;
  if (!possible) return command;
  return "unshare -n sh -c 'ip link set lo up && exec sh -c \"$0\"' " + shell_quote(command);
}

TEST(RunSaverLive, WithoutADisplayTheSnapshotIsFedByTheMonitorItStarted) {
  if (run_command(in_own_network(shell_quote(VIGIL_BIN_DIR "/vigil-monitor") + " --probe"))
          .status == 0) {
    GTEST_SKIP() << "a monitor service already answers on 127.0.0.1:1979; run-saver would use "
                    "it instead of starting its own";
  }
  FixtureTree tree;
  const auto r = run_command(
      in_own_network("env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR=" + shell_quote(tree.root()) + " " +
                     shell_quote(VIGIL_RUN_SAVER) + " " + shell_quote(VIGIL_BIN_DIR) + " 2>" +
                     shell_quote(tree.path("err"))));
  const std::string err = tree.read("err");
  ASSERT_EQ(r.status, 0) << err;

  ASSERT_FALSE(r.out.empty()) << err;
  const std::string path = r.out.substr(0, r.out.size() - 1);
  EXPECT_EQ(r.out, path + "\n") << "only the path on standard output";
  std::ifstream png(path, std::ios::binary);
  char signature[8] = {};
  png.read(signature, sizeof signature);
  EXPECT_EQ(std::string(signature, sizeof signature), "\x89PNG\r\n\x1a\n") << path;

  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      err, m,
      std::regex(R"(vigil-monitor: stopped; answered (\d+), ignored (\d+), failed replies (\d+))")))
      << "the monitor run-saver started was not stopped cleanly:\n"
      << err;
  EXPECT_GE(std::stoi(m[1]), 1) << "the saver's requests were not answered:\n" << err;
  EXPECT_EQ(m[2], "0") << err;
  EXPECT_EQ(m[3], "0") << err;
}

}  // namespace
}  // namespace vigil::monitor
