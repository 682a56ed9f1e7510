// Usage: what every Vigil program says the same way: its exit statuses, the first line of
// --version, and the one line of a usage error.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// Exit statuses shared by the programs.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a network or system error
constexpr int kExitUsage = 2;    // a bad command line; nothing was done

// "NAME VERSION\n": the whole of --version.
std::string version_text(const char* program);

// `text` (UTF-8, possibly invalid) on one line, and unambiguous. A backslash is written as
// "\\"; a tab, a line feed and a carriage return as "\t", "\n", "\r"; the other ASCII control
// characters and each byte that is not part of well-formed UTF-8 as "\xHH"; the C1 controls,
// the line and paragraph separators and the invisible format characters (such as
// bidirectional overrides) as "\uHHHH" or "\UHHHHHHHH". Anything else is kept as it is.
std::string on_one_line(std::string_view text);

// "NAME: MESSAGE (see NAME --help)": one line, without its line end, whatever MESSAGE quotes
// (written with on_one_line).
std::string usage_error_line(const char* program, const std::string& message);

// Writes usage_error_line to standard error and gives kExitUsage.
int report_usage_error(const char* program, const std::string& message);

}  // namespace cli
