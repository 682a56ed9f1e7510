// Usage: the version line and the usage error line.
#include "vigil/cli/Usage.h"

#include <cstdio>

namespace cli {

std::string version_text(const char* program) {
  return std::string(program) + " " + VIGIL_VERSION + "\n";
}

std::string usage_error_line(const char* program, const std::string& message) {
  return std::string(program) + ": " + message + " (see " + program + " --help)";
}

int report_usage_error(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s\n", usage_error_line(program, message).c_str());
  std::fflush(stderr);
  return kExitUsage;
}

}  // namespace cli
