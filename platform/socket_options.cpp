// Socket options: getsockopt and setsockopt, mapped to their POSIX levels and names.
#include <cerrno>
#include <cstring>

#include "vigil/platform/socket_table.h"

namespace plat {

using namespace sockets;

using detail::kMaxUdpPayload;

namespace {
// Maps a boolean or integer option at one of our levels to its POSIX level and name.
bool posix_option(int level, int optname, int& plevel, int& pname) {
  // For the socket level plevel is set before the option is recognised, so plevel and pname are a
  // usable pair only when this returns true.
  if (level == WS_SOL_SOCKET) {
    plevel = SOL_SOCKET;
    switch (optname) {
      case WS_SO_ACCEPTCONN: pname = SO_ACCEPTCONN; return true;
      case WS_SO_REUSEADDR: pname = SO_REUSEADDR; return true;
      case WS_SO_KEEPALIVE: pname = SO_KEEPALIVE; return true;
      case WS_SO_BROADCAST: pname = SO_BROADCAST; return true;
      case WS_SO_SNDBUF: pname = SO_SNDBUF; return true;
      case WS_SO_RCVBUF: pname = SO_RCVBUF; return true;
      default: return false;
    }
  }
  if (level == WS_IPPROTO_TCP && optname == WS_TCP_NODELAY) {
    plevel = IPPROTO_TCP;
    pname = TCP_NODELAY;
    return true;
  }
  return false;
}

// SO_LINGER into the caller's buffer as a WS_LINGER; 0, or SOCKET_ERROR with the last error.
int give_linger(const Sock& s, char* optval, int* optlen) {
  if (s.dgram) return fail(WSAENOPROTOOPT);
  if (*optlen < static_cast<int>(sizeof(WS_LINGER))) return fail(WSAEFAULT);
  linger l{};
  socklen_t len = sizeof l;
  // Datagram sockets were turned away above, hence the fixed false for the error mapping.
  if (::getsockopt(s.fd, SOL_SOCKET, SO_LINGER, &l, &len) != 0) return errno_fail(errno, false);
  // Any nonzero l_onoff from the kernel is handed out as exactly 1.
  WS_LINGER out{static_cast<uint16_t>(l.l_onoff != 0), static_cast<uint16_t>(l.l_linger)};
  std::memcpy(optval, &out, sizeof out);
  *optlen = sizeof out;
  return 0;
}

// The value of an option other than SO_LINGER; 0, or SOCKET_ERROR with the last error.
int option_value(const Sock& s, int level, int optname, int32_t& value) {
  int plevel = 0, pname = 0;
  // This option and WS_SO_TYPE are answered from the socket's own record, without a kernel call.
  if (level == WS_SOL_SOCKET && optname == WS_SO_MAX_MSG_SIZE) {
    if (!s.dgram) return fail(WSAENOPROTOOPT);  // has no meaning for a stream
    value = kMaxUdpPayload;
  } else if (level == WS_SOL_SOCKET && optname == WS_SO_TYPE) {
    value = s.dgram ? WS_SOCK_DGRAM : WS_SOCK_STREAM;
  } else if (level == WS_SOL_SOCKET && optname == WS_SO_ERROR) {
    // Reading SO_ERROR clears it in the kernel, so a second query gives 0 unless a new error has
    // come. The caller receives a Windows Sockets code, not an errno.
    value = wsa_error_from_errno(so_error(s.fd), s.dgram);
  } else if (posix_option(level, optname, plevel, pname)) {
    int v = 0;
    socklen_t len = sizeof v;
    if (::getsockopt(s.fd, plevel, pname, &v, &len) != 0) return errno_fail(errno, s.dgram);
    value = v;
  } else {
    return fail(WSAENOPROTOOPT);
  }
  return 0;
}
}  // namespace

int getsockopt(SOCKET h, int level, int optname, char* optval, int* optlen) {
  Sock* s = find(h);
  if (!s) return SOCKET_ERROR;
  // An injected fault ends the call before the arguments are checked, but a bad handle still wins
  // over it.
  if (int code = fault::take(fault::Call::getsockopt)) return fail(code);
  if (!optval || !optlen) return fail(WSAEFAULT);
  // An unknown level gives WSAEINVAL, while an unknown option at a known level gives
  // WSAENOPROTOOPT.
  if (level != WS_SOL_SOCKET && level != WS_IPPROTO_TCP) return fail(WSAEINVAL);
  if (level == WS_IPPROTO_TCP && s->dgram) return fail(WSAENOPROTOOPT);
  if (level == WS_SOL_SOCKET && optname == WS_SO_LINGER) return give_linger(*s, optval, optlen);
  int32_t value = 0;
  // The size is checked before the option is read: with a 2-byte buffer, a WS_SO_ERROR query fails
  // here and leaves the pending error in place.
  if (*optlen < static_cast<int>(sizeof value)) return fail(WSAEFAULT);
  if (option_value(*s, level, optname, value) != 0) return SOCKET_ERROR;
  // Copied bytewise because a char buffer need not be aligned for an int32_t.
  std::memcpy(optval, &value, sizeof value);
  *optlen = sizeof value;
  return 0;
}

int setsockopt(SOCKET h, int level, int optname, const char* optval, int optlen) {
  Sock* s = find(h);
  if (!s) return SOCKET_ERROR;
  if (int code = fault::take(fault::Call::setsockopt)) return fail(code);
  if (!optval) return fail(WSAEFAULT);
  if (level != WS_SOL_SOCKET && level != WS_IPPROTO_TCP) return fail(WSAEINVAL);
  if (level == WS_IPPROTO_TCP && s->dgram) return fail(WSAENOPROTOOPT);
  if (level == WS_SOL_SOCKET && optname == WS_SO_LINGER) {
    if (s->dgram) return fail(WSAENOPROTOOPT);
    if (optlen < static_cast<int>(sizeof(WS_LINGER))) return fail(WSAEFAULT);
    WS_LINGER in;
    std::memcpy(&in, optval, sizeof in);
    linger l{in.l_onoff != 0, in.l_linger};
    if (::setsockopt(s->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0)
      return errno_fail(errno, false);
    return 0;
  }
  int plevel = 0, pname = 0;
  // WS_SO_ACCEPTCONN is in the map for getsockopt only. WS_SO_TYPE, WS_SO_ERROR and
  // WS_SO_MAX_MSG_SIZE are not in it, so setting them is refused here too, whatever optlen says.
  if (!posix_option(level, optname, plevel, pname) || optname == WS_SO_ACCEPTCONN)
    return fail(WSAENOPROTOOPT);
  // A longer buffer is accepted, and only its first four bytes count.
  if (optlen < static_cast<int>(sizeof(int32_t))) return fail(WSAEFAULT);
  int32_t v;
  std::memcpy(&v, optval, sizeof v);
  int pv = v;
  // The value goes through unscaled. Linux doubles buffer sizes, so setting WS_SO_RCVBUF to 8192
  // normally reads back as 16384.
  if (::setsockopt(s->fd, plevel, pname, &pv, sizeof pv) != 0) return errno_fail(errno, s->dgram);
  return 0;
}

}  // namespace plat
