// The socket handle table and the readiness notification rules.
//
// Each handle is our own number mapped to a kernel fd; numbers increase and are never reused,
// because Linux hands a closed fd's number to the next socket at once and a notification
// queued for the old handle must never reach the new socket.
//
// Notifications follow the Windows Sockets WSAAsyncSelect rules: once an event has been
// posted, it is not posted again until the application makes the call that re-enables it
// (recv/recvfrom for FD_READ, accept for FD_ACCEPT, a send that failed with WSAEWOULDBLOCK for
// FD_WRITE). Selected fds sit in the epoll set edge-triggered (or level-triggered for reading,
// see below); every report and every re-enabling call leads to evaluate_socket(), which posts
// what the rules allow.
//
// What a socket is ready for is known without asking the kernel in the common cases: an epoll
// report carries the socket's readiness at the time it was taken, and a stream recv tells how
// many bytes it left behind (TCP_INQ: the kernel hands the count over with the read), or, where
// that count is missing, a recv that returned less than asked for has emptied the socket (what
// comes later is reported anew). Wherever that knowledge runs out (an end of stream or an error
// was seen, the count cannot tell a last byte from the end of the stream, a send found no
// room, a datagram was taken, an accept took a connection), the socket's real state is read
// again with poll() and FIONREAD, as the rules need.
//
// A datagram socket can always send, and every datagram it sends frees its buffer space again
// at once, which epoll reports as a new edge: its fd is in the epoll set for write readiness
// only while FD_WRITE waits to be posted, or each datagram sent would wake the pump once more
// for nothing.
//
// A datagram socket selected for FD_READ is watched level-triggered while its program takes
// each datagram in the handler of its FD_READ (as servers do): the epoll set then reports a
// datagram still waiting after a read by itself, so the read needs no poll() to find out. The
// first report that finds FD_READ not yet re-enabled (the program reads later) turns the socket
// edge-triggered for good, since level-triggered reports would now repeat until that read.
//
// A connected stream socket selected for FD_READ is watched level-triggered the same way, and
// for the order it gives: epoll hands out the ready sockets of a level-triggered set in a
// standing order (a socket keeps its place while it stays ready), where edge-triggered reports
// come in the order the data arrived. Served in arrival order, the replies of a busy server go
// out spread over its clients' connections, and each one wakes a client on its own; in the
// standing order they go out together, which saves the server a wake-up of a sleeping client
// per reply on many of them (the peer benchmark's raw-epoll server, watched edge-triggered,
// loses 2-13 % of its round trips over 50 connections). A report that finds FD_READ not
// re-enabled although its notification has been delivered, and every sign of the stream's end
// (end of stream, reset, error: level-triggered, each would repeat until the socket closes),
// turn the socket edge-triggered for good; a report that comes while the FD_READ notification
// still waits in the queue (posted after the last reports were taken) is let be. A stream
// socket is watched for writing only while FD_WRITE can be posted, as a datagram socket. This
// holds for sockets accepted or selected once connected; one that connects later stays
// edge-triggered.
//
// Asking a datagram socket for the size of its next datagram (FIONREAD) takes that datagram
// from the kernel at once, with its sender, into a block of the socket's own ("held"); the
// next receive call hands it out from there (a peek leaves it held). One system call then
// serves both the size and the read, as programs ask for the size first and read right after.
// A pending error found instead is held the same way and fails the next receive call, as the
// kernel would have it, before any datagram; the size then comes from FIONREAD itself. After a
// large datagram the socket asks FIONREAD again, since copying a large datagram out of the
// block costs more than the call it saves.
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vigil/platform/errors.h"
#include "vigil/platform/fault.h"
#include "vigil/platform/internal.h"
#include "vigil/platform/posix.h"
#include "vigil/platform/winsock.h"

namespace plat {

namespace {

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
  // Enabled-ness of each event (see the rules above).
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
  // Watched level-triggered for reading (see the header).
  bool level = false;
  // Stream: detail::reports_taken() when settle() posted the last FD_READ (it waits in the
  // queue for the next pump); kNotWaiting when it was posted before the messages ran.
  uint64_t read_waits_since = kNotWaiting;
  // Datagram sockets: the size of the next datagram as FIONREAD gave it, kept until the next
  // receive call (-1: not known). Arrivals queue behind it and cannot change it.
  int next_datagram = -1;
  // Datagram sockets: the next datagram or error, taken from the kernel by FIONREAD (see the
  // header); null until the first one.
  std::unique_ptr<HeldDatagram> held;
  // Datagram sockets: the last datagram received was large; FIONREAD then asks the kernel.
  bool large_datagrams = false;
  // Listening: an accept failed for want of a file descriptor. FD_ACCEPT then waits until one
  // is free again (see "Out of descriptors" below).
  bool starved = false;
};

// Datagrams larger than this are not taken ahead of their receive call.
constexpr ssize_t kHeldDatagramMost = 8192;

using detail::kMaxUdpPayload;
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

Library& lib() {
  static Library* l = new Library;  // never destroyed: the pump keeps a pointer to it
  return *l;
}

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
    it->second.ready_known = false;
    mark_dirty(h);
  }
  starved_retry = std::chrono::steady_clock::now() + kStarvedRetry;
  detail::pump_by(starved_retry);
}

void starve(SOCKET h, Sock& s) {
  s.starved = true;
  if (lib().starved.insert(h).second && lib().starved.size() == 1) {
    lib().starved_retry = std::chrono::steady_clock::now() + kStarvedRetry;
    detail::pump_by(lib().starved_retry);
  }
}

void unstarve(SOCKET h, Sock& s) {
  s.starved = false;
  lib().starved.erase(h);
}

int errno_fail(int err, bool dgram) { return fail(wsa_error_from_errno(err, dgram)); }

