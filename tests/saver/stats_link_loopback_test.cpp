// The stats link on machines whose first address is not 127.0.0.1: the real saver window
// (offscreen) against a fake monitor, in a network (with an interface beside loopback), a host
// name and an /etc/hosts of the test's own. With the name missing from the hosts file (and no
// name server to ask) the machine's first address is its network address; with Debian's
// hosts line it is 127.0.1.1. With port 1980 taken at the start, or after an Error event, the
// saver's socket must still be bound to 127.0.0.1 only, and every request leave from there.
#include "vigil/platform/fault.h"
#include "vigil/platform/posix.h"
#include "vigil/saver/ui/FrmScreenSaver.h"
#include "vigil/saver/ui/SocketLink.h"
#include "vigil/socket/CSocketMaster.h"
#include "vigil/tests/saver/udp_peer.h"
#include "vigil/tests/support/machine_address.h"
#include "vigil/tests/support/notice_capture.h"
#include "vigil/tests/support/own_host_name.h"
#include "vigil/tests/support/own_network.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace vigil::saver;
using namespace vigil::saver::test;

namespace {

constexpr int kSaverPort = 1980;
constexpr int kMonitorPort = 1979;

// A plain UDP socket of the test bound to 127.0.0.1:port.
bool bind_loopback(Udp& udp, int port) { return udp.bind(Endpoint{"127.0.0.1", port}); }

// The senders ("ip:port") of every datagram waiting at `monitor` that is a request.
std::vector<std::string> take_requests(Udp& monitor) {
  std::vector<std::string> from;
  for (const auto& [bytes, sender] : monitor.take_all())
    if (bytes == "screensaver") from.push_back(sender.ip + ":" + std::to_string(sender.port));
  return from;
}

// The local address of every UDP socket of this network namespace (all of them the test's
// and the saver's), as dotted text.
std::set<std::string> bound_udp_addresses() {
  std::set<std::string> out;
  for (const UdpSocketRow& row : udp_sockets()) out.insert(row.local.ip);
  return out;
}

// What the name services say about this machine's name.
struct HostsCase {
  const char* name;
  std::string hosts;
  std::string first_address;  // the machine's first address it gives ("" for none)
};

const HostsCase kHostsCases[] = {
    // The platform then answers with the machine's interfaces, those beside loopback first.
    {"NameMissingFromHosts", "127.0.0.1 localhost\n::1 localhost\n",
     vigil::test_support::kOwnLanAddress},
    // Debian's installer writes the name on 127.0.1.1: loopback, but not the saver's address.
    {"NameOn127011",
     std::string("127.0.0.1 localhost\n127.0.1.1 ") + vigil::test_support::kUnlistedHostName + "\n",
     "127.0.1.1"},
};

// How the saver comes to bind again.
enum class Rebind {
  Port1980TakenAtStart,  // Load's bind of 1980 fails
  AfterErrorPortFree,    // an Error event closes the socket; 1980 is free at the next tick
  AfterErrorPortTaken,   // the same, and 1980 was taken meanwhile
};

const char* name_of(Rebind r) {
  switch (r) {
    case Rebind::Port1980TakenAtStart: return "Port1980TakenAtStart";
    case Rebind::AfterErrorPortFree: return "AfterErrorPort1980Free";
    case Rebind::AfterErrorPortTaken: return "AfterErrorPort1980Taken";
  }
  return "?";
}

// The cases print by name (ctest's test names carry what they print).
void PrintTo(const HostsCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(Rebind r, std::ostream* os) { *os << name_of(r); }

class StatsLinkLoopback : public ::testing::TestWithParam<std::tuple<HostsCase, Rebind>> {
 protected:
  void SetUp() override {
    const std::string why = vigil::test_support::use_hosts_file(std::get<0>(GetParam()).hosts);
    if (!why.empty()) GTEST_SKIP() << "no hosts file of the test's own: " << why;
    ASSERT_EQ(vigil::test_support::machine_first_address(), std::get<0>(GetParam()).first_address)
        << "the machine's first address is not the case's";
    window = std::make_unique<FrmScreenSaver>(QString());
    window->set_end_program([] {});
    window->Timer2->stop();
    window->Timer1->stop();
    auto owned = std::make_unique<SocketLink>(*window->Picture1);
    link = owned.get();
    window->hold_stats_link(std::move(owned));
  }
  void TearDown() override {
    plat::fault::disarm_all();
    window.reset();
  }

  // One tick: the requests it sent and where from; every UDP socket is on 127.0.0.1 after it.
  std::vector<std::string> tick(const char* when) {
    window->Timer2_Timer();
    QCoreApplication::processEvents();
    EXPECT_EQ(bound_udp_addresses(), std::set<std::string>{"127.0.0.1"}) << when;
    return take_requests(monitor);
  }

  std::unique_ptr<FrmScreenSaver> window;
  SocketLink* link = nullptr;
  Udp monitor;
  vigil::test_support::NoticeCapture notices;
};

TEST_P(StatsLinkLoopback, EveryBoundAddressIs127001) {
  const Rebind how = std::get<1>(GetParam());
  Udp squatter;
  if (how == Rebind::Port1980TakenAtStart) {
    ASSERT_TRUE(bind_loopback(squatter, kSaverPort)) << "port 1980: " << std::strerror(errno);
  }
  window->Load();
  EXPECT_EQ(link->Socket1().State(), vigil::sckOpen) << "bound at Load";
  EXPECT_EQ(link->Socket1().LocalIP(), "127.0.0.1");
  EXPECT_EQ(bound_udp_addresses(), std::set<std::string>{"127.0.0.1"}) << "after Load";

  // Nothing listens on 1979 yet: each request meets an ICMP port unreachable.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(tick("with nothing on 1979").empty());
  ASSERT_TRUE(bind_loopback(monitor, kMonitorPort)) << "port 1979: " << std::strerror(errno);

  std::string expected_port;
  if (how == Rebind::Port1980TakenAtStart) {
    expected_port = "other";
  } else {
    ASSERT_EQ(tick("before the error"), std::vector<std::string>{"127.0.0.1:1980"});
    // The refusal of a datagram, as a send reports it: the Error event closes the socket.
    plat::fault::arm(plat::fault::Call::sendto, plat::WSAECONNRESET, 1);
    EXPECT_TRUE(tick("at the failed send").empty());
    EXPECT_EQ(link->Socket1().State(), vigil::sckClosed) << "the Error event closed it";
    if (how == Rebind::AfterErrorPortTaken) {
      ASSERT_TRUE(bind_loopback(squatter, kSaverPort)) << "port 1980: " << std::strerror(errno);
    }
    expected_port = how == Rebind::AfterErrorPortTaken ? "other" : "1980";
  }

  const std::vector<std::string> from = tick("after the rebind");
  ASSERT_EQ(from.size(), 1u) << "one request from the bound socket";
  EXPECT_EQ(from[0].rfind("127.0.0.1:", 0), 0u) << from[0];
  if (expected_port == "1980") {
    EXPECT_EQ(from[0], "127.0.0.1:1980");
  } else {
    EXPECT_NE(from[0], "127.0.0.1:1980");
  }
  EXPECT_EQ(link->Socket1().LocalIP(), "127.0.0.1");
  EXPECT_EQ(tick("at the next tick"), from) << "the next request leaves from the same place";
  EXPECT_TRUE(notices.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Machines, StatsLinkLoopback,
                         ::testing::Combine(::testing::ValuesIn(kHostsCases),
                                            ::testing::Values(Rebind::Port1980TakenAtStart,
                                                              Rebind::AfterErrorPortFree,
                                                              Rebind::AfterErrorPortTaken)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  name_of(std::get<1>(info.param));
                         });

}  // namespace
