// Kernel probes for the platform tests (see posix_probe.h).
#include "posix_probe.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "vigil/platform/posix.h"

namespace vigil::test_support::probe {

namespace {
// The result of getsockopt is not checked: v starts at -1, so a failed query comes back as -1 and
// not as an error.
int int_opt(int fd, int name) {
  int v = -1;
  socklen_t len = sizeof v;
  getsockopt(fd, SOL_SOCKET, name, &v, &len);
  return v;
}
// One poll on one fd: 0 ms looks without blocking, a positive time blocks for at most that long. A
// timeout and a failed poll both give 0. The kernel may also set POLLERR or POLLHUP unasked, so
// callers mask the result with the bit they want.
short revents(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  return poll(&p, 1, ms) > 0 ? p.revents : short{0};
}
}  // namespace

int rcvbuf(int fd) { return int_opt(fd, SO_RCVBUF); }
int sndbuf(int fd) { return int_opt(fd, SO_SNDBUF); }
bool end_of_stream_arrived(int fd) { return revents(fd, POLLRDHUP, 0) & POLLRDHUP; }
bool wait_end_of_stream_arrived(int fd, int ms) { return revents(fd, POLLRDHUP, ms) & POLLRDHUP; }
bool readable(int fd) { return revents(fd, POLLIN, 0) & POLLIN; }
bool wait_readable(int fd, int ms) { return revents(fd, POLLIN, ms) & POLLIN; }
// A failed ioctl leaves n at -1, which keeps it apart from 0, nothing waiting.
int waiting(int fd) {
  int n = -1;
  ioctl(fd, FIONREAD, &n);
  return n;
}

// Also -1 when the fdinfo file cannot be opened.
int edge_triggered(int epfd, int fd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", epfd);
  FILE* f = std::fopen(path, "r");
  if (!f) return -1;
  int found = -1;
  char line[256];
  while (found < 0 && std::fgets(line, sizeof line, f)) {
    int tfd = -1;
    unsigned events = 0;
    // Other lines of the file, such as "pos:", convert nothing and are passed over. The mask is
    // printed in hex: events 80000001 has the EPOLLET bit, giving 1, while 1 alone gives 0.
    if (std::sscanf(line, "tfd: %d events: %x", &tfd, &events) == 2 && tfd == fd)
      found = (events & EPOLLET) ? 1 : 0;
  }
  std::fclose(f);
  return found;
}

// The values are matched to the fields by position, so this order must stay that of struct Errnos;
// two swapped ints would still compile.
Errnos errnos() {
  return Errnos{EINTR,        EACCES,       EFAULT,        EINVAL,          EMFILE,
                EWOULDBLOCK,  EAGAIN,       EINPROGRESS,   EALREADY,        ENOTSOCK,
                EDESTADDRREQ, EMSGSIZE,     ENOPROTOOPT,   EPROTONOSUPPORT, EOPNOTSUPP,
                EAFNOSUPPORT, EADDRINUSE,   EADDRNOTAVAIL, ENETDOWN,        ENETUNREACH,
                ENETRESET,    ECONNABORTED, ECONNRESET,    ENOBUFS,         EISCONN,
                ENOTCONN,     ESHUTDOWN,    ETIMEDOUT,     ECONNREFUSED,    EHOSTDOWN,
                EHOSTUNREACH, EPIPE};
}

GaiCodes gai_codes() { return GaiCodes{EAI_NONAME, EAI_AGAIN, EAI_FAIL, EAI_NODATA}; }

std::vector<InterfaceAddress> interface_addresses() {
  std::vector<InterfaceAddress> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // An interface can be listed without an address, so the null test must come before the family
    // is read.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if ((i->ifa_flags & IFF_UP) == 0) continue;
    out.push_back({reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr,
                   (i->ifa_flags & IFF_LOOPBACK) != 0});
  }
  ::freeifaddrs(list);
  return out;
}

int listen_queue_limit(int fd) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return -1;
  // Only a listener gives this field that meaning; on a connected socket it counts segments.
  return static_cast<int>(info.tcpi_sacked);
}

int system_listen_cap() {
  FILE* f = fopen("/proc/sys/net/core/somaxconn", "r");
  if (!f) return -1;
  int cap = -1;
  if (fscanf(f, "%d", &cap) != 1) cap = -1;
  fclose(f);
  return cap;
}

int somaxconn() { return SOMAXCONN; }

}  // namespace vigil::test_support::probe