// Looks up a handle after the "started" check; null with the last error set.
Sock* find(SOCKET s) {
  if (!detail::library_started()) {
    fail(WSANOTINITIALISED);
    return nullptr;
  }
  Sock* found = lib().lookup(s);
  if (!found) fail(WSAENOTSOCK);
  return found;
}

bool started_or_fail() {
  if (detail::library_started()) return true;
  fail(WSANOTINITIALISED);
  return false;
}

void to_posix(const SOCKADDR_IN& in, sockaddr_in& out) {
  std::memset(&out, 0, sizeof out);
  out.sin_family = AF_INET;
  out.sin_port = in.sin_port;
  out.sin_addr.s_addr = in.sin_addr;
}

void from_posix(const sockaddr_in& in, SOCKADDR_IN& out) {
  std::memset(&out, 0, sizeof out);
  out.sin_family = static_cast<int16_t>(WS_AF_INET);
  out.sin_port = in.sin_port;
  out.sin_addr = in.sin_addr.s_addr;
}

// Validates an address argument; 0 or the error code.
int check_address(const SOCKADDR* name, int namelen, sockaddr_in& out) {
  if (!name || namelen < static_cast<int>(sizeof(SOCKADDR_IN))) return WSAEFAULT;
  SOCKADDR_IN in;
  std::memcpy(&in, name, sizeof in);
  if (in.sin_family != WS_AF_INET) return WSAEAFNOSUPPORT;
  to_posix(in, out);
  return 0;
}

// Fills a caller's address buffer; 0 or the error code.
int give_address(const sockaddr_in& sa, SOCKADDR* addr, int* addrlen) {
  if (!addr) return 0;
  if (!addrlen || *addrlen < static_cast<int>(sizeof(SOCKADDR_IN))) return WSAEFAULT;
  SOCKADDR_IN out;
  from_posix(sa, out);
  std::memcpy(addr, &out, sizeof out);
  *addrlen = sizeof(SOCKADDR_IN);
  return 0;
}

void post_event(SOCKET h, const Sock& s, int32_t event, int wsa_error) {
  detail::check_pump_thread("socket notification");
  detail::QueuedMessage m;
  m.hwnd = s.hwnd;
  m.msg = s.msg;
  m.wParam = static_cast<WPARAM>(static_cast<uint32_t>(h));
  m.lParam = wsa_make_lparam(static_cast<uint32_t>(event), static_cast<uint32_t>(wsa_error));
  m.source = &lib();
  m.key = static_cast<uint64_t>(static_cast<uint32_t>(h));
  detail::post(m);
}

bool selected(const Sock& s, int32_t event) { return (s.events & event) != 0; }

int so_error(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

// Asks for the socket to be evaluated at the next pump with its state read afresh: a call
// changed it in a way no report will tell.
void reevaluate(SOCKET h, Sock& s) {
  s.ready_known = false;
  if (s.events != 0) lib().mark_dirty(h, s);
}

// The epoll events a selected socket's fd is watched for now (see the header: a datagram
// socket's write readiness only while FD_WRITE waits).
uint32_t interest_of(const Sock& s) {
  // A level-triggered socket is watched for writing only while FD_WRITE can be posted at once,
  // so that a report of it never repeats; a stream socket also for its end.
  if (s.level) {
    return EPOLLIN | (s.dgram ? 0u : EPOLLRDHUP) |
           (s.write_wanted && selected(s, FD_WRITE) ? EPOLLOUT : 0u);
  }
  // Edge-triggered: every change of the socket's state produces one report, and the rules
  // decide from the report (or the socket's current state) what may be posted.
  // Level-triggered reports would spin on conditions that must not be posted yet (an end of
  // stream that waits behind unread data, a reset while FD_READ is not re-enabled).
  uint32_t events = EPOLLIN | EPOLLRDHUP | EPOLLET;
  if (!s.dgram || s.write_wanted) events |= EPOLLOUT;
  return events;
}

// Whether a newly selected or accepted socket is watched level-triggered for reading (see the
// header): one selected for FD_READ, datagram or connected stream.
bool starts_level_triggered(const Sock& s) {
  return (s.dgram || s.role == Role::Connected) && selected(s, FD_READ);
}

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

void forget(SOCKET h) {
  Sock* s = lib().lookup(h);
  if (!s) return;
  if (s->in_epoll) detail::remove_fd(s->fd);
  ::close(s->fd);
  lib().unmark(h, *s);
  lib().erase(h);
  lib().starved.erase(h);
  // A descriptor is free now: starved listeners may accept again.
  if (!lib().starved.empty()) lib().retry_starved();
  detail::drop_messages(&lib(), static_cast<uint64_t>(static_cast<uint32_t>(h)));
}

int set_nonblocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return errno;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0 ? 0 : errno;
}

// Marks a selected socket for evaluation when it leaves scope, unless dismissed.
class EvaluateAfter {
 public:
  EvaluateAfter(SOCKET h, const Sock& s) : h_(h), armed_(s.events != 0) {}
  ~EvaluateAfter() {
    if (armed_) lib().mark_dirty(h_);
  }
  void dismiss() { armed_ = false; }

 private:
  SOCKET h_;
  bool armed_;
};

// The bytes a stream read left waiting, from the count the kernel put beside the data; -1 when
// there is none.
int bytes_left(msghdr& mh) {
  if (mh.msg_controllen == 0 || (mh.msg_flags & MSG_CTRUNC)) return -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c != nullptr; c = CMSG_NXTHDR(&mh, c)) {
    if (c->cmsg_level == SOL_TCP && c->cmsg_type == TCP_CM_INQ &&
        c->cmsg_len >= CMSG_LEN(sizeof(int))) {
      int left;
      std::memcpy(&left, CMSG_DATA(c), sizeof left);
      return left;
    }
  }
  return -1;
}

