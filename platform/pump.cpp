// The message pump, a small reactor: the posted-message queue, the epoll set, the wake-up
// eventfd, one timer for the sources, one for run_until's deadline, the watched fds and the
// registered sources (reactor.h). wait_fd() is the epoll fd itself: it is readable whenever a
// source's fd or a watched fd has news, a timer is due or the eventfd is signalled, and the
// eventfd stays signalled while work waits.
#include "vigil/platform/pump.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vigil/platform/lasting.h"
#include "vigil/platform/posix.h"
#include "vigil/platform/reactor.h"

namespace plat {

namespace {
using Clock = std::chrono::steady_clock;

// What an epoll report is about: the high 32 bits of its data; sources follow kFirstSource.
enum Kind : uint64_t { kWake = 1, kTimer = 2, kWatched = 3, kDeadline = 4, kFirstSource = 16 };

uint64_t tag(uint64_t kind, uint32_t id) { return (kind << 32) | id; }

// The posted messages, oldest first: an array with the delivered ones ahead of `head`, so that
// posting and delivering reuse the same storage instead of allocating as a deque does every
// few messages. The storage is reused from its start whenever the queue empties; the delivered
// ones are dropped from it once they make up half of it, and when it is full (grow).
class MessageQueue {
 public:
  bool empty() const { return head_ == size_; }
  detail::QueuedMessage& front() { return items_[head_]; }
  void pop_front() {
    if (++head_ == size_) {
      size_ = 0;
      head_ = 0;
    }
  }
  // Whether a message can be put behind the others as the storage is; when not, it must be
  // compacted or grown first (grow), which is left out of the common case so that posting
  // needs no call.
  bool has_room() const { return head_ < kCompactAt && size_ != capacity_; }
  void put(const detail::QueuedMessage& m) { items_[size_++] = m; }
  // Puts `m`, making room first where has_room() says there is none (dropping the delivered
  // ones or making the storage larger).
  void grow_and_put(const detail::QueuedMessage& m) {
    if (head_ >= kCompactAt && head_ * 2 >= size_) {
      std::copy(items_.get() + head_, items_.get() + size_, items_.get());
      size_ -= head_;
      head_ = 0;
    }
    if (size_ == capacity_) {
      const std::size_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
      auto items = std::make_unique<detail::QueuedMessage[]>(capacity);
      std::copy(items_.get() + head_, items_.get() + size_, items.get());
      items_ = std::move(items);
      capacity_ = capacity;
      size_ -= head_;
      head_ = 0;
    }
    put(m);
  }
  // Removes the waiting messages `pred` is true of, keeping the others' order.
  template <class Pred>
  void remove_if(Pred pred) {
    detail::QueuedMessage* const first = items_.get() + head_;
    size_ =
        static_cast<std::size_t>(std::remove_if(first, items_.get() + size_, pred) - items_.get());
    if (empty()) {
      size_ = 0;
      head_ = 0;
    }
  }

 private:
  static constexpr std::size_t kCompactAt = 64;
  static constexpr std::size_t kFirstCapacity = 64;
  std::unique_ptr<detail::QueuedMessage[]> items_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  std::size_t head_ = 0;
};

struct Pump {
  int epfd = -1;
  int evfd = -1;
  int timerfd = -1;
  // Goes off at the deadline of the innermost run_until that has one, so that its wait in the
  // epoll set needs no timeout of its own (a timeout sets and cancels a kernel timer at every
  // sleep). Disarmed while no run_until with a deadline runs.
  int deadlinefd = -1;
  Clock::time_point deadline_at = Clock::time_point::max();
  MessageQueue queue;
  uint64_t next_seq = 1;
  // The registered sources in the order of their ranks, and each one's place in the epoll
  // tags (the order of registration).
  struct Registered {
    detail::Source* source;
    detail::Rank rank;
  };
  std::vector<Registered> by_rank;
  std::vector<detail::Source*> by_tag;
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
  // True while run_until's own pump() runs: that loop pumps again at once when work is left,
  // so the pump need not signal the eventfd for it (run_until signals on its way out).
  bool looping = false;
  // Set by stop(): the innermost run() returns after the pump that is under way.
  bool stop_requested = false;
  // When the timer is set to go off (max: not set).
  Clock::time_point timer_at = Clock::time_point::max();
  // Reports taken by run_until's blocking wait, handed to the pump() that follows.
  epoll_event reports[64];
  int stored = -1;  // -1: none taken
#ifndef NDEBUG
  std::atomic<std::thread::id> owner{};
#endif

