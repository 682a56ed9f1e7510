// The request fuzzer's plain datagram socket (see udp_peer.h).
#include "udp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "check.h"

namespace vigil::fuzz {

// Binds one loopback socket at construction, sends requests through it and later drains what has
// come back, so replies arrive at the same port the requests left from.
UdpPeer::UdpPeer() {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  FUZZ_CHECK(fd_ >= 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still zero from the initialiser, which makes bind choose a free port.
  FUZZ_CHECK(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
  // Room for many replies, so a reply that should not exist is still there to be found.
  int size = 1 << 20;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

UdpPeer::~UdpPeer() { ::close(fd_); }

void UdpPeer::send_to(int32_t port, std::string_view bytes) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  FUZZ_CHECK(::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                      sizeof to) == static_cast<ssize_t>(bytes.size()));
}

std::vector<std::string> UdpPeer::waiting(int32_t from_port) {
  std::vector<std::string> out;
  // Larger than the biggest UDP payload over IPv4 (65,507 bytes), so no datagram is cut short.
  std::vector<char> buf(70000);
  for (;;) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &len);
    // An empty queue ends the loop here, as does any other receive error. A datagram of zero bytes
    // gives n == 0 and is kept as an empty string.
    if (n < 0) break;
    FUZZ_CHECK(ntohs(from.sin_port) == from_port);
    FUZZ_CHECK(from.sin_addr.s_addr == htonl(INADDR_LOOPBACK));
    out.emplace_back(buf.data(), static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace vigil::fuzz
