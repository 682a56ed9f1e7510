// Sending and receiving: send, sendto, recv, recvfrom and ioctlsocket (FIONREAD, FIONBIO), and
// what a read tells of the socket's readiness.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "vigil/platform/socket_table.h"

namespace plat {

using namespace sockets;

namespace {

// Marks a selected socket for evaluation when it leaves scope, unless dismissed. The socket
// stays in the table meanwhile: no call that closes one is made in its scope.
class EvaluateAfter {
 public:
  EvaluateAfter(SOCKET h, Sock& s) : h_(h), s_(s), armed_(s.events != 0) {}
  // Inline, so that the object lives in registers rather than in the frame of the caller.
  [[gnu::always_inline]] ~EvaluateAfter() {
    if (armed_) lib().mark_dirty(h_, s_);
  }
  void dismiss() { armed_ = false; }

 private:
  SOCKET h_;
  Sock& s_;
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
// peek takes as well, as the kernel's pending error). Its sender stays in `held.from`.
ssize_t take_held(HeldDatagram& held, char* buf, int len, int pflags) {
  if (held.error != 0) {
    errno = held.error;
    held.error = 0;
    return -1;
  }
  const ssize_t n = held.length;
  if (len > 0)
    std::memcpy(buf, held.bytes.get(), static_cast<std::size_t>(std::min<ssize_t>(n, len)));
  if (!(pflags & MSG_PEEK)) held.length = -1;
  return n;
}

// Asking a datagram socket for the size of its next datagram (FIONREAD) takes that datagram
// from the kernel at once, with its sender, into a block of the socket's own ("held"); the
// next receive call hands it out from there (a peek leaves it held). One system call then
// serves both the size and the read, as programs ask for the size first and read right after.
// A pending error found instead is held the same way and fails the next receive call, as the
// kernel would have it, before any datagram; the size then comes from FIONREAD itself. After a
// large datagram the socket asks FIONREAD again, since copying a large datagram out of the
// block costs more than the call it saves.
//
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
  if (held.holding() && s.ready.read_enabled() && s.events != 0) lib().mark_dirty(h, s);
  return n >= 0 ? held.length : -2;
}

// A stream read that also takes the count of bytes it leaves (TCP_INQ, set on every stream
// socket), and that count (-1: not told). Made when the read before filled its buffer: such a
// read is likely full again, and only the count tells then whether more waits. Other stream
// reads go without it (a plain recv), which costs the kernel less; one that comes back short
// has emptied the socket anyway.
struct CountedRead {
  ssize_t n;
  int left;
};
[[gnu::noinline]] CountedRead read_counting(const Sock& s, char* buf, int len, int pflags) {
  iovec iov{buf, static_cast<size_t>(len)};
  msghdr mh{};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  mh.msg_control = control;
  mh.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(s.fd, &mh, pflags);
  return CountedRead{n, n >= 0 ? bytes_left(mh) : -1};
}

// What a stream read of n bytes (len asked for) tells of the socket's readiness, when it
// knew that readiness before and no end of stream or error was seen: the count of bytes it
// left behind (TCP_INQ: the kernel hands the count over with the read), or, where that count
// is missing, a read that returned less than asked for has emptied the socket (what comes later
// is reported anew). True when nothing is due
// until the next report, so the socket need not be evaluated. `left` is the count the read
// left waiting (-1: not told); `arrived`, a report of new data came while FD_READ waited.
bool learn_from_read(Sock& s, ssize_t n, int len, int left, bool arrived) {
  if (left >= 0) {
    // The kernel counts a received end of stream (or reset) as one byte more: 0 means nothing
    // waits and the connection is still open, 2 or more that data waits. 1 can be either, and
    // leaves the socket to be read again.
    if (left == 1) return false;
    if (left >= 2) {
      s.ready.more_waits();
      return false;
    }
    s.ready.cleared(POLLIN);
    return true;
  }
  if (arrived) return false;
  if (n < len) {
    // A short read emptied the socket: nothing is due until the next report.
    s.ready.cleared(POLLIN);
    return true;
  }
  // The buffer is full: more may wait; the evaluation asks how much.
  s.ready.filled();
  return false;
}

// What a datagram read of n bytes (pflags as given to the kernel) tells of the socket: true
// when the epoll set will report whatever waits now by itself, so the socket need not be
// evaluated. `known`: its readiness was known before the read.
bool datagram_read_reported(Sock& s, ssize_t n, int pflags, bool known) {
  if (pflags == 0) s.large_datagrams = n > kHeldDatagramMost;
  if (!s.level || !known || (s.held && s.held->holding())) return false;
  // Whatever waits now (another datagram, or an error) the epoll set reports by itself.
  s.ready.cleared(POLLIN | POLLERR);
  return true;
}

// The rest of a datagram socket's receive once the datagram is read: `n` its whole length
// (MSG_TRUNC: more than `len` means it did not fit) or -1 with errno set, `sa` and `salen` its
// sender.
[[gnu::always_inline]] inline int datagram_received(EvaluateAfter& evaluate, Sock& s, ssize_t n,
                                                    int len, int pflags, const sockaddr_in& sa,
                                                    socklen_t salen, SOCKADDR* from, int* fromlen,
                                                    bool known) {
  if (n < 0) return errno_fail(errno, true);
  if (datagram_read_reported(s, n, pflags, known)) evaluate.dismiss();
  if (from && salen >= sizeof(sockaddr_in)) {
    if (int code = give_address(sa, from, fromlen)) return fail(code);
  }
  // Linux truncates a datagram silently; Windows Sockets fails the call (the buffer is
  // filled and, unless peeking, the datagram is gone).
  if (n > len) return fail(WSAEMSGSIZE);
  return static_cast<int>(n);
}

// A datagram socket's receive of the kernel's next datagram, with its sender.
[[gnu::noinline]] int receive_datagram_from_kernel(SOCKET h, Sock& s, char* buf, int len,
                                                   int pflags, SOCKADDR* from, int* fromlen,
                                                   bool known) {
  EvaluateAfter evaluate(h, s);
  sockaddr_in sa{};
  socklen_t salen = sizeof sa;
  const ssize_t n = ::recvfrom(s.fd, buf, static_cast<size_t>(len), pflags | MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&sa), &salen);
  return datagram_received(evaluate, s, n, len, pflags, sa, salen, from, fromlen, known);
}

// A datagram socket's receive, after the checks every receive call makes: the datagram (or
// pending error) held, or else the kernel's next one.
[[gnu::noinline]] int receive_datagram(SOCKET h, Sock& s, char* buf, int len, int pflags,
                                       SOCKADDR* from, int* fromlen, bool known) {
  if (!s.held || !s.held->holding())
    return receive_datagram_from_kernel(h, s, buf, len, pflags, from, fromlen, known);
  EvaluateAfter evaluate(h, s);
  HeldDatagram& held = *s.held;
  const ssize_t n = take_held(held, buf, len, pflags);
  return datagram_received(evaluate, s, n, len, pflags, held.from, held.fromlen, from, fromlen,
                           known);
}

// A stream read that failed: errno as the kernel left it.
[[gnu::cold, gnu::noinline]] int stream_read_failed(Sock& s) {
  const int err = errno;
  if (err == ECONNRESET) s.reset_errno = err;
  return errno_fail(err, false);
}

// The common receive path of recv and recvfrom; a stream socket's read is made here, a datagram
// socket's in receive_datagram.
[[gnu::always_inline]] inline int receive(SOCKET h, char* buf, int len, int flags, SOCKADDR* from,
                                          int* fromlen, fault::Call call) {
  Sock* s = find(h);
  if (!s) return SOCKET_ERROR;
  // Any receive call re-enables FD_READ, even one that fails, and the socket is evaluated
  // again afterwards (with its state read afresh) unless the outcome shows there is nothing
  // to post.
  const bool arrived = s->ready.enable_read();
  const bool known = s->ready.known();
  // Whether no end of stream or error was seen: only then can a stream read tell the rest.
  const bool quiet = known && !(s->ready.bits() & (POLLRDHUP | POLLHUP | POLLERR));
  s->next_datagram = -1;
  s->ready.forget();
  int code = fault::take(call);
  if (code == 0) code = receive_refusal(buf, len, flags, from, fromlen);
  if (code != 0) {
    EvaluateAfter evaluate(h, *s);
    return fail(code);
  }
  const int pflags = (flags & WS_MSG_PEEK) ? MSG_PEEK : 0;
  if (s->dgram) return receive_datagram(h, *s, buf, len, pflags, from, fromlen, known);

  EvaluateAfter evaluate(h, *s);
  int left = -1;
  ssize_t n;
  if (!s->full_reads) {
    n = ::recv(s->fd, buf, static_cast<size_t>(len), pflags);
  } else {
    const CountedRead read = read_counting(*s, buf, len, pflags);
    n = read.n;
    left = read.left;
  }
  if (n < 0) return stream_read_failed(*s);
  if (n == 0 && len > 0 && s->reset_errno) return errno_fail(s->reset_errno, false);
  if (pflags == 0) {
    s->full_reads = len > 0 && n == len;
    if (n > 0 && quiet && learn_from_read(*s, n, len, left, arrived)) evaluate.dismiss();
  }
  return static_cast<int>(n);
}

// A datagram socket's send to the address given (sendto with one).
[[gnu::noinline]] int send_datagram_to(SOCKET h, Sock& s, const char* buf, int len,
                                       const SOCKADDR* to, int tolen);

// A send that the kernel refused: errno as it left it.
[[gnu::cold, gnu::noinline]] int send_failed(SOCKET h, Sock& s) {
  const int err = errno;
  if (err == EAGAIN || err == EWOULDBLOCK) {
    // FD_WRITE is re-enabled: it is posted once buffer space is free again.
    s.ready.want_write();
    update_interest(h, s);
    reevaluate(h, s);
  }
  return errno_fail(err, s.dgram);
}

[[gnu::always_inline]] inline int transmit(SOCKET h, const char* buf, int len, int flags,
                                           const SOCKADDR* to, int tolen, fault::Call call) {
  Sock* s = find(h);
  if (!s) return SOCKET_ERROR;
  if (int code = fault::take(call)) return fail(code);
  if (len < 0) return fail(WSAEINVAL);
  if (!buf && len > 0) return fail(WSAEFAULT);
  if (flags != 0) return fail(WSAEOPNOTSUPP);
  if (s->send_shut) return fail(WSAESHUTDOWN);
  if (to && s->dgram) return send_datagram_to(h, *s, buf, len, to, tolen);
  size_t n = static_cast<size_t>(len);
  if (!s->dgram && fault::current_send_limit() > 0 &&
      n > static_cast<size_t>(fault::current_send_limit()))
    n = static_cast<size_t>(fault::current_send_limit());
  const ssize_t sent = ::sendto(s->fd, buf, n, MSG_NOSIGNAL, nullptr, 0);
  if (sent < 0) return send_failed(h, *s);
  return static_cast<int>(sent);
}

int send_datagram_to(SOCKET h, Sock& s, const char* buf, int len, const SOCKADDR* to, int tolen) {
  sockaddr_in sa{};
  if (int code = check_address(to, tolen, sa)) return fail(code);
  const ssize_t sent = ::sendto(s.fd, buf, static_cast<size_t>(len), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  if (sent < 0) return send_failed(h, s);
  return static_cast<int>(sent);
}

}  // namespace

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
// socket's held block where it can be (hold_next_datagram).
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

}  // namespace plat
