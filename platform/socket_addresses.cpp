// Addresses and names: SOCKADDR_IN to and from the kernel's sockaddr_in, getsockname,
// getpeername, gethostname, inet_addr, inet_ntoa and the byte order conversions.
#include <bit>
#include <cerrno>
#include <cstring>

#include "vigil/platform/socket_table.h"

namespace plat {

using namespace sockets;

namespace sockets {

void to_posix(const SOCKADDR_IN& in, sockaddr_in& out) {
  std::memset(&out, 0, sizeof out);
  out.sin_family = AF_INET;
  out.sin_port = in.sin_port;
  out.sin_addr.s_addr = in.sin_addr;
}

void from_posix(const sockaddr_in& in, SOCKADDR_IN& out) {
  std::memset(&out, 0, sizeof out);
  out.sin_family = static_cast<int16_t>(WS_AF_INET);
  out.sin_port = in.sin_port;
  out.sin_addr = in.sin_addr.s_addr;
}

// Validates an address argument; 0 or the error code.
int check_address(const SOCKADDR* name, int namelen, sockaddr_in& out) {
  if (!name || namelen < static_cast<int>(sizeof(SOCKADDR_IN))) return WSAEFAULT;
  SOCKADDR_IN in;
  std::memcpy(&in, name, sizeof in);
  if (in.sin_family != WS_AF_INET) return WSAEAFNOSUPPORT;
  to_posix(in, out);
  return 0;
}

// Fills a caller's address buffer; 0 or the error code.
int give_address(const sockaddr_in& sa, SOCKADDR* addr, int* addrlen) {
  if (!addr) return 0;
  if (!addrlen || *addrlen < static_cast<int>(sizeof(SOCKADDR_IN))) return WSAEFAULT;
  SOCKADDR_IN out;
  from_posix(sa, out);
  std::memcpy(addr, &out, sizeof out);
  *addrlen = sizeof(SOCKADDR_IN);
  return 0;
}

}  // namespace sockets

int getsockname(SOCKET h, SOCKADDR* name, int* namelen) {
  Sock* s = find(h);
  if (!s) return SOCKET_ERROR;
  if (int code = fault::take(fault::Call::getsockname)) return fail(code);
  if (!name || !namelen || *namelen < static_cast<int>(sizeof(SOCKADDR_IN))) return fail(WSAEFAULT);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(s->fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    return errno_fail(errno, s->dgram);
  if (sa.sin_port == 0) return fail(WSAEINVAL);  // Linux reports an unbound socket as port 0
  return give_address(sa, name, namelen) ? fail(WSAEFAULT) : 0;
}

int getpeername(SOCKET h, SOCKADDR* name, int* namelen) {
  Sock* s = find(h);
  if (!s) return SOCKET_ERROR;
  if (int code = fault::take(fault::Call::getpeername)) return fail(code);
  if (!name || !namelen || *namelen < static_cast<int>(sizeof(SOCKADDR_IN))) return fail(WSAEFAULT);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getpeername(s->fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    return errno_fail(errno, s->dgram);
  return give_address(sa, name, namelen) ? fail(WSAEFAULT) : 0;
}

// ---- Names and conversions -------------------------------------------------------------

int gethostname(char* name, int namelen) {
  if (!started_or_fail()) return SOCKET_ERROR;
  if (int code = fault::take(fault::Call::gethostname)) return fail(code);
  if (!name || namelen <= 0) return fail(WSAEFAULT);
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return errno_fail(errno, false);
  size_t len = std::strlen(host);
  if (len + 1 > static_cast<size_t>(namelen)) return fail(WSAEFAULT);
  std::memcpy(name, host, len + 1);
  return 0;
}

namespace {
// The plain form a.b.c.d (four decimal parts of 0 to 255, no leading zeros, nothing around
// them) read by hand, as it comes with every datagram sent; false for any other text, which
// inet_aton then reads. Both give the same address for the plain form.
bool plain_dotted_quad(const char* cp, uint32_t& out) {
  unsigned char parts[4];
  for (int i = 0; i < 4; ++i) {
    if (*cp < '0' || *cp > '9') return false;
    unsigned v = static_cast<unsigned>(*cp++ - '0');
    if (v == 0 && *cp >= '0' && *cp <= '9') return false;  // a leading 0 makes it octal
    for (int digits = 1; *cp >= '0' && *cp <= '9'; ++digits) {
      if (digits == 3) return false;
      v = v * 10 + static_cast<unsigned>(*cp++ - '0');
    }
    if (v > 255) return false;
    parts[i] = static_cast<unsigned char>(v);
    if (*cp++ != (i < 3 ? '.' : '\0')) return false;
  }
  std::memcpy(&out, parts, sizeof out);
  return true;
}
}  // namespace

uint32_t inet_addr(const char* cp) {
  if (!cp) return INADDR_NONE;
  if (uint32_t plain = 0; plain_dotted_quad(cp, plain)) return plain;
  in_addr a{};
  // inet_aton takes the same forms as the Windows call: a.b.c.d, a.b.c, a.b and a, each
  // part decimal, octal (leading 0) or hexadecimal (leading 0x).
  if (::inet_aton(cp, &a) == 0) return INADDR_NONE;
  return a.s_addr;
}

char* inet_ntoa(uint32_t in) {
  // Written by hand: it runs for every datagram's sender, and printf's machinery cost more
  // than the rest of the decoding together.
  static char text[16];
  const auto* b = reinterpret_cast<const unsigned char*>(&in);
  char* p = text;
  for (int i = 0; i < 4; ++i) {
    const unsigned v = b[i];
    if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
    if (v >= 10) *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
    *p++ = i < 3 ? '.' : '\0';
  }
  return text;
}

uint16_t htons(uint16_t v) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap16(v);
  return v;
}
uint16_t ntohs(uint16_t v) { return htons(v); }
uint32_t htonl(uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(v);
  return v;
}
uint32_t ntohl(uint32_t v) { return htonl(v); }

}  // namespace plat
