// The stream fuzzer's plain TCP client (see tcp_peer.h).
#include "tcp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "check.h"

namespace vigil::fuzz {

// One blocking descriptor serves the client's whole life: connected here, written by send_all,
// closed by the destructor. A failed socket, connect or send fails a FUZZ_CHECK rather than
// returning an error.
TcpPeer::TcpPeer(int32_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  FUZZ_CHECK(fd_ >= 0);
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    std::fprintf(stderr, "connect to 127.0.0.1:%d: %s\n", static_cast<int>(port),
                 std::strerror(errno));
    FUZZ_CHECK(!"the client connects");
  }
}

TcpPeer::~TcpPeer() {
  // On with a zero timeout, set before close, which then discards unsent bytes.
  const linger abort_on_close{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  ::close(fd_);
}

void TcpPeer::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a broken connection return EPIPE instead of raising SIGPIPE.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    FUZZ_CHECK(n > 0);
    // send may take only part: 1000 of 4096 bytes leaves 3096 for the next pass.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace vigil::fuzz
