// Tests of RequestServer in this process, on the real message pump and real loopback sockets:
// the recovery after a reply the system refused to send (made to fail through the platform's
// fault seam, since the kernel will not refuse a loopback sendto on demand).
#include "vigil/monitor/request_server.h"

#include <gtest/gtest.h>

#include "field_shapes.h"
#include "fixture_tree.h"
#include "vigil/platform/fault.h"
#include "vigil/platform/winsock.h"
#include "vigil/socket_services/ErrorReport.h"
#include "vigil/tests/support/expect_report.h"
#include "vigil/tests/support/posix_peers.h"
#include "vigil/tests/support/pump_until.h"

namespace vigil::monitor {
namespace {

using std::chrono::seconds;
using test_support::FixtureTree;
using test_support::pump_until;
using test_support::UdpPeer;

class RequestServerTest : public ::testing::Test {
 protected:
  FixtureTree tree;
  PacedReplies replies{
      StatsSource{Sampler(SamplerPaths{tree.path("proc"), tree.path("sys"), tree.root()})},
      std::chrono::milliseconds(500), PacedReplies::Clock::now()};
};

TEST_F(RequestServerTest, BindsAgainAfterAFailedReplyAndAnswersOnTheSamePort) {
  RequestServer server(replies);
  server.start(0);
  const int32_t port = server.port();
  ASSERT_GT(port, 0);
  UdpPeer peer;

  ASSERT_TRUE(peer.send_to(port, "screensaver"));
  ASSERT_TRUE(pump_until([&] { return server.answered() == 1; }));
  const auto first = peer.receive();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(stats_protocol::split_fields(first->bytes).size(), kFieldCount) << first->bytes;

  plat::fault::arm(plat::fault::Call::sendto, 10055);  // "No buffer space available."
  ASSERT_TRUE(peer.send_to(port, "screensaver"));
  ASSERT_TRUE(pump_until([&] { return server.needs_recovery(); }));
  EXPECT_EQ(server.answered(), 1u);
  EXPECT_EQ(server.failed_replies(), 1u);
  EXPECT_EQ(server.socket_errors(), 1u);
  EXPECT_NE(server.last_failure().find("CSocketMaster.SendBufferedDataUDP"), std::string::npos)
      << server.last_failure();

  server.recover();
  EXPECT_FALSE(server.needs_recovery());
  EXPECT_EQ(server.port(), port);
  ASSERT_TRUE(peer.send_to(port, "screensaver"));
  ASSERT_TRUE(pump_until([&] { return server.answered() == 2; }));
  const auto again = peer.receive();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->from_port, port);
  EXPECT_EQ(stats_protocol::split_fields(again->bytes).size(), kFieldCount) << again->bytes;
  EXPECT_EQ(server.failed_replies(), 1u);
  server.stop();
}

TEST_F(RequestServerTest, StartReportsAPortThatIsTaken) {
  UdpPeer holder;
  RequestServer server(replies);
  test_support::expect_report([&] { server.start(holder.port()); }, plat::WSAEADDRINUSE,
                              "CSocketMaster.BindInternal", "Address already in use.");
}

}  // namespace
}  // namespace vigil::monitor
