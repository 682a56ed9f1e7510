// SignalPipe's handlers and its one pipe; StopSignals on the message pump.
#include "vigil/platform/stop_signals.h"

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "vigil/platform/posix.h"
#include "vigil/platform/pump.h"

namespace plat {

namespace {

struct Ends {
  int read = -1;
  int write = -1;
};

// The process's pipe, made at the first SignalPipe. Non-blocking at both ends: the handler
// never waits, and drain() stops when the pipe is empty.
const Ends& the_pipe() {
  static const Ends ends = [] {
    int p[2];
    if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) {
      throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    return Ends{p[0], p[1]};
  }();
  return ends;
}

// The write end as the handlers see it (set before the first handler is installed).
std::atomic<int> g_write_end{-1};
std::atomic<bool> g_live{false};

void write_signal_number(int signo) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signo);
  // A full pipe only loses a repeat of a signal already waiting.
  [[maybe_unused]] const ssize_t n = ::write(g_write_end.load(), &byte, 1);
  errno = saved;
}

// Reads what waits in the pipe; each byte is one signal's number.
template <class F>
void read_waiting(F&& each) {
  unsigned char byte = 0;
  while (::read(the_pipe().read, &byte, 1) == 1) each(static_cast<int>(byte));
}

}  // namespace

SignalPipe::SignalPipe(std::initializer_list<int> signal_numbers,
                       std::function<void(int)> on_signal)
    : on_signal_(std::move(on_signal)) {
  if (g_live.exchange(true)) throw std::logic_error("one SignalPipe at a time");
  try {
    g_write_end.store(the_pipe().write);
    // What a SignalPipe before this one left unread is not this one's.
    read_waiting([](int) {});
    for (int signo : signal_numbers) {
      struct sigaction sa {};
      sa.sa_handler = write_signal_number;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      struct sigaction before {};
      if (::sigaction(signo, &sa, &before) != 0) {
        throw std::system_error(errno, std::generic_category(), "sigaction");
      }
      previous_.emplace_back(signo, before);
    }
  } catch (...) {
    for (auto it = previous_.rbegin(); it != previous_.rend(); ++it) {
      ::sigaction(it->first, &it->second, nullptr);
    }
    g_live.store(false);
    throw;
  }
}

SignalPipe::~SignalPipe() {
  // Last installed, first put back: a signal named twice gets its first action again.
  for (auto it = previous_.rbegin(); it != previous_.rend(); ++it) {
    ::sigaction(it->first, &it->second, nullptr);
  }
  read_waiting([](int) {});
  g_live.store(false);
}

int SignalPipe::fd() const { return the_pipe().read; }

void SignalPipe::drain() {
  read_waiting([this](int signo) { on_signal_(signo); });
}

StopSignals::StopSignals(std::function<void(int)> on_signal)
    : pipe_({SIGTERM, SIGINT}, std::move(on_signal)) {
  plat::watch_fd(pipe_.fd(), [this] { pipe_.drain(); });
}

StopSignals::~StopSignals() { plat::unwatch_fd(pipe_.fd()); }

}  // namespace plat
