// The real vigil-saver program on a real X server: each scenario is x11/scenarios.sh, which
// starts an Xvfb of its own, drives the saver with XTEST input (xdotool) and reads the screen
// back (xwininfo, xprop, xev).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool on_path(const char* tool) {
    const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Runs the command; returns its exit status and everything it printed.
std::pair<int, std::string> run(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return {-1, "popen failed"};
    std::array<char, 4096> buf{};
    while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    const int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class SaverOnX11 : public ::testing::TestWithParam<const char*> {};

TEST_P(SaverOnX11, Scenario) {
    if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): no X server to test on";
    const std::string command = std::string("bash '") + VIGIL_X11_SCENARIOS + "' " + GetParam() + " '" +
                                VIGIL_SAVER + "' '" + VIGIL_X11_GRAB + "'";
    const auto [status, output] = run(command);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(std::string("PASS: ") + GetParam()), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Saver, SaverOnX11,
                         ::testing::Values("preview", "covers", "restack", "key", "button", "pointer", "signals", "sessions", "grab"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
