// Tests of scripts/run-saver, run as a real bash process against a fixture bin directory whose
// vigil-monitor, vigil-saver and vigil-snapshot are small scripts that log what happens to them.
// They show the script's own decisions: when it starts and stops the monitor, which program it
// runs, what it prints and which status it passes on.
#include <gtest/gtest.h>

#include "fixture_tree.h"
#include "vigil/tests/support/run_command.h"

namespace vigil::monitor {
namespace {

using test_support::FixtureTree;
using test_support::run_command;
using test_support::shell_quote;

class RunSaver : public ::testing::Test {
 protected:
  // probe_status: what `vigil-monitor --probe` answers. expect_monitor: whether the stand-in
  // saver should first wait until the started monitor is up (so the log's order is fixed).
  void make_bin(int probe_status, bool expect_monitor, int program_status) {
    const std::string log = shell_quote(tree.path("log"));
    const std::string up = shell_quote(tree.path("monitor-up"));
    tree.write_executable(
        "bin/vigil-monitor",
        "#!/usr/bin/env bash\n"
        "if [ \"${1:-}\" = --probe ]; then echo probe >> " +
            log + "; exit " + std::to_string(probe_status) +
            "; fi\n"
            // What it prints on standard output must not reach the script's.
            "echo monitor announces itself\n"
            // Off the test's output pipe, and gone after 10 s at the latest, so a
            // script that forgets to stop it fails the test instead of hanging it.
            "exec >/dev/null 2>&1\n"
            "trap 'echo monitor stopped >> " +
            log +
            "; exit 0' TERM\n"
            "echo \"monitor started $*\" >> " +
            log +
            "\n"
            "touch " +
            up +
            "\n"
            "n=0; while [ $n -lt 500 ]; do sleep 0.02; n=$((n+1)); done\n"
            "echo monitor left running >> " +
            log + "\n");
    const std::string wait_for_monitor =
        expect_monitor
            ? "n=0; while [ ! -e " + up + " ] && [ $n -lt 500 ]; do sleep 0.02; n=$((n+1)); done\n"
            : "";
    const std::string status = std::to_string(program_status);
    tree.write_executable("bin/vigil-saver",
                          "#!/usr/bin/env bash\n" + wait_for_monitor + "echo \"saver ran $*\" >> " +
                              log +
                              "\n"
                              "if [ -e " +
                              shell_quote(tree.path("hold")) +
                              " ]; then\n"
                              "  trap 'echo saver got TERM >> " +
                              log +
                              "; exit 7' TERM\n"
                              "  touch " +
                              shell_quote(tree.path("saver-up")) +
                              "\n"
                              "  n=0; while [ $n -lt 500 ]; do sleep 0.02; n=$((n+1)); done\n"
                              "fi\n"
                              "exit " +
                              status + "\n");
    tree.write_executable("bin/vigil-snapshot", "#!/usr/bin/env bash\n" + wait_for_monitor +
                                                    "echo \"snapshot ran $*\" >> " + log +
                                                    "\n"
                                                    "exit " +
                                                    status + "\n");
  }

  std::string command(const std::string& display_env) const {
    return "env -u DISPLAY -u WAYLAND_DISPLAY " + display_env +
           " TMPDIR=" + shell_quote(tree.root()) + " " + shell_quote(VIGIL_RUN_SAVER) + " " +
           shell_quote(tree.path("bin")) + " 2>/dev/null";
  }

  FixtureTree tree;
};

TEST_F(RunSaver, StartsTheMonitorOnlyWhenNoneAnswersAndPassesTheSaversStatusOn) {
  const struct {
    const char* what;
    const char* display_env;
    int probe_status;
    int saver_status;
    const char* expected_log;
  } cases[] = {
      {"X display, no monitor", "DISPLAY=:99", 1, 3,
       "probe\nmonitor started \nsaver ran \nmonitor stopped\n"},
      {"X display on a Wayland desktop (XWayland)", "DISPLAY=:99 WAYLAND_DISPLAY=wayland-0", 1, 0,
       "probe\nmonitor started \nsaver ran \nmonitor stopped\n"},
      {"monitor already answering", "DISPLAY=:0", 0, 5, "probe\nsaver ran \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tree.remove("log");
    tree.remove("monitor-up");
    make_bin(c.probe_status, c.probe_status != 0, c.saver_status);
    const auto r = run_command(command(c.display_env));
    EXPECT_EQ(r.status, c.saver_status);
    EXPECT_EQ(tree.read("log"), c.expected_log);
  }
}

// A Wayland session, with or without XWayland: the saver itself chooses its path (layer shell,
// else X11), and a refusal of its own (its one line, status 1) passes through.
TEST_F(RunSaver, AWaylandSessionRunsTheSaverWhichChoosesItsPath) {
  for (const int saver_status : {0, 1}) {
    SCOPED_TRACE(saver_status);
    tree.remove("log");
    tree.remove("monitor-up");
    make_bin(1, true, saver_status);
    const auto r = run_command(command("WAYLAND_DISPLAY=wayland-0"));
    EXPECT_EQ(r.status, saver_status);
    EXPECT_EQ(tree.read("log"), "probe\nmonitor started \nsaver ran \nmonitor stopped\n");
  }
}

TEST_F(RunSaver, WithoutADisplayRendersASnapshotAndPrintsItsPath) {
  make_bin(1, true, 0);
  const auto r = run_command(command(""));
  ASSERT_EQ(r.status, 0);
  ASSERT_FALSE(r.out.empty());
  const std::string path = r.out.substr(0, r.out.find('\n'));
  EXPECT_EQ(r.out, path + "\n") << "only the path on standard output";
  EXPECT_EQ(path.rfind(tree.root().string() + "/vigil-snapshot-", 0), 0u) << path;
  EXPECT_EQ(path.substr(path.size() - 4), ".png");
  EXPECT_EQ(tree.read("log"),
            "probe\nmonitor started \nsnapshot ran " + path + " --after 3\nmonitor stopped\n");

  // A failing snapshot passes its status on and prints no path.
  tree.remove("log");
  tree.remove("monitor-up");
  make_bin(1, true, 4);
  const auto failed = run_command(command(""));
  EXPECT_EQ(failed.status, 4);
  EXPECT_EQ(failed.out, "");
  EXPECT_NE(tree.read("log").find("monitor stopped\n"), std::string::npos);
}

TEST_F(RunSaver, TermEndsTheSaverThroughItsOwnShutdownAndStopsTheMonitor) {
  make_bin(1, true, 0);
  tree.write("hold", "");
  // Wait for the saver to be running, then end the script as a screen locker would.
  // The wait gives up after 500 rounds so a broken script fails the test instead of hanging it.
  const std::string script = command("DISPLAY=:99") + " & pid=$!; n=0; while [ ! -e " +
                             shell_quote(tree.path("saver-up")) +
                             " ] && [ $n -lt 500 ]; do sleep 0.02; n=$((n+1)); done;"
                             " kill -TERM $pid; wait $pid; echo $?";
  const auto r = run_command("bash -c " + shell_quote(script));
  EXPECT_EQ(r.out, "7\n") << "the saver's own exit status";
  EXPECT_EQ(tree.read("log"),
            "probe\nmonitor started \nsaver ran \nsaver got TERM\nmonitor stopped\n");
}

TEST_F(RunSaver, RefusesAMissingBinDirectory) {
  const auto r = run_command(shell_quote(VIGIL_RUN_SAVER) + " " +
                             shell_quote(tree.path("nowhere")) + " 2>/dev/null");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(tree.read("log"), "");
}

}  // namespace
}  // namespace vigil::monitor
