// The message pump: the posted-message queue, the epoll set, the wake-up eventfd, the list of
// sockets to re-evaluate and the watched fds. wait_fd() is the epoll fd itself: it is
// readable whenever a registered socket or watched fd has news or the eventfd is signalled,
// and the eventfd stays signalled while messages or re-evaluations wait.
#include "platform/pump.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/internal.h"

namespace plat {

namespace {
// What an epoll report is about: the high 32 bits of its data.
enum Kind : uint64_t { kWake = 1, kSocket = 2, kWatched = 3 };

uint64_t tag(Kind kind, uint32_t id) { return (static_cast<uint64_t>(kind) << 32) | id; }

struct Pump {
  int epfd = -1;
  int evfd = -1;
  std::deque<detail::QueuedMessage> queue;
  uint64_t next_seq = 1;
  std::vector<SOCKET> dirty;
  std::unordered_set<SOCKET> dirty_set;
  std::unordered_map<int, std::shared_ptr<std::function<void()>>> watched;
  // Watched fds that epoll refuses (regular files, /dev/null: EPERM). They are always
  // readable, so their callbacks run at every pump and the pump never sleeps while they are
  // watched, as poll() would report them.
  std::unordered_set<int> always_ready;
  // How many pump() calls are running (nested pumps count); while one runs, work added on
  // the pump thread needs no wake-up: pump() signals the eventfd on its way out if work is
  // left.
  int depth = 0;
  // True from a wake() until the pump takes the eventfd's report: further wake()s need not
  // write. Workers set it too.
  std::atomic<bool> signalled{false};
  // Reports taken by run_until's blocking wait, handed to the pump() that follows.
  epoll_event reports[64];
  int stored = -1;  // -1: none taken

