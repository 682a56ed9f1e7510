// The calls that give a socket its role: bind, listen, accept, connect and shutdown.
#include <cerrno>
#include <utility>

#include "vigil/platform/socket_table.h"

namespace plat {

using namespace sockets;

int bind(SOCKET h, const SOCKADDR* name, int namelen) {
  Sock* s = find(h);
  if (!s) return SOCKET_ERROR;
  if (int code = fault::take(fault::Call::bind)) return fail(code);
  sockaddr_in sa;
  if (int code = check_address(name, namelen, sa)) return fail(code);
  if (::bind(s->fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
    return errno_fail(errno, s->dgram);
  if (s->dgram) reevaluate(h, *s);
  return 0;
}

int listen(SOCKET h, int backlog) {
  Sock* s = find(h);
  if (!s) return SOCKET_ERROR;
  if (int code = fault::take(fault::Call::listen)) return fail(code);
  if (s->dgram) return fail(WSAEOPNOTSUPP);
  if (s->role == Role::Connected || s->role == Role::Connecting) return fail(WSAEISCONN);
  // The kernel gets a queue of at least SOMAXCONN, whatever smaller backlog is asked for: a
  // queue of a few connections overflows in any burst of connects, and every connect it drops
  // waits for the client's retransmission a second later. Nothing here relies on connections
  // being refused while the queue is short.
  if (::listen(s->fd, backlog < SOMAXCONN ? SOMAXCONN : backlog) != 0)
    return errno_fail(errno, false);
  s->role = Role::Listening;
  s->ready.enable_accept();
  reevaluate(h, *s);
  return 0;
}

SOCKET accept(SOCKET h, SOCKADDR* addr, int* addrlen) {
  Sock* s = find(h);
  if (!s) return INVALID_SOCKET;
  // accept re-enables FD_ACCEPT, even when it fails.
  s->ready.enable_accept();
  reevaluate(h, *s);
  if (int code = fault::take(fault::Call::accept)) return fail(code);
  if (addr && (!addrlen || *addrlen < static_cast<int>(sizeof(SOCKADDR_IN))))
    return fail(WSAEFAULT);
  if (s->dgram) return fail(WSAEOPNOTSUPP);
  if (s->role != Role::Listening) return fail(WSAEINVAL);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  int fd = ::accept4(s->fd, reinterpret_cast<sockaddr*>(&sa), &len,
                     SOCK_CLOEXEC | (s->nonblocking ? SOCK_NONBLOCK : 0));
  if (fd < 0) {
    const int err = errno;
    if (err == EMFILE || err == ENFILE) starve(h, *s);
    return errno_fail(err, false);
  }
  if (s->starved) unstarve(h, *s);
  // The accepted socket reports the listening socket's events to the same window.
  Sock n;
  n.fd = fd;
  n.role = Role::Connected;
  n.nonblocking = s->nonblocking;
  n.hwnd = s->hwnd;
  n.msg = s->msg;
  n.events = s->events;
  n.ready.want_write();  // FD_WRITE is due once the connection is accepted
  n.level = starts_level_triggered(n);
  SOCKET nh = lib().new_handle();
  Sock& stored = lib().table.emplace(nh, std::move(n)).first->second;
  watch(nh, stored);
  give_address(sa, addr, addrlen);
  return nh;
}

int connect(SOCKET h, const SOCKADDR* name, int namelen) {
  Sock* s = find(h);
  if (!s) return SOCKET_ERROR;
  if (int code = fault::take(fault::Call::connect)) return fail(code);
  sockaddr_in sa;
  if (int code = check_address(name, namelen, sa)) return fail(code);
  if (!s->dgram) {
    if (s->role == Role::Listening) return fail(WSAEINVAL);
    if (s->role == Role::Connecting) return fail(WSAEALREADY);
    if (s->role == Role::Connected) return fail(WSAEISCONN);
  }
  int r = ::connect(s->fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  int err = r == 0 ? 0 : errno;
  if (s->dgram) return err ? errno_fail(err, true) : 0;
  if (err == 0) {
    // Done at once. A selected socket still hears FD_CONNECT and FD_WRITE.
    s->role = s->events ? Role::Connecting : Role::Connected;
    reevaluate(h, *s);
    return 0;
  }
  if (err == EINPROGRESS) {
    s->role = Role::Connecting;
    reevaluate(h, *s);
  } else if (err != EINTR) {
    s->role = Role::Fresh;
  }
  return errno_fail(err, false);
}

int shutdown(SOCKET h, int how) {
  Sock* s = find(h);
  if (!s) return SOCKET_ERROR;
  if (int code = fault::take(fault::Call::shutdown)) return fail(code);
  if (how == SD_RECEIVE || how == SD_BOTH) return fail(WSAEOPNOTSUPP);
  if (how != SD_SEND) return fail(WSAEINVAL);
  if (s->dgram || s->role != Role::Connected) return fail(WSAENOTCONN);
  if (s->send_shut) return 0;
  if (::shutdown(s->fd, SHUT_WR) != 0) return errno_fail(errno, false);
  s->send_shut = true;
  return 0;
}

}  // namespace plat
