// ToolArgs: strict port and address checks for the tools' command lines.
#include "examples/common/ToolArgs.h"

#include <cctype>
#include <cstdio>

#include "examples/common/Output.h"

namespace tools {

int UsageError(const char* tool, const std::string& message, const char* usage) {
  Complain(tool, message);
  std::fputs(usage, stderr);
  return kExitUsage;
}

std::optional<int32_t> ParsePort(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int32_t value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

bool IsDottedAddress(const std::string& text) {
  int parts = 0;
  size_t i = 0;
  while (true) {
    size_t start = i;
    int value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      value = value * 10 + (text[i] - '0');
      if (value > 255 || i - start >= 3) return false;
      ++i;
    }
    if (i == start) return false;
    ++parts;
    if (i == text.size()) return parts == 4;
    if (text[i] != '.' || parts == 4) return false;
    ++i;
  }
}

}  // namespace tools
