// ToolArgs: the command-line values the tools share: a port number and an IPv4 address in
// dotted form, checked strictly so that a typo is a usage error and not a surprise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tools {

// A decimal port 0..65535 with nothing else around it.
std::optional<int32_t> ParsePort(const std::string& text);

// Four decimal numbers 0..255 joined by ".".
bool IsDottedAddress(const std::string& text);

}  // namespace tools
