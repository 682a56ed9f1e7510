// The ping-pong load: `conns` TCP connections each send a message of `size` bytes and wait for
// its whole echo before sending the next; the figure is the round trips of all connections
// together per second, counted after every connection has had one echo and a short warm-up
// more. One connection uses plain blocking calls;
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
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vigil/bench/peers/LoadSupport.h"

namespace peers {
namespace {

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

LoadResult one_connection(const LoadOptions& o) {
  int fd = connect_tcp(o, false);
  if (fd < 0) return failed(errno_text("connect"));
  timeval tv{static_cast<time_t>(o.timeout), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  Message msg(o.size, 0);
  std::vector<char> echo(o.size);
  RoundTrips trips(o);
  uint64_t sequence = 0;
  for (;;) {
    msg.stamp(++sequence);
    for (size_t out = 0; out < o.size;) {
      ssize_t n = send(fd, msg.data() + out, o.size - out, MSG_NOSIGNAL);
      if (n < 0) {
        close(fd);
        return failed(errno_text("send"));
      }
      out += static_cast<size_t>(n);
    }
    for (size_t in = 0; in < o.size;) {
      ssize_t n = recv(fd, echo.data() + in, o.size - in, 0);
      if (n <= 0) {
        close(fd);
        return failed(n == 0 ? "the server closed the connection" : errno_text("recv"));
      }
      in += static_cast<size_t>(n);
    }
    if (!msg.matches(echo.data())) {
      close(fd);
      return failed("an echo differs from its message");
    }
    trips.done();
    if (trips.over()) break;
    if (trips.timed_out()) {
      close(fd);
      return failed("timed out");
    }
  }
  close(fd);
  return trips.result();
}

struct Peer {
  int fd = -1;
  std::unique_ptr<Message> msg;
  std::vector<char> echo;
  uint64_t sequence = 0;
  size_t out = 0, in = 0;
  bool waiting_to_write = false;
};

// o.conns connections in one epoll loop; their messages are told apart by `first_sender`. Once
// every connection has had its first echo, the loop waits at `gate` (when given) for the other
// loops, so that all of them count over the same time.
class PeerLoop {
 public:
  PeerLoop(const LoadOptions& o, std::latch* gate)
      : o_(o),
        gate_(gate),
        ep_(epoll_create1(0)),
        peers_(static_cast<size_t>(o.conns)),
        events_(peers_.size()) {}
  PeerLoop(const PeerLoop&) = delete;
  PeerLoop& operator=(const PeerLoop&) = delete;

  LoadResult run(unsigned first_sender) {
    if (std::string error = open(first_sender); !error.empty()) return failed(error);
    // First every connection has one echo back, so that the count starts with all of them
    // served (a server that is slow to accept would otherwise be measured on fewer).
    Clock::time_point limit = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(o_.timeout));
    for (Peer& p : peers_) {
      if (!next(p)) return failed(errno_text("send"));
    }
    size_t primed = 0;
    std::string error = serve([&](Peer&) { return ++primed, true; },
                              [&] { return primed == peers_.size() || Clock::now() >= limit; });
    if (error.empty() && primed < peers_.size())
      error = "not every connection was answered in time";
    if (!error.empty()) return failed(error);
    if (gate_ != nullptr) gate_->arrive_and_wait();
    passed_gate_ = true;
    return measure();
  }

  // Ends the loop with its result: a loop that stops before the gate still passes it, so that
  // the others do not wait forever; then closes every connection.
  LoadResult finish(LoadResult r) {
    if (gate_ != nullptr && !passed_gate_) gate_->count_down();
    for (Peer& p : peers_) {
      if (p.fd >= 0) close(p.fd);
    }
    close(ep_);
    return r;
  }

 private:
  // Connects every peer; returns the failure, or "" when none.
  std::string open(unsigned first_sender) {
    for (size_t i = 0; i < peers_.size(); ++i) {
      Peer& p = peers_[i];
      p.fd = connect_tcp(o_, false);
      if (p.fd < 0) return errno_text("connect");
      fcntl(p.fd, F_SETFL, fcntl(p.fd, F_GETFL) | O_NONBLOCK);
      p.msg = std::make_unique<Message>(o_.size, first_sender + static_cast<unsigned>(i));
      p.echo.resize(o_.size);
      watch(p, EPOLLIN, EPOLL_CTL_ADD);
    }
    return "";
  }

  void watch(Peer& p, uint32_t events, int op) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = &p;
    epoll_ctl(ep_, op, p.fd, &ev);
  }

  // Sends what is left of the current message; false on a failure.
  bool push(Peer& p) {
    while (p.out < o_.size) {
      ssize_t n = send(p.fd, p.msg->data() + p.out, o_.size - p.out, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno != EAGAIN) return false;
        if (!p.waiting_to_write) {
          watch(p, EPOLLIN | EPOLLOUT, EPOLL_CTL_MOD);
          p.waiting_to_write = true;
        }
        return true;
      }
      p.out += static_cast<size_t>(n);
    }
    if (p.waiting_to_write) {
      watch(p, EPOLLIN, EPOLL_CTL_MOD);
      p.waiting_to_write = false;
    }
    return true;
  }