  Pump() {
    epfd = epoll_create1(EPOLL_CLOEXEC);
    evfd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    timerfd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    deadlinefd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (epfd < 0 || evfd < 0 || timerfd < 0 || deadlinefd < 0) {
      std::perror("vigil platform: cannot create the message pump");
      std::abort();
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = tag(kWake, 0);
    epoll_ctl(epfd, EPOLL_CTL_ADD, evfd, &ev);
    ev.data.u64 = tag(kTimer, 0);
    epoll_ctl(epfd, EPOLL_CTL_ADD, timerfd, &ev);
    ev.data.u64 = tag(kDeadline, 0);
    epoll_ctl(epfd, EPOLL_CTL_ADD, deadlinefd, &ev);
  }
};

// Never destroyed: lookup workers may still signal the eventfd while the process exits.
constinit detail::Lasting<Pump> pump_state;

Pump& the_pump() { return pump_state.get(); }

// Takes the whole counter of an eventfd or the expiries of a timerfd; nothing when there are
// none (EAGAIN).
void read_counter(int fd) {
  uint64_t v;
  ssize_t r = read(fd, &v, sizeof v);
  (void)r;
}

// A timerfd setting `ns` nanoseconds on (relative or absolute); at least 1, since 0 disarms.
itimerspec timer_setting(int64_t ns) {
  if (ns < 1) ns = 1;
  itimerspec spec{};
  spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
  spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  return spec;
}

// One read takes the whole eventfd counter and makes it unreadable again. Called when epoll
// reports the eventfd readable, before the sources collect. The flag is lowered only after
// the read: a wake() that finds it still raised skips its write, but its work was added before
// that wake() and so before this pump's collect. (Lowered first, a wake() between the two
// would write, have its write taken by this read and leave the flag raised with the eventfd
// empty: every later wake() would be lost.)
void drain_wake(Pump& p) {
  read_counter(p.evfd);
  p.signalled.store(false);
}

void take_timer(Pump& p) {
  read_counter(p.timerfd);
  p.timer_at = Clock::time_point::max();
}

// Whether work waits: messages, always-ready fds, or a source's own. Inline: the headless loop
// asks at every pass.
[[gnu::always_inline]] inline bool has_work(const Pump& p) {
  if (!p.queue.empty() || !p.always_ready.empty()) return true;
  for (const auto& r : p.by_rank)
    if (r.source->has_work()) return true;
  return false;
}

// The callbacks of watched fds that are due in one pump.
using Callbacks = std::vector<std::shared_ptr<std::function<void()>>>;

uint64_t kind_of(const epoll_event& report) { return report.data.u64 >> 32; }

// One readiness report of the pump's own or a watched fd's (to its callbacks).
void take_report(Pump& p, const epoll_event& report, Callbacks& callbacks) {
  const uint64_t kind = kind_of(report);
  if (kind == kWatched) {
    auto it = p.watched.find(static_cast<int>(detail::report_id(report)));
    if (it != p.watched.end()) callbacks.push_back(it->second);
  } else if (kind == kWake) {
    drain_wake(p);
  } else if (kind == kTimer) {
    take_timer(p);
  } else if (kind == kDeadline) {
    read_counter(p.deadlinefd);  // the loop itself looks at the clock
  }
}

// Every readiness report waiting. Reports that run_until's wait took come first; the set is
// asked again only when that batch was full, and a bounded number of times: level-triggered
// fds that stay ready are reported anew at every asking (what is left comes at the next pump).
void take_reports(Pump& p, Callbacks& callbacks) {
  constexpr int kBatches = 16;
  epoll_event* events = p.reports;
  int n = p.stored;
  p.stored = -1;
  for (int batch = 0; batch < kBatches;) {
    if (n < 0) {
      n = epoll_wait(p.epfd, events, 64, 0);
      if (n < 0 && errno == EINTR) continue;
    }
    if (n <= 0) break;
    // In their order; a source takes each run of its own reports in one call.
    const epoll_event* const end = events + n;
    for (const epoll_event* e = events; e != end;) {
      const uint64_t kind = kind_of(*e);
      if (kind < kFirstSource) {
        take_report(p, *e++, callbacks);
        continue;
      }
      const epoll_event* const first = e;
      while (++e != end && kind_of(*e) == kind) {
      }
      p.by_tag[kind - kFirstSource]->on_reports(first, e);
    }
    if (n < 64) break;
    n = -1;
    ++batch;
  }
  ++detail::reports_taken_count;
}

// The watched fds' callbacks. Each is looked up again: an earlier one may have unwatched it.
void run_watched(Pump& p, const Callbacks& callbacks) {
  for (const auto& cb : callbacks) {
    bool still_watched = false;
    for (auto& [fd, current] : p.watched)
      if (current == cb) still_watched = true;
    if (still_watched) (*cb)();
  }
}

// The messages waiting now, in order. Handlers may post, close sockets, destroy windows or
// pump again; nothing here holds on to the queue across a call.
void deliver_waiting(Pump& p) {
  const uint64_t last = p.next_seq - 1;
  while (!p.queue.empty() && p.queue.front().seq <= last) {
    detail::QueuedMessage m = p.queue.front();
    p.queue.pop_front();
    WNDPROC proc = detail::window_proc(m.hwnd);
    if (m.source && m.source->asked_before_delivery && !m.source->deliver(m.key, proc != nullptr))
      continue;
    if (proc) proc(m.hwnd, m.msg, m.wParam, m.lParam);
  }
}
}  // namespace

namespace detail {

#ifndef NDEBUG
void check_pump_thread(const char* call) {
  Pump& p = the_pump();
  const std::thread::id me = std::this_thread::get_id();
  std::thread::id none{};
  if (p.owner.compare_exchange_strong(none, me) || none == me) return;
  std::fprintf(stderr, "vigil platform: %s called off the pump thread\n", call);
  std::abort();
}
#endif

void add_source(Source& source, Rank rank) {
  check_pump_thread("add_source");
  Pump& p = the_pump();
  p.by_tag.push_back(&source);
  auto at = std::upper_bound(p.by_rank.begin(), p.by_rank.end(), rank,
                             [](Rank r, const Pump::Registered& e) { return r < e.rank; });
  p.by_rank.insert(at, Pump::Registered{&source, rank});
}

}  // namespace detail

namespace {

// A message put behind every waiting one, outside the common case of post(): the pump not made
// yet, no pump under way (the pump may need waking), or the queue's storage to be made room in.
[[gnu::noinline]] void post_slowly(HWND hwnd, uint32_t msg, WPARAM wParam, LPARAM lParam,
                                   detail::Source* source, uint64_t key) {
  Pump& p = the_pump();
  // Inside a pump no wake-up is needed (pump() signals on its way out while work is left), so
  // the sources are asked for work only outside one.
  const bool wake_needed = p.depth == 0 && !has_work(p);
  p.queue.grow_and_put(detail::QueuedMessage{p.next_seq++, hwnd, msg, wParam, lParam, source, key});
  if (wake_needed) detail::wake();
}

}  // namespace

namespace detail {

void post(HWND hwnd, uint32_t msg, WPARAM wParam, LPARAM lParam, Source* source, uint64_t key) {
  check_pump_thread("post");
  Pump* const p = pump_state.made();
  if (p == nullptr || p->depth == 0 || !p->queue.has_room())
    return post_slowly(hwnd, msg, wParam, lParam, source, key);
  p->queue.put(QueuedMessage{p->next_seq++, hwnd, msg, wParam, lParam, source, key});
}

template <class Pred>
static void drop_if(Pred pred) {
  the_pump().queue.remove_if(pred);
}

void drop_messages(const Source* source, uint64_t key) {
  check_pump_thread("drop_messages");
  drop_if([source, key](const QueuedMessage& m) { return m.source == source && m.key == key; });
}

void drop_window_messages(HWND hwnd) {
  check_pump_thread("drop_window_messages");
  drop_if([hwnd](const QueuedMessage& m) { return m.hwnd == hwnd; });
}

static bool control_fd(int op, int fd, uint32_t events, Source& source, uint32_t id) {
  Pump& p = the_pump();
  auto slot = std::find(p.by_tag.begin(), p.by_tag.end(), &source) - p.by_tag.begin();
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = tag(kFirstSource + static_cast<uint64_t>(slot), id);
  return epoll_ctl(p.epfd, op, fd, &ev) == 0;
}

bool add_fd(int fd, uint32_t events, Source& source, uint32_t id) {
  check_pump_thread("add_fd");
  return control_fd(EPOLL_CTL_ADD, fd, events, source, id);
}

bool modify_fd(int fd, uint32_t events, Source& source, uint32_t id) {
  check_pump_thread("modify_fd");
  return control_fd(EPOLL_CTL_MOD, fd, events, source, id);
}

void remove_fd(int fd) { epoll_ctl(the_pump().epfd, EPOLL_CTL_DEL, fd, nullptr); }

void work_added() {
  check_pump_thread("work_added");
  if (the_pump().depth == 0) wake();
}

void wake() {
  Pump& p = the_pump();
  if (p.signalled.exchange(true)) return;  // written already and not yet taken
  uint64_t one = 1;
  ssize_t r = write(p.evfd, &one, sizeof one);
  (void)r;  // only fails when the counter is already huge, which still means "readable"
}

void pump_by(Clock::time_point when) {
  check_pump_thread("pump_by");
  Pump& p = the_pump();
  if (when >= p.timer_at) return;
  p.timer_at = when;
  const itimerspec spec = timer_setting(
      std::chrono::duration_cast<std::chrono::nanoseconds>(when - Clock::now()).count());
  timerfd_settime(p.timerfd, 0, &spec, nullptr);
}

}  // namespace detail

void pump() {
  detail::check_pump_thread("pump");
  Pump& p = the_pump();
  ++p.depth;
  struct Leave {
    Pump& p;
    ~Leave() { --p.depth; }
  } leave{p};

  Callbacks callbacks;
  take_reports(p, callbacks);
  for (int fd : p.always_ready) {
    auto it = p.watched.find(fd);
    if (it != p.watched.end()) callbacks.push_back(it->second);
  }
  // The sources queue what is due (finished lookups, socket notifications).
  for (const auto& r : p.by_rank) r.source->collect();
  run_watched(p, callbacks);
  deliver_waiting(p);
  // What the handlers' calls made due is queued now, for the next pump.
  for (const auto& r : p.by_rank)
    if (r.source->has_work()) r.source->settle();

  if ((!p.looping || p.depth > 1) && has_work(p)) detail::wake();
}

namespace {

// Sets the deadline timer to go off at `when` (steady_clock is CLOCK_MONOTONIC), or disarms it
// for time_point::max(). A new setting also clears an expiry not yet read.
void arm_deadline(Pump& p, Clock::time_point when) {
  p.deadline_at = when;
  using std::chrono::nanoseconds;
  itimerspec spec{};
  if (when != Clock::time_point::max())
    spec = timer_setting(std::chrono::duration_cast<nanoseconds>(when.time_since_epoch()).count());
  timerfd_settime(p.deadlinefd, TFD_TIMER_ABSTIME, &spec, nullptr);
}

// The deadline timer of one run_until for as long as it runs; the one of the run_until around
// it (or none) comes back afterwards.
class DeadlineScope {
 public:
  DeadlineScope(Pump& p, Clock::time_point deadline) : p_(p), outer_(p.deadline_at) {
    if (deadline != outer_) arm_deadline(p_, deadline);
  }
  ~DeadlineScope() {
    if (p_.deadline_at != outer_) arm_deadline(p_, outer_);
  }
  DeadlineScope(const DeadlineScope&) = delete;
  DeadlineScope& operator=(const DeadlineScope&) = delete;

