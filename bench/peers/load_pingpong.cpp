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

// o.conns connections in one epoll loop; their messages are told apart by `firstSender`. Once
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

  LoadResult Run(unsigned firstSender) {
    if (std::string error = Open(firstSender); !error.empty()) return Failed(error);
    // First every connection has one echo back, so that the count starts with all of them
    // served (a server that is slow to accept would otherwise be measured on fewer).
    Clock::time_point limit = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(o_.timeout));
    for (Peer& p : peers_) {
      if (!Next(p)) return Failed(Errno("send"));
    }
    size_t primed = 0;
    std::string error = Serve([&](Peer&) { return ++primed, true; },
                              [&] { return primed == peers_.size() || Clock::now() >= limit; });
    if (error.empty() && primed < peers_.size())
      error = "not every connection was answered in time";
    if (!error.empty()) return Failed(error);
    if (gate_ != nullptr) gate_->arrive_and_wait();
    passedGate_ = true;
    return Measure();
  }

  // Ends the loop with its result: a loop that stops before the gate still passes it, so that
  // the others do not wait forever; then closes every connection.
  LoadResult Finish(LoadResult r) {
    if (gate_ != nullptr && !passedGate_) gate_->count_down();
    for (Peer& p : peers_) {
      if (p.fd >= 0) close(p.fd);
    }
    close(ep_);
    return r;
  }

 private:
  // Connects every peer; returns the failure, or "" when none.
  std::string Open(unsigned firstSender) {
    for (size_t i = 0; i < peers_.size(); ++i) {
      Peer& p = peers_[i];
      p.fd = ConnectTcp(o_, false);
      if (p.fd < 0) return Errno("connect");
      fcntl(p.fd, F_SETFL, fcntl(p.fd, F_GETFL) | O_NONBLOCK);
      p.msg = std::make_unique<Message>(o_.size, firstSender + static_cast<unsigned>(i));
      p.echo.resize(o_.size);
      Watch(p, EPOLLIN, EPOLL_CTL_ADD);
    }
    return "";
  }

  void Watch(Peer& p, uint32_t events, int op) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = &p;
    epoll_ctl(ep_, op, p.fd, &ev);
  }

  // Sends what is left of the current message; false on a failure.
  bool Push(Peer& p) {
    while (p.out < o_.size) {
      ssize_t n = send(p.fd, p.msg->data() + p.out, o_.size - p.out, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno != EAGAIN) return false;
        if (!p.waitingToWrite) {
          Watch(p, EPOLLIN | EPOLLOUT, EPOLL_CTL_MOD);
          p.waitingToWrite = true;
        }
        return true;
      }
      p.out += static_cast<size_t>(n);
    }
    if (p.waitingToWrite) {
      Watch(p, EPOLLIN, EPOLL_CTL_MOD);
      p.waitingToWrite = false;
    }
    return true;
  }

  bool Next(Peer& p) {
    p.msg->Stamp(++p.sequence);
    p.out = p.in = 0;
    return Push(p);
  }

  // Reads what has come of p's echo. Returns the failure, or "" when none; `whole` tells
  // whether the echo is complete and matches.
  std::string Read(Peer& p, bool& whole) {
    whole = false;
    ssize_t got = recv(p.fd, p.echo.data() + p.in, o_.size - p.in, 0);
    if (got == 0) return "the server closed a connection";
    if (got < 0) return errno == EAGAIN ? "" : Errno("recv");
    p.in += static_cast<size_t>(got);
    if (p.in < o_.size) return "";
    if (!p.msg->Matches(p.echo.data())) return "an echo differs from its message";
    whole = true;
    return "";
  }

  // Waits for events and reads echoes until `done` says stop; calls `echoed` for each whole,
  // checked echo. Returns an error text, empty when `done` ended it.
  template <class Echoed, class Done>
  std::string Serve(Echoed echoed, Done done) {
    while (!done()) {
      int n = epoll_wait(ep_, events_.data(), static_cast<int>(events_.size()), 100);
      if (n < 0 && errno != EINTR) return Errno("epoll_wait");
      for (int i = 0; i < n; ++i) {
        Peer& p = *static_cast<Peer*>(events_[i].data.ptr);
        if ((events_[i].events & EPOLLOUT) && !Push(p)) return Errno("send");
        if (!(events_[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) continue;
        bool whole = false;
        if (std::string error = Read(p, whole); !error.empty()) return error;
        if (whole && !echoed(p)) return Errno("send");
      }
    }
    return "";
  }

  // The measured part: round trips until the load is over.
  LoadResult Measure() {
    RoundTrips trips(o_);
    for (Peer& p : peers_) {
      if (!Next(p)) return Failed(Errno("send"));
    }
    // Once the load is over, each connection's last message is still read back before the
    // close, so that no echo is left unread (closing on unread data would reset the
    // connection).
    size_t unanswered = 0;
    bool stopping = false, failed = false;
    Clock::time_point drainLimit{};
    std::string error = Serve(
        [&](Peer& p) {
          if (stopping) return --unanswered, true;
          trips.Done();
          return Next(p);
        },
        [&] {
          if (stopping) {
            if (unanswered == 0) return true;
            return failed = Clock::now() >= drainLimit;
          }
          if (trips.Over()) {
            stopping = true;
            unanswered = peers_.size();
            drainLimit = Clock::now() + std::chrono::seconds(5);
          } else if (trips.TimedOut()) {
            return failed = true;
          }
          return false;
        });
    if (!error.empty()) return Failed(error);
    if (failed) return Failed(stopping ? "the last echoes did not come back" : "timed out");
    return trips.Result();
  }

  const LoadOptions& o_;
  std::latch* gate_;
  int ep_;
  std::vector<Peer> peers_;
  std::vector<epoll_event> events_;
  bool passedGate_ = false;
};

LoadResult ManyConnections(const LoadOptions& o, unsigned firstSender, std::latch* gate) {
  PeerLoop loop(o, gate);
  return loop.Finish(loop.Run(firstSender));
}

// Shares the connections among o.threads loops, each on a thread of its own; the rate is the
// sum of theirs.
LoadResult ThreadedConnections(const LoadOptions& o) {
  int threads = std::min(o.threads, o.conns);
  std::vector<LoadResult> results(static_cast<size_t>(threads));
  std::vector<std::thread> workers;
  std::latch gate(threads);
  unsigned firstSender = 0;
  for (int t = 0; t < threads; ++t) {
    LoadOptions share = o;
    share.conns = o.conns / threads + (t < o.conns % threads ? 1 : 0);
    if (o.count > 0) share.count = (o.count + static_cast<uint64_t>(threads) - 1) / threads;
    workers.emplace_back([&results, &gate, t, share, firstSender] {
      results[static_cast<size_t>(t)] = ManyConnections(share, firstSender, &gate);
    });
    firstSender += static_cast<unsigned>(share.conns);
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

LoadResult RunPingPong(const LoadOptions& o) {
  if (o.conns == 1) return OneConnection(o);
  return o.threads > 1 ? ThreadedConnections(o) : ManyConnections(o, 0, nullptr);
}

}  // namespace peers
