// LoadSupport: the shared parts of the load generator's loads (see LoadSupport.h).
#include "vigil/bench/peers/LoadSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace peers {

namespace {
Clock::duration span(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}
}  // namespace

RoundTrips::RoundTrips(const LoadOptions& o) : counted_(o.count > 0), target_(o.count) {
  Clock::time_point now = Clock::now();
  double warm = counted_ ? 0.0 : std::min(0.25, o.seconds * 0.2);
  from_ = now + span(warm);
  limit_ = now + span(o.timeout);
  until_ = counted_ ? limit_ : from_ + span(o.seconds);
  first_ = now;
}

void RoundTrips::done() {
  Clock::time_point now = Clock::now();
  ++total_;
  if (now < from_) return;
  // A fixed time counts from the first round trip after the warm-up to the last one.
  if (done_ == 0 && !counted_) first_ = now;
  ++done_;
  last_ = now;
}

bool RoundTrips::over() { return counted_ ? done_ >= target_ : Clock::now() >= until_; }

LoadResult RoundTrips::result() const {
  LoadResult r;
  uint64_t units = counted_ ? done_ : (done_ > 0 ? done_ - 1 : 0);
  if (units == 0) return failed("no round trip was counted");
  r.ok = true;
  r.units = units;
  r.seconds = seconds_between(first_, last_);
  r.total = total_;
  return r;
}

sockaddr_in server_address(const LoadOptions& o) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(o.port));
  inet_pton(AF_INET, o.address.c_str(), &sa.sin_addr);
  return sa;
}

int connect_tcp(const LoadOptions& o, bool non_blocking) {
  int fd = socket(AF_INET, SOCK_STREAM | (non_blocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return -1;
  sockaddr_in sa = server_address(o);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 &&
      !(non_blocking && errno == EINPROGRESS)) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

StreamPattern::StreamPattern(size_t max_chunk) : bytes_(max_chunk + kPeriod) {
  for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<char>(i % kPeriod);
}

Message::Message(size_t size, unsigned sender) : bytes_(size) {
  for (size_t i = 0; i < size; ++i) bytes_[i] = static_cast<char>('a' + (sender + i) % 26);
}

void Message::stamp(uint64_t sequence) {
  std::memcpy(bytes_.data(), &sequence, std::min(sizeof sequence, bytes_.size()));
}

bool Message::matches(const char* echo) const {
  return std::memcmp(echo, bytes_.data(), bytes_.size()) == 0;
}

}  // namespace peers
