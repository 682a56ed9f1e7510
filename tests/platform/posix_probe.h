// Direct kernel probes for the platform tests: what Linux itself says about an fd, so that a
// test can compare the platform's answer with the kernel's or know that a condition has
// really arrived.
#pragma once

#include <vector>

namespace vigil::test_support::probe {

// SO_RCVBUF / SO_SNDBUF as Linux reports them.
int rcvbuf(int fd);
int sndbuf(int fd);
// True when the peer's end of stream has arrived (POLLRDHUP), though bytes sent before it
// may still wait unread.
bool end_of_stream_arrived(int fd);
// The same, waiting for it in the kernel for up to `ms` (without the pump).
bool wait_end_of_stream_arrived(int fd, int ms);
// True when the fd is readable now (POLLIN).
bool readable(int fd);
// Bytes (stream) or next datagram size waiting, by FIONREAD.
int waiting(int fd);
// True when the fd is readable within a blocking wait of up to `ms` (no timing assertion:
// only used to wait for an event that is known to come).
bool wait_readable(int fd, int ms);
// How the epoll set `epfd` watches `fd`, as the kernel lists it (/proc/self/fdinfo): 1
// edge-triggered, 0 level-triggered, -1 not in the set.
int edge_triggered(int epfd, int fd);
// errno values for the mapping table.
struct Errnos {
  int eintr, eacces, efault, einval, emfile, ewouldblock, eagain, einprogress, ealready, enotsock,
      edestaddrreq, emsgsize, enoprotoopt, eprotonosupport, eopnotsupp, eafnosupport, eaddrinuse,
      eaddrnotavail, enetdown, enetunreach, enetreset, econnaborted, econnreset, enobufs, eisconn,
      enotconn, eshutdown, etimedout, econnrefused, ehostdown, ehostunreach, epipe;
};
Errnos errnos();
struct GaiCodes {
  int noname, again, fail, nodata;
};
GaiCodes gai_codes();
// The IPv4 addresses (network byte order) of the interfaces that are up, and which of them are
// loopback, as the kernel lists them.
struct InterfaceAddress {
  unsigned addr;
  bool loopback;
};
std::vector<InterfaceAddress> interface_addresses();

// The longest accept queue the kernel keeps for a listening fd (TCP_INFO reports it as
// tcpi_sacked for a listener), and the system's cap on it (net.core.somaxconn); -1 unknown.
int listen_queue_limit(int fd);
int system_listen_cap();
// SOMAXCONN of the C library's headers.
int somaxconn();

}  // namespace vigil::test_support::probe
