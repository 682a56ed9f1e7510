// peer_epoll: the benchmark's plain epoll echo server, one thread, level-triggered. Over TCP it
// accepts every waiting connection at each readiness report and echoes each read straight back;
// what a full send queue does not take waits for EPOLLOUT, and the connection is not read again
// until that rest is sent. Over UDP (-u) it sends every datagram back to its sender.
//
// With -e the TCP connections are watched edge-triggered, as sockecho's platform watches its
// sockets: the same server, but each report's batch is served in the order the data arrived
// instead of level-triggered epoll's standing order, which is what the comparison shows.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "vigil/bench/peers/PeerArgs.h"

namespace {

constexpr size_t kChunk = size_t{256} * 1024;

struct Connection {
  int fd;
  std::vector<char> pending;  // echo bytes the kernel did not take yet
  size_t sent = 0;            // of pending
};

// How connections are watched for reading: EPOLLIN, or EPOLLIN | EPOLLET with -e.
uint32_t g_read_events = EPOLLIN;

int fail(const char* what) {
  std::perror(what);
  return 1;
}

int open_socket(const peers::PeerArgs& a) {
  int fd = socket(AF_INET, (a.udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(a.port));
  inet_pton(AF_INET, a.address.c_str(), &sa.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return -1;
  if (!a.udp && listen(fd, SOMAXCONN) != 0) return -1;
  return fd;
}

void close_connection(int ep, Connection* c) {
  epoll_ctl(ep, EPOLL_CTL_DEL, c->fd, nullptr);
  close(c->fd);
  delete c;
}

void watch(int ep, Connection* c, uint32_t events, int op) {
  epoll_event ev{};
  ev.events = events;
  ev.data.ptr = c;
  epoll_ctl(ep, op, c->fd, &ev);
}

// Sends what is pending; true while the connection is usable.
bool flush(int ep, Connection* c) {
  while (c->sent < c->pending.size()) {
    ssize_t n = write(c->fd, c->pending.data() + c->sent, c->pending.size() - c->sent);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) return true;
      return false;
    }
    c->sent += static_cast<size_t>(n);
  }
  c->pending.clear();
  c->sent = 0;
  watch(ep, c, g_read_events, EPOLL_CTL_MOD);  // a modification reports bytes already waiting
  return true;
}

// Reads and echoes; false when the connection has ended. Level-triggered, one read per report
// (a report comes again while bytes wait); edge-triggered, until a read leaves nothing behind.
bool echo(int ep, Connection* c, char* buf) {
  for (;;) {
    ssize_t n = read(c->fd, buf, kChunk);
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    if (n == 0) return false;
    ssize_t w = write(c->fd, buf, static_cast<size_t>(n));
    if (w < 0) {
      if (errno != EAGAIN && errno != EINTR) return false;
      w = 0;
    }
    if (w < n) {
      c->pending.assign(buf + w, buf + n);
      c->sent = 0;
      watch(ep, c, EPOLLOUT, EPOLL_CTL_MOD);
      return true;
    }
    if (!(g_read_events & EPOLLET) || static_cast<size_t>(n) < kChunk) return true;
  }
}

// Accepts every connection that waits and watches it.
void accept_all(int ep, int listener) {
  for (;;) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
    if (fd < 0) return;
    watch(ep, new Connection{fd, {}, 0}, g_read_events, EPOLL_CTL_ADD);
  }
}

int serve_tcp(int ep, int listener) {
  static char buf[kChunk];
  Connection listen_mark{listener, {}, 0};
  watch(ep, &listen_mark, EPOLLIN, EPOLL_CTL_ADD);
  epoll_event events[256];
  for (;;) {
    int n = epoll_wait(ep, events, 256, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("epoll_wait");
    }
    for (int i = 0; i < n; ++i) {
      auto* c = static_cast<Connection*>(events[i].data.ptr);
      if (c == &listen_mark) {
        accept_all(ep, listener);
        continue;
      }
      bool alive = true;
      if (events[i].events & EPOLLOUT) {
        alive = flush(ep, c);
      } else if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        alive = echo(ep, c, buf);
      }
      if (!alive) close_connection(ep, c);
    }
  }
}

int serve_udp(int ep, int fd) {
  static char buf[kChunk];
  epoll_event ev{};
  ev.events = EPOLLIN;
  epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
  for (;;) {
    int n = epoll_wait(ep, &ev, 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("epoll_wait");
    }
    sockaddr_storage from{};
    socklen_t from_len = sizeof from;
    ssize_t got = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (got > 0)
      sendto(fd, buf, static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), from_len);
  }
}

}  // namespace

int main(int argc, char** argv) {
  peers::PeerArgs args = peers::parse_peer_args(argc, argv, "peer_epoll", true);
  if (args.edge) g_read_events = EPOLLIN | EPOLLET;
  int fd = open_socket(args);
  if (fd < 0) return fail(args.address.c_str());
  int ep = epoll_create1(0);
  if (ep < 0) return fail("epoll_create1");
  peers::announce_listening(fd);
  return args.udp ? serve_udp(ep, fd) : serve_tcp(ep, fd);
}
