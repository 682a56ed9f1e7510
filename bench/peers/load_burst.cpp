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

#include "bench/peers/LoadSupport.h"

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

}  // namespace

LoadResult RunBurst(const LoadOptions& o) {
  int ep = epoll_create1(0);
  std::vector<Client> clients(static_cast<size_t>(o.conns));
  for (size_t i = 0; i < clients.size(); ++i) {
    clients[i].msg = std::make_unique<Message>(o.size, static_cast<unsigned>(i));
    clients[i].msg->Stamp(i + 1);
    clients[i].echo.resize(o.size);
  }
  auto finish = [&](LoadResult r) {
    for (Client& c : clients) {
      if (c.fd >= 0) close(c.fd);
    }
    close(ep);
    return r;
  };
  auto errorText = [](const char* what, int e) { return std::string(what) + ": " + std::strerror(e); };

  Clock::time_point start = Clock::now();
  Clock::time_point limit = start + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(o.timeout));
  for (Client& c : clients) {
    c.fd = ConnectTcp(o, true);
    if (c.fd < 0) return finish(Failed(errorText("connect", errno)));
    epoll_event ev{};
    ev.events = EPOLLOUT;
    ev.data.ptr = &c;
    epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
  }
  size_t finished = 0;
  std::vector<epoll_event> events(clients.size());
  while (finished < clients.size()) {
    if (Clock::now() >= limit) {
      return finish(Failed("timed out with " + std::to_string(finished) + " of " +
                           std::to_string(clients.size()) + " clients echoed"));
    }
    int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 100);
    for (int i = 0; i < n; ++i) {
      Client& c = *static_cast<Client*>(events[i].data.ptr);
      if (!c.connected) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) return finish(Failed(errorText("connect", err)));
        c.connected = true;
      }
      if (c.out < o.size) {
        ssize_t w = send(c.fd, c.msg->data() + c.out, o.size - c.out, MSG_NOSIGNAL);
        if (w < 0 && errno != EAGAIN) return finish(Failed(errorText("send", errno)));
        if (w > 0) c.out += static_cast<size_t>(w);
        if (c.out == o.size) {
          epoll_event ev{};
          ev.events = EPOLLIN;
          ev.data.ptr = &c;
          epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
        }
        continue;
      }
      ssize_t got = recv(c.fd, c.echo.data() + c.in, o.size - c.in, 0);
      if (got == 0) return finish(Failed("the server closed a connection before its echo"));
      if (got < 0) {
        if (errno == EAGAIN) continue;
        return finish(Failed(errorText("recv", errno)));
      }
      c.in += static_cast<size_t>(got);
      if (c.in < o.size) continue;
      if (!c.msg->Matches(c.echo.data())) return finish(Failed("an echo differs from its message"));
      c.finished = true;
      ++finished;
      epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
    }
  }
  LoadResult r;
  r.ok = true;
  r.units = r.total = clients.size();
  r.seconds = SecondsBetween(start, Clock::now());
  return finish(r);
}

}  // namespace peers
