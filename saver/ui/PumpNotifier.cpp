// The QSocketNotifier on the platform pump's fd. The fd is level-triggered (an epoll fd):
// whatever one pump() leaves waiting keeps it readable, and Qt reports it again.
#include "PumpNotifier.h"

#include <QSocketNotifier>

#include "vigil/platform/pump.h"

namespace vigil::saver {

PumpNotifier::PumpNotifier(QObject* parent) : QObject(parent) {
  notifier_ = new QSocketNotifier(plat::wait_fd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [] { plat::pump(); });
}

PumpNotifier::~PumpNotifier() = default;

}  // namespace vigil::saver
