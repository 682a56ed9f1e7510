// The socket handle table: socket() and closesocket(), the handle behind each kernel fd, and
// closing every socket when the library stops.
#include <cerrno>
#include <limits>
#include <utility>
#include <vector>

#include "vigil/platform/socket_table.h"

namespace plat {

using namespace sockets;

namespace sockets {

SOCKET Library::new_handle() {
  for (;;) {
    const SOCKET h = next_handle;
    next_handle = h == std::numeric_limits<SOCKET>::max() ? 1 : h + 1;
    // Before the numbers first run out, none is in use yet. Closing a socket dropped its
    // notifications, so a number given out again carries none of them.
    if (!table.contains(h)) return h;
  }
}

int so_error(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

void forget(SOCKET h) {
  Sock* s = lib().lookup(h);
  if (!s) return;
  if (s->in_epoll) detail::remove_fd(s->fd);
  ::close(s->fd);
  lib().unmark(h, *s);
  if (s->starved) unstarve(h, *s);
  lib().erase(h);
  // A descriptor is free now: starved listeners may accept again.
  if (!lib().starved.empty()) lib().retry_starved();
  detail::drop_messages(&lib(), static_cast<uint64_t>(static_cast<uint32_t>(h)));
}

int set_nonblocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return errno;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0 ? 0 : errno;
}

void close_all_sockets() {
  std::vector<SOCKET> open;
  for (auto& [h, s] : lib().table) open.push_back(h);
  for (SOCKET h : open) forget(h);
}

}  // namespace sockets

// ---- Sockets ---------------------------------------------------------------------------

SOCKET socket(int af, int type, int protocol) {
  if (!started_or_fail()) return INVALID_SOCKET;
  if (int code = fault::take(fault::Call::socket)) return fail(code);
  if (af != WS_AF_INET) return fail(WSAEAFNOSUPPORT);
  if (type != WS_SOCK_STREAM && type != WS_SOCK_DGRAM) return fail(WSAESOCKTNOSUPPORT);
  bool dgram = type == WS_SOCK_DGRAM;
  if (protocol != 0 && protocol != (dgram ? WS_IPPROTO_UDP : WS_IPPROTO_TCP))
    return fail(WSAEPROTONOSUPPORT);
  int fd = ::socket(AF_INET, (dgram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno_fail(errno, dgram);
  if (!dgram) {
    // A listening port whose last connections linger in TIME_WAIT can be bound again at
    // once, as on Windows; Linux would refuse with EADDRINUSE for a minute.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Every read then says how many bytes it left (see notifications.cpp); accepted sockets
    // inherit it. Where the kernel lacks it, the reads go without the count.
    ::setsockopt(fd, IPPROTO_TCP, TCP_INQ, &one, sizeof one);
  }
  SOCKET h = lib().new_handle();
  Sock s;
  s.fd = fd;
  s.dgram = dgram;
  s.role = dgram ? Role::Connected : Role::Fresh;
  lib().table.emplace(h, std::move(s));
  return h;
}

int closesocket(SOCKET h) {
  if (!find(h)) return SOCKET_ERROR;
  if (int code = fault::take(fault::Call::closesocket)) return fail(code);
  forget(h);
  return 0;
}

int native_fd(SOCKET h) {
  auto it = lib().table.find(h);
  return it == lib().table.end() ? -1 : it->second.fd;
}

}  // namespace plat

namespace plat::fault {

SOCKET set_next_socket_handle(SOCKET handle) {
  const SOCKET previous = sockets::lib().next_handle;
  sockets::lib().next_handle = handle;
  return previous;
}

}  // namespace plat::fault
