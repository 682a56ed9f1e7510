// ToolArgs: what the tools' command lines share: their exit statuses, the usage error, and
// the values a port number and an IPv4 address in dotted form, checked strictly so that a
// typo is a usage error and not a surprise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/Usage.h"

namespace tools {

// Exit statuses of every tool.
constexpr int kExitOk = cli::kExitOk;
constexpr int kExitNetwork = cli::kExitFailure;
constexpr int kExitUsage = cli::kExitUsage;

// One line "tool: message (see tool --help)" on standard error; gives kExitUsage.
int UsageError(const char* tool, const std::string& message);

// A decimal port 0..65535 with nothing else around it.
std::optional<int32_t> ParsePort(const std::string& text);

// Four decimal numbers 0..255 joined by ".".
bool IsDottedAddress(const std::string& text);

}  // namespace tools
