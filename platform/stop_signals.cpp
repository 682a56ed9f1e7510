// StopSignals: SIGTERM/SIGINT through a signalfd watched by the message pump.
#include "vigil/platform/stop_signals.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "vigil/platform/posix.h"
#include "vigil/platform/pump.h"

namespace plat {

StopSignals::StopSignals(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // Blocked first: a signal arriving between here and the watch waits in the signalfd.
  if (int err = pthread_sigmask(SIG_BLOCK, &set, &previous_mask_); err != 0) {
    throw std::system_error(err, std::generic_category(), "pthread_sigmask");
  }
  fd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd_ < 0) {
    const int err = errno;
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    throw std::system_error(err, std::generic_category(), "signalfd");
  }
  plat::watch_fd(fd_, [this] { drain(); });
}

StopSignals::~StopSignals() {
  plat::unwatch_fd(fd_);
  ::close(fd_);
  pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

void StopSignals::drain() {
  signalfd_siginfo info{};
  while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    on_signal_(static_cast<int>(info.ssi_signo));
  }
}

}  // namespace plat
