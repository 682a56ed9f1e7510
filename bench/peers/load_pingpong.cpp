// The ping-pong load: `conns` TCP connections each send a message of `size` bytes and wait for
// its whole echo before sending the next; the figure is the round trips of all connections
// together per second, counted after a short warm-up. One connection uses plain blocking calls;
// several share one epoll loop, or a few loops on threads of their own (--threads) so that the
// generator is not what limits a fast server. Every echo is checked.
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/peers/LoadSupport.h"

namespace peers {
namespace {

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

LoadResult OneConnection(const LoadOptions& o) {
  int fd = ConnectTcp(o, false);
  if (fd < 0) return Failed(Errno("connect"));
  timeval tv{static_cast<time_t>(o.timeout), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  Message msg(o.size, 0);
  std::vector<char> echo(o.size);
  RoundTrips trips(o);
  uint64_t sequence = 0;
  for (;;) {
    msg.Stamp(++sequence);
    for (size_t out = 0; out < o.size;) {
      ssize_t n = send(fd, msg.data() + out, o.size - out, MSG_NOSIGNAL);
      if (n < 0) {
        close(fd);
        return Failed(Errno("send"));
      }
      out += static_cast<size_t>(n);
    }
    for (size_t in = 0; in < o.size;) {
      ssize_t n = recv(fd, echo.data() + in, o.size - in, 0);
      if (n <= 0) {
        close(fd);
        return Failed(n == 0 ? "the server closed the connection" : Errno("recv"));
      }
      in += static_cast<size_t>(n);
    }
    if (!msg.Matches(echo.data())) {
      close(fd);
      return Failed("an echo differs from its message");
    }
    trips.Done();
    if (trips.Over()) break;
    if (trips.TimedOut()) {
      close(fd);
      return Failed("timed out");
    }
  }
  close(fd);
  return trips.Result();
}

struct Peer {
  int fd = -1;
  std::unique_ptr<Message> msg;
  std::vector<char> echo;
  uint64_t sequence = 0;
  size_t out = 0, in = 0;
  bool waitingToWrite = false;
};

// Runs o.conns connections in one epoll loop; their messages are told apart by `firstSender`.
LoadResult ManyConnections(const LoadOptions& o, unsigned firstSender) {
  int ep = epoll_create1(0);
  std::vector<Peer> peers(static_cast<size_t>(o.conns));
  auto finish = [&](LoadResult r) {
    for (Peer& p : peers) {
      if (p.fd >= 0) close(p.fd);
    }
    close(ep);
    return r;
  };
  for (size_t i = 0; i < peers.size(); ++i) {
    Peer& p = peers[i];
    p.fd = ConnectTcp(o, false);
    if (p.fd < 0) return finish(Failed(Errno("connect")));
    fcntl(p.fd, F_SETFL, fcntl(p.fd, F_GETFL) | O_NONBLOCK);
    p.msg = std::make_unique<Message>(o.size, firstSender + static_cast<unsigned>(i));
    p.echo.resize(o.size);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = &p;
    epoll_ctl(ep, EPOLL_CTL_ADD, p.fd, &ev);
  }
  // Sends what is left of the current message; false on a failure.
  auto push = [&](Peer& p) {
    while (p.out < o.size) {
      ssize_t n = send(p.fd, p.msg->data() + p.out, o.size - p.out, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno != EAGAIN) return false;
        if (!p.waitingToWrite) {
          epoll_event ev{};
          ev.events = EPOLLIN | EPOLLOUT;
          ev.data.ptr = &p;
          epoll_ctl(ep, EPOLL_CTL_MOD, p.fd, &ev);
          p.waitingToWrite = true;
        }
        return true;
      }
      p.out += static_cast<size_t>(n);
    }
    if (p.waitingToWrite) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.ptr = &p;
      epoll_ctl(ep, EPOLL_CTL_MOD, p.fd, &ev);
      p.waitingToWrite = false;
    }
    return true;
  };
  auto next = [&](Peer& p) {
    p.msg->Stamp(++p.sequence);
    p.out = p.in = 0;
    return push(p);
  };

  RoundTrips trips(o);
  for (Peer& p : peers) {
    if (!next(p)) return finish(Failed(Errno("send")));
  }
  std::vector<epoll_event> events(peers.size());
  // Once the load is over, each connection's last message is still read back before the close,
  // so that no echo is left unread (closing on unread data would reset the connection).
  size_t unanswered = 0;
  bool stopping = false;
  Clock::time_point drainLimit{};
  for (;;) {
    int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 100);
    if (n < 0 && errno != EINTR) return finish(Failed(Errno("epoll_wait")));
    for (int i = 0; i < n; ++i) {
      Peer& p = *static_cast<Peer*>(events[i].data.ptr);
      if ((events[i].events & EPOLLOUT) && !push(p)) return finish(Failed(Errno("send")));
      if (!(events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) continue;
      ssize_t got = recv(p.fd, p.echo.data() + p.in, o.size - p.in, 0);
      if (got == 0) return finish(Failed("the server closed a connection"));
      if (got < 0) {
        if (errno == EAGAIN) continue;
        return finish(Failed(Errno("recv")));
      }
      p.in += static_cast<size_t>(got);
      if (p.in < o.size) continue;
      if (!p.msg->Matches(p.echo.data())) return finish(Failed("an echo differs from its message"));
      if (stopping) {
        --unanswered;
        continue;
      }
      trips.Done();
      if (!next(p)) return finish(Failed(Errno("send")));
    }
    if (stopping) {
      if (unanswered == 0) break;
      if (Clock::now() >= drainLimit) return finish(Failed("the last echoes did not come back"));
    } else if (trips.Over()) {
      stopping = true;
      unanswered = peers.size();
      drainLimit = Clock::now() + std::chrono::seconds(5);
    } else if (trips.TimedOut()) {
      return finish(Failed("timed out"));
    }
  }
  return finish(trips.Result());
}

// Shares the connections among o.threads loops, each on a thread of its own; the rate is the
// sum of theirs.
LoadResult ThreadedConnections(const LoadOptions& o) {
  int threads = std::min(o.threads, o.conns);
  std::vector<LoadResult> results(static_cast<size_t>(threads));
  std::vector<std::thread> workers;
  unsigned firstSender = 0;
  for (int t = 0; t < threads; ++t) {
    LoadOptions share = o;
    share.conns = o.conns / threads + (t < o.conns % threads ? 1 : 0);
    if (o.count > 0) share.count = (o.count + static_cast<uint64_t>(threads) - 1) / threads;
    workers.emplace_back([&results, t, share, firstSender] {
      results[static_cast<size_t>(t)] = ManyConnections(share, firstSender);
    });
    firstSender += static_cast<unsigned>(share.conns);
  }
  for (std::thread& w : workers) w.join();
  LoadResult sum;
  double rate = 0;
  for (const LoadResult& r : results) {
    if (!r.ok) return r;
    sum.units += r.units;
    rate += r.units / r.seconds;
  }
  sum.ok = true;
  sum.seconds = sum.units / rate;
  return sum;
}

}  // namespace

LoadResult RunPingPong(const LoadOptions& o) {
  if (o.conns == 1) return OneConnection(o);
  return o.threads > 1 ? ThreadedConnections(o) : ManyConnections(o, 0);
}

}  // namespace peers
