// The platform's signal pipe, read on the GUI thread.
#include "SignalBridge.h"

#include <QSocketNotifier>

#include <system_error>

#include "vigil/platform/stop_signals.h"

namespace vigil::saver {

SignalBridge::SignalBridge(std::initializer_list<int> signal_numbers, QObject* parent)
    : QObject(parent) {
  try {
    pipe_ = std::make_unique<plat::SignalPipe>(signal_numbers,
                                               [this](int signo) { emit arrived(signo); });
  } catch (const std::system_error&) {
    return;
  }
  notifier_ = new QSocketNotifier(pipe_->fd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { pipe_->drain(); });
}

// The handlers go back first; the notifier, a child, goes after (the pipe's fd stays open).
SignalBridge::~SignalBridge() = default;

}  // namespace vigil::saver
