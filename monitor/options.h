// The vigil-monitor command line: its usage text and the reading of argv into what to do. The
// reading is a pure function (no printing, no exit, no file-system access), so tests and fuzz
// targets call it directly; main() prints and checks the paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sampler.h"
#include "vigil/protocol/stats_protocol.h"

namespace vigil::monitor {

extern const std::string_view kMonitorUsage;

struct MonitorOptions {
  enum class Mode { Serve, Once, Probe, Help, Version };
  Mode mode = Mode::Serve;
  int32_t port = stats_protocol::kMonitorPort;  // the service's own unless told otherwise
  SamplerPaths paths;
};

struct MonitorCommand {
  MonitorOptions options;
  std::string error;  // non-empty: a usage error, one line without the program's name
};

MonitorCommand parse_monitor_args(int argc, const char* const* argv);

// The first of --proc, --sys and --dir that does not name a directory, as one line ("--proc
// /nowhere: No such file or directory"); empty when all do. Reads the file system.
std::string check_monitor_paths(const SamplerPaths& paths);

}  // namespace vigil::monitor
