// MonitorProcess: a real vigil-monitor serving process for the tests. Starts the program with
// the given arguments (normally "--port 0"), waits for its "answering on 127.0.0.1:PORT" line
// and keeps the port; standard error goes to a file read back after the process ends.
// Owns the child: the destructor kills and reaps a child the test did not stop.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vigil::test_support {

class MonitorProcess {
 public:
  // Throws std::runtime_error when the program cannot start or ends before announcing its
  // port (the error output is then part of the message).
  explicit MonitorProcess(const std::vector<std::string>& args);
  ~MonitorProcess();
  MonitorProcess(const MonitorProcess&) = delete;
  MonitorProcess& operator=(const MonitorProcess&) = delete;

  int32_t port() const { return port_; }

  // Sends `signal_number` and waits for the end; the exit status, or 128 + signal number.
  int stop(int signal_number);

  // The error output so far (complete after stop()).
  std::string error_output() const;

 private:
  pid_t pid_ = -1;
  int32_t port_ = 0;
  std::string err_path_;
};

// Runs vigil-monitor with `args` to its end (for modes that end by themselves); exit status and
// error output.
struct Finished {
  int status = -1;
  std::string error_output;
};
Finished run_monitor(const std::vector<std::string>& args);

}  // namespace vigil::test_support
