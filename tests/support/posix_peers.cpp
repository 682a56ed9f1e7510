// The tests' plain POSIX peers (see posix_peers.h).
#include "vigil/tests/support/posix_peers.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "vigil/platform/posix.h"
#include "vigil/tests/support/loopback.h"

namespace vigil::test_support {

RefusingPort::RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  const sockaddr_in a = loopback(0);
  if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
    port_ = bound_port(fd_);
  }
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) ::close(fd_);
}

UdpPeer::UdpPeer() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  if (fd_ < 0) throw std::runtime_error("socket failed");
  const sockaddr_in a = loopback(0);
  // Closed by hand on failure, because the destructor does not run when a constructor throws.
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
      (port_ = bound_port(fd_)) < 0) {
    ::close(fd_);
    throw std::runtime_error("bind failed");
  }
  const int size = 1 << 20;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

UdpPeer::~UdpPeer() { ::close(fd_); }

bool UdpPeer::send_to(int32_t port, std::string_view bytes) {
  const sockaddr_in to = loopback(static_cast<uint16_t>(port));
  return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(bytes.size());
}

namespace {

// One datagram read from `fd` with these recvfrom flags; nullopt when none is read.
std::optional<UdpPeer::Datagram> read_datagram(int fd, int flags) {
  // Larger than the biggest UDP payload over IPv4, 65507 bytes, so no datagram is cut short.
  std::vector<char> buf(70000);
  sockaddr_in from{};
  socklen_t len = sizeof from;
  const ssize_t n =
      ::recvfrom(fd, buf.data(), buf.size(), flags, reinterpret_cast<sockaddr*>(&from), &len);
  // Only a negative result means nothing was read; 0 is an empty datagram and is returned as one.
  if (n < 0) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  return UdpPeer::Datagram{std::string(buf.data(), static_cast<std::size_t>(n)),
                           ntohs(from.sin_port), text};
}

}  // namespace

std::optional<UdpPeer::Datagram> UdpPeer::receive() {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 5000) <= 0) return std::nullopt;
  return read_datagram(fd_, 0);
}

std::vector<UdpPeer::Datagram> UdpPeer::waiting() {
  std::vector<Datagram> out;
  while (auto d = read_datagram(fd_, MSG_DONTWAIT)) out.push_back(std::move(*d));
  return out;
}

TcpPeer::TcpPeer(int32_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const sockaddr_in to = loopback(static_cast<uint16_t>(port));
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    // The text is made before close, which may change errno.
    const std::string why =
        "connect to 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd_);
    throw std::runtime_error(why);
  }
}

TcpPeer::~TcpPeer() {
  // Lingering for 0 seconds makes close reset the connection and drop unsent data instead of
  // ending it in the normal way.
  const linger abort_on_close{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  ::close(fd_);
}

bool TcpPeer::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // A send may take only part of the bytes, hence the loop. With MSG_NOSIGNAL a connection
    // closed by the other side gives false here, not a SIGPIPE that ends the test process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace vigil::test_support
