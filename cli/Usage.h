// Usage: what every Vigil program says the same way: its exit statuses, the first line of
// --version, and the one line of a usage error.
#pragma once

#include <string>

namespace cli {

// Exit statuses shared by the programs.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a network or system error
constexpr int kExitUsage = 2;    // a bad command line; nothing was done

// "NAME VERSION\n": the whole of --version.
std::string version_text(const char* program);

// "NAME: MESSAGE (see NAME --help)": one line, without its line end.
std::string usage_error_line(const char* program, const std::string& message);

// Writes usage_error_line to standard error and gives kExitUsage.
int report_usage_error(const char* program, const std::string& message);

}  // namespace cli
