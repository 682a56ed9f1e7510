// LoadSupport: what the load generator's loads share: the clock, the outcome of a load, opening
// client sockets to the server under test, and the byte patterns whose echo each load checks.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace peers {

using Clock = std::chrono::steady_clock;

inline double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// What the load generator was asked to do.
struct LoadOptions {
  std::string address = "127.0.0.1";
  int port = 0;
  uint64_t bytes = 512ull << 20;  // bulk: bytes sent (and echoed), over all connections
  size_t chunk = 256u << 10;      // bulk: bytes per write and per read
  int conns = 1;                  // bulk, ping-pong and burst: connections
  int threads = 1;                // ping-pong: threads the connections are shared among
  size_t size = 64;               // ping-pong, UDP and burst: message size
  double seconds = 1.0;           // ping-pong and UDP: measured time, after a warm-up
  uint64_t count = 0;             // ping-pong and UDP: stop after this many round trips instead
  double timeout = 60.0;          // no load runs longer than this
};

// The outcome of one load: `units` done in `seconds` (bytes, round trips or connections).
struct LoadResult {
  bool ok = false;
  std::string error;  // when not ok
  uint64_t units = 0;
  double seconds = 0;
  uint64_t total = 0;   // units done in all, warm-up included (what the server worked for)
  uint64_t resent = 0;  // UDP: requests sent again after their reply did not come
  Clock::time_point started{}, ended{};  // bulk: when the transfer began and ended
};

inline LoadResult failed(std::string why) {
  LoadResult r;
  r.error = std::move(why);
  return r;
}

// Counts the round trips of a ping-pong or request/reply load: for a fixed time after a short
// warm-up, or from the start up to a fixed number.
class RoundTrips {
 public:
  explicit RoundTrips(const LoadOptions& o);
  // Notes one finished round trip.
  void done();
  // True once the load has run its time or done its number.
  bool over();
  // True once the load has run out of its time limit.
  bool timed_out() const { return Clock::now() >= limit_; }
  LoadResult result() const;

 private:
  bool counted_;
  uint64_t target_;
  Clock::time_point from_, until_, limit_;
  Clock::time_point first_{}, last_{};
  uint64_t done_ = 0;
  uint64_t total_ = 0;
};

// The server's address.
sockaddr_in server_address(const LoadOptions& o);

// A TCP connection to the server: blocking, or non-blocking with the connect under way
// (-1 with errno set when it could not start).
int connect_tcp(const LoadOptions& o, bool non_blocking);

// A repeating byte pattern: Window(offset, n) is the n bytes the stream holds at offset.
class StreamPattern {
 public:
  static constexpr size_t kPeriod = 251;  // prime, so chunk borders never line up with it
  explicit StreamPattern(size_t max_chunk);
  const char* window(uint64_t offset) const { return bytes_.data() + offset % kPeriod; }

 private:
  std::vector<char> bytes_;
};

// A message of `size` bytes for one sender: its first bytes carry a sequence number, so that
// an echo of an older message does not pass for the current one.
class Message {
 public:
  Message(size_t size, unsigned sender);
  void stamp(uint64_t sequence);
  const char* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  bool matches(const char* echo) const;

 private:
  std::vector<char> bytes_;
};

LoadResult run_bulk(const LoadOptions& o);
LoadResult run_ping_pong(const LoadOptions& o);
LoadResult run_udp(const LoadOptions& o);
LoadResult run_burst(const LoadOptions& o);

}  // namespace peers