 private:
  Pump& p_;
  const Clock::time_point outer_;
};

// The headless loop of run_until and run: pumps until done() (-> true) or the deadline
// (-> false), blocking in the epoll set while there is nothing to do.
bool loop_until(Pump& p, const std::function<bool()>& done, Clock::time_point deadline) {
  // Work left behind for another driver is signalled, as pump() does.
  auto leave = [&p](bool result) {
    if (has_work(p)) detail::wake();
    return result;
  };
  const DeadlineScope timer(p, deadline);
  for (;;) {
    const bool outer = p.looping;
    p.looping = true;
    pump();
    p.looping = outer;
    if (done()) return leave(true);
    if (deadline != Clock::time_point::max() && Clock::now() >= deadline) return leave(false);
    // Work left: pump again at once (pump() asks the epoll set for news itself). Otherwise wait
    // in the epoll set, until news or the deadline timer; the reports it gives go to the next
    // pump().
    if (has_work(p)) continue;
    int n = epoll_wait(p.epfd, p.reports, 64, -1);
    p.stored = n > 0 ? n : -1;
  }
}

}  // namespace

bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  detail::check_pump_thread("run_until");
  return loop_until(the_pump(), done, Clock::now() + timeout);
}

void run() {
  detail::check_pump_thread("run");
  Pump& p = the_pump();
  // A run inside a handler of an outer run has a stop of its own; the outer one goes on.
  const bool outer = p.stop_requested;
  p.stop_requested = false;
  loop_until(
      p, [&p] { return p.stop_requested; }, Clock::time_point::max());
  p.stop_requested = outer;
}

void stop() {
  detail::check_pump_thread("stop");
  the_pump().stop_requested = true;
}

int wait_fd() { return the_pump().epfd; }

void watch_fd(int fd, std::function<void()> on_readable) {
  detail::check_pump_thread("watch_fd");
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
  detail::check_pump_thread("unwatch_fd");
  Pump& p = the_pump();
  if (!p.watched.erase(fd)) return;
  if (!p.always_ready.erase(fd)) epoll_ctl(p.epfd, EPOLL_CTL_DEL, fd, nullptr);
}

}  // namespace plat