  bool next(Peer& p) {
    p.msg->stamp(++p.sequence);
    p.out = p.in = 0;
    return push(p);
  }

  // Reads what has come of p's echo. Returns the failure, or "" when none; `whole` tells
  // whether the echo is complete and matches.
  std::string read(Peer& p, bool& whole) {
    whole = false;
    ssize_t got = recv(p.fd, p.echo.data() + p.in, o_.size - p.in, 0);
    if (got == 0) return "the server closed a connection";
    if (got < 0) return errno == EAGAIN ? "" : errno_text("recv");
    p.in += static_cast<size_t>(got);
    if (p.in < o_.size) return "";
    if (!p.msg->matches(p.echo.data())) return "an echo differs from its message";
    whole = true;
    return "";
  }

  // Waits for events and reads echoes until `done` says stop; calls `echoed` for each whole,
  // checked echo. Returns an error text, empty when `done` ended it.
  template <class Echoed, class Done>
  std::string serve(Echoed echoed, Done done) {
    while (!done()) {
      int n = epoll_wait(ep_, events_.data(), static_cast<int>(events_.size()), 100);
      if (n < 0 && errno != EINTR) return errno_text("epoll_wait");
      for (int i = 0; i < n; ++i) {
        Peer& p = *static_cast<Peer*>(events_[i].data.ptr);
        if ((events_[i].events & EPOLLOUT) && !push(p)) return errno_text("send");
        if (!(events_[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) continue;
        bool whole = false;
        if (std::string error = read(p, whole); !error.empty()) return error;
        if (whole && !echoed(p)) return errno_text("send");
      }
    }
    return "";
  }

  // The measured part: round trips until the load is over.
  LoadResult measure() {
    RoundTrips trips(o_);
    for (Peer& p : peers_) {
      if (!next(p)) return failed(errno_text("send"));
    }
    // Once the load is over, each connection's last message is still read back before the
    // close, so that no echo is left unread (closing on unread data would reset the
    // connection).
    size_t unanswered = 0;
    bool stopping = false, failing = false;
    Clock::time_point drain_limit{};
    std::string error = serve(
        [&](Peer& p) {
          if (stopping) return --unanswered, true;
          trips.done();
          return next(p);
        },
        [&] {
          if (stopping) {
            if (unanswered == 0) return true;
            return failing = Clock::now() >= drain_limit;
          }
          if (trips.over()) {
            stopping = true;
            unanswered = peers_.size();
            drain_limit = Clock::now() + std::chrono::seconds(5);
          } else if (trips.timed_out()) {
            return failing = true;
          }
          return false;
        });
    if (!error.empty()) return failed(error);
    if (failing) return failed(stopping ? "the last echoes did not come back" : "timed out");
    return trips.result();
  }

  const LoadOptions& o_;
  std::latch* gate_;
  int ep_;
  std::vector<Peer> peers_;
  std::vector<epoll_event> events_;
  bool passed_gate_ = false;
};

LoadResult many_connections(const LoadOptions& o, unsigned first_sender, std::latch* gate) {
  PeerLoop loop(o, gate);
  return loop.finish(loop.run(first_sender));
}

// Shares the connections among o.threads loops, each on a thread of its own; the rate is the
// sum of theirs.
LoadResult threaded_connections(const LoadOptions& o) {
  int threads = std::min(o.threads, o.conns);
  std::vector<LoadResult> results(static_cast<size_t>(threads));
  std::vector<std::thread> workers;
  std::latch gate(threads);
  unsigned first_sender = 0;
  for (int t = 0; t < threads; ++t) {
    LoadOptions share = o;
    share.conns = o.conns / threads + (t < o.conns % threads ? 1 : 0);
    if (o.count > 0) share.count = (o.count + static_cast<uint64_t>(threads) - 1) / threads;
    workers.emplace_back([&results, &gate, t, share, first_sender] {
      results[static_cast<size_t>(t)] = many_connections(share, first_sender, &gate);
    });
    first_sender += static_cast<unsigned>(share.conns);
  }
  for (std::thread& w : workers) w.join();
  LoadResult sum;
  double rate = 0;
  for (const LoadResult& r : results) {
    if (!r.ok) return r;
    sum.units += r.units;
    sum.total += r.total;
    rate += static_cast<double>(r.units) / r.seconds;
  }
  sum.ok = true;
  sum.seconds = static_cast<double>(sum.units) / rate;
  return sum;
}

}  // namespace

LoadResult run_ping_pong(const LoadOptions& o) {
  if (o.conns == 1) return one_connection(o);
  return o.threads > 1 ? threaded_connections(o) : many_connections(o, 0, nullptr);
}

}  // namespace peers
