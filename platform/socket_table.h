// The socket table's inner interface, shared by the files that implement winsock.h's sockets:
// the state of one socket (Sock), the handle table that is also the pump's source of socket
// notifications (Library, lib()), and the helpers more than one of those files calls. The
// handle table and the socket calls that create and close sockets are socket_table.cpp; the
// notification rules notifications.cpp; send, receive and FIONREAD socket_io.cpp; bind,
// listen, accept, connect and shutdown connections.cpp; the options socket_options.cpp; the
// addresses and names socket_addresses.cpp. Not a public header: nothing outside platform/
// includes it.
#pragma once

#include <array>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vigil/platform/errors.h"
#include "vigil/platform/fault.h"
#include "vigil/platform/internal.h"
#include "vigil/platform/lasting.h"
#include "vigil/platform/posix.h"
#include "vigil/platform/winsock.h"

namespace plat::sockets {

using detail::fail;

enum class Role {
  Fresh,  // stream socket, neither connecting, connected nor listening
  Listening,
  Connecting,  // non-blocking connect under way
  Connected,   // stream: connected or accepted; datagram sockets are always this
  Failed,      // stream: the connect failed
};

// A datagram or error taken from the kernel ahead of the receive call that hands it out.
struct HeldDatagram {
  // Room for the largest datagram there is (with MSG_TRUNC the kernel says if one was larger).
  static constexpr std::size_t kRoom = 65536;
  std::unique_ptr<char[]> bytes{new char[kRoom]};
  ssize_t length = -1;  // of the datagram held; -1: none
  sockaddr_in from{};
  socklen_t fromlen = 0;
  int error = 0;  // errno of a pending error held instead; 0: none
  bool holding() const { return length >= 0 || error != 0; }
};

// What the notification rules know of one socket: which of its events may be posted, and what
// it was last known to be ready for. Notifications follow the Windows Sockets WSAAsyncSelect
// rules: an event once posted is not posted again until the application makes the call that
// re-enables it (recv/recvfrom for FD_READ, accept for FD_ACCEPT, a send that failed with
// WSAEWOULDBLOCK for FD_WRITE; FD_CLOSE is posted once). Each change is one of the named
// transitions below; debug builds assert that an event is posted only while enabled.
class Readiness {
 public:
  // A new selection: every event enabled; FD_WRITE due at once on a socket that can send.
  void select(bool can_send) {
    read_enabled_ = true;
    accept_enabled_ = true;
    write_wanted_ = can_send;
  }

  bool read_enabled() const { return read_enabled_; }
  // A receive call re-enables FD_READ. True when a report of new data came while it was not
  // enabled (what the report said is no longer what the call finds).
  bool enable_read() {
    read_enabled_ = true;
    const bool arrived = arrived_while_disabled_;
    arrived_while_disabled_ = false;
    return arrived;
  }
  void post_read() {
    assert(read_enabled_);
    read_enabled_ = false;
  }

  bool accept_enabled() const { return accept_enabled_; }
  // listen, and every accept call (even one that fails), re-enable FD_ACCEPT.
  void enable_accept() { accept_enabled_ = true; }
  void post_accept() {
    assert(accept_enabled_);
    accept_enabled_ = false;
  }

  bool write_wanted() const { return write_wanted_; }
  // FD_WRITE is due once the socket can send: it has connected, or a send found no room.
  void want_write() { write_wanted_ = true; }
  void post_write() {
    assert(write_wanted_);
    write_wanted_ = false;
  }

  bool close_posted() const { return close_posted_; }
  void post_close() {
    assert(!close_posted_);
    close_posted_ = true;
  }

  // ---- What the socket is ready for (poll bits) ----
  // Learned from a report, a poll or a call's outcome; while not known, it must be read from
  // the kernel before it is used.
  bool known() const { return known_; }
  uint32_t bits() const {
    assert(known_);
    return bits_;
  }
  // The count of bytes waiting is not known although the readiness is (a read filled its
  // whole buffer): only FIONREAD tells whether bytes wait.
  bool count_unknown() const { return count_unknown_; }

  // An epoll report (`events`, the fd's readiness when it was taken), or a poll: fresh
  // readiness, in which "readable" without an end of stream means bytes wait.
  void learn(uint32_t events) {
    bits_ = events;
    known_ = true;
    count_unknown_ = false;
  }
  void reported(uint32_t events) {
    learn(events);
    if (!read_enabled_ && (events & EPOLLIN)) arrived_while_disabled_ = true;
  }
  // A call changed the socket in a way no report will tell.
  void forget() {
    known_ = false;
    count_unknown_ = false;
  }
  // A call's outcome showed the conditions `gone` cleared (a read took every byte), on top of
  // what was known before it.
  void cleared(uint32_t gone) {
    bits_ &= ~gone;
    known_ = true;
    count_unknown_ = false;
  }
  // A read left bytes waiting.
  void more_waits() {
    bits_ |= POLLIN;
    known_ = true;
    count_unknown_ = false;
  }
  // A stream read filled its whole buffer: more may wait, and only a count tells.
  void filled() {
    known_ = true;
    count_unknown_ = true;
  }
  // FIONREAD counted bytes waiting.
  void counted() {
    assert(known_);
    count_unknown_ = false;
  }

