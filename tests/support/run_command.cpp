// Runs shell commands for the tests (see run_command.h).
#include "vigil/tests/support/run_command.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace vigil::test_support {

CommandResult run_command(const std::string& command_line) {
  FILE* pipe = ::popen(command_line.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  CommandResult r;
  std::array<char, 4096> buf{};
  // Output is drained to its end before pclose waits, so a command that writes more than the pipe
  // holds can't block forever.
  std::size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) r.out.append(buf.data(), n);
  const int raw = ::pclose(pipe);
  if (raw == -1) throw std::runtime_error("pclose failed");
  // For example, exit 3 gives 3, and a shell killed by signal 9 gives 137.
  if (WIFEXITED(raw))
    r.status = WEXITSTATUS(raw);
  else if (WIFSIGNALED(raw))
    r.status = 128 + WTERMSIG(raw);
  return r;
}

std::string shell_quote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    // Nothing can be escaped inside single quotes, so each quote closes the word, adds an escaped
    // one and reopens it: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

bool on_path(const std::string& program) {
  return run_command("command -v " + shell_quote(program) + " >/dev/null 2>&1").status == 0;
}

}  // namespace vigil::test_support
