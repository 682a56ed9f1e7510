// Fuzz target of the monitor service's request handling over real loopback sockets: each input
// is sent as one datagram from a plain POSIX socket to a RequestServer bound to 127.0.0.1 on a
// port the system picks, and the platform's message pump runs until the server has handled it.
// Properties: exactly the 11 bytes "screensaver" are answered, with one reply of sixteen
// fields sent back to the sender; every other datagram is counted as ignored and gets nothing;
// the server keeps serving after any datagram.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "vigil/monitor/paced_replies.h"
#include "vigil/monitor/request_server.h"
#include "vigil/monitor/sampler.h"
#include "vigil/monitor/stats_source.h"
#include "vigil/tests/support/posix_peers.h"
#include "vigil/tests/support/pump_until.h"

using namespace vigil::monitor;

namespace {

struct Service {
  // One measured reply is enough: every request within the hour gets it again.
  PacedReplies replies{StatsSource{Sampler()}, std::chrono::hours(1), PacedReplies::Clock::now()};
  RequestServer server{replies};
  vigil::test_support::UdpPeer peer;
  Service() { server.start(0); }
};

Service& service() {
  static Service* s = new Service;  // lives as long as the process, like the real service
  return *s;
}

// A datagram after the input that is never a request: once it is counted, the input before it
// on the same socket has been handled too.
constexpr std::string_view kMarker = "end of input";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 65507) return 0;  // the largest datagram
  Service& s = service();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool request = input == vigil::stats_protocol::kRequest;
  // An empty datagram is dropped by the socket before the service sees it.
  const std::uint64_t expected = (size > 0 ? 1 : 0) + 1;

  const std::uint64_t answered = s.server.answered();
  const std::uint64_t ignored = s.server.ignored();
  FUZZ_CHECK(s.peer.send_to(s.server.port(), input));
  FUZZ_CHECK(s.peer.send_to(s.server.port(), kMarker));
  const bool handled = vigil::test_support::pump_until(
      [&] {
        return s.server.needs_recovery() ||
               s.server.answered() + s.server.ignored() >= answered + ignored + expected;
      },
      std::chrono::seconds(10));
  FUZZ_CHECK(handled);
  FUZZ_CHECK(!s.server.needs_recovery());
  FUZZ_CHECK(s.server.failed_replies() == 0);
  FUZZ_CHECK(s.server.answered() == answered + (request ? 1 : 0));
  FUZZ_CHECK(s.server.ignored() == ignored + expected - (request ? 1 : 0));

  // The server sends its reply inside the handling of the request, and loopback delivers it
  // before sendto returns: whatever reply there is waits now.
  const std::vector<vigil::test_support::UdpPeer::Datagram> replies = s.peer.waiting();
  FUZZ_CHECK(replies.size() == (request ? 1u : 0u));
  for (const vigil::test_support::UdpPeer::Datagram& reply : replies) {
    FUZZ_CHECK(reply.from_port == s.server.port());
    FUZZ_CHECK(reply.from_address == "127.0.0.1");
    std::size_t separators = 0;
    for (char c : reply.bytes) separators += c == '|';
    FUZZ_CHECK(separators == kFieldCount - 1);
  }
  return 0;
}
