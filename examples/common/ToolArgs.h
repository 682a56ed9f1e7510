// ToolArgs: what the tools' command lines share: their exit statuses, the usage error, and
// the check of an IPv4 address in dotted form, strict so that a typo is a usage error and not
// a surprise (a port is read with cli::parse_port, as every program reads one).
#pragma once

#include <string>

#include "vigil/cli/Usage.h"

namespace tools {

// Exit statuses of every tool.
constexpr int kExitOk = cli::kExitOk;
constexpr int kExitNetwork = cli::kExitFailure;
constexpr int kExitUsage = cli::kExitUsage;

// One line "tool: message (see tool --help)" on standard error; gives kExitUsage.
int usage_error(const char* tool, const std::string& message);

// Four decimal numbers 0..255 joined by ".".
bool is_dotted_address(const std::string& text);

// -b ADDRESS of the tools: stores a dotted address in `into`, or sets `error` and gives false.
bool take_bind_address(const std::string& value, std::string& into, std::string& error);

}  // namespace tools