// The Windows Sockets code that refuses a receive call's arguments, or 0.
int receive_refusal(const char* buf, int len, int flags, const SOCKADDR* from, const int* fromlen) {
  if (len < 0) return WSAEINVAL;
  if (!buf && len > 0) return WSAEFAULT;
  if (from && (!fromlen || *fromlen < static_cast<int>(sizeof(SOCKADDR_IN)))) return WSAEFAULT;
  if (flags & ~WS_MSG_PEEK) return WSAEOPNOTSUPP;
  return 0;
}

// A receive call served from a held datagram, with recvfrom's outcome: the datagram's whole
// length (more than `len` when it did not fit), or -1 with errno set for a held error (which a
// peek takes as well, as the kernel's pending error).
ssize_t take_held(HeldDatagram& held, char* buf, int len, int pflags, sockaddr_in& sa,
                  socklen_t& salen) {
  if (held.error != 0) {
    errno = held.error;
    held.error = 0;
    return -1;
  }
  const ssize_t n = held.length;
  if (len > 0)
    std::memcpy(buf, held.bytes.get(), static_cast<std::size_t>(std::min<ssize_t>(n, len)));
  sa = held.from;
  salen = held.fromlen;
  if (!(pflags & MSG_PEEK)) held.length = -1;
  return n;
}

// Takes the next datagram (or pending error) of a datagram socket from the kernel into its held
// block: the datagram's size; -1 when none waits; -2 when none was taken for another reason (an
// error was held instead, or the call was interrupted). What a selected socket holds while FD_READ
// is enabled is no longer in the kernel's queue, whose reports then say nothing of it: the socket
// is evaluated, so that FD_READ is posted for it.
ssize_t hold_next_datagram(SOCKET h, Sock& s) {
  if (!s.held) s.held = std::make_unique<HeldDatagram>();
  HeldDatagram& held = *s.held;
  held.fromlen = sizeof held.from;
  const ssize_t n =
      ::recvfrom(s.fd, held.bytes.get(), HeldDatagram::kRoom, MSG_DONTWAIT | MSG_TRUNC,
                 reinterpret_cast<sockaddr*>(&held.from), &held.fromlen);
  const int err = errno;
  if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) return -1;
  if (n >= 0) {
    // IPv4 has no datagram larger than the room; one would have been cut short.
    held.length = std::min<ssize_t>(n, HeldDatagram::kRoom);
  } else if (err != EINTR) {
    held.error = err;
  }
  if (held.holding() && s.read_enabled && s.events != 0) lib().mark_dirty(h, s);
  return n >= 0 ? held.length : -2;
}

// One read from the kernel. A datagram is read with its sender and its whole length
// (MSG_TRUNC: more than `len` means it did not fit). A stream read whose predecessor filled its
// buffer also takes the count of bytes it leaves into `left` (TCP_INQ, set on every stream
// socket): such a read is likely full again, and only the count tells then whether more
// waits. Other stream reads go without it, which costs the kernel less; one that comes back
// short has emptied the socket anyway.
ssize_t read_socket(Sock& s, char* buf, int len, int pflags, sockaddr_in& sa, socklen_t& salen,
                    int& left) {
  if (s.dgram) {
    if (s.held && s.held->holding()) return take_held(*s.held, buf, len, pflags, sa, salen);
    return ::recvfrom(s.fd, buf, static_cast<size_t>(len), pflags | MSG_TRUNC,
                      reinterpret_cast<sockaddr*>(&sa), &salen);
  }
  if (!s.full_reads) return ::recv(s.fd, buf, static_cast<size_t>(len), pflags);
  iovec iov{buf, static_cast<size_t>(len)};
  msghdr mh{};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  mh.msg_control = control;
  mh.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(s.fd, &mh, pflags);
  if (n >= 0) left = bytes_left(mh);
  return n;
}

// What a stream read of n bytes (len asked for) tells of the socket's readiness, when it
// knew that readiness before and no end of stream or error was seen: true when nothing is due
// until the next report, so the socket need not be evaluated. `left` is the count the read
// left waiting (-1: not told); `arrived`, a report of new data came while FD_READ waited.
bool learn_from_read(Sock& s, ssize_t n, int len, int left, bool arrived) {
  if (left >= 0) {
    // The kernel counts a received end of stream (or reset) as one byte more: 0 means nothing
    // waits and the connection is still open, 2 or more that data waits. 1 can be either, and
    // leaves the socket to be read again.
    if (left == 1) return false;
    s.ready_known = true;
    s.avail_unknown = false;
    if (left >= 2) {
      s.ready |= POLLIN;
      return false;
    }
    s.ready &= ~static_cast<uint32_t>(POLLIN);
    return true;
  }
  if (arrived) return false;
  s.ready_known = true;
  if (n < len) {
    // A short read emptied the socket: nothing is due until the next report.
    s.ready &= ~static_cast<uint32_t>(POLLIN);
    s.avail_unknown = false;
    return true;
  }
  // The buffer is full: more may wait; the evaluation asks how much.
  s.avail_unknown = true;
  return false;
}

// What a datagram read of n bytes (pflags as given to the kernel) tells of the socket: true
// when the epoll set will report whatever waits now by itself, so the socket need not be
// evaluated. `known`: its readiness was known before the read.
bool datagram_read_reported(Sock& s, ssize_t n, int pflags, bool known) {
  if (pflags == 0) s.large_datagrams = n > kHeldDatagramMost;
  if (!s.level || !known || (s.held && s.held->holding())) return false;
  // Whatever waits now (another datagram, or an error) the epoll set reports by itself.
  s.ready_known = true;
  s.ready &= ~static_cast<uint32_t>(POLLIN | POLLERR);
  return true;
}

