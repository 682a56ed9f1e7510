// SockechoOptions: the sockecho command line, its usage text and its reading. The reading is
// a pure function (no printing, no exit), for the program, its tests and fuzz targets.
#pragma once

#include <cstdint>
#include <string>

namespace tools {

extern const char* const kSockechoUsage;

struct SockechoOptions {
  enum class Action { Run, Help, Version };
  Action action = Action::Run;
  bool udp = false;
  std::string bind_address = "127.0.0.1";
  int32_t port = 0;
};

struct SockechoCommand {
  SockechoOptions options;
  std::string error;  // non-empty: a usage error, one line without the program's name
};

SockechoCommand parse_sockecho_args(int argc, const char* const* argv);

}  // namespace tools
