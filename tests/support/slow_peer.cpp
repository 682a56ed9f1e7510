// The slow-reading kernel peer of a stream client (see slow_peer.h).
#include "vigil/tests/support/slow_peer.h"

#include "vigil/platform/posix.h"
#include "vigil/platform/pump.h"
#include "vigil/tests/support/loopback.h"
#include "vigil/tests/support/pump_until.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vigil::test_support {

SlowPeer::SlowPeer() : listen_fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  const sockaddr_in sa = loopback(0);
  int small = 4096;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(listen_fd_, 1) != 0) {
    throw std::runtime_error(std::string("slow peer: ") + std::strerror(errno));
  }
  client->Connect("127.0.0.1", bound_port(listen_fd_));
  pump_until([&] { return client->State() == sckConnected; });
  fd = ::accept(listen_fd_, nullptr, nullptr);
}

SlowPeer::~SlowPeer() {
  client.reset();
  if (fd >= 0) ::close(fd);
  ::close(listen_fd_);
}

std::size_t SlowPeer::read_some(std::vector<uint8_t>& into) {
  std::size_t total = 0;
  uint8_t chunk[65536];
  while (!ended) {
    pollfd pfd{fd, POLLIN, 0};
    // A zero timeout only asks what is ready, so the recv after it doesn't wait for data.
    if (::poll(&pfd, 1, 0) <= 0) break;
    const ssize_t r = ::recv(fd, chunk, sizeof chunk, 0);
    if (r < 0) break;
    if (r == 0) {
      ended = true;
      break;
    }
    into.insert(into.end(), chunk, chunk + r);
    total += static_cast<std::size_t>(r);
  }
  return total;
}

bool SlowPeer::read_to_end(std::vector<uint8_t>& into) {
  for (int i = 0; i < 400 && !ended; ++i) {
    read_some(into);
    // The condition is never true, so each round pumps for its full 20 ms, giving the client time
    // to send more into the space just freed.
    plat::run_until([&] { return false; }, std::chrono::milliseconds(20));
  }
  return ended;
}

}  // namespace vigil::test_support