// The common receive path of recv and recvfrom.
int receive(SOCKET h, char* buf, int len, int flags, SOCKADDR* from, int* fromlen,
            fault::Call call) {
  Sock* s = find(h);
  if (!s) return SOCKET_ERROR;
  // Any receive call re-enables FD_READ, even one that fails, and the socket is evaluated
  // again afterwards (with its state read afresh) unless the outcome shows there is nothing
  // to post.
  s->read_enabled = true;
  const bool arrived = s->arrived_while_disabled;
  const bool known = s->ready_known;
  s->arrived_while_disabled = false;
  s->next_datagram = -1;
  s->ready_known = false;
  EvaluateAfter evaluate(h, *s);
  if (int code = fault::take(call)) return fail(code);
  if (int code = receive_refusal(buf, len, flags, from, fromlen)) return fail(code);
  int pflags = (flags & WS_MSG_PEEK) ? MSG_PEEK : 0;

  sockaddr_in sa{};
  socklen_t salen = sizeof sa;
  int left = -1;
  const ssize_t n = read_socket(*s, buf, len, pflags, sa, salen, left);
  if (n < 0) {
    int err = errno;
    if (!s->dgram && err == ECONNRESET) s->reset_errno = err;
    return errno_fail(err, s->dgram);
  }
  if (!s->dgram && n == 0 && len > 0 && s->reset_errno) return errno_fail(s->reset_errno, false);
  if (!s->dgram && pflags == 0) s->full_reads = len > 0 && n == len;
  if (s->dgram && datagram_read_reported(*s, n, pflags, known)) evaluate.dismiss();
  const bool quiet = known && !(s->ready & (POLLRDHUP | POLLHUP | POLLERR));
  if (!s->dgram && pflags == 0 && n > 0 && quiet && learn_from_read(*s, n, len, left, arrived)) {
    evaluate.dismiss();
  }
  if (from && s->dgram && salen >= sizeof(sockaddr_in)) {
    if (int code = give_address(sa, from, fromlen)) return fail(code);
  }
  // Linux truncates a datagram silently; Windows Sockets fails the call (the buffer is
  // filled and, unless peeking, the datagram is gone).
  if (s->dgram && n > len) return fail(WSAEMSGSIZE);
  return static_cast<int>(n);
}

int transmit(SOCKET h, const char* buf, int len, int flags, const SOCKADDR* to, int tolen,
             fault::Call call) {
  Sock* s = find(h);
  if (!s) return SOCKET_ERROR;
  if (int code = fault::take(call)) return fail(code);
  if (len < 0) return fail(WSAEINVAL);
  if (!buf && len > 0) return fail(WSAEFAULT);
  if (flags != 0) return fail(WSAEOPNOTSUPP);
  if (s->send_shut) return fail(WSAESHUTDOWN);
  sockaddr_in sa{};
  const sockaddr* dest = nullptr;
  socklen_t destlen = 0;
  if (to && s->dgram) {
    if (int code = check_address(to, tolen, sa)) return fail(code);
    dest = reinterpret_cast<const sockaddr*>(&sa);
    destlen = sizeof sa;
  }
  size_t n = static_cast<size_t>(len);
  if (!s->dgram && fault::current_send_limit() > 0 &&
      n > static_cast<size_t>(fault::current_send_limit()))
    n = static_cast<size_t>(fault::current_send_limit());
  ssize_t sent = ::sendto(s->fd, buf, n, MSG_NOSIGNAL, dest, destlen);
  if (sent < 0) {
    int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK) {
      // FD_WRITE is re-enabled: it is posted once buffer space is free again.
      s->write_wanted = true;
      update_interest(h, *s);
      reevaluate(h, *s);
    }
    return errno_fail(err, s->dgram);
  }
  return static_cast<int>(sent);
}

}  // namespace

namespace {

void close_all_sockets() {
  std::vector<SOCKET> open;
  for (auto& [h, s] : lib().table) open.push_back(h);
  for (SOCKET h : open) forget(h);
}

// Whether a level-triggered report shows a condition that would be reported again and again
// before the program acts on it (see the header).
bool level_report_repeats(const Sock& s, uint32_t events) {
  if (s.dgram) return !s.read_enabled && (events & (EPOLLIN | EPOLLERR));
  if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) return true;
  // An FD_READ that settle() posted after the last reports were taken waits in the queue: its
  // handler has not run yet.
  const bool waiting = s.read_waits_since == detail::reports_taken();
  return !s.read_enabled && (events & EPOLLIN) && !waiting;
}

void socket_reported(SOCKET h, uint32_t events) {
  Sock* found = lib().lookup(h);
  if (!found) return;
  Sock& s = *found;
  // epoll and poll share the bit values of the conditions asked for here.
  s.ready = events & (EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLHUP | EPOLLERR);
  s.ready_known = true;
  s.avail_unknown = false;
  if (!s.read_enabled && (events & EPOLLIN)) s.arrived_while_disabled = true;
  if (s.level && level_report_repeats(s, events)) {
    // From now on the socket is told of changes only.
    s.level = false;
    update_interest(h, s);
  }
  lib().mark_dirty(h, s);
}

// What a selected socket is ready for, read from the kernel where it is not known; false when
// the kernel cannot be asked (nothing is posted then).
bool readiness(Sock& s, uint32_t& r) {
  if (!s.ready_known) {
    pollfd p{s.fd, POLLIN | POLLOUT | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) < 0) return false;
    s.ready = static_cast<uint16_t>(p.revents);
    s.ready_known = true;
    // Fresh readiness, as a report's: readable without an end of stream means bytes wait, and
    // only an end of stream needs them counted (bytes_waiting).
    s.avail_unknown = false;
  }
  r = s.ready;
  return true;
}

