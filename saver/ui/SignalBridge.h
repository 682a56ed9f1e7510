// Unloading from outside: SIGTERM, SIGINT and SIGHUP are carried from the signal handler to the
// GUI thread through a self-pipe watched by a QSocketNotifier, where they emit arrived().
// One bridge per process; it owns the handlers it installed and its notifier. The pipe is made
// once for the process and never closed, so a handler that runs late still writes to it.
#pragma once

#include <QObject>

#include <initializer_list>
#include <vector>

class QSocketNotifier;

namespace vigil::saver {

class SignalBridge : public QObject {
  Q_OBJECT
 public:
  explicit SignalBridge(std::initializer_list<int> signal_numbers, QObject* parent = nullptr);
  ~SignalBridge() override;

 signals:
  void arrived(int signal_number);

 private:
  void drain();

  QSocketNotifier* notifier_ = nullptr;
  std::vector<int> installed_;
};

}  // namespace vigil::saver
