// The tests' plain datagram socket (see udp_peer.hpp).
#include "udp_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace vigil::monitor::testing {

// Opens an IPv4 datagram socket on the loopback address, then sends and receives single datagrams
// through it. The constructor must finish binding before the port is known, and the same
// descriptor serves both directions until the destructor closes it.
UdpPeer::UdpPeer() {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port in the address is still zero, which makes bind pick a free one; getsockname then
  // reads it back. The destructor does not run when a constructor throws, so the failure path
  // closes the socket itself.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd_);
    throw std::runtime_error("bind failed");
  }
  port_ = ntohs(a.sin_port);
}

UdpPeer::~UdpPeer() { ::close(fd_); }

bool UdpPeer::send_to(int32_t port, const std::string& bytes) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(bytes.size());
}

std::optional<UdpPeer::Datagram> UdpPeer::receive() {
  pollfd p{fd_, POLLIN, 0};
  // A timeout (0) and a poll error (-1) both end as nullopt.
  if (::poll(&p, 1, 5000) <= 0) return std::nullopt;
  // Larger than the biggest IPv4 UDP payload, 65507 bytes, so no datagram is cut short.
  std::vector<char> buf(70000);
  sockaddr_in from{};
  socklen_t len = sizeof from;
  const ssize_t n =
      ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
  // Zero is no failure here: an empty datagram is returned with empty bytes.
  if (n < 0) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  return Datagram{std::string(buf.data(), static_cast<std::size_t>(n)), ntohs(from.sin_port),
                  text};
}

}  // namespace vigil::monitor::testing
