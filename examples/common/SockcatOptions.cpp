// SockcatOptions: sockcat's options through getopt_long.
#include "examples/common/SockcatOptions.h"

#include "cli/Getopt.h"
#include "cli/Numbers.h"
#include "examples/common/ToolArgs.h"

namespace tools {

const char* const kSockcatUsage =
    "usage: sockcat [--no-shutdown | -u [-w SECONDS]] [-b ADDRESS] HOST PORT\n"
    "       sockcat -l [--no-shutdown | -u] [-b ADDRESS] PORT\n"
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
    "  --no-shutdown  TCP: keep the sending side open when standard input ends\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n"
    "\n"
    "TCP: when standard input ends and all of it is sent, sockcat closes its sending side\n"
    "(the peer reads the end of the stream) and goes on writing what the peer sends until\n"
    "the peer closes too.\n"
    "\n"
    "Exit status: 0 when the peer closed the connection (TCP), after the idle time or on\n"
    "SIGINT/SIGTERM (UDP); 1 on a network error, on input left unsent when the peer closed, or\n"
    "on interruption of a TCP connection; 2 on a usage error.\n";

namespace {

constexpr double kMostIdleSeconds = 86400;

enum : int { kNoShutdown = 1000 };

const option kLongOptions[] = {
    {"no-shutdown", no_argument, nullptr, kNoShutdown},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

SockcatCommand ParseSockcatArgs(int argc, const char* const* argv) {
  SockcatCommand command;
  SockcatOptions& o = command.options;
  const cli::GetoptResult given = cli::run_getopt(argc, argv, "lub:w:hV", kLongOptions);
  if (!given.error.empty()) {
    command.error = given.missing == 'b'   ? "-b needs an address"
                    : given.missing == 'w' ? "-w needs a number of seconds"
                                           : given.error;
    return command;
  }
  bool idleGiven = false;
  for (const cli::GivenOption& opt : given.options) {
    switch (opt.id) {
      case 'h':
        o.action = SockcatOptions::Action::Help;
        return command;
      case 'V':
        o.action = SockcatOptions::Action::Version;
        return command;
      case 'l':
        o.listen = true;
        break;
      case 'u':
        o.udp = true;
        break;
      case kNoShutdown:
        o.noShutdown = true;
        break;
      case 'b':
        if (!TakeBindAddress(opt.value, o.bindAddress, command.error)) return command;
        o.bindGiven = true;
        break;
      case 'w': {
        const auto seconds = cli::parse_seconds(opt.value, kMostIdleSeconds);
        if (!seconds) {
          command.error = "not a number of seconds (0 to 86400): " + opt.value;
          return command;
        }
        o.idleSeconds = *seconds;
        idleGiven = true;
        break;
      }
      default:
        command.error = "unknown option " + opt.name;
        return command;
    }
  }
  if (idleGiven && !o.udp) {
    command.error = "-w applies to UDP (-u) only";
    return command;
  }
  if (idleGiven && o.listen) {
    command.error = "-w does not apply to -l";
    return command;
  }
  if (o.bindGiven && !o.listen && !o.udp) {
    command.error = "-b applies to -l or -u only";
    return command;
  }
  if (o.noShutdown && o.udp) {
    command.error = "--no-shutdown applies to TCP only";
    return command;
  }
  const size_t want = o.listen ? 1 : 2;
  if (given.operands.size() != want) {
    command.error = o.listen ? "-l takes one PORT" : "expected HOST PORT";
    return command;
  }
  const std::string& portText = given.operands.back();
  const auto port = cli::parse_port(portText);
  if (!port) {
    command.error = "not a port number (0 to 65535): " + portText;
    return command;
  }
  if (!o.listen && *port == 0) {
    command.error = "port 0 cannot be connected to";
    return command;
  }
  o.port = *port;
  if (!o.listen) {
    o.host = given.operands.front();
    if (o.host.empty()) {
      command.error = "HOST is empty";
      return command;
    }
  }
  return command;
}

}  // namespace tools
