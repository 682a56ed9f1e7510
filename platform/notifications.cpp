// The readiness notification rules: WSAAsyncSelect, the epoll reports of selected sockets and
// the evaluation that posts what the rules allow (what may be posted when is Readiness, in
// socket_table.h), and the listeners starved of descriptors. Every report and every
// re-enabling call leads to evaluate_socket().
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "vigil/platform/socket_table.h"

namespace plat {

using namespace sockets;

namespace sockets {

// ---- Out of descriptors ----
// An accept that fails with EMFILE or ENFILE leaves the connection waiting in the kernel, so
// the listener stays readable; posting FD_ACCEPT again at once would make the application
// spin on an accept that cannot succeed. Instead the failure reaches the application once,
// through that accept's result, and the listener is "starved": FD_ACCEPT is posted again only
// when a descriptor is free (tried by duplicating one), which is looked at whenever a socket
// of ours closes and, for descriptors freed elsewhere in the process, every
// kStarvedRetry. The waiting connections stay queued and are accepted once there is room.
constexpr auto kStarvedRetry = std::chrono::milliseconds(100);

bool descriptor_free(int fd) {
  const int probe = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (probe < 0) return false;
  ::close(probe);
  return true;
}

void Library::retry_starved() {
  for (SOCKET h : starved) {
    auto it = table.find(h);
    if (it == table.end()) continue;
    assert(it->second.starved);
    it->second.ready.forget();
    mark_dirty(h);
  }
  starved_retry = std::chrono::steady_clock::now() + kStarvedRetry;
  detail::pump_by(starved_retry);
}

void starve(SOCKET h, Sock& s) {
  assert(s.starved == lib().starved.contains(h));
  s.starved = true;
  if (lib().starved.insert(h).second && lib().starved.size() == 1) {
    lib().starved_retry = std::chrono::steady_clock::now() + kStarvedRetry;
    detail::pump_by(lib().starved_retry);
  }
}

void unstarve(SOCKET h, Sock& s) {
  assert(s.starved && lib().starved.contains(h));
  s.starved = false;
  lib().starved.erase(h);
}

void post_event(SOCKET h, const Sock& s, int32_t event, int wsa_error) {
  detail::check_pump_thread("socket notification");
  // `s` is in the table, so the table has been made.
  detail::post(s.hwnd, s.msg, static_cast<WPARAM>(static_cast<uint32_t>(h)),
               wsa_make_lparam(static_cast<uint32_t>(event), static_cast<uint32_t>(wsa_error)),
               library.made(), static_cast<uint64_t>(static_cast<uint32_t>(h)));
}

// Asks for the socket to be evaluated at the next pump with its state read afresh: a call
// changed it in a way no report will tell.
void reevaluate(SOCKET h, Sock& s) {
  s.ready.forget();
  if (s.events != 0) lib().mark_dirty(h, s);
}

}  // namespace sockets

namespace {

// The epoll events a selected socket's fd is watched for now: edge-triggered, or, for a
// datagram socket, level-triggered for reading (starts_level_triggered). A datagram socket can
// always send, and every datagram it sends frees its buffer space again at once, which epoll
// reports as a new edge: its fd is watched for write readiness only while FD_WRITE waits to be
// posted, or each datagram sent would wake the pump once more for nothing.
uint32_t interest_of(const Sock& s) {
  // A level-triggered socket is watched for writing only while FD_WRITE can be posted at once,
  // so that a report of it never repeats.
  if (s.level) return EPOLLIN | (s.ready.write_wanted() && selected(s, FD_WRITE) ? EPOLLOUT : 0u);
  // Edge-triggered: every change of the socket's state produces one report, and the rules
  // decide from the report (or the socket's current state) what may be posted.
  // Level-triggered reports would spin on conditions that must not be posted yet (an end of
  // stream that waits behind unread data, a reset while FD_READ is not re-enabled).
  uint32_t events = EPOLLIN | EPOLLRDHUP | EPOLLET;
  if (!s.dgram || s.ready.write_wanted()) events |= EPOLLOUT;
  return events;
}

}  // namespace

namespace sockets {

// Whether a newly selected socket is watched level-triggered for reading: a datagram socket
// selected for FD_READ, because the epoll set then reports a datagram still waiting after a
// read by itself, so the read needs no poll() to find out. It stays so while its program reads
// in the handler of each FD_READ (as servers do); level_report_repeats says when it turns
// edge-triggered for good.
// Stream sockets are watched edge-triggered: a busy server's ready connections then come in
// the order their data arrived, so the replies to one client's burst of requests go out
// together and wake that client once, where the standing order of a level-triggered set
// spreads them over its other clients' (docs/performance.md has the peer benchmark's
// measurements). A stream's remaining bytes after a read are known from the read itself
// (learn_from_read), so no report needs to repeat.
bool starts_level_triggered(const Sock& s) { return s.dgram && selected(s, FD_READ); }

// Brings the fd's epoll events in line with interest_of (after write_wanted changed).
void update_interest(SOCKET h, Sock& s) {
  if (!s.in_epoll) return;
  const uint32_t events = interest_of(s);
  if (events == s.interest) return;
  if (detail::modify_fd(s.fd, events, lib(), static_cast<uint32_t>(h))) s.interest = events;
}

void watch(SOCKET h, Sock& s) {
  if (s.events != 0 && !s.in_epoll) {
    s.interest = interest_of(s);
    s.in_epoll = detail::add_fd(s.fd, s.interest, lib(), static_cast<uint32_t>(h));
  } else {
    update_interest(h, s);
  }
  if (s.events == 0 && s.in_epoll) {
    detail::remove_fd(s.fd);
    s.in_epoll = false;
  }
  reevaluate(h, s);
}

}  // namespace sockets

namespace {

// Whether a level-triggered (datagram) socket's report would be reported again and again
// before the program acts on it: its FD_READ is not yet re-enabled, so its program reads
// later, and the reports would repeat until that read. The socket then turns edge-triggered
// for good.
[[gnu::always_inline]] inline bool level_report_repeats(const Sock& s, uint32_t events) {
  return !s.ready.read_enabled() && (events & (EPOLLIN | EPOLLERR));
}

}  // namespace

namespace sockets {

// `table` is lib(), which the report's source already has at hand.
[[gnu::always_inline]] inline void socket_reported(Library& table, SOCKET h, uint32_t events) {
  Sock* found = table.lookup(h);
  if (!found) return;
  Sock& s = *found;
  // epoll and poll share the bit values of the conditions asked for here.
  s.ready.reported(events & (EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLHUP | EPOLLERR));
  if (s.level && level_report_repeats(s, events)) {
    // From now on the socket is told of changes only.
    s.level = false;
    update_interest(h, s);
  }
  // Reports are taken inside a pump, ahead of the collect() that evaluates the list.
  table.list(h, s);
}

void Library::on_report(uint32_t id, uint32_t events) {
  socket_reported(*this, static_cast<SOCKET>(id), events);
}

void Library::on_reports(const epoll_event* first, const epoll_event* last) {
  for (; first != last; ++first)
    socket_reported(*this, static_cast<SOCKET>(detail::report_id(*first)), first->events);
}

}  // namespace sockets

namespace {

// What a selected socket is ready for, read from the kernel where it is not known; false when
// the kernel cannot be asked (nothing is posted then). It is known without asking the kernel in
// the common cases: an epoll report carries the socket's readiness at the time it was taken,
// and a stream recv tells how many bytes it left behind (learn_from_read). Wherever that
// knowledge runs out (an end of stream or an error was seen, the count cannot tell a last byte
// from the end of the stream, a send found no room, a datagram was taken, an accept took a
// connection), the socket's state is read again here with poll(), and with FIONREAD
// (bytes_waiting), as the rules need.
bool readiness(Sock& s, uint32_t& r) {
  if (!s.ready.known()) {
    pollfd p{s.fd, POLLIN | POLLOUT | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) < 0) return false;
    // Fresh readiness, as a report's: readable without an end of stream means bytes wait, and
    // only an end of stream needs them counted (bytes_waiting).
    s.ready.learn(static_cast<uint16_t>(p.revents));
  }
  r = s.ready.bits();
  return true;
}

void evaluate_datagram(SOCKET h, Sock& s, uint32_t r) {
  if (s.held) {
    if (s.held->length >= 0) r |= POLLIN;
    if (s.held->error != 0) r |= POLLERR;
  }
  // A waiting datagram, or a pending ICMP error that the next recvfrom reports.
  if ((r & (POLLIN | POLLERR)) && s.ready.read_enabled() && selected(s, FD_READ)) {
    s.ready.post_read();
    post_event(h, s, FD_READ, 0);
  }
  if ((r & POLLOUT) && s.ready.write_wanted() && selected(s, FD_WRITE)) {
    s.ready.post_write();
    post_event(h, s, FD_WRITE, 0);
    update_interest(h, s);
  }
}

void evaluate_listener(SOCKET h, Sock& s, uint32_t r) {
  if (!(r & POLLIN) || !s.ready.accept_enabled() || !selected(s, FD_ACCEPT)) return;
  if (s.starved) {
    if (!descriptor_free(s.fd)) return;  // looked at again later
    unstarve(h, s);
  }
  s.ready.post_accept();
  post_event(h, s, FD_ACCEPT, 0);
}

// The outcome of a connect under way, once the socket tells it: FD_CONNECT with it. True when
// the socket has just connected (the connected checks follow: FD_WRITE now, FD_READ if data
// came already).
bool connect_outcome(SOCKET h, Sock& s, uint32_t r) {
  if (!(r & (POLLOUT | POLLERR | POLLHUP))) return false;
  int err = so_error(s.fd);
  if (err == 0 && !(r & POLLOUT)) err = ECONNREFUSED;
  if (err != 0) {
    // A refused connect reports POLLERR|POLLHUP with SO_ERROR ECONNREFUSED.
    s.role = Role::Failed;
    if (selected(s, FD_CONNECT)) post_event(h, s, FD_CONNECT, wsa_error_from_errno(err));
    return false;
  }
  s.role = Role::Connected;
  s.ready.want_write();
  if (selected(s, FD_CONNECT)) post_event(h, s, FD_CONNECT, 0);
  return true;
}

// A reset of the connection: FD_CLOSE with its error. True when there was one.
bool post_reset(SOCKET h, Sock& s, uint32_t r) {
  if (!(r & POLLERR)) return false;
  const int err = so_error(s.fd);
  if (err == 0) return false;
  s.reset_errno = err;
  s.ready.post_close();
  if (selected(s, FD_CLOSE)) post_event(h, s, FD_CLOSE, wsa_error_from_errno(err));
  return true;
}

// Whether bytes wait (a count above 0). Readable without an end of stream means data waits;
// otherwise the bytes are counted, because an end of stream is reported only once they have
// all been read. A count of 0 clears a readiness learned before a read that took every byte,
// so only the kernel's end-of-stream bits may still end the connection.
int bytes_waiting(Sock& s, uint32_t& r) {
  if (!s.ready.count_unknown() && !(r & (POLLRDHUP | POLLHUP))) return (r & POLLIN) ? 1 : 0;
  int avail = 0;
  if (::ioctl(s.fd, FIONREAD, &avail) != 0) avail = 0;
  if (avail == 0) {
    s.ready.cleared(POLLIN);
    r &= ~static_cast<uint32_t>(POLLIN);
  } else {
    s.ready.counted();
  }
  return avail;
}

void evaluate_connected(SOCKET h, Sock& s, uint32_t r) {
  if ((r & POLLOUT) && s.ready.write_wanted() && selected(s, FD_WRITE)) {
    s.ready.post_write();
    post_event(h, s, FD_WRITE, 0);
    update_interest(h, s);
  }
  if (s.ready.close_posted() || post_reset(h, s, r)) return;
  if (bytes_waiting(s, r) > 0) {
    if (s.ready.read_enabled() && selected(s, FD_READ)) {
      s.ready.post_read();
      post_event(h, s, FD_READ, 0);
    }
  } else if (r & (POLLIN | POLLRDHUP | POLLHUP)) {
    // End of stream (readable with nothing to read): FD_CLOSE, only now that every byte
    // that came before it has been read.
    s.ready.post_close();
    if (selected(s, FD_CLOSE))
      post_event(h, s, FD_CLOSE, s.reset_errno ? wsa_error_from_errno(s.reset_errno) : 0);
  }
}

}  // namespace

