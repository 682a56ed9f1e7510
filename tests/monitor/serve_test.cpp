// Tests of vigil-monitor serving requests, run as a real process on a free port and talked to
// over real loopback sockets: by socat, by the tests' own datagram sockets and by --probe.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include "field_shapes.h"
#include "monitor_process.h"
#include "vigil/tests/support/posix_peers.h"
#include "vigil/tests/support/run_command.h"

namespace vigil::monitor {
namespace {

using test_support::MonitorProcess;
using test_support::reply_shape_problems;
using test_support::run_command;
using test_support::run_monitor;
using test_support::UdpPeer;

// The counts the service prints when it stops.
struct Counts {
  int answered = -1;
  int ignored = -1;
  int failed = -1;
};
Counts counts_of(const std::string& error_output) {
  std::smatch m;
  static const std::regex line(R"(stopped; answered (\d+), ignored (\d+), failed replies (\d+))");
  Counts c;
  if (std::regex_search(error_output, m, line)) {
    c = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
  }
  return c;
}

// Sends a request and expects one well-formed reply from the service's port.
void expect_answer(UdpPeer& peer, const MonitorProcess& monitor, const std::string& after) {
  ASSERT_TRUE(peer.send_to(monitor.port(), "screensaver"));
  const auto reply = peer.receive();
  ASSERT_TRUE(reply.has_value()) << "no answer after " << after;
  EXPECT_EQ(reply->from_address, "127.0.0.1");
  EXPECT_EQ(reply->from_port, monitor.port());
  EXPECT_EQ(reply_shape_problems(reply->bytes), "") << "after " << after << ": " << reply->bytes;
}

TEST(MonitorServe, AnswersASocatRequestWithSixteenFields) {
  MonitorProcess monitor({"--port", "0"});
  const auto r = run_command("printf screensaver | socat -t 2 - UDP:127.0.0.1:" +
                             std::to_string(monitor.port()));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(reply_shape_problems(r.out), "") << r.out;
  EXPECT_EQ(monitor.stop(SIGTERM), 0);
  EXPECT_EQ(counts_of(monitor.error_output()).answered, 1) << monitor.error_output();
}

TEST(MonitorServe, IgnoresEveryOtherDatagramAndKeepsAnswering) {
  const struct {
    const char* what;
    std::string bytes;
    bool counted;  // an empty datagram is dropped by the socket before the service sees it
  } cases[] = {
      {"garbage", "hello, monitor", true},
      {"a request with a newline", "screensaver\n", true},
      {"a request in capitals", "SCREENSAVER", true},
      {"a request cut short", "screensave", true},
      {"a request with more after it", "screensaverscreensaver", true},
      {"a request after a blank", " screensaver", true},
      {"a request with a NUL after it", std::string("screensaver\0", 12), true},
      {"bytes outside ASCII", std::string("\x80\x81\x8d\xff\xfe\x00\x01", 7), true},
      {"an empty datagram", "", false},
      {"an oversized datagram (65507 bytes)", std::string(65507, 'x'), true},
      {"an oversized request-like datagram", "screensaver" + std::string(65496, '|'), true},
  };
  MonitorProcess monitor({"--port", "0"});
  UdpPeer peer;
  int counted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(peer.send_to(monitor.port(), c.bytes));
    if (c.counted) ++counted;
    // Datagrams on loopback keep their order: had the service answered the case, that answer
    // would come before the answer to this request.
    expect_answer(peer, monitor, c.what);
  }
  EXPECT_EQ(monitor.stop(SIGTERM), 0);
  const Counts n = counts_of(monitor.error_output());
  EXPECT_EQ(n.answered, static_cast<int>(std::size(cases))) << monitor.error_output();
  EXPECT_EQ(n.ignored, counted) << monitor.error_output();
  EXPECT_EQ(n.failed, 0) << monitor.error_output();
}

TEST(MonitorServe, ReadsEveryDatagramOfABurst) {
  // Sent back to back, many wait at once when the service reads: each one must be read (none
  // dropped unread after another was handled) and each request answered.
  MonitorProcess monitor({"--port", "0"});
  UdpPeer peer;
  constexpr int kRounds = 50;
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_TRUE(peer.send_to(monitor.port(), "noise " + std::to_string(i)));
    ASSERT_TRUE(peer.send_to(monitor.port(), "screensaver"));
  }
  for (int i = 0; i < kRounds; ++i) {
    const auto reply = peer.receive();
    ASSERT_TRUE(reply.has_value()) << "answer " << i << " of " << kRounds;
    ASSERT_EQ(stats_protocol::split_fields(reply->bytes).size(), kFieldCount) << reply->bytes;
  }
  EXPECT_EQ(monitor.stop(SIGTERM), 0);
  const Counts n = counts_of(monitor.error_output());
  EXPECT_EQ(n.answered, kRounds) << monitor.error_output();
  EXPECT_EQ(n.ignored, kRounds) << monitor.error_output();
}

TEST(MonitorServe, AnswersEachSenderAtItsOwnPort) {
  MonitorProcess monitor({"--port", "0"});
  UdpPeer first, second;
  {
    // A sender that is gone before its answer arrives costs the others nothing.
    UdpPeer gone;
    ASSERT_TRUE(gone.send_to(monitor.port(), "screensaver"));
  }
  ASSERT_TRUE(first.send_to(monitor.port(), "screensaver"));
  ASSERT_TRUE(second.send_to(monitor.port(), "screensaver"));
  for (UdpPeer* p : {&second, &first}) {
    const auto reply = p->receive();
    ASSERT_TRUE(reply.has_value()) << "peer on port " << p->port();
    EXPECT_EQ(reply_shape_problems(reply->bytes), "") << reply->bytes;
  }
  expect_answer(first, monitor, "the two requests");
  EXPECT_EQ(monitor.stop(SIGTERM), 0);
}

TEST(MonitorServe, StopsCleanlyOnEachSignal) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    MonitorProcess monitor({"--port", "0"});
    UdpPeer peer;
    expect_answer(peer, monitor, "the start");
    EXPECT_EQ(monitor.stop(sig), 0) << monitor.error_output();
    EXPECT_EQ(counts_of(monitor.error_output()).answered, 1) << monitor.error_output();
  }
}

TEST(MonitorServe, RefusesAPortThatIsTaken) {
  UdpPeer holder;
  const auto r = run_monitor({"--port", std::to_string(holder.port())});
  // Its own status (3), on which the unit does not restart: the port stays taken.
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.error_output.find("Address already in use."), std::string::npos) << r.error_output;
  EXPECT_NE(r.error_output.find("Another monitor probably answers there"), std::string::npos)
      << r.error_output;
}

TEST(MonitorProbe, ExitStatusTellsWhetherAMonitorAnswers) {
  MonitorProcess monitor({"--port", "0"});
  UdpPeer silent;  // bound, so the request lands somewhere, but it never answers
  const struct {
    const char* what;
    int32_t port;
    int status;
  } cases[] = {
      {"a serving monitor", monitor.port(), 0},
      {"a silent program", silent.port(), 1},
  };
  for (const auto& c : cases) {
    const auto r = run_monitor({"--probe", "--port", std::to_string(c.port)});
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.error_output;
  }
  EXPECT_EQ(monitor.stop(SIGTERM), 0);
  EXPECT_EQ(counts_of(monitor.error_output()).answered, 1) << monitor.error_output();
  // The silent program got exactly the request.
  const auto request = silent.receive();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->bytes, "screensaver");
  EXPECT_EQ(request->from_address, "127.0.0.1");
}

}  // namespace
}  // namespace vigil::monitor
