// Tests of RequestServer in this process, on the real message pump and real loopback sockets:
// the recovery after a reply the system refused to send (made to fail through the platform's
// fault seam, since the kernel will not refuse a loopback sendto on demand).
#include "vigil/monitor/request_server.hpp"

#include <gtest/gtest.h>

#include "field_shapes.hpp"
#include "fixture_tree.hpp"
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
  server.Start(0);
  const int32_t port = server.Port();
  ASSERT_GT(port, 0);
  UdpPeer peer;

  ASSERT_TRUE(peer.send_to(port, "screensaver"));
  ASSERT_TRUE(pump_until([&] { return server.Answered() == 1; }));
  const auto first = peer.receive();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(stats_protocol::split_fields(first->bytes).size(), kFieldCount) << first->bytes;

  plat::fault::arm(plat::fault::Call::sendto, 10055);  // "No buffer space available."
  ASSERT_TRUE(peer.send_to(port, "screensaver"));
  ASSERT_TRUE(pump_until([&] { return server.NeedsRecovery(); }));
  EXPECT_EQ(server.Answered(), 1u);
  EXPECT_EQ(server.FailedReplies(), 1u);
  EXPECT_EQ(server.SocketErrors(), 1u);
  EXPECT_NE(server.LastFailure().find("CSocketMaster.SendBufferedDataUDP"), std::string::npos)
      << server.LastFailure();

  server.Recover();
  EXPECT_FALSE(server.NeedsRecovery());
  EXPECT_EQ(server.Port(), port);
  ASSERT_TRUE(peer.send_to(port, "screensaver"));
  ASSERT_TRUE(pump_until([&] { return server.Answered() == 2; }));
  const auto again = peer.receive();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->from_port, port);
  EXPECT_EQ(stats_protocol::split_fields(again->bytes).size(), kFieldCount) << again->bytes;
  EXPECT_EQ(server.FailedReplies(), 1u);
  server.Stop();
}

TEST_F(RequestServerTest, StartReportsAPortThatIsTaken) {
  UdpPeer holder;
  RequestServer server(replies);
  test_support::expect_report([&] { server.Start(holder.port()); }, plat::WSAEADDRINUSE,
                              "CSocketMaster.BindInternal", "Address already in use.");
}

}  // namespace
}  // namespace vigil::monitor
