// GoogleTest's main for the test binaries that arm the platform's fault seam: the seam is
// disarmed after every test (fault_reset.h).
#include <gtest/gtest.h>

#include "vigil/tests/support/fault_reset.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vigil::test_support::disarm_faults_after_every_test();
  return RUN_ALL_TESTS();
}
