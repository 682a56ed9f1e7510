// The self-pipe from signal handlers to the GUI thread.
#include "SignalBridge.h"

#include <QSocketNotifier>

#include <signal.h>

#include <cerrno>

#include "vigil/platform/posix.h"

namespace vigil::saver {

namespace {

int g_pipe[2] = {-1, -1};

void on_signal(int signo) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signo);
  // Async-signal-safe; a full pipe only loses a repeat of a signal already waiting.
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

SignalBridge::SignalBridge(std::initializer_list<int> signal_numbers, QObject* parent)
    : QObject(parent) {
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SignalBridge::drain);
  for (int signo : signal_numbers) {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (::sigaction(signo, &sa, nullptr) == 0) installed_.push_back(signo);
  }
}

SignalBridge::~SignalBridge() {
  for (int signo : installed_) ::signal(signo, SIG_DFL);
}

void SignalBridge::drain() {
  unsigned char byte = 0;
  while (::read(g_pipe[0], &byte, 1) == 1) emit arrived(byte);
}

}  // namespace vigil::saver
