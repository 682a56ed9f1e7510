// The vigil-monitor command line through getopt_long.
#include "options.h"

#include <cerrno>
#include <cstring>

#include "vigil/cli/Getopt.h"
#include "vigil/cli/Numbers.h"
#include "vigil/platform/posix.h"

namespace vigil::monitor {

// Turns argv into a MonitorCommand in one pass over the options that run_getopt has split,
// stopping at the first one it cannot accept. A command with a non-empty error must not be acted
// on, since its options may be only partly filled in. Whether the directories exist is asked in a
// separate, later step, so --help and --version work whatever the paths are. The usage text, the
// ids, the long-option table and the switch over the ids describe the same options and have to
// change together.
const std::string_view kMonitorUsage =
    "usage: vigil-monitor [--once | --probe] [--port N] [--proc DIR] [--sys DIR] [--dir DIR]\n"
    "       vigil-monitor --help | --version\n"
    "\n"
    "Answers each \"screensaver\" datagram on 127.0.0.1:1979 with sixteen figures of this\n"
    "machine joined by \"|\" (CPU usage, clock, host/uptime/load, network rates and totals,\n"
    "memory, and the drive of the current directory), sent back to the request's sender.\n"
    "Every other datagram is ignored and counted.\n"
    "\n"
    "  (no mode)      serve requests until SIGTERM or SIGINT (exit 0); prints\n"
    "                 \"vigil-monitor: answering on 127.0.0.1:PORT\" when ready and a count of\n"
    "                 answered and ignored datagrams on standard error when it stops\n"
    "  --once         print one reply line measured now (two samples 250 ms apart) and exit\n"
    "  --probe        exit 0 when a monitor answers on 127.0.0.1:PORT within 500 ms, else 1\n"
    "  --port N       the port to serve or probe (default 1979; 0 serves on a free port)\n"
    "  --proc DIR     read DIR instead of /proc\n"
    "  --sys DIR      read DIR instead of /sys\n"
    "  --dir DIR      report the drive holding DIR instead of the current directory\n"
    "  -h, --help     show this text\n"
    "  -V, --version  show the version\n"
    "\n"
    "Exit status: 0 done; 1 a failure; 2 a bad command line or a --proc, --sys or --dir that\n"
    "is not a directory; 3 the port is taken (another monitor probably answers there).\n";

namespace {

// Options without a short form get ids from 1000 up, beyond the character codes, so they cannot
// collide with 'h' and 'V'.
enum : int { kOnce = 1000, kProbe, kPort, kProc, kSys, kDir };

// The null flag column makes getopt_long give back the last column as the option's id; the row of
// nulls ends the table.
const option kLongOptions[] = {
    {"once", no_argument, nullptr, kOnce},
    {"probe", no_argument, nullptr, kProbe},
    {"port", required_argument, nullptr, kPort},
    {"proc", required_argument, nullptr, kProc},
    {"sys", required_argument, nullptr, kSys},
    {"dir", required_argument, nullptr, kDir},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

// Anything not given keeps its default from MonitorOptions, and a repeated --port or directory
// option replaces the earlier value.
MonitorCommand parse_monitor_args(int argc, const char* const* argv) {
  MonitorCommand command;
  const cli::GetoptResult given = cli::run_getopt(argc, argv, "hV", kLongOptions);
  if (!given.error.empty()) {
    command.error = given.error;
    return command;
  }
  using Mode = MonitorOptions::Mode;
  // Serve has no option of its own and is also the default, so o.mode alone cannot tell whether a
  // mode was chosen.
  bool mode_given = false;
  MonitorOptions& o = command.options;
  for (const cli::GivenOption& opt : given.options) {
    Mode mode = Mode::Serve;
    switch (opt.id) {
      case kOnce: mode = Mode::Once; break;
      case kProbe: mode = Mode::Probe; break;
      case 'h': mode = Mode::Help; break;
      case 'V': mode = Mode::Version; break;
      case kPort: {
        const auto port = cli::parse_port(opt.value);
        if (!port) {
          command.error = "not a port (0 to 65535): " + opt.value;
          return command;
        }
        o.port = *port;
        // This continue belongs to the loop, not the switch: it skips the mode check below, which
        // would otherwise take --port for a request to Serve.
        continue;
      }
      case kProc:
      case kSys:
      case kDir:
        if (opt.value.empty()) {
          command.error = opt.name + " needs a directory";
          return command;
        }
        (opt.id == kProc  ? o.paths.proc
         : opt.id == kSys ? o.paths.sys
                          : o.paths.directory) = opt.value;
        continue;
      default: command.error = "unknown option " + opt.name; return command;
    }
    // Repeating a mode is accepted, as in "--once --once". With "--once --probe" the second pass
    // finds Once stored and Probe asked for, and refuses.
    if (mode_given && mode != o.mode) {
      command.error = "choose one of --once, --probe, --help, --version";
      return command;
    }
    o.mode = mode;
    mode_given = true;
  }
  // Operands are looked at last, so a bad option is reported ahead of a stray argument.
  if (!given.operands.empty()) {
    command.error = "unexpected argument: " + given.operands.front();
  }
  return command;
}

std::string check_monitor_paths(const SamplerPaths& paths) {
  const struct {
    const char* option;
    const std::filesystem::path& path;
  } checks[] = {{"--proc", paths.proc}, {"--sys", paths.sys}, {"--dir", paths.directory}};
  for (const auto& c : checks) {
    struct stat st {};
    // stat follows symbolic links, so a link to a directory passes.
    if (::stat(c.path.c_str(), &st) != 0) {
      return std::string(c.option) + " " + c.path.string() + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
      return std::string(c.option) + " " + c.path.string() + ": Not a directory";
    }
  }
  return {};
}

}  // namespace vigil::monitor
