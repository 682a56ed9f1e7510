// The platform's fault seam disarmed after every test: a GoogleTest listener that calls
// plat::fault::disarm_all at the end of each test, passed or failed, once its fixture is gone.
// A test binary that arms the seam registers it once, before RUN_ALL_TESTS; vigil_test_main.cpp
// does so for the binaries without a main of their own. Needs GoogleTest.
#pragma once

namespace vigil::test_support {

// Adds the listener to GoogleTest's listeners; call once.
void disarm_faults_after_every_test();

}  // namespace vigil::test_support