void evaluate_datagram(SOCKET h, Sock& s, uint32_t r) {
  if (s.held) {
    if (s.held->length >= 0) r |= POLLIN;
    if (s.held->error != 0) r |= POLLERR;
  }
  // A waiting datagram, or a pending ICMP error that the next recvfrom reports.
  if ((r & (POLLIN | POLLERR)) && s.read_enabled && selected(s, FD_READ)) {
    s.read_enabled = false;
    post_event(h, s, FD_READ, 0);
  }
  if ((r & POLLOUT) && s.write_wanted && selected(s, FD_WRITE)) {
    s.write_wanted = false;
    post_event(h, s, FD_WRITE, 0);
    update_interest(h, s);
  }
}

void evaluate_listener(SOCKET h, Sock& s, uint32_t r) {
  if (!(r & POLLIN) || !s.accept_enabled || !selected(s, FD_ACCEPT)) return;
  if (s.starved) {
    if (!descriptor_free(s.fd)) return;  // looked at again later
    unstarve(h, s);
  }
  s.accept_enabled = false;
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
  s.write_wanted = true;
  if (selected(s, FD_CONNECT)) post_event(h, s, FD_CONNECT, 0);
  return true;
}

// A reset of the connection: FD_CLOSE with its error. True when there was one.
bool post_reset(SOCKET h, Sock& s, uint32_t r) {
  if (!(r & POLLERR)) return false;
  const int err = so_error(s.fd);
  if (err == 0) return false;
  s.reset_errno = err;
  s.close_posted = true;
  if (selected(s, FD_CLOSE)) post_event(h, s, FD_CLOSE, wsa_error_from_errno(err));
  return true;
}

// Whether bytes wait (a count above 0). Readable without an end of stream means data waits;
// otherwise the bytes are counted, because an end of stream is reported only once they have
// all been read. A count of 0 clears a readiness learned before a read that took every byte,
// so only the kernel's end-of-stream bits may still end the connection.
int bytes_waiting(Sock& s, uint32_t& r) {
  if (!s.avail_unknown && !(r & (POLLRDHUP | POLLHUP))) return (r & POLLIN) ? 1 : 0;
  int avail = 0;
  if (::ioctl(s.fd, FIONREAD, &avail) != 0) avail = 0;
  if (avail == 0) {
    s.ready &= ~static_cast<uint32_t>(POLLIN);
    r &= ~static_cast<uint32_t>(POLLIN);
  }
  s.avail_unknown = false;
  return avail;
}

void evaluate_connected(SOCKET h, Sock& s, uint32_t r) {
  if ((r & POLLOUT) && s.write_wanted && selected(s, FD_WRITE)) {
    s.write_wanted = false;
    post_event(h, s, FD_WRITE, 0);
    update_interest(h, s);
  }
  if (s.close_posted || post_reset(h, s, r)) return;
  if (bytes_waiting(s, r) > 0) {
    if (s.read_enabled && selected(s, FD_READ)) {
      s.read_enabled = false;
      s.read_waits_since = lib().settling ? detail::reports_taken() : kNotWaiting;
      post_event(h, s, FD_READ, 0);
    }
  } else if (r & (POLLIN | POLLRDHUP | POLLHUP)) {
    // End of stream (readable with nothing to read): FD_CLOSE, only now that every byte
    // that came before it has been read.
    s.close_posted = true;
    if (selected(s, FD_CLOSE))
      post_event(h, s, FD_CLOSE, s.reset_errno ? wsa_error_from_errno(s.reset_errno) : 0);
  }
}

void evaluate_socket(SOCKET h) {
  Sock* found = lib().lookup(h);
  if (!found) return;
  Sock& s = *found;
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

}  // namespace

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
  s->read_enabled = true;
  s->accept_enabled = true;
  s->write_wanted = s->dgram || s->role == Role::Connected;
  s->level = starts_level_triggered(*s);
  watch(h, *s);
  return 0;
}

// ---- Sockets ---------------------------------------------------------------------------

