// The pump's inner interface: what the parts of plat/ that feed the message pump (the socket
// table, the host lookups, the message windows) see of it. The pump is a small reactor: it
// owns the posted-message queue, the epoll set, the wake-up eventfd and one timer, and knows
// the parts that produce work only as Sources registered with it; it never calls them by
// name. Not a public header: nothing outside platform/ includes it.
#pragma once

#include <chrono>
#include <cstdint>

#include "vigil/platform/posix.h"

#include "vigil/platform/winsock.h"

namespace plat::detail {

// The `id` an fd was added to the epoll set with, from one of its reports (the low 32 bits of
// its data; the pump keeps the high ones).
inline uint32_t report_id(const epoll_event& report) {
  return static_cast<uint32_t>(report.data.u64 & 0xFFFFFFFFu);
}

class Source;

// One posted message. A message that a source posted (a socket notification, a lookup
// completion) names the source and the source's key for it (the socket handle, the request),
// so the source can drop it and is asked right before it is delivered.
struct QueuedMessage {
  uint64_t seq = 0;
  HWND hwnd = 0;
  uint32_t msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  Source* source = nullptr;
  uint64_t key = 0;
};

// A producer of the pump's work. Every pump() runs, in this order: the epoll reports of the
// sources' fds (on_reports); each source's collect(), in the order of their ranks; the watched
// fds' callbacks; the messages that were waiting; the settle() of each source that has work.
// Sources live for the whole process.
class Source {
 public:
  // An epoll report for an fd this source added with `id`; `events` is the fd's readiness
  // when the report was taken.
  virtual void on_report(uint32_t id, uint32_t events) = 0;
  // The reports of one pass that follow each other and are all this source's, in their order:
  // on_report for each, unless the source takes them in one go.
  virtual void on_reports(const epoll_event* first, const epoll_event* last) {
    for (; first != last; ++first) on_report(report_id(*first), first->events);
  }
  // Queues what is due now, before the messages run.
  virtual void collect() = 0;
  // After the messages ran: queues what their handlers' calls made due (for the next pump).
  // Called only while has_work() is true: a source with nothing waiting has nothing to settle.
  virtual void settle() {}
  // True while collect() would find work: the pump does not sleep.
  virtual bool has_work() const = 0;
  // Right before one of this source's messages is delivered, for a source made to be asked;
  // `window_alive` is false when its window has gone. False: the message is dropped. A source
  // not asked has its messages delivered while their window lives.
  virtual bool deliver(uint64_t key, bool window_alive) {
    (void)key;
    return window_alive;
  }
  const bool asked_before_delivery;

 protected:
  explicit Source(bool ask_before_delivery = false) : asked_before_delivery(ask_before_delivery) {}
  ~Source() = default;
};

// The order in which the sources collect.
enum class Rank { Lookups = 0, Sockets = 1, HostCache = 2 };

// Registers a source (once; pump thread).
void add_source(Source& source, Rank rank);

// Posts a message behind every waiting one (pump thread only); `source` and `key` as in
// QueuedMessage (none for a message no source posted).
void post(HWND hwnd, uint32_t msg, WPARAM wParam, LPARAM lParam, Source* source = nullptr,
          uint64_t key = 0);
void drop_messages(const Source* source, uint64_t key);
void drop_window_messages(HWND hwnd);

// Adds a source's fd to the epoll set with `events` (EPOLLET and the rest as epoll_ctl takes
// them); its reports go to source.on_report(id, ...). False with errno on failure.
bool add_fd(int fd, uint32_t events, Source& source, uint32_t id);
// Changes the events of an fd that add_fd added (same source and id). False with errno.
bool modify_fd(int fd, uint32_t events, Source& source, uint32_t id);
void remove_fd(int fd);

// A source found new work on the pump thread: the pump runs again soon (inside a pump, this
// costs nothing; the pump signals on its way out while work is left).
void work_added();
// Makes the pump's fd readable; safe from any thread.
void wake();
// The pump runs again no later than `when` (the earliest of the times asked for counts).
void pump_by(std::chrono::steady_clock::time_point when);

// How many times a pump has taken the epoll set's reports: a source whose fd shows no report
// while this count moved on has had nothing to report. Counted by the pump only.
inline uint64_t reports_taken_count = 0;
inline uint64_t reports_taken() { return reports_taken_count; }

// The one-thread contract: calls that belong to the pump thread (the thread that first used
// the pump) check it in debug builds and abort, naming the call, on any other thread.
#ifndef NDEBUG
void check_pump_thread(const char* call);
#else
inline void check_pump_thread(const char*) {}
#endif

// ---- window.cpp ----
// The window whose procedure was asked for last, and that procedure: every socket
// notification goes to the same message window. window.cpp keeps them true (a new procedure
// of that window replaces it, the window's end forgets both).
inline HWND recent_hwnd = 0;
inline WNDPROC recent_proc = nullptr;
WNDPROC find_window_proc(HWND hwnd);
// The window's procedure; null when the window has gone.
inline WNDPROC window_proc(HWND hwnd) {
  return hwnd == recent_hwnd && hwnd != 0 ? recent_proc : find_window_proc(hwnd);
}

}  // namespace plat::detail
