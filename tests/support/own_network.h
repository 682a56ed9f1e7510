// A network of the test process's own: a new network namespace with the loopback interface up
// and one more address on it (kOwnExtraAddress, a second address of "this machine" that is not
// a loopback one). The machine's first address is on it too when that is not a loopback one
// (a LAN address), so an object bound without an address binds in here as on the machine.
// Tests on fixed ports (1979, 1980) then cannot meet other test runs on the same machine, and
// the programs they start share the namespace.
#pragma once

#include <string>

namespace vigil::test_support {

inline constexpr const char* kOwnExtraAddress = "10.198.0.1";

// Enters the namespace; must run before the process starts any thread. Returns an empty text
// on success, else why it could not (the process then stays on the machine's network).
std::string enter_own_network();

}  // namespace vigil::test_support
