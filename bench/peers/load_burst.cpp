// The connect burst: `conns` clients start connecting at the same moment; each sends one message
// of `size` bytes once connected and waits for its echo. The figure is the time from the first
// connect call until the last client has its whole echo.
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vigil/bench/peers/LoadSupport.h"

namespace peers {

namespace {

struct Client {
  int fd = -1;
  bool connected = false;
  bool finished = false;
  size_t out = 0, in = 0;
  std::unique_ptr<Message> msg;
  std::vector<char> echo;
};

std::string error_text(const char* what, int e) {
  return std::string(what) + ": " + std::strerror(e);
}

// Sends what is left of the client's message; once all of it is out, the client waits for its
// echo. Returns the failure, or "" when none.
std::string send_rest(Client& c, int ep, size_t size) {
  ssize_t w = send(c.fd, c.msg->data() + c.out, size - c.out, MSG_NOSIGNAL);
  if (w < 0 && errno != EAGAIN) return error_text("send", errno);
  if (w > 0) c.out += static_cast<size_t>(w);
  if (c.out == size) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = &c;
    epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
  }
  return "";
}

// Moves a client on after its epoll report: finishes its connect, then sends its message or
// reads its echo. Returns the failure, or "" when none; the client is finished once its whole
// echo is back and matches.
std::string advance(Client& c, int ep, size_t size) {
  if (!c.connected) {
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return error_text("connect", err);
    c.connected = true;
  }
  if (c.out < size) return send_rest(c, ep, size);
  ssize_t got = recv(c.fd, c.echo.data() + c.in, size - c.in, 0);
  if (got == 0) return "the server closed a connection before its echo";
  if (got < 0) return errno == EAGAIN ? "" : error_text("recv", errno);
  c.in += static_cast<size_t>(got);
  if (c.in < size) return "";
  if (!c.msg->matches(c.echo.data())) return "an echo differs from its message";
  c.finished = true;
  epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
  return "";
}

}  // namespace

LoadResult run_burst(const LoadOptions& o) {
  int ep = epoll_create1(0);
  std::vector<Client> clients(static_cast<size_t>(o.conns));
  for (size_t i = 0; i < clients.size(); ++i) {
    clients[i].msg = std::make_unique<Message>(o.size, static_cast<unsigned>(i));
    clients[i].msg->stamp(i + 1);
    clients[i].echo.resize(o.size);
  }
  auto finish = [&](LoadResult r) {
    for (Client& c : clients) {
      if (c.fd >= 0) close(c.fd);
    }
    close(ep);
    return r;
  };

  Clock::time_point start = Clock::now();
  Clock::time_point limit =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.timeout));
  for (Client& c : clients) {
    c.fd = connect_tcp(o, true);
    if (c.fd < 0) return finish(failed(error_text("connect", errno)));
    epoll_event ev{};
    ev.events = EPOLLOUT;
    ev.data.ptr = &c;
    epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
  }
  size_t finished = 0;
  std::vector<epoll_event> events(clients.size());
  while (finished < clients.size()) {
    if (Clock::now() >= limit) {
      return finish(failed("timed out with " + std::to_string(finished) + " of " +
                           std::to_string(clients.size()) + " clients echoed"));
    }
    int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 100);
    for (int i = 0; i < n; ++i) {
      Client& c = *static_cast<Client*>(events[i].data.ptr);
      std::string failure = advance(c, ep, o.size);
      if (!failure.empty()) return finish(failed(failure));
      // A finished client has left the epoll set: it is never reported again.
      if (c.finished) ++finished;
    }
  }
  LoadResult r;
  r.ok = true;
  r.units = r.total = clients.size();
  r.seconds = seconds_between(start, Clock::now());
  return finish(r);
}

}  // namespace peers
