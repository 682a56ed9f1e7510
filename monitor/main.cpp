// vigil-monitor: the monitor service that answers the Vigil saver's "screensaver" requests with
// this machine's figures. This file owns the command line only; measuring lives in monitor_core.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "stats_source.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: vigil-monitor [--once | --probe | --help] [--proc DIR] [--sys DIR] [--dir DIR]\n"
    "\n"
    "Answers each \"screensaver\" datagram on 127.0.0.1:1979 with sixteen figures of this\n"
    "machine joined by \"|\" (CPU usage, clock, host/uptime/load, network rates and totals,\n"
    "memory, and the drive of the current directory).\n"
    "\n"
    "  (no mode)   serve requests until ended by a signal\n"
    "  --once      print one reply line measured now (two samples 250 ms apart) and exit\n"
    "  --probe     exit 0 when a monitor answers on 127.0.0.1:1979 within 500 ms, else 1\n"
    "  --help      show this text\n"
    "  --proc DIR  read DIR instead of /proc\n"
    "  --sys DIR   read DIR instead of /sys\n"
    "  --dir DIR   report the drive holding DIR instead of the current directory\n";

enum class Mode { Serve, Once, Probe, Help };

int print_once(const vigil::monitor::SamplerPaths& paths) {
  vigil::monitor::StatsSource source{vigil::monitor::Sampler(paths)};
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  std::cout << source.next_reply() << '\n';
  return std::cout.good() ? 0 : 1;
}

// TODO: answer requests on 127.0.0.1:1979 through the socket component's datagram socket and the
// headless message loop, replying to each sender with StatsSource::next_reply().
int serve(const vigil::monitor::SamplerPaths&) {
  std::cerr << "vigil-monitor: serving requests is not available in this build yet "
               "(it needs the socket component); use --once to print one reply\n";
  return 1;
}

// TODO: send "screensaver" to 127.0.0.1:1979 and wait up to 500 ms for any reply.
int probe() {
  std::cerr << "vigil-monitor: --probe is not available in this build yet; "
               "reporting no monitor running\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Mode mode = Mode::Serve;
  bool mode_given = false;
  vigil::monitor::SamplerPaths paths;

  auto usage_error = [](const std::string& why) {
    std::cerr << "vigil-monitor: " << why << '\n' << kUsage;
    return 2;
  };

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    Mode m = Mode::Serve;
    if (arg == "--once") {
      m = Mode::Once;
    } else if (arg == "--probe") {
      m = Mode::Probe;
    } else if (arg == "--help" || arg == "-h") {
      m = Mode::Help;
    } else if (arg == "--proc" || arg == "--sys" || arg == "--dir") {
      if (i + 1 >= argc) return usage_error(std::string(arg) + " needs a directory");
      const char* dir = argv[++i];
      if (arg == "--proc") paths.proc = dir;
      if (arg == "--sys") paths.sys = dir;
      if (arg == "--dir") paths.directory = dir;
      continue;
    } else {
      return usage_error("unknown option: " + std::string(arg));
    }
    if (mode_given && m != mode) return usage_error("choose one of --once, --probe, --help");
    mode = m;
    mode_given = true;
  }

  switch (mode) {
    case Mode::Help:
      std::cout << kUsage;
      return 0;
    case Mode::Once:
      return print_once(paths);
    case Mode::Probe:
      return probe();
    case Mode::Serve:
      return serve(paths);
  }
  return 1;
}