namespace sockets {

void evaluate_socket(SOCKET h, Sock& s) {
  if (s.events == 0) return;
  uint32_t r = 0;
  if (!readiness(s, r)) return;
  if (s.dgram) {
    evaluate_datagram(h, s, r);
    return;
  }
  switch (s.role) {
    case Role::Fresh:  // an unconnected stream socket polls as "hung up": nothing to say
    case Role::Failed: return;
    case Role::Listening: evaluate_listener(h, s, r); return;
    case Role::Connecting:
      if (!connect_outcome(h, s, r)) return;
      break;
    case Role::Connected: break;
  }
  evaluate_connected(h, s, r);
}

}  // namespace sockets

int WSAAsyncSelect(SOCKET h, HWND hwnd, uint32_t wMsg, int32_t lEvent) {
  Sock* s = find(h);
  if (!s) return SOCKET_ERROR;
  if (int code = fault::take(fault::Call::WSAAsyncSelect)) return fail(code);
  if (lEvent & ~kAllEvents) return fail(WSAEINVAL);
  if (lEvent != 0 && !IsWindow(hwnd)) return fail(WSAEINVAL);
  if (int err = set_nonblocking(s->fd, true)) return errno_fail(err, s->dgram);
  s->nonblocking = true;
  s->hwnd = hwnd;
  s->msg = wMsg;
  s->events = lEvent;
  // A new selection starts with every event enabled; FD_WRITE is due at once on a socket
  // that can already send.
  s->ready.select(s->dgram || s->role == Role::Connected);
  s->level = starts_level_triggered(*s);
  watch(h, *s);
  return 0;
}

}  // namespace plat
