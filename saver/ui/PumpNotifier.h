// PumpNotifier: lets Qt's event loop drive the platform's message pump. It watches the pump's
// waitable fd with a QSocketNotifier on the thread that creates it and runs plat::pump()
// whenever the fd is readable, so socket notifications are delivered between Qt's events and
// inside QCoreApplication::processEvents(). It owns the notifier, not the fd or the pump.
// One PumpNotifier at a time: the pump is process-wide, and a second would watch its fd twice.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace vigil::saver {

class PumpNotifier : public QObject {
  Q_OBJECT
 public:
  explicit PumpNotifier(QObject* parent = nullptr);
  ~PumpNotifier() override;

 private:
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vigil::saver
