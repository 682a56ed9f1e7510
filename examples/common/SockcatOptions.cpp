// SockcatOptions: sockcat's options through getopt_long.
#include "vigil/examples/common/SockcatOptions.h"

#include <string>
#include <vector>

#include "vigil/cli/Getopt.h"
#include "vigil/cli/Numbers.h"
#include "vigil/examples/common/ToolArgs.h"

namespace tools {

const char* const kSockcatUsage =
    "usage: sockcat [-N] HOST PORT\n"
    "       sockcat -u [-w SECONDS] [-b ADDRESS] HOST PORT\n"
    "       sockcat -l [-N | -u] [-b ADDRESS] PORT\n"
    "       sockcat --help | --version\n"
    "\n"
    "Copies standard input to a network peer and what the peer sends to standard output.\n"
    "\n"
    "  HOST PORT      connect over TCP to HOST (a name or a dotted address) on PORT\n"
    "  -l             listen on PORT and accept one connection instead of connecting\n"
    "                 (PORT 0 picks a free port); prints \"listening on ADDRESS:PORT\" on\n"
    "                 standard error when ready\n"
    "  -b ADDRESS     local address to listen on (default 127.0.0.1); with -u and HOST PORT,\n"
    "                 the local address to send from\n"
    "  -u             UDP: each line of input (without its line end) is sent as one datagram,\n"
    "                 each datagram received is written as one line. With -l, lines go to the\n"
    "                 sender of the latest datagram, until SIGINT or SIGTERM.\n"
    "  -w SECONDS     UDP, HOST PORT: once standard input has ended, stop after SECONDS\n"
    "                 (0 to 86400, default 2) without a datagram\n"
    "  -N             TCP: close the sending side (half-close) once standard input has\n"
    "                 ended and all of it is sent, as nc -N does\n"
    "  --no-shutdown  TCP: keep the sending side open when standard input ends (the default)\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n"
    "\n"
    "TCP: when standard input ends, sockcat keeps the connection open, as nc does, and goes on\n"
    "writing what the peer sends until the peer closes; with -N it first closes its sending\n"
    "side once all input is sent (the peer reads the end of the stream).\n"
    "\n"
    "Exit status: 0 when the peer closed the connection (TCP), after the idle time or on\n"
    "SIGINT/SIGTERM (UDP); 1 on a network error, on input left unsent when the peer closed, or\n"
    "on interruption of a TCP connection; 2 on a usage error.\n";

namespace {

// parse_seconds accepts this value itself. The usage text and the -w error message spell the range
// out, so change all three together.
constexpr double kMostIdleSeconds = 86400;

// Above any character code, so this long-only option cannot collide with a short option's id in
// ReadOption's switch.
enum : int { kNoShutdown = 1000 };

// With a null flag pointer, getopt_long returns the last field, so --help and -h arrive as the
// same id and share one case.
const option kLongOptions[] = {
    {"no-shutdown", no_argument, nullptr, kNoShutdown},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Reads one option into the command. False when the reading ends there: help, version, or an
// error (in command.error).
// What was given, for the checks of the options taken together.
struct Given {
  bool idle = false;
  bool half_close = false;
  bool no_shutdown = false;
};

bool read_option(const cli::GivenOption& opt, SockcatCommand& command, Given& given) {
  SockcatOptions& o = command.options;
  switch (opt.id) {
    case 'h': o.action = SockcatOptions::Action::Help; return false;
    case 'V': o.action = SockcatOptions::Action::Version; return false;
    case 'l': o.listen = true; return true;
    case 'u': o.udp = true; return true;
    case 'N':
      o.half_close = true;
      given.half_close = true;
      return true;
    case kNoShutdown:
      o.half_close = false;
      given.no_shutdown = true;
      return true;
    case 'b':
      if (!take_bind_address(opt.value, o.bind_address, command.error)) return false;
      o.bind_given = true;
      return true;
    case 'w': {
      const auto seconds = cli::parse_seconds(opt.value, kMostIdleSeconds);
      if (!seconds) {
        command.error = "not a number of seconds (0 to 86400): " + opt.value;
        return false;
      }
      o.idle_seconds = *seconds;
      given.idle = true;
      return true;
    }
    default: command.error = "unknown option " + opt.name; return false;
  }
}

// What is wrong with the options taken together, or "" when nothing is.
std::string combination_error(const SockcatOptions& o, const Given& given) {
  if (given.idle && !o.udp) return "-w applies to UDP (-u) only";
  if (given.idle && o.listen) return "-w does not apply to -l";
  if (o.bind_given && !o.listen && !o.udp) return "-b applies to -l or -u only";
  if (given.half_close && given.no_shutdown) return "-N and --no-shutdown contradict each other";
  if (given.half_close && o.udp) return "-N applies to TCP only";
  if (given.no_shutdown && o.udp) return "--no-shutdown applies to TCP only";
  return "";
}

// Reads PORT, or HOST PORT, into the options; returns the error, or "" when none.
std::string read_operands(const std::vector<std::string>& operands, SockcatOptions& o) {
  const size_t want = o.listen ? 1 : 2;
  if (operands.size() != want) return o.listen ? "-l takes one PORT" : "expected HOST PORT";
  const std::string& port_text = operands.back();
  const auto port = cli::parse_port(port_text);
  if (!port) return "not a port number (0 to 65535): " + port_text;
  if (!o.listen && *port == 0) return "port 0 cannot be connected to";
  o.port = *port;
  if (!o.listen) {
    o.host = operands.front();
    if (o.host.empty()) return "HOST is empty";
  }
  return "";
}

}  // namespace

SockcatCommand parse_sockcat_args(int argc, const char* const* argv) {
  SockcatCommand command;
  const cli::GetoptResult given = cli::run_getopt(argc, argv, "lNub:w:hV", kLongOptions);
  if (!given.error.empty()) {
    command.error = given.missing == 'b'   ? "-b needs an address"
                    : given.missing == 'w' ? "-w needs a number of seconds"
                                           : given.error;
    return command;
  }
  Given seen;
  for (const cli::GivenOption& opt : given.options) {
    if (!read_option(opt, command, seen)) return command;
  }
  command.error = combination_error(command.options, seen);
  if (command.error.empty()) command.error = read_operands(given.operands, command.options);
  return command;
}

}  // namespace tools
