// The UDP load: one socket sends a datagram of `size` bytes and waits for its echo before the
// next; the figure is round trips per second. A reply that does not come within 200 ms is
// taken as lost and the request sent again (counted); a late echo of an older request is
// recognised by its sequence number and ignored.
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "vigil/bench/peers/LoadSupport.h"

namespace peers {

namespace {

// Sends the message once and reads until its echo comes back or 200 ms pass. Returns the
// failure, or "" when none; `answered` tells whether the echo came.
std::string exchange(int fd, const Message& msg, std::vector<char>& echo, bool& answered) {
  answered = false;
  // ECONNREFUSED reports an earlier datagram that found no server yet; sending again is the
  // answer to it as to a loss.
  if (send(fd, msg.data(), msg.size(), 0) < 0 && errno != ECONNREFUSED) {
    return std::string("send: ") + std::strerror(errno);
  }
  for (;;) {
    ssize_t n = recv(fd, echo.data(), echo.size(), 0);
    if (n < 0) return "";  // the 200 ms passed (or a refusal came back)
    if (static_cast<size_t>(n) != msg.size()) return "an echo of the wrong size came back";
    if (msg.matches(echo.data())) {
      answered = true;
      return "";
    }
  }
}

}  // namespace

LoadResult run_udp(const LoadOptions& o) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa = server_address(o);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    return failed(std::string("udp socket: ") + std::strerror(errno));
  }
  timeval wait{0, 200'000};  // 200 ms
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  Message msg(o.size, 0);
  std::vector<char> echo(o.size + 1);
  RoundTrips trips(o);
  uint64_t sequence = 0, resent = 0;
  auto fail = [&](std::string why) {
    close(fd);
    return failed(std::move(why));
  };
  while (!trips.over()) {
    if (trips.timed_out()) return fail("timed out");
    msg.stamp(++sequence);
    bool answered = false;
    while (!answered) {
      std::string failure = exchange(fd, msg, echo, answered);
      if (!failure.empty()) return fail(failure);
      if (!answered) {
        ++resent;
        if (trips.timed_out()) return fail("timed out");
      }
    }
    trips.done();
  }
  close(fd);
  LoadResult r = trips.result();
  r.resent = resent;
  return r;
}

}  // namespace peers
