// Runs a shell command line for the tests of the programs and scripts, capturing its standard
// output (and, when the command line asks for it with 2>&1, its standard error) and its exit
// status.
#pragma once

#include <string>

namespace vigil::test_support {

struct CommandResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
};

CommandResult run_command(const std::string& command_line);

// Quotes a word for the shell.
std::string shell_quote(const std::string& word);

// True when the shell finds this program.
bool on_path(const std::string& program);

}  // namespace vigil::test_support
