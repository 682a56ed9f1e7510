// Runs a shell command line for the tests of the monitor's programs and scripts, capturing its
// standard output (and, when asked, its standard error) and its exit status.
#pragma once

#include <string>

namespace vigil::monitor::testing {

struct CommandResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
};

CommandResult run_command(const std::string& command_line);

// Quotes a word for the shell.
std::string shell_quote(const std::string& word);

}  // namespace vigil::monitor::testing
