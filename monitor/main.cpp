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

#include "options.h"
#include "paced_replies.h"
#include "probe.h"
#include "request_server.h"
#include "stats_source.h"
#include "vigil/cli/Usage.h"
#include "vigil/platform/pump.h"
#include "vigil/platform/stop_signals.h"
#include "vigil/platform/winsock.h"
#include "vigil/socket_services/ErrorReport.h"

namespace {

// The port is held by another program (most likely another monitor): a restart would find it
// taken again, so the unit does not restart on this status.
constexpr int kExitPortTaken = 3;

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
    // First, before the sockets: from here on a signal stops the service between two events.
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
    server->start(port);
  } catch (const vigil::ErrorReport& e) {
    std::cerr << "vigil-monitor: cannot answer on " << vigil::stats_protocol::kAddress << ':'
              << port << ": " << e.description;
    if (e.number == plat::WSAEADDRINUSE) {
      // Not worth a restart: the port stays taken until the other program ends.
      std::cerr << " Another monitor probably answers there (check with: vigil-monitor --probe"
                << (port == vigil::stats_protocol::kMonitorPort ? std::string()
                                                                : " --port " + std::to_string(port))
                << ").\n";
      return kExitPortTaken;
    }
    std::cerr << '\n';
    return 1;
  }
  std::cout << "vigil-monitor: answering on " << vigil::stats_protocol::kAddress << ':'
            << server->port() << std::endl;

  while (!stop) {
    plat::run_until([&] { return stop || server->needs_recovery(); }, std::chrono::hours(1));
    if (!stop && server->needs_recovery()) {
      std::cerr << "vigil-monitor: " << server->last_failure() << "; binding again\n";
      try {
        server->recover();
      } catch (const vigil::ErrorReport& e) {
        std::cerr << "vigil-monitor: cannot answer on " << vigil::stats_protocol::kAddress << ':'
                  << server->port() << " again: " << e.description << '\n';
        return 1;
      }
    }
  }
  server->stop();
  std::cerr << "vigil-monitor: stopped; answered " << server->answered() << ", ignored "
            << server->ignored() << ", failed replies " << server->failed_replies() << '\n';
  return 0;
}

int probe(int32_t port) { return vigil::monitor::probe_monitor(port, kProbeWait) ? 0 : 1; }

}  // namespace

int main(int argc, char** argv) {
  using vigil::monitor::MonitorOptions;
  const vigil::monitor::MonitorCommand command = vigil::monitor::parse_monitor_args(argc, argv);
  if (!command.error.empty()) return cli::report_usage_error("vigil-monitor", command.error);
  const MonitorOptions& o = command.options;
  switch (o.mode) {
    case MonitorOptions::Mode::Help: std::cout << vigil::monitor::kMonitorUsage; return 0;
    case MonitorOptions::Mode::Version: std::cout << cli::version_text("vigil-monitor"); return 0;
    case MonitorOptions::Mode::Probe: return probe(o.port);
    case MonitorOptions::Mode::Once:
    case MonitorOptions::Mode::Serve: break;
  }
  // A tree that is not there would give a reply full of "n/a" and no hint why.
  if (const std::string bad = vigil::monitor::check_monitor_paths(o.paths); !bad.empty()) {
    std::cerr << "vigil-monitor: " << cli::on_one_line(bad) << '\n';
    return cli::kExitUsage;
  }
  return o.mode == MonitorOptions::Mode::Once ? print_once(o.paths) : serve(o.paths, o.port);
}
