// Kernel probes for the platform tests (see posix_probe.h).
#include "posix_probe.h"

#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/posix.h"

namespace vigil::test_support::probe {

namespace {
int int_opt(int fd, int name) {
  int v = -1;
  socklen_t len = sizeof v;
  getsockopt(fd, SOL_SOCKET, name, &v, &len);
  return v;
}
short revents(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  return poll(&p, 1, ms) > 0 ? p.revents : 0;
}
}  // namespace

int rcvbuf(int fd) { return int_opt(fd, SO_RCVBUF); }
int sndbuf(int fd) { return int_opt(fd, SO_SNDBUF); }
bool peer_closed(int fd) { return revents(fd, POLLRDHUP, 0) & POLLRDHUP; }
bool wait_peer_closed(int fd, int ms) { return revents(fd, POLLRDHUP, ms) & POLLRDHUP; }
bool readable(int fd) { return revents(fd, POLLIN, 0) & POLLIN; }
bool wait_readable(int fd, int ms) { return revents(fd, POLLIN, ms) & POLLIN; }
int waiting(int fd) {
  int n = -1;
  ioctl(fd, FIONREAD, &n);
  return n;
}

Errnos errnos() {
  return Errnos{EINTR, EACCES, EFAULT, EINVAL, EMFILE, EWOULDBLOCK, EAGAIN, EINPROGRESS,
                EALREADY, ENOTSOCK, EDESTADDRREQ, EMSGSIZE, ENOPROTOOPT, EPROTONOSUPPORT,
                EOPNOTSUPP, EAFNOSUPPORT, EADDRINUSE, EADDRNOTAVAIL, ENETDOWN, ENETUNREACH,
                ENETRESET, ECONNABORTED, ECONNRESET, ENOBUFS, EISCONN, ENOTCONN, ESHUTDOWN,
                ETIMEDOUT, ECONNREFUSED, EHOSTDOWN, EHOSTUNREACH, EPIPE};
}

GaiCodes gai_codes() { return GaiCodes{EAI_NONAME, EAI_AGAIN, EAI_FAIL, EAI_NODATA}; }

std::vector<InterfaceAddress> interface_addresses() {
  std::vector<InterfaceAddress> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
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

Exhaustion exhaust_descriptors() {
  Exhaustion e;
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return e;
  int highest = 2;
  if (DIR* d = opendir("/proc/self/fd")) {
    const int own = dirfd(d);
    while (dirent* ent = readdir(d)) {
      const int fd = atoi(ent->d_name);
      if (fd != own && fd > highest) highest = fd;
    }
    closedir(d);
  }
  e.old_soft_limit = lim.rlim_cur;
  rlimit lowered = lim;
  lowered.rlim_cur = static_cast<rlim_t>(highest + 1);
  if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) return e;
  for (;;) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    e.fillers.push_back(fd);
  }
  e.ok = errno == EMFILE;
  return e;
}

void free_one(Exhaustion& e) {
  if (e.fillers.empty()) return;
  close(e.fillers.back());
  e.fillers.pop_back();
}

void end_exhaustion(Exhaustion& e) {
  for (int fd : e.fillers) close(fd);
  e.fillers.clear();
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = static_cast<rlim_t>(e.old_soft_limit);
  setrlimit(RLIMIT_NOFILE, &lim);
}

}  // namespace vigil::test_support::probe
