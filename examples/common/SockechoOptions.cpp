// SockechoOptions: sockecho's options through getopt_long.
#include "vigil/examples/common/SockechoOptions.h"

#include "vigil/cli/Getopt.h"
#include "vigil/cli/Numbers.h"
#include "vigil/examples/common/ToolArgs.h"

namespace tools {

// Reads sockecho's command line into a SockechoCommand. ParseSockechoArgs takes the options from
// run_getopt in the order given, then requires exactly one operand, the port. It returns at the
// first problem with the message in command.error, or at help or version with the action set and
// no error.
const char* const kSockechoUsage =
    "usage: sockecho [-u] [-b ADDRESS] PORT\n"
    "       sockecho --help | --version\n"
    "\n"
    "An echo server: sends back everything it receives.\n"
    "\n"
    "  PORT           port to listen on (0 picks a free port)\n"
    "  -b ADDRESS     local address to listen on (default 127.0.0.1)\n"
    "  -u             UDP: send every datagram back to its sender (empty datagrams are not\n"
    "                 echoed); without it, TCP, with any number of connections at once\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n"
    "\n"
    "Prints \"listening on ADDRESS:PORT\" on standard output when ready and runs until\n"
    "SIGINT or SIGTERM. Exit status: 0 after a signal, 1 when it cannot listen, 2 on a usage\n"
    "error.\n";

namespace {

// The long names return the short options' characters, so each pair shares a case in the switch
// below.
const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

SockechoCommand parse_sockecho_args(int argc, const char* const* argv) {
  SockechoCommand command;
  SockechoOptions& o = command.options;
  const cli::GetoptResult given = cli::run_getopt(argc, argv, "ub:hV", kLongOptions);
  if (!given.error.empty()) {
    command.error = given.missing == 'b' ? "-b needs an address" : given.error;
    return command;
  }
  for (const cli::GivenOption& opt : given.options) {
    switch (opt.id) {
      case 'h': o.action = SockechoOptions::Action::Help; return command;
      case 'V': o.action = SockechoOptions::Action::Version; return command;
      case 'u': o.udp = true; break;
      case 'b':
        if (!take_bind_address(opt.value, o.bind_address, command.error)) return command;
        break;
      default: command.error = "unknown option " + opt.name; return command;
    }
  }
  if (given.operands.size() != 1) {
    command.error = "expected one PORT";
    return command;
  }
  const auto port = cli::parse_port(given.operands[0]);
  if (!port) {
    command.error = "not a port number (0 to 65535): " + given.operands[0];
    return command;
  }
  o.port = *port;
  return command;
}

}  // namespace tools
