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
#include <chrono>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vigil/platform/errors.h"
#include "vigil/platform/fault.h"
#include "vigil/platform/internal.h"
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

constexpr uint64_t kNotWaiting = UINT64_MAX;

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
  // Enabled-ness of each event (see notifications.cpp).
  bool read_enabled = true;
  bool accept_enabled = true;
  bool write_wanted = false;
  bool close_posted = false;
  // A reset seen by the kernel that the application has not yet been told about through a
  // failing call; kept because reading SO_ERROR clears it.
  int reset_errno = 0;
  // The application ended the sending direction (shutdown SD_SEND).
  bool send_shut = false;
  // Readiness (poll bits) as last learned from a report, a poll or a call's outcome; when
  // `ready_known` is false it must be read from the kernel before it is used.
  uint32_t ready = 0;
  bool ready_known = false;
  // The bytes waiting are not known although `ready` is (a read filled its whole buffer).
  bool avail_unknown = false;
  // A report of new data came while FD_READ was not enabled.
  bool arrived_while_disabled = false;
  // On the list of sockets to evaluate.
  bool dirty = false;
  // Stream: the last read filled the caller's whole buffer (the next one asks for the count of
  // bytes it leaves).
  bool full_reads = false;
  // Watched level-triggered for reading (see notifications.cpp).
  bool level = false;
  // Stream: detail::reports_taken() when settle() posted the last FD_READ (it waits in the
  // queue for the next pump); kNotWaiting when it was posted before the messages ran.
  uint64_t read_waits_since = kNotWaiting;
  // Datagram sockets: the size of the next datagram as FIONREAD gave it, kept until the next
  // receive call (-1: not known). Arrivals queue behind it and cannot change it.
  int next_datagram = -1;
  // Datagram sockets: the next datagram or error, taken from the kernel by FIONREAD (see
  // socket_io.cpp); null until the first one.
  std::unique_ptr<HeldDatagram> held;
  // Datagram sockets: the last datagram received was large; FIONREAD then asks the kernel.
  bool large_datagrams = false;
  // Listening: an accept failed for want of a file descriptor. FD_ACCEPT then waits until one
  // is free again (see "Out of descriptors" in notifications.cpp).
  bool starved = false;
};

// Datagrams larger than this are not taken ahead of their receive call.
constexpr ssize_t kHeldDatagramMost = 8192;

constexpr int32_t kAllEvents = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

void evaluate_socket(SOCKET h);
void socket_reported(SOCKET h, uint32_t events);
void close_all_sockets();

// The handle table, and the pump's source of socket notifications: epoll reports and the
// calls that re-enable an event put sockets on the list to evaluate, which the pump has
// evaluated before the messages run (collect) and again after them (settle).
struct Library final : detail::Source {
  std::unordered_map<SOCKET, Sock> table;
  SOCKET next_handle = 1000;
  // Sockets to evaluate, in the order they were asked for; each one's `dirty` says it is here.
  std::vector<SOCKET> dirty;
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
    detail::add_source(*this, detail::Rank::kSockets);
    detail::on_library_stop(close_all_sockets);
  }

  Sock* lookup(SOCKET h) {
    Recent& r = recent[slot_of(h)];
    if (r.handle == h && h != INVALID_SOCKET) return r.sock;
    auto it = table.find(h);
    if (it == table.end()) return nullptr;
    r = Recent{h, &it->second};
    return r.sock;
  }
  void erase(SOCKET h) {
    Recent& r = recent[slot_of(h)];
    if (r.handle == h) r = Recent{};
    table.erase(h);
  }

  // Asks for `h` to be evaluated at the next pump (after a call that re-enables an event).
  void mark_dirty(SOCKET h, Sock& s) {
    if (s.dirty) return;
    s.dirty = true;
    dirty.push_back(h);
    detail::work_added();
  }
  void mark_dirty(SOCKET h) {
    if (Sock* s = lookup(h)) mark_dirty(h, *s);
  }
  void unmark(SOCKET h, Sock& s) {
    if (s.dirty) std::erase(dirty, h);
    s.dirty = false;
  }
  void evaluate_dirty() {
    if (dirty.empty()) return;
    std::vector<SOCKET> now;
    now.swap(dirty);
    // Every one of them may be asked for again while they are evaluated.
    for (SOCKET h : now) {
      if (Sock* s = lookup(h)) s->dirty = false;
    }
    for (SOCKET h : now) evaluate_socket(h);
    // The list's storage is kept for the next round.
    if (dirty.empty()) {
      now.clear();
      dirty.swap(now);
    }
  }

  void on_report(uint32_t id, uint32_t events) override {
    socket_reported(static_cast<SOCKET>(id), events);
  }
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
  // True while settle() evaluates: what it posts waits in the queue for the next pump.
  bool settling = false;
  void settle() override {
    settling = true;
    evaluate_dirty();
    settling = false;
  }
  bool has_work() const override { return !dirty.empty(); }
};

inline Library& lib() {
  static Library* l = new Library;  // never destroyed: the pump keeps a pointer to it
  return *l;
}

inline int errno_fail(int err, bool dgram) { return fail(wsa_error_from_errno(err, dgram)); }

// Looks up a handle after the "started" check; null with the last error set.
inline Sock* find(SOCKET s) {
  if (!detail::library_started()) {
    fail(WSANOTINITIALISED);
    return nullptr;
  }
  Sock* found = lib().lookup(s);
  if (!found) fail(WSAENOTSOCK);
  return found;
}

inline bool started_or_fail() {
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
