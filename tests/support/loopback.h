// Addresses on this machine and the ports sockets are bound to, for the kernel's calls
// (sockaddr_in, file descriptors) and the platform's (plat::SOCKADDR_IN), made without the
// code under test. Declares no POSIX name, so a file with `using namespace plat` may include
// it; the callers of loopback() include platform/posix.h for sockaddr_in.
#pragma once

#include <cstdint>

#include "vigil/platform/winsock.h"

struct sockaddr_in;

namespace vigil::test_support {

// The IPv4 address ip:port, 127.0.0.1 unless another dotted address is given.
sockaddr_in loopback(uint16_t port, const char* ip = "127.0.0.1");
// The same address as the platform's calls take it.
plat::SOCKADDR_IN ws_loopback(uint16_t port, const char* ip = "127.0.0.1");

// The port the kernel socket `fd` is bound to (a platform handle's: its plat::native_fd);
// -1 when getsockname fails.
int32_t bound_port(int fd);

}  // namespace vigil::test_support