 private:
  bool read_enabled_ = true;
  bool accept_enabled_ = true;
  bool write_wanted_ = false;
  bool close_posted_ = false;
  // A report of new data came while FD_READ was not enabled.
  bool arrived_while_disabled_ = false;
  uint32_t bits_ = 0;
  bool known_ = false;
  bool count_unknown_ = false;
};

struct Sock {
  int fd = -1;
  bool dgram = false;
  Role role = Role::Fresh;
  bool nonblocking = false;
  // Selection.
  HWND hwnd = 0;
  uint32_t msg = 0;
  int32_t events = 0;
  bool in_epoll = false;
  // The events its fd is in the epoll set for (while in_epoll).
  uint32_t interest = 0;
  // Watched level-triggered for reading (a datagram socket, see starts_level_triggered).
  bool level = false;
  Readiness ready;
  // On the list of sockets to evaluate.
  bool dirty = false;
  // A reset seen by the kernel that the application has not yet been told about through a
  // failing call; kept because reading SO_ERROR clears it.
  int reset_errno = 0;
  // The application ended the sending direction (shutdown SD_SEND).
  bool send_shut = false;
  // Stream: the last read filled the caller's whole buffer (the next one asks for the count of
  // bytes it leaves).
  bool full_reads = false;
  // Datagram sockets: the size of the next datagram as FIONREAD gave it, kept until the next
  // receive call (-1: not known). Arrivals queue behind it and cannot change it.
  int next_datagram = -1;
  // Datagram sockets: the next datagram or error, taken from the kernel by FIONREAD (see
  // hold_next_datagram); null until the first one.
  std::unique_ptr<HeldDatagram> held;
  // Datagram sockets: the last datagram received was large; FIONREAD then asks the kernel.
  bool large_datagrams = false;
  // Listening: an accept failed for want of a file descriptor, and the handle is in the
  // table's `starved` set (starve, unstarve). FD_ACCEPT then waits until one is free again.
  bool starved = false;
};

// Datagrams larger than this are not taken ahead of their receive call.
constexpr ssize_t kHeldDatagramMost = 8192;

constexpr int32_t kAllEvents = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

void evaluate_socket(SOCKET h, Sock& s);
void close_all_sockets();

// The handle table, and the pump's source of socket notifications: epoll reports and the
// calls that re-enable an event put sockets on the list to evaluate, which the pump has
// evaluated before the messages run (collect) and again after them (settle).
struct Library final : detail::Source {
  std::unordered_map<SOCKET, Sock> table;
  // The next handle to give out (new_handle). A handle is our own number mapped to a kernel
  // fd; numbers increase and are not reused until they run out, because Linux hands a closed
  // fd's number to the next socket at once and a notification queued for the old handle must
  // never reach the new socket.
  SOCKET next_handle = 1000;
  // A handle for a new socket: next_handle, and after the largest SOCKET the smallest free
  // positive number, counting on from there past the handles in use.
  SOCKET new_handle();
  // Sockets to evaluate, in the order they were asked for; each one's `dirty` says it is here.
  // A socket leaves the list when it closes (unmark), so the pointers hold while listed.
  struct Dirty {
    SOCKET handle;
    Sock* sock;
  };
  std::vector<Dirty> dirty;
  // Sockets looked up lately, by the low bits of their handle: every call of a notification's
  // handling (the report, the evaluation, the read, the send) looks its socket up, and handles
  // are given out in order, so the sockets in use mostly sit in slots of their own here instead
  // of being hashed for again and again. Table nodes stay where they are until erased, so a
  // slot's pointer holds until forget().
  struct Recent {
    SOCKET handle = INVALID_SOCKET;
    Sock* sock = nullptr;
  };
  static constexpr std::size_t kRecent = 256;
  std::array<Recent, kRecent> recent{};
  static std::size_t slot_of(SOCKET h) { return static_cast<std::size_t>(h) % kRecent; }
  // Listeners waiting for a free descriptor, and when they are next looked at again.
  std::unordered_set<SOCKET> starved;
  std::chrono::steady_clock::time_point starved_retry{};

  Library() {
    detail::add_source(*this, detail::Rank::Sockets);
    detail::on_library_stop(close_all_sockets);
  }

