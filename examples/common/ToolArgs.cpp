// ToolArgs: the usage error and the strict address check of the tools' command lines.
#include "vigil/examples/common/ToolArgs.h"

#include <cctype>

namespace tools {

int usage_error(const char* tool, const std::string& message) {
  return cli::report_usage_error(tool, message);
}

bool is_dotted_address(const std::string& text) {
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

bool take_bind_address(const std::string& value, std::string& into, std::string& error) {
  if (!is_dotted_address(value)) {
    error = "not a dotted IPv4 address: " + value;
    return false;
  }
  into = value;
  return true;
}

}  // namespace tools
