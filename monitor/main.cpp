// vigil-monitor: the monitor service that answers the Vigil saver's "screensaver" requests with
// this machine's figures. This file owns the command line and the serving loop's run; measuring
// lives in monitor_core, answering in RequestServer, probing in probe_monitor.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "paced_replies.hpp"
#include "platform/pump.h"
#include "platform/stop_signals.h"
#include "probe.hpp"
#include "request_server.hpp"
#include "socket_services/ErrorReport.h"
#include "stats_source.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: vigil-monitor [--once | --probe | --help] [--port N] [--proc DIR] [--sys DIR]\n"
    "                     [--dir DIR]\n"
    "\n"
    "Answers each \"screensaver\" datagram on 127.0.0.1:1979 with sixteen figures of this\n"
    "machine joined by \"|\" (CPU usage, clock, host/uptime/load, network rates and totals,\n"
    "memory, and the drive of the current directory), sent back to the request's sender.\n"
    "Every other datagram is ignored and counted.\n"
    "\n"
    "  (no mode)   serve requests until SIGTERM or SIGINT (exit 0); prints\n"
    "              \"vigil-monitor: answering on 127.0.0.1:PORT\" when ready and a count of\n"
    "              answered and ignored datagrams on standard error when it stops\n"
    "  --once      print one reply line measured now (two samples 250 ms apart) and exit\n"
    "  --probe     exit 0 when a monitor answers on 127.0.0.1:PORT within 500 ms, else 1\n"
    "  --help      show this text\n"
    "  --port N    the port to serve or probe (default 1979; 0 serves on a free port)\n"
    "  --proc DIR  read DIR instead of /proc\n"
    "  --sys DIR   read DIR instead of /sys\n"
    "  --dir DIR   report the drive holding DIR instead of the current directory\n";

enum class Mode { Serve, Once, Probe, Help };

// Figures are measured again at most this often; requests in between get the last reply.
constexpr std::chrono::milliseconds kMinMeasuringSpan{500};
constexpr std::chrono::milliseconds kProbeWait{500};
// The span of the first figures, measured before the service starts answering.
constexpr std::chrono::milliseconds kFirstMeasuringSpan{250};

int print_once(const vigil::monitor::SamplerPaths& paths) {
  vigil::monitor::StatsSource source{vigil::monitor::Sampler(paths)};
  std::this_thread::sleep_for(kFirstMeasuringSpan);
  std::cout << source.next_reply() << '\n';
  return std::cout.good() ? 0 : 1;
}

int serve(const vigil::monitor::SamplerPaths& paths, int32_t port) {
  using vigil::monitor::PacedReplies;
  bool stop = false;
  std::optional<plat::StopSignals> signals;
  try {
    // First, before anything may start a thread, so that no thread takes the signals.
    signals.emplace([&stop](int) { stop = true; });
  } catch (const std::system_error& e) {
    std::cerr << "vigil-monitor: cannot watch for signals: " << e.what() << '\n';
    return 1;
  }

  // The baseline sample is taken a quarter second before the service answers, so that even
  // the first request gets figures measured over a real span (CPU usage needs ticks to pass).
  vigil::monitor::StatsSource source{vigil::monitor::Sampler(paths)};
  const auto baseline_taken = PacedReplies::Clock::now();
  std::this_thread::sleep_for(kFirstMeasuringSpan);
  PacedReplies replies{std::move(source), kMinMeasuringSpan, baseline_taken};
  std::optional<vigil::monitor::RequestServer> server;
  try {
    server.emplace(replies);
    server->Start(port);
  } catch (const vigil::ErrorReport& e) {
    std::cerr << "vigil-monitor: cannot answer on " << vigil::monitor::kServiceAddress << ':'
              << port << ": " << e.description << '\n';
    return 1;
  }
  std::cout << "vigil-monitor: answering on " << vigil::monitor::kServiceAddress << ':'
            << server->Port() << std::endl;

  while (!stop) {
    plat::run_until([&] { return stop || server->NeedsRecovery(); }, std::chrono::hours(1));
    if (!stop && server->NeedsRecovery()) {
      std::cerr << "vigil-monitor: " << server->LastFailure() << "; binding again\n";
      try {
        server->Recover();
      } catch (const vigil::ErrorReport& e) {
        std::cerr << "vigil-monitor: cannot answer on " << vigil::monitor::kServiceAddress << ':'
                  << server->Port() << " again: " << e.description << '\n';
        return 1;
      }
    }
  }
  server->Stop();
  std::cerr << "vigil-monitor: stopped; answered " << server->Answered() << ", ignored "
            << server->Ignored() << ", failed replies " << server->FailedReplies() << '\n';
  return 0;
}

int probe(int32_t port) { return vigil::monitor::probe_monitor(port, kProbeWait) ? 0 : 1; }

// A port number 0..65535 in decimal digits only.
std::optional<int32_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  Mode mode = Mode::Serve;
  bool mode_given = false;
  vigil::monitor::SamplerPaths paths;
  int32_t port = vigil::monitor::kServicePort;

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
    } else if (arg == "--port") {
      if (i + 1 >= argc) return usage_error("--port needs a number");
      const auto parsed = parse_port(argv[++i]);
      if (!parsed) return usage_error(std::string("not a port (0 to 65535): ") + argv[i]);
      port = *parsed;
      continue;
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
      return probe(port);
    case Mode::Serve:
      return serve(paths, port);
  }
  return 1;
}
