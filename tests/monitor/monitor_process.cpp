// Serving vigil-monitor processes for the tests (see monitor_process.h).
#include "monitor_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

#include "vigil/platform/posix.h"

namespace vigil::test_support {
namespace {

// Runs the real program as a child process in two ways: as a server whose standard output is a
// pipe, read until it announces its port, or as a run awaited to its end with that output
// discarded. Both go through spawn and send standard error to a temporary file, which is made
// beforehand and read back by path. A child is reaped once, by stop or by run_monitor.
std::string make_err_path() {
  char pattern[] = "/tmp/vigil-monitor-err-XXXXXX";
  // mkstemp creates the file and fills in its name. Only the name is kept, as the child opens the
  // file again by path, without O_CREAT.
  const int fd = ::mkstemp(pattern);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  return pattern;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A normal exit keeps its own code, and a signal is added to 128 as shells do: SIGKILL, number 9,
// gives 137.
int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Starts the program with stdout to `out_fd` (or /dev/null when -1) and stderr to `err_path`.
pid_t spawn(const std::vector<std::string>& args, int out_fd, const std::string& err_path) {
  std::vector<std::string> words{VIGIL_MONITOR_BIN};
  words.insert(words.end(), args.begin(), args.end());
  // These pointers lead into the strings of words, which must stay unchanged until execv.
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The argument list is ready before the fork, so the child makes only plain system calls. It
  // leaves through _exit, which skips the test program's exit handlers and buffered output.
  if (pid == 0) {
    const int err = ::open(err_path.c_str(), O_WRONLY | O_TRUNC);
    const int out = out_fd >= 0 ? out_fd : ::open("/dev/null", O_WRONLY);
    if (err < 0 || out < 0) ::_exit(126);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

}  // namespace

MonitorProcess::MonitorProcess(const std::vector<std::string>& args) : err_path_(make_err_path()) {
  int fds[2];
  // Close-on-exec drops the child's original pipe ends at execv, while the dup2 copy on standard
  // output stays open.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = spawn(args, fds[1], err_path_);
  ::close(fds[1]);

  // Reads the announcement line; a guard of ten seconds keeps a broken program from hanging
  // the test run (it is no measure of speed).
  std::string line;
  char c = 0;
  // Newline, timeout, end of file and error all end the loop; the match below then judges whatever
  // was read.
  while (line.find('\n') == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0 || ::read(fds[0], &c, 1) != 1) break;
    line += c;
  }
  ::close(fds[0]);
  std::smatch m;
  static const std::regex announced(R"(^vigil-monitor: answering on 127\.0\.0\.1:(\d+)\n$)");
  if (!std::regex_match(line, m, announced)) {
    // A constructor that throws gets no destructor call, so the child has to be ended here.
    const int status = stop(SIGKILL);
    throw std::runtime_error("vigil-monitor did not announce its port (status " +
                             std::to_string(status) + "): \"" + line + "\" " + error_output());
  }
  port_ = std::stoi(m[1]);
}

MonitorProcess::~MonitorProcess() {
  if (pid_ > 0) stop(SIGKILL);
  ::unlink(err_path_.c_str());
}

int MonitorProcess::stop(int signal_number) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal_number);
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  // A reaped pid may be given to another process. Forgetting it makes a second stop return -1
  // instead of signalling a stranger.
  pid_ = -1;
  return decode_status(raw);
}

std::string MonitorProcess::error_output() const { return read_file(err_path_); }

Finished run_monitor(const std::vector<std::string>& args) {
  const std::string err_path = make_err_path();
  const pid_t pid = spawn(args, -1, err_path);
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  // The child has ended by now, so the file holds its complete error output.
  Finished f{decode_status(raw), read_file(err_path)};
  ::unlink(err_path.c_str());
  return f;
}

}  // namespace vigil::test_support
