// Unloading from outside: the chosen signals (SIGTERM, SIGINT, SIGHUP) carried to the GUI thread
// by the platform's SignalPipe, whose fd a QSocketNotifier watches; each signal emits arrived()
// there, never inside the handler. It owns the pipe, and so the handlers: when it goes, the
// actions that were there before it come back. One bridge at a time (one SignalPipe per
// process); where the pipe cannot be made the program runs on without it, as without signals.
#pragma once

#include <QObject>

#include <initializer_list>
#include <memory>

class QSocketNotifier;

namespace plat {
class SignalPipe;
}

namespace vigil::saver {

class SignalBridge : public QObject {
  Q_OBJECT
 public:
  explicit SignalBridge(std::initializer_list<int> signal_numbers, QObject* parent = nullptr);
  ~SignalBridge() override;

 signals:
  void arrived(int signal_number);

 private:
  std::unique_ptr<plat::SignalPipe> pipe_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vigil::saver