  Pump() {
    epfd = epoll_create1(EPOLL_CLOEXEC);
    evfd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epfd < 0 || evfd < 0) {
      std::perror("vigil platform: cannot create the message pump");
      std::abort();
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = tag(kWake, 0);
    epoll_ctl(epfd, EPOLL_CTL_ADD, evfd, &ev);
  }
};

// Created on first use and never destroyed: lookup workers may still signal the eventfd while
// the process exits.
Pump& the_pump() {
  static Pump* p = new Pump;
  return *p;
}

// One read takes the whole eventfd counter and makes it unreadable again. Called when epoll
// reports the eventfd readable. The flag is lowered first: a wake() racing with this either
// sees it lowered and writes again, or wrote before the read.
void drain_wake(Pump& p) {
  p.signalled.store(false);
  uint64_t v;
  ssize_t r = read(p.evfd, &v, sizeof v);
  (void)r;  // EAGAIN: it was not signalled
}

bool has_work(const Pump& p) {
  return !p.queue.empty() || !p.dirty.empty() || !p.always_ready.empty();
}
}  // namespace

namespace detail {

void post(const QueuedMessage& m) {
  Pump& p = the_pump();
  bool was_idle = !has_work(p);
  p.queue.push_back(m);
  p.queue.back().seq = p.next_seq++;
  if (was_idle && p.depth == 0) wake();
}

template <class Pred>
static void drop_if(Pred pred) {
  auto& q = the_pump().queue;
  for (auto it = q.begin(); it != q.end();) it = pred(*it) ? q.erase(it) : it + 1;
}

void drop_socket_messages(SOCKET s) {
  drop_if([s](const QueuedMessage& m) { return m.socket == s; });
  Pump& p = the_pump();
  if (p.dirty_set.erase(s)) std::erase(p.dirty, s);
}

void drop_request_messages(int32_t request) {
  drop_if([request](const QueuedMessage& m) { return m.request == request; });
}

void drop_window_messages(HWND hwnd) {
  drop_if([hwnd](const QueuedMessage& m) { return m.hwnd == hwnd; });
}

bool epoll_add_socket(int fd, SOCKET s) {
  epoll_event ev{};
  // Edge-triggered: every change of the socket's state produces one report, and the socket
  // table decides from the socket's current state what may be posted. Level-triggered
  // reports would spin on conditions that must not be posted yet (an end of stream that
  // waits behind unread data, a reset while FD_READ is not re-enabled).
  ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
  ev.data.u64 = tag(kSocket, static_cast<uint32_t>(s));
  return epoll_ctl(the_pump().epfd, EPOLL_CTL_ADD, fd, &ev) == 0;
}

void epoll_remove(int fd) { epoll_ctl(the_pump().epfd, EPOLL_CTL_DEL, fd, nullptr); }

void mark_dirty(SOCKET s) {
  Pump& p = the_pump();
  if (p.dirty_set.insert(s).second) {
    bool was_idle = p.dirty.empty() && p.queue.empty();
    p.dirty.push_back(s);
    if (was_idle && p.depth == 0) wake();
  }
}

void wake() {
  Pump& p = the_pump();
  if (p.signalled.exchange(true)) return;  // written already and not yet taken
  uint64_t one = 1;
  ssize_t r = write(p.evfd, &one, sizeof one);
  (void)r;  // only fails when the counter is already huge, which still means "readable"
}

}  // namespace detail

void pump() {
  Pump& p = the_pump();
  ++p.depth;
  struct Leave {
    Pump& p;
    ~Leave() { --p.depth; }
  } leave{p};

  // 1. Readiness reports: sockets to re-evaluate, watched fds to call. Reports that
  // run_until's wait took come first; the set is asked again only when that batch was full.
  std::vector<std::shared_ptr<std::function<void()>>> callbacks;
  epoll_event* events = p.reports;
  int n = p.stored;
  p.stored = -1;
  for (;;) {
    if (n < 0) {
      n = epoll_wait(p.epfd, events, 64, 0);
      if (n < 0 && errno == EINTR) continue;
    }
    if (n <= 0) break;
    for (int i = 0; i < n; ++i) {
      auto kind = static_cast<Kind>(events[i].data.u64 >> 32);
      auto id = static_cast<uint32_t>(events[i].data.u64 & 0xFFFFFFFFu);
      if (kind == kSocket) {
        detail::socket_reported(static_cast<SOCKET>(id), events[i].events);
      } else if (kind == kWatched) {
        auto it = p.watched.find(static_cast<int>(id));
        if (it != p.watched.end()) callbacks.push_back(it->second);
      } else if (kind == kWake) {
        drain_wake(p);
      }
    }
    if (n < 64) break;
    n = -1;
  }
  for (int fd : p.always_ready) {
    auto it = p.watched.find(fd);
    if (it != p.watched.end()) callbacks.push_back(it->second);
  }

  // 2. Finished lookups become queued messages.
  detail::collect_lookups();

  // 3. Sockets whose state changed or whose events were re-enabled.
  std::vector<SOCKET> dirty;
  dirty.swap(p.dirty);
  p.dirty_set.clear();
  for (SOCKET s : dirty) detail::evaluate_socket(s);

  // 4. Watched fds. Each callback is looked up again: an earlier one may have unwatched it.
  for (auto& cb : callbacks) {
    bool still_watched = false;
    for (auto& [fd, current] : p.watched)
      if (current == cb) still_watched = true;
    if (still_watched) (*cb)();
  }

  // 5. The messages waiting now, in order. Handlers may post, close sockets, destroy windows
  // or pump again; nothing here holds on to the queue across a call.
  uint64_t last = p.next_seq - 1;
  while (!p.queue.empty() && p.queue.front().seq <= last) {
    detail::QueuedMessage m = p.queue.front();
    p.queue.pop_front();
    WNDPROC proc = detail::window_proc(m.hwnd);
    if (m.request != 0) {
      if (!proc) {
        detail::forget_lookup(m.request);
        continue;
      }
      if (!detail::deliver_lookup(m.request)) continue;
    }
    if (proc) proc(m.hwnd, m.msg, m.wParam, m.lParam);
  }

  if (has_work(p)) detail::wake();
}

bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + timeout;
  Pump& p = the_pump();
  for (;;) {
    pump();
    if (done()) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) return false;
    // Wait in the epoll set itself; the reports it gives go to the next pump().
    int ms = left.count() > 1000000 ? 1000000 : static_cast<int>(left.count()) + 1;
    if (has_work(p)) ms = 0;
    int n = epoll_wait(p.epfd, p.reports, 64, ms);
    p.stored = n > 0 ? n : -1;
  }
}

int wait_fd() { return the_pump().epfd; }

void watch_fd(int fd, std::function<void()> on_readable) {
  Pump& p = the_pump();
  auto cb = std::make_shared<std::function<void()>>(std::move(on_readable));
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = tag(kWatched, static_cast<uint32_t>(fd));
  bool known = p.watched.count(fd) != 0;
  if (!p.always_ready.count(fd) &&
      epoll_ctl(p.epfd, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev) != 0) {
    if (errno != EPERM) return;  // not an open fd
    p.always_ready.insert(fd);
    detail::wake();
  }
  p.watched[fd] = std::move(cb);
}

void unwatch_fd(int fd) {
  Pump& p = the_pump();
  if (!p.watched.erase(fd)) return;
  if (!p.always_ready.erase(fd)) epoll_ctl(p.epfd, EPOLL_CTL_DEL, fd, nullptr);
}

}  // namespace plat
