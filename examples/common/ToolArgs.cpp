// ToolArgs: strict port and address checks for the tools' command lines.
#include "examples/common/ToolArgs.h"

#include <cctype>

#include "cli/Numbers.h"

namespace tools {

int UsageError(const char* tool, const std::string& message) {
  return cli::report_usage_error(tool, message);
}

std::optional<int32_t> ParsePort(const std::string& text) { return cli::parse_port(text); }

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