  // Handles in the table are positive, so a slot whose handle is INVALID_SOCKET is empty, and
  // its null answers INVALID_SOCKET as the table would.
  Sock* lookup(SOCKET h) {
    const Recent& r = recent[slot_of(h)];
    if (r.handle == h) return r.sock;
    return lookup_in_table(h);
  }
  // lookup() of a socket not in its slot of `recent`, which it then takes. Out of line: the
  // table's find takes the handle by reference, which would put it, and a stack guard, in the
  // frame of every socket call.
  [[gnu::noinline]] Sock* lookup_in_table(SOCKET h) {
    auto it = table.find(h);
    if (it == table.end()) return nullptr;
    recent[slot_of(h)] = Recent{h, &it->second};
    return &it->second;
  }
  void erase(SOCKET h) {
    Recent& r = recent[slot_of(h)];
    if (r.handle == h) r = Recent{};
    table.erase(h);
  }

  // Asks for `h` to be evaluated at the next pump (after a call that re-enables an event).
  void mark_dirty(SOCKET h, Sock& s) {
    if (list(h, s)) detail::work_added();
  }
  // Puts `h` on the list to evaluate; false when it was there already. Inside a pump, before its
  // collect(), this is all mark_dirty does: that collect() evaluates the list.
  bool list(SOCKET h, Sock& s) {
    if (s.dirty) return false;
    s.dirty = true;
    dirty.push_back(Dirty{h, &s});
    return true;
  }
  void mark_dirty(SOCKET h) {
    if (Sock* s = lookup(h)) mark_dirty(h, *s);
  }
  void unmark(SOCKET h, Sock& s) {
    if (s.dirty) std::erase_if(dirty, [h](const Dirty& d) { return d.handle == h; });
    s.dirty = false;
  }
  // Evaluates the sockets listed now; one asked for again while they are evaluated (which
  // closes none) stays listed, behind them, for the next round. The list's storage is kept.
  void evaluate_dirty() {
    const std::size_t n = dirty.size();
    if (n == 0) return;
    for (std::size_t i = 0; i < n; ++i) dirty[i].sock->dirty = false;
    // By index: a socket asked for again is appended, which may move the list.
    for (std::size_t i = 0; i < n; ++i) evaluate_socket(dirty[i].handle, *dirty[i].sock);
    if (dirty.size() == n) {
      dirty.clear();
    } else {
      dirty.erase(dirty.begin(), dirty.begin() + static_cast<std::ptrdiff_t>(n));
    }
  }

  void on_report(uint32_t id, uint32_t events) override;
  void on_reports(const epoll_event* first, const epoll_event* last) override;
  void collect() override {
    if (!starved.empty()) {
      if (std::chrono::steady_clock::now() >= starved_retry) {
        retry_starved();
      } else {
        detail::pump_by(starved_retry);  // the timer may have gone off for an earlier time
      }
    }
    evaluate_dirty();
  }
  // Has the starved listeners evaluated again, and the pump come back for them later.
  void retry_starved();
  void settle() override { evaluate_dirty(); }
  bool has_work() const override { return !dirty.empty(); }
};

// Every socket call and notification goes through lib(). Never destroyed: the pump keeps a
// pointer to it.
inline constinit detail::Lasting<Library> library;
inline Library& lib() { return library.get(); }

inline int errno_fail(int err, bool dgram) { return fail(wsa_error_from_errno(err, dgram)); }

// Looks up a handle; null with the last error set, WSANOTINITIALISED while the library is not
// started. A socket in the table means the library is started (the last WSACleanup closes every
// one), so the "started" check is made only for a handle the table does not have, and a table
// not made yet has none.
inline Sock* find(SOCKET s) {
  detail::check_pump_thread("socket API");
  if (Library* const table = library.made()) {
    if (Sock* found = table->lookup(s)) return found;
  }
  fail(detail::library_started() ? WSAENOTSOCK : WSANOTINITIALISED);
  return nullptr;
}

inline bool started_or_fail() {
  detail::check_pump_thread("socket API");
  if (detail::library_started()) return true;
  fail(WSANOTINITIALISED);
  return false;
}

inline bool selected(const Sock& s, int32_t event) { return (s.events & event) != 0; }

// ---- socket_table.cpp ----
int so_error(int fd);
int set_nonblocking(int fd, bool on);
// Closes the socket and drops its notifications; its handle is gone afterwards.
void forget(SOCKET h);

// ---- notifications.cpp ----
void post_event(SOCKET h, const Sock& s, int32_t event, int wsa_error);
void reevaluate(SOCKET h, Sock& s);
bool starts_level_triggered(const Sock& s);
void update_interest(SOCKET h, Sock& s);
void watch(SOCKET h, Sock& s);
void starve(SOCKET h, Sock& s);
void unstarve(SOCKET h, Sock& s);

// ---- socket_addresses.cpp ----
int check_address(const SOCKADDR* name, int namelen, sockaddr_in& out);
int give_address(const sockaddr_in& sa, SOCKADDR* addr, int* addrlen);

}  // namespace plat::sockets
