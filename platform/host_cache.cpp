// The reverse-lookup cache behind gethostbyaddr (see host_cache.h).
//
// The resolver's files are watched with inotify: the two files themselves (which also covers a
// file bind-mounted over them, as container runtimes do with /etc/hosts), and /etc for either
// name being created, replaced or removed. An event drops every answer, and the watches are
// set up afresh, since a replaced file is a new inode. The inotify descriptor sits in the
// pump's epoll set, so while the program pumps between lookups (a server answering datagrams)
// every pump has asked about changes already and a lookup costs no system call; a second
// lookup before the next pump reads the descriptor itself. Without inotify (no descriptor to
// spare, or no /etc to watch) both files' status is compared at every lookup with what it was
// when the answers were taken.
//
// Pump thread only, like every sockets call.
#include "vigil/platform/host_cache.h"

#include <chrono>
#include <cstring>
#include <unordered_map>

#include "vigil/platform/posix.h"
#include "vigil/platform/reactor.h"

namespace plat::detail {

namespace {

using Clock = std::chrono::steady_clock;

// How long any answer is kept: DNS answers may change without the files changing, and the
// resolver gives no lifetime of its own.
constexpr auto kLifetime = std::chrono::seconds(5);
// Past this many answers the cache is emptied: senders of datagrams can be anyone.
constexpr std::size_t kMaxAnswers = 4096;

constexpr const char* kFiles[] = {"/etc/hosts", "/etc/nsswitch.conf"};
constexpr const char* kNames[] = {"hosts", "nsswitch.conf"};

// What a file looked like; `present` false when it could not be looked at.
struct Stamp {
  bool present = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};

  bool operator==(const Stamp& o) const {
    return present == o.present && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

Stamp stamp_of(const char* path) {
  Stamp s;
  struct stat st {};
  if (::stat(path, &st) != 0) return s;
  s.present = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime = st.st_mtim;
  s.ctime = st.st_ctim;
  return s;
}

struct Entry {
  ReverseAnswer answer;
  Clock::time_point until;
};

void files_reported();

// The answers, and a source of the pump's for the inotify descriptor's reports.
struct Cache final : detail::Source {
  std::unordered_map<uint32_t, Entry> answers;
  int watch_fd = -1;       // the inotify instance; -1: none set up
  bool watching = false;   // the watches stand: an empty read means nothing changed
  bool in_pump = false;    // watch_fd is in the pump's epoll set
  uint64_t looked_at = 0;  // the pump's report count when the files were last looked at
  Stamp stamps[2];         // without inotify: the files as the answers found them

  Cache() { detail::add_source(*this, detail::Rank::HostCache); }

  void on_report(uint32_t, uint32_t) override { files_reported(); }
  void collect() override {}
  bool has_work() const override { return false; }
};

Cache& cache();

// A forked child has the parent's descriptor, whose watches may name files the child does not
// see (after it enters a mount namespace of its own): it starts over.
void reset_in_child() {
  Cache& c = cache();
  if (c.watch_fd >= 0) ::close(c.watch_fd);
  c.watch_fd = -1;
  c.watching = false;
  c.in_pump = false;
  c.answers.clear();
}

// Never destroyed: the pump keeps a pointer to it.
Cache& cache() {
  static Cache* c = [] {
    auto* made = new Cache;
    ::pthread_atfork(nullptr, nullptr, reset_in_child);
    return made;
  }();
  return *c;
}

void stop_watching(Cache& c) {
  if (c.in_pump) detail::remove_fd(c.watch_fd);
  if (c.watch_fd >= 0) ::close(c.watch_fd);
  c.watch_fd = -1;
  c.watching = false;
  c.in_pump = false;
}

// Sets the watches up; false when inotify cannot be used here.
bool start_watching(Cache& c) {
  c.watch_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (c.watch_fd < 0) return false;
  constexpr uint32_t kFileChanges =
      IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
  constexpr uint32_t kDirChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  if (::inotify_add_watch(c.watch_fd, "/etc", kDirChanges | IN_ONLYDIR) < 0) {
    stop_watching(c);
    return false;
  }
  // A file that does not exist yet is covered by the watch on /etc.
  for (const char* f : kFiles) ::inotify_add_watch(c.watch_fd, f, kFileChanges);
  c.watching = true;
  // Level-triggered: a change stays reported until it has been read.
  c.in_pump = detail::add_fd(c.watch_fd, EPOLLIN, c, 0);
  c.looked_at = detail::reports_taken();
  return true;
}

// True when an event in `buf` concerns the resolver's files: any event of a file watch, or
// one of /etc that names either file.
bool concerns_files(const char* buf, ssize_t n) {
  for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
    inotify_event ev;
    std::memcpy(&ev, buf + at, sizeof ev);
    if (ev.len == 0) return true;  // a file watch (or the queue overflowed)
    const char* name = buf + at + sizeof(inotify_event);
    for (const char* mine : kNames)
      if (std::strncmp(name, mine, ev.len) == 0) return true;
    at += static_cast<ssize_t>(sizeof(inotify_event) + ev.len);
  }
  return false;
}

// Reads what inotify has; true when the files changed (every answer is then dropped and the
// watches set up again).
bool take_events(Cache& c) {
  alignas(inotify_event) char buf[4096];
  bool changed = false;
  for (;;) {
    ssize_t n = ::read(c.watch_fd, buf, sizeof buf);
    if (n <= 0) break;  // EAGAIN: nothing (more) happened
    changed = changed || concerns_files(buf, n);
  }
  if (!changed) return false;
  c.answers.clear();
  // The watched inodes may have been replaced: watch the files as they are now.
  stop_watching(c);
  start_watching(c);
  return true;
}

void files_reported() {
  Cache& c = cache();
  if (c.watching) take_events(c);
}

// Drops every answer if the files may have changed since they were taken.
void check_files(Cache& c) {
  if (c.watching && c.in_pump) {
    // A pump that asked the epoll set since the last look has handed on any change up to
    // then (files_reported).
    const uint64_t reports = detail::reports_taken();
    if (reports != c.looked_at) {
      c.looked_at = reports;
      return;
    }
  }
  if (c.watching) {
    // Unchanged, or changed and watched again: the answers held are good.
    if (!take_events(c) || c.watching) return;
  } else if (c.watch_fd < 0 && c.answers.empty() && start_watching(c)) {
    return;  // answers taken from here on are covered by the watches
  }
  // Without inotify: the files' status decides.
  bool same = true;
  for (int i = 0; i < 2; ++i) {
    Stamp now = stamp_of(kFiles[i]);
    if (!(now == c.stamps[i])) same = false;
    c.stamps[i] = now;
  }
  if (!same) c.answers.clear();
}

}  // namespace

const ReverseAnswer* cached_reverse(uint32_t addr) {
  detail::check_pump_thread("gethostbyaddr");
  Cache& c = cache();
  check_files(c);
  auto it = c.answers.find(addr);
  if (it == c.answers.end()) return nullptr;
  if (Clock::now() >= it->second.until) {
    c.answers.erase(it);
    return nullptr;
  }
  return &it->second.answer;
}

void remember_reverse(uint32_t addr, const ReverseAnswer& answer) {
  // A resolver that could not be reached, or failed in itself, may answer at the next try.
  if (answer.error != 0 && answer.error != WSAHOST_NOT_FOUND && answer.error != WSANO_DATA) return;
  Cache& c = cache();
  if (c.answers.size() >= kMaxAnswers) c.answers.clear();
  c.answers[addr] = Entry{answer, Clock::now() + kLifetime};
}

void forget_reverse_answers() { cache().answers.clear(); }

}  // namespace plat::detail
