// The tests' wait on the message pump (see pump_until.h).
#include "vigil/tests/support/pump_until.h"

#include "vigil/platform/pump.h"

namespace vigil::test_support {

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  if (done()) return true;
  return plat::run_until(done, limit);
}

}  // namespace vigil::test_support