SOCKET socket(int af, int type, int protocol) {
  if (!started_or_fail()) return INVALID_SOCKET;
  if (int code = fault::take(fault::Call::socket)) return fail(code);
  if (af != WS_AF_INET) return fail(WSAEAFNOSUPPORT);
  if (type != WS_SOCK_STREAM && type != WS_SOCK_DGRAM) return fail(WSAESOCKTNOSUPPORT);
  bool dgram = type == WS_SOCK_DGRAM;
  if (protocol != 0 && protocol != (dgram ? WS_IPPROTO_UDP : WS_IPPROTO_TCP))
    return fail(WSAEPROTONOSUPPORT);
  int fd = ::socket(AF_INET, (dgram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno_fail(errno, dgram);
  if (!dgram) {
    // A listening port whose last connections linger in TIME_WAIT can be bound again at
    // once, as on Windows; Linux would refuse with EADDRINUSE for a minute.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Every read then says how many bytes it left (see the header); accepted sockets inherit
    // it. Where the kernel lacks it, the reads go without the count.
    ::setsockopt(fd, IPPROTO_TCP, TCP_INQ, &one, sizeof one);
  }
  SOCKET h = lib().next_handle++;
  Sock s;
  s.fd = fd;
  s.dgram = dgram;
  s.role = dgram ? Role::Connected : Role::Fresh;
  lib().table.emplace(h, std::move(s));
  return h;
}

int closesocket(SOCKET h) {
  if (!find(h)) return SOCKET_ERROR;
  if (int code = fault::take(fault::Call::closesocket)) return fail(code);
  forget(h);
  return 0;
}

int bind(SOCKET h, const SOCKADDR* name, int namelen) {
  Sock* s = find(h);
  if (!s) return SOCKET_ERROR;
  if (int code = fault::take(fault::Call::bind)) return fail(code);
  sockaddr_in sa;
  if (int code = check_address(name, namelen, sa)) return fail(code);
  if (::bind(s->fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
    return errno_fail(errno, s->dgram);
  if (s->dgram) reevaluate(h, *s);
  return 0;
}

int listen(SOCKET h, int backlog) {
  Sock* s = find(h);
  if (!s) return SOCKET_ERROR;
  if (int code = fault::take(fault::Call::listen)) return fail(code);
  if (s->dgram) return fail(WSAEOPNOTSUPP);
  if (s->role == Role::Connected || s->role == Role::Connecting) return fail(WSAEISCONN);
  // The kernel gets a queue of at least SOMAXCONN, whatever smaller backlog is asked for: a
  // queue of a few connections overflows in any burst of connects, and every connect it drops
  // waits for the client's retransmission a second later. Nothing here relies on connections
  // being refused while the queue is short.
  if (::listen(s->fd, backlog < SOMAXCONN ? SOMAXCONN : backlog) != 0)
    return errno_fail(errno, false);
  s->role = Role::Listening;
  s->accept_enabled = true;
  reevaluate(h, *s);
  return 0;
}

SOCKET accept(SOCKET h, SOCKADDR* addr, int* addrlen) {
  Sock* s = find(h);
  if (!s) return INVALID_SOCKET;
  // accept re-enables FD_ACCEPT, even when it fails.
  s->accept_enabled = true;
  reevaluate(h, *s);
  if (int code = fault::take(fault::Call::accept)) return fail(code);
  if (addr && (!addrlen || *addrlen < static_cast<int>(sizeof(SOCKADDR_IN))))
    return fail(WSAEFAULT);
  if (s->dgram) return fail(WSAEOPNOTSUPP);
  if (s->role != Role::Listening) return fail(WSAEINVAL);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  int fd = ::accept4(s->fd, reinterpret_cast<sockaddr*>(&sa), &len,
                     SOCK_CLOEXEC | (s->nonblocking ? SOCK_NONBLOCK : 0));
  if (fd < 0) {
    const int err = errno;
    if (err == EMFILE || err == ENFILE) starve(h, *s);
    return errno_fail(err, false);
  }
  if (s->starved) unstarve(h, *s);
  // The accepted socket reports the listening socket's events to the same window.
  Sock n;
  n.fd = fd;
  n.role = Role::Connected;
  n.nonblocking = s->nonblocking;
  n.hwnd = s->hwnd;
  n.msg = s->msg;
  n.events = s->events;
  n.write_wanted = true;  // FD_WRITE is due once the connection is accepted
  n.level = starts_level_triggered(n);
  SOCKET nh = lib().next_handle++;
  Sock& stored = lib().table.emplace(nh, std::move(n)).first->second;
  watch(nh, stored);
  give_address(sa, addr, addrlen);
  return nh;
}

int connect(SOCKET h, const SOCKADDR* name, int namelen) {
  Sock* s = find(h);
  if (!s) return SOCKET_ERROR;
  if (int code = fault::take(fault::Call::connect)) return fail(code);
  sockaddr_in sa;
  if (int code = check_address(name, namelen, sa)) return fail(code);
  if (!s->dgram) {
    if (s->role == Role::Listening) return fail(WSAEINVAL);
    if (s->role == Role::Connecting) return fail(WSAEALREADY);
    if (s->role == Role::Connected) return fail(WSAEISCONN);
  }
  int r = ::connect(s->fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  int err = r == 0 ? 0 : errno;
  if (s->dgram) return err ? errno_fail(err, true) : 0;
  if (err == 0) {
    // Done at once. A selected socket still hears FD_CONNECT and FD_WRITE.
    s->role = s->events ? Role::Connecting : Role::Connected;
    reevaluate(h, *s);
    return 0;
  }
  if (err == EINPROGRESS) {
    s->role = Role::Connecting;
    reevaluate(h, *s);
  } else if (err != EINTR) {
    s->role = Role::Fresh;
  }
  return errno_fail(err, false);
}

int send(SOCKET h, const char* buf, int len, int flags) {
  return transmit(h, buf, len, flags, nullptr, 0, fault::Call::send);
}

int sendto(SOCKET h, const char* buf, int len, int flags, const SOCKADDR* to, int tolen) {
  return transmit(h, buf, len, flags, to, tolen, fault::Call::sendto);
}

int recv(SOCKET h, char* buf, int len, int flags) {
  return receive(h, buf, len, flags, nullptr, nullptr, fault::Call::recv);
}

int recvfrom(SOCKET h, char* buf, int len, int flags, SOCKADDR* from, int* fromlen) {
  return receive(h, buf, len, flags, from, fromlen, fault::Call::recvfrom);
}

namespace {
// FIONREAD. Stream: bytes waiting. Datagram: Linux gives the size of the next datagram (0 for
// an empty one or none), which is the Windows Sockets answer too; it is taken ahead into the
// socket's held block where it can be (see the header).
int bytes_to_read(SOCKET h, Sock& s, uint32_t& out) {
  if (s.role == Role::Listening) {
    out = 0;
    return 0;
  }
  if (s.dgram && s.held && s.held->length >= 0) {
    out = static_cast<uint32_t>(s.held->length);
    return 0;
  }
  if (s.dgram && s.next_datagram > 0) {
    // The datagram at the head of the queue stays there until the next receive call.
    out = static_cast<uint32_t>(s.next_datagram);
    return 0;
  }
  if (s.dgram && !s.large_datagrams && !(s.held && s.held->error != 0)) {
    const ssize_t size = hold_next_datagram(h, s);
    if (size >= -1) {
      out = size >= 0 ? static_cast<uint32_t>(size) : 0;  // -1: none waits
      return 0;
    }
    // An error was held (or the call interrupted): the size of a datagram behind it comes
    // from the kernel.
  }
  int n = 0;
  if (::ioctl(s.fd, FIONREAD, &n) != 0) return errno_fail(errno, s.dgram);
  // 0 is not kept: an empty queue (unlike an empty datagram at its head) changes when one
  // arrives.
  if (s.dgram) s.next_datagram = n;
  out = static_cast<uint32_t>(n);
  return 0;
}

}  // namespace

int ioctlsocket(SOCKET h, int32_t cmd, uint32_t* argp) {
  Sock* s = find(h);
  if (!s) return SOCKET_ERROR;
  if (int code = fault::take(fault::Call::ioctlsocket)) return fail(code);
  if (!argp) return fail(WSAEFAULT);
  if (cmd == WS_FIONREAD) return bytes_to_read(h, *s, *argp);
  if (cmd == WS_FIONBIO) {
    bool on = *argp != 0;
    if (!on && s->events) return fail(WSAEINVAL);  // a selected socket stays non-blocking
    if (int err = set_nonblocking(s->fd, on)) return errno_fail(err, s->dgram);
    s->nonblocking = on;
    return 0;
  }
  return fail(WSAEINVAL);
}

namespace {
// Maps a boolean or integer option at one of our levels to its POSIX level and name.
bool posix_option(int level, int optname, int& plevel, int& pname) {
  if (level == WS_SOL_SOCKET) {
    plevel = SOL_SOCKET;
    switch (optname) {
      case WS_SO_ACCEPTCONN: pname = SO_ACCEPTCONN; return true;
      case WS_SO_REUSEADDR: pname = SO_REUSEADDR; return true;
      case WS_SO_KEEPALIVE: pname = SO_KEEPALIVE; return true;
      case WS_SO_BROADCAST: pname = SO_BROADCAST; return true;
      case WS_SO_SNDBUF: pname = SO_SNDBUF; return true;
      case WS_SO_RCVBUF: pname = SO_RCVBUF; return true;
      default: return false;
    }
  }
  if (level == WS_IPPROTO_TCP && optname == WS_TCP_NODELAY) {
    plevel = IPPROTO_TCP;
    pname = TCP_NODELAY;
    return true;
  }
  return false;
}

// SO_LINGER into the caller's buffer as a WS_LINGER; 0, or SOCKET_ERROR with the last error.
int give_linger(const Sock& s, char* optval, int* optlen) {
  if (s.dgram) return fail(WSAENOPROTOOPT);
  if (*optlen < static_cast<int>(sizeof(WS_LINGER))) return fail(WSAEFAULT);
  linger l{};
  socklen_t len = sizeof l;
  if (::getsockopt(s.fd, SOL_SOCKET, SO_LINGER, &l, &len) != 0) return errno_fail(errno, false);
  WS_LINGER out{static_cast<uint16_t>(l.l_onoff != 0), static_cast<uint16_t>(l.l_linger)};
  std::memcpy(optval, &out, sizeof out);
  *optlen = sizeof out;
  return 0;
}

// The value of an option other than SO_LINGER; 0, or SOCKET_ERROR with the last error.
int option_value(const Sock& s, int level, int optname, int32_t& value) {
  int plevel = 0, pname = 0;
  if (level == WS_SOL_SOCKET && optname == WS_SO_MAX_MSG_SIZE) {
    if (!s.dgram) return fail(WSAENOPROTOOPT);  // has no meaning for a stream
    value = kMaxUdpPayload;
  } else if (level == WS_SOL_SOCKET && optname == WS_SO_TYPE) {
    value = s.dgram ? WS_SOCK_DGRAM : WS_SOCK_STREAM;
  } else if (level == WS_SOL_SOCKET && optname == WS_SO_ERROR) {
    value = wsa_error_from_errno(so_error(s.fd), s.dgram);
  } else if (posix_option(level, optname, plevel, pname)) {
    int v = 0;
    socklen_t len = sizeof v;
    if (::getsockopt(s.fd, plevel, pname, &v, &len) != 0) return errno_fail(errno, s.dgram);
    value = v;
  } else {
    return fail(WSAENOPROTOOPT);
  }
  return 0;
}
}  // namespace

int getsockopt(SOCKET h, int level, int optname, char* optval, int* optlen) {
  Sock* s = find(h);
  if (!s) return SOCKET_ERROR;
  if (int code = fault::take(fault::Call::getsockopt)) return fail(code);
  if (!optval || !optlen) return fail(WSAEFAULT);
  if (level != WS_SOL_SOCKET && level != WS_IPPROTO_TCP) return fail(WSAEINVAL);
  if (level == WS_IPPROTO_TCP && s->dgram) return fail(WSAENOPROTOOPT);
  if (level == WS_SOL_SOCKET && optname == WS_SO_LINGER) return give_linger(*s, optval, optlen);
  int32_t value = 0;
  if (*optlen < static_cast<int>(sizeof value)) return fail(WSAEFAULT);
  if (option_value(*s, level, optname, value) != 0) return SOCKET_ERROR;
  std::memcpy(optval, &value, sizeof value);
  *optlen = sizeof value;
  return 0;
}

int setsockopt(SOCKET h, int level, int optname, const char* optval, int optlen) {
  Sock* s = find(h);
  if (!s) return SOCKET_ERROR;
  if (int code = fault::take(fault::Call::setsockopt)) return fail(code);
  if (!optval) return fail(WSAEFAULT);
  if (level != WS_SOL_SOCKET && level != WS_IPPROTO_TCP) return fail(WSAEINVAL);
  if (level == WS_IPPROTO_TCP && s->dgram) return fail(WSAENOPROTOOPT);
  if (level == WS_SOL_SOCKET && optname == WS_SO_LINGER) {
    if (s->dgram) return fail(WSAENOPROTOOPT);
    if (optlen < static_cast<int>(sizeof(WS_LINGER))) return fail(WSAEFAULT);
    WS_LINGER in;
    std::memcpy(&in, optval, sizeof in);
    linger l{in.l_onoff != 0, in.l_linger};
    if (::setsockopt(s->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0)
      return errno_fail(errno, false);
    return 0;
  }
  int plevel = 0, pname = 0;
  if (!posix_option(level, optname, plevel, pname) || optname == WS_SO_ACCEPTCONN)
    return fail(WSAENOPROTOOPT);
  if (optlen < static_cast<int>(sizeof(int32_t))) return fail(WSAEFAULT);
  int32_t v;
  std::memcpy(&v, optval, sizeof v);
  int pv = v;
  if (::setsockopt(s->fd, plevel, pname, &pv, sizeof pv) != 0) return errno_fail(errno, s->dgram);
  return 0;
}

int getsockname(SOCKET h, SOCKADDR* name, int* namelen) {
  Sock* s = find(h);
  if (!s) return SOCKET_ERROR;
  if (int code = fault::take(fault::Call::getsockname)) return fail(code);
  if (!name || !namelen || *namelen < static_cast<int>(sizeof(SOCKADDR_IN))) return fail(WSAEFAULT);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(s->fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    return errno_fail(errno, s->dgram);
  if (sa.sin_port == 0) return fail(WSAEINVAL);  // Linux reports an unbound socket as port 0
  return give_address(sa, name, namelen) ? fail(WSAEFAULT) : 0;
}

int getpeername(SOCKET h, SOCKADDR* name, int* namelen) {
  Sock* s = find(h);
  if (!s) return SOCKET_ERROR;
  if (int code = fault::take(fault::Call::getpeername)) return fail(code);
  if (!name || !namelen || *namelen < static_cast<int>(sizeof(SOCKADDR_IN))) return fail(WSAEFAULT);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getpeername(s->fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    return errno_fail(errno, s->dgram);
  return give_address(sa, name, namelen) ? fail(WSAEFAULT) : 0;
}

int shutdown(SOCKET h, int how) {
  Sock* s = find(h);
  if (!s) return SOCKET_ERROR;
  if (int code = fault::take(fault::Call::shutdown)) return fail(code);
  if (how == SD_RECEIVE || how == SD_BOTH) return fail(WSAEOPNOTSUPP);
  if (how != SD_SEND) return fail(WSAEINVAL);
  if (s->dgram || s->role != Role::Connected) return fail(WSAENOTCONN);
  if (s->send_shut) return 0;
  if (::shutdown(s->fd, SHUT_WR) != 0) return errno_fail(errno, false);
  s->send_shut = true;
  return 0;
}

// ---- Names and conversions -------------------------------------------------------------

int gethostname(char* name, int namelen) {
  if (!started_or_fail()) return SOCKET_ERROR;
  if (int code = fault::take(fault::Call::gethostname)) return fail(code);
  if (!name || namelen <= 0) return fail(WSAEFAULT);
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return errno_fail(errno, false);
  size_t len = std::strlen(host);
  if (len + 1 > static_cast<size_t>(namelen)) return fail(WSAEFAULT);
  std::memcpy(name, host, len + 1);
  return 0;
}

namespace {
// The plain form a.b.c.d (four decimal parts of 0 to 255, no leading zeros, nothing around
// them) read by hand, as it comes with every datagram sent; false for any other text, which
// inet_aton then reads. Both give the same address for the plain form.
bool plain_dotted_quad(const char* cp, uint32_t& out) {
  unsigned char parts[4];
  for (int i = 0; i < 4; ++i) {
    if (*cp < '0' || *cp > '9') return false;
    unsigned v = static_cast<unsigned>(*cp++ - '0');
    if (v == 0 && *cp >= '0' && *cp <= '9') return false;  // a leading 0 makes it octal
    for (int digits = 1; *cp >= '0' && *cp <= '9'; ++digits) {
      if (digits == 3) return false;
      v = v * 10 + static_cast<unsigned>(*cp++ - '0');
    }
    if (v > 255) return false;
    parts[i] = static_cast<unsigned char>(v);
    if (*cp++ != (i < 3 ? '.' : '\0')) return false;
  }
  std::memcpy(&out, parts, sizeof out);
  return true;
}
}  // namespace

uint32_t inet_addr(const char* cp) {
  if (!cp) return INADDR_NONE;
  if (uint32_t plain = 0; plain_dotted_quad(cp, plain)) return plain;
  in_addr a{};
  // inet_aton takes the same forms as the Windows call: a.b.c.d, a.b.c, a.b and a, each
  // part decimal, octal (leading 0) or hexadecimal (leading 0x).
  if (::inet_aton(cp, &a) == 0) return INADDR_NONE;
  return a.s_addr;
}

char* inet_ntoa(uint32_t in) {
  // Written by hand: it runs for every datagram's sender, and printf's machinery cost more
  // than the rest of the decoding together.
  static char text[16];
  const auto* b = reinterpret_cast<const unsigned char*>(&in);
  char* p = text;
  for (int i = 0; i < 4; ++i) {
    const unsigned v = b[i];
    if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
    if (v >= 10) *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
    *p++ = i < 3 ? '.' : '\0';
  }
  return text;
}

uint16_t htons(uint16_t v) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap16(v);
  return v;
}
uint16_t ntohs(uint16_t v) { return htons(v); }
uint32_t htonl(uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(v);
  return v;
}
uint32_t ntohl(uint32_t v) { return htonl(v); }

int native_fd(SOCKET h) {
  auto it = lib().table.find(h);
  return it == lib().table.end() ? -1 : it->second.fd;
}

}  // namespace plat
