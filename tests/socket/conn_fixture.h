// Support of the connection, lookup and listening tests of CSocketMaster, beside the shared
// test support: the resolution table's routes, and plain POSIX peers on this machine's
// addresses that do not go through the code under test.
#pragma once

#include "vigil/platform/posix.h"
#include "vigil/platform/pump.h"
#include "vigil/platform/winsock.h"
#include "vigil/socket/CSocketMaster.h"
#include "vigil/socket_services/NetErrors.h"
#include "vigil/socket_services/modSocketMaster.h"
#include "vigil/tests/support/expect_error.h"
#include "vigil/tests/support/expect_report.h"
#include "vigil/tests/support/loopback.h"
#include "vigil/tests/support/machine_address.h"
#include "vigil/tests/support/pump_until.h"
#include "vigil/tests/support/recording_sink.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vigil::test_support {

using namespace std::chrono_literals;

// How many live routes of the resolution table name `request`.
inline int resolution_routes(int32_t request) {
  namespace in = vigil::modSocketMaster::inspect;
  const auto& slots = in::ResolutionSlots();
  int n = 0;
  for (int32_t i = 0; i < in::ResolutionSlotCount() && i < static_cast<int32_t>(slots.size());
       ++i) {
    if (slots[static_cast<size_t>(i)].handle == request) ++n;
  }
  return n;
}

// The request handle of a pending-resolution key ("R77" -> 77).
inline int32_t request_of(const std::string& key) { return std::stoi(key.substr(1)); }

// A plain POSIX file descriptor, closed with its owner.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept {
    reset();
    fd = o.fd;
    o.fd = -1;
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// A non-blocking TCP listener on 127.0.0.1 with a port chosen by the kernel.
struct PosixListener {
  Fd sock;
  uint16_t port = 0;
  PosixListener() : sock(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
    const sockaddr_in a = loopback(0);
    EXPECT_EQ(::bind(sock.fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(sock.fd, 64), 0);
    port = static_cast<uint16_t>(bound_port(sock.fd));
  }
  // An accepted connection, or an empty Fd when none waits.
  Fd try_accept() { return Fd(::accept4(sock.fd, nullptr, nullptr, SOCK_NONBLOCK)); }
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
inline uint16_t unused_port() {
  Fd s(::socket(AF_INET, SOCK_STREAM, 0));
  const sockaddr_in a = loopback(0);
  EXPECT_EQ(::bind(s.fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  return static_cast<uint16_t>(bound_port(s.fd));
}

// A blocking TCP client connected to toIp:port from `from_ip` (a port the kernel picks); the
// connect completes in the kernel's backlog without the listener's accept. The source is
// bound so that the accepting side sees a known address whatever `toIp` is.
inline Fd posix_connect(const std::string& to_ip, uint16_t port,
                        const char* from_ip = "127.0.0.1") {
  Fd s(::socket(AF_INET, SOCK_STREAM, 0));
  const sockaddr_in from = loopback(0, from_ip);
  EXPECT_EQ(::bind(s.fd, reinterpret_cast<const sockaddr*>(&from), sizeof from), 0);
  const sockaddr_in a = loopback(port, to_ip.c_str());
  if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) s.reset();
  return s;
}

// True when the next read of `fd` ends the connection: nothing is left unread before the
// peer's end of file or reset. Does not wait.
inline bool next_read_ends_connection(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char c;
  const ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

inline std::vector<uint8_t> all_byte_values() {
  std::vector<uint8_t> v(256);
  for (int i = 0; i < 256; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  return v;
}

}  // namespace vigil::test_support
