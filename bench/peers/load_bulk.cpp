// The bulk load: one TCP connection carries `bytes` to the server while the echo is read back
// at the same time; the figure is the time from the connection to the last echoed byte. Every
// echoed byte is checked against the pattern that was sent.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "vigil/bench/peers/LoadSupport.h"

namespace peers {

namespace {

constexpr size_t kChunk = size_t{256} * 1024;

// Sends the pattern from `sent` on until the send queue is full or every byte is sent.
// Returns the failure, or "" when the queue is merely full.
std::string SendWhatFits(int fd, const StreamPattern& pattern, uint64_t bytes, uint64_t& sent,
                         uint64_t received) {
  while (sent < bytes) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, bytes - sent));
    ssize_t w = send(fd, pattern.Window(sent), n, MSG_NOSIGNAL);
    if (w < 0) break;
    sent += static_cast<uint64_t>(w);
  }
  if (sent >= bytes || errno == EAGAIN) return "";
  if (errno == EPIPE || errno == ECONNRESET) {
    return "the server closed the connection in the middle of the load (" +
           std::string(std::strerror(errno)) + " after " + std::to_string(sent) + " bytes sent, " +
           std::to_string(received) + " echoed)";
  }
  return std::string("send: ") + std::strerror(errno);
}

// Reads the echo that is waiting and checks it against the pattern. Returns the failure, or ""
// when nothing more is waiting or every byte is back.
std::string ReadWhatWaits(int fd, const StreamPattern& pattern, std::vector<char>& in,
                          uint64_t bytes, uint64_t& received) {
  bool closed = false;
  for (;;) {
    ssize_t n = recv(fd, in.data(), in.size(), 0);
    if (n == 0) closed = true;
    if (n <= 0) break;
    if (std::memcmp(in.data(), pattern.Window(received), static_cast<size_t>(n)) != 0) {
      return "the echo differs from what was sent at byte " + std::to_string(received);
    }
    received += static_cast<uint64_t>(n);
  }
  if (received >= bytes) return "";
  if (closed) return "the server closed after " + std::to_string(received) + " echoed bytes";
  if (errno != EAGAIN) return std::string("recv: ") + std::strerror(errno);
  return "";
}

}  // namespace

LoadResult RunBulk(const LoadOptions& o) {
  StreamPattern pattern(kChunk);
  std::vector<char> in(kChunk);
  int fd = ConnectTcp(o, false);
  if (fd < 0) return Failed(std::string("connect: ") + std::strerror(errno));
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

  uint64_t sent = 0, received = 0;
  Clock::time_point start = Clock::now();
  Clock::time_point limit =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.timeout));
  std::string failure;
  while (received < o.bytes) {
    // Write until the send queue is full, read until nothing is waiting, then wait for either.
    failure = SendWhatFits(fd, pattern, o.bytes, sent, received);
    if (failure.empty()) failure = ReadWhatWaits(fd, pattern, in, o.bytes, received);
    if (!failure.empty() || received >= o.bytes) break;
    if (Clock::now() > limit) {
      failure = "timed out after " + std::to_string(received) + " echoed bytes";
      break;
    }
    pollfd p{fd, static_cast<short>(POLLIN | (sent < o.bytes ? POLLOUT : 0)), 0};
    poll(&p, 1, 100);
  }
  Clock::time_point end = Clock::now();
  close(fd);
  if (!failure.empty()) return Failed(failure);
  LoadResult r;
  r.ok = true;
  r.units = r.total = received;
  r.seconds = SecondsBetween(start, end);
  return r;
}

}  // namespace peers
