// The tests' loopback addresses and bound ports (see loopback.h).
#include "vigil/tests/support/loopback.h"

#include <cstring>

#include "vigil/platform/posix.h"

namespace vigil::test_support {

// Builds IPv4 addresses in the kernel's form, converts them to the platform's, and reads back the
// port a socket was given. The build stops here if the two forms differ in family number or size.
static_assert(plat::WS_AF_INET == AF_INET && sizeof(plat::SOCKADDR_IN) == sizeof(sockaddr_in));

sockaddr_in loopback(uint16_t port, const char* ip) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = ::htons(port);
  ::inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

plat::SOCKADDR_IN ws_loopback(uint16_t port, const char* ip) {
  const sockaddr_in a = loopback(port, ip);
  plat::SOCKADDR_IN w{};
  w.sin_family = plat::WS_AF_INET;
  // Already in network byte order, so it is copied without another htons.
  w.sin_port = a.sin_port;
  w.sin_addr = a.sin_addr.s_addr;
  return w;
}

int32_t bound_port(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
  return ::ntohs(a.sin_port);
}

}  // namespace vigil::test_support
