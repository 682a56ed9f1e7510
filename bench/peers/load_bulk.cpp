// The bulk load: one TCP connection (or --conns of them, each on a thread of its own) carries
// `bytes` to the server while the echo is read back at the same time, in writes and reads of
// --chunk bytes; the figure is the time from the first connection to the last echoed byte.
// Several connections and large chunks drive a fast server harder than one connection of
// 256 KiB chunks can (see bench/README.md). Every echoed byte is checked against the pattern
// that was sent.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "vigil/bench/peers/LoadSupport.h"

namespace peers {

namespace {

// Sends the pattern from `sent` on until the send queue is full or every byte is sent.
// Returns the failure, or "" when the queue is merely full.
std::string send_what_fits(int fd, const StreamPattern& pattern, size_t chunk, uint64_t bytes,
                           uint64_t& sent, uint64_t received) {
  while (sent < bytes) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, bytes - sent));
    ssize_t w = send(fd, pattern.window(sent), n, MSG_NOSIGNAL);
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
std::string read_what_waits(int fd, const StreamPattern& pattern, std::vector<char>& in,
                            uint64_t bytes, uint64_t& received) {
  bool closed = false;
  for (;;) {
    ssize_t n = recv(fd, in.data(), in.size(), 0);
    if (n == 0) closed = true;
    if (n <= 0) break;
    if (std::memcmp(in.data(), pattern.window(received), static_cast<size_t>(n)) != 0) {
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

namespace {

// One connection's share of the load: `bytes` sent and echoed. Waits at `gate` (when given)
// once connected, so that every connection starts together.
LoadResult one_bulk(const LoadOptions& o, uint64_t bytes, std::latch* gate) {
  const size_t chunk = o.chunk;
  StreamPattern pattern(chunk);
  std::vector<char> in(chunk);
  int fd = connect_tcp(o, false);
  if (gate != nullptr) gate->arrive_and_wait();
  if (fd < 0) return failed(std::string("connect: ") + std::strerror(errno));
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

  uint64_t sent = 0, received = 0;
  Clock::time_point start = Clock::now();
  Clock::time_point limit =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.timeout));
  std::string failure;
  while (received < bytes) {
    // Write until the send queue is full, read until nothing is waiting, then wait for either.
    failure = send_what_fits(fd, pattern, chunk, bytes, sent, received);
    if (failure.empty()) failure = read_what_waits(fd, pattern, in, bytes, received);
    if (!failure.empty() || received >= bytes) break;
    if (Clock::now() > limit) {
      failure = "timed out after " + std::to_string(received) + " echoed bytes";
      break;
    }
    pollfd p{fd, static_cast<short>(POLLIN | (sent < bytes ? POLLOUT : 0)), 0};
    poll(&p, 1, 100);
  }
  Clock::time_point end = Clock::now();
  close(fd);
  if (!failure.empty()) return failed(failure);
  LoadResult r;
  r.ok = true;
  r.units = r.total = received;
  r.seconds = seconds_between(start, end);
  r.started = start;
  r.ended = end;
  return r;
}

}  // namespace

LoadResult run_bulk(const LoadOptions& o) {
  if (o.conns <= 1) return one_bulk(o, o.bytes, nullptr);
  // Each connection on a thread of its own carries its share; the figure is all the bytes
  // over the time from the first start to the last end.
  const auto conns = static_cast<uint64_t>(o.conns);
  std::vector<LoadResult> results(conns);
  std::vector<std::thread> workers;
  std::latch gate(o.conns);
  for (uint64_t i = 0; i < conns; ++i) {
    const uint64_t share = o.bytes / conns + (i < o.bytes % conns ? 1 : 0);
    workers.emplace_back(
        [&o, &results, &gate, i, share] { results[i] = one_bulk(o, share, &gate); });
  }
  for (std::thread& w : workers) w.join();
  LoadResult sum;
  sum.started = results[0].started;
  sum.ended = results[0].ended;
  for (const LoadResult& r : results) {
    if (!r.ok) return r;
    sum.units += r.units;
    sum.total += r.total;
    sum.started = std::min(sum.started, r.started);
    sum.ended = std::max(sum.ended, r.ended);
  }
  sum.ok = true;
  sum.seconds = seconds_between(sum.started, sum.ended);
  return sum;
}

}  // namespace peers
