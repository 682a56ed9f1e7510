// SockcatOptions: the sockcat command line, its usage text and its reading. The reading is a
// pure function (no printing, no exit), for the program, its tests and fuzz targets.
#pragma once

#include <cstdint>
#include <string>

namespace tools {

extern const char* const kSockcatUsage;

struct SockcatOptions {
  enum class Action { Run, Help, Version };
  Action action = Action::Run;
  bool listen = false;
  bool udp = false;
  bool bind_given = false;
  std::string bind_address = "127.0.0.1";
  std::string host;
  int32_t port = 0;
  // TCP, -N: at the end of standard input, once all of it is sent, close the sending side (a
  // half-close). Without it the sending side stays open (--no-shutdown names that default).
  bool half_close = false;
  // UDP: once standard input has ended, stop after this long without a datagram.
  double idle_seconds = 2.0;
};

struct SockcatCommand {
  SockcatOptions options;
  std::string error;  // non-empty: a usage error, one line without the program's name
};

SockcatCommand parse_sockcat_args(int argc, const char* const* argv);

}  // namespace tools
