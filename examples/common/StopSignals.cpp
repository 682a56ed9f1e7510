// StopSignals: SIGINT/SIGTERM through a signalfd watched by the message pump.
#include "examples/common/StopSignals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "platform/pump.h"

namespace tools {

// Routes SIGINT and SIGTERM through a signalfd into onSignal, called from the message pump.
StopSignals::StopSignals(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Unblocked, the signals would take their default action and end the process instead of waiting
  // in the descriptor.
  sigprocmask(SIG_BLOCK, &set, nullptr);
  fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd_ >= 0) plat::watch_fd(fd_, [this] { OnReadable(); });
}

StopSignals::~StopSignals() {
  if (fd_ < 0) return;
  plat::unwatch_fd(fd_);
  close(fd_);
}

void StopSignals::OnReadable() {
  signalfd_siginfo info{};
  // Drains all pending signals; the non-blocking read fails once none is left.
  while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    onSignal_(static_cast<int>(info.ssi_signo));
  }
}

}  // namespace tools
