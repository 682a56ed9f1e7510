// The listener that disarms the fault seam after every test (see fault_reset.h).
#include "vigil/tests/support/fault_reset.h"

#include <gtest/gtest.h>

#include "vigil/platform/fault.h"

namespace vigil::test_support {

namespace {

class DisarmFaults : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { plat::fault::disarm_all(); }
};

}  // namespace

void disarm_faults_after_every_test() {
  // GoogleTest owns and deletes the listener.
  ::testing::UnitTest::GetInstance()->listeners().Append(new DisarmFaults);
}

}  // namespace vigil::test_support
