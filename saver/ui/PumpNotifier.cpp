// The QSocketNotifier on the platform pump's fd. The fd is level-triggered (an epoll fd):
// whatever one pump() leaves waiting keeps it readable, and Qt reports it again.
#include "PumpNotifier.h"

#include <QSocketNotifier>
#include <cassert>

#include "vigil/platform/pump.h"

namespace vigil::saver {

namespace {
// The PumpNotifiers alive (debug builds assert there is at most one).
int live_notifiers = 0;
}  // namespace

PumpNotifier::PumpNotifier(QObject* parent) : QObject(parent) {
  assert(live_notifiers == 0 && "one PumpNotifier at a time");
  ++live_notifiers;
  notifier_ = new QSocketNotifier(plat::wait_fd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [] { plat::pump(); });
}

PumpNotifier::~PumpNotifier() { --live_notifiers; }

}  // namespace vigil::saver
