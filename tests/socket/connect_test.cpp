// CSocketMaster outgoing connections: Connect and Bind_Connect against real loopback peers,
// their argument checks, the datagram form, refused connections, connect failures the
// library reports at once, and a peer's close, all through the real message pump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conn_fixture.h"
#include "vigil/platform/fault.h"
#include "vigil/platform/winsock.h"
#include "vigil/socket/CSocketMaster.h"
#include "vigil/tests/support/socket_master_access.h"

namespace {

using namespace vigil::test_support;
using vigil::CSocketMaster;
using vigil::Variant;

class ConnectTest : public ::testing::Test {
 protected:
  RecordingSink sink;
  std::shared_ptr<CSocketMaster> s = CSocketMaster::Create(&sink);
};

TEST_F(ConnectTest, DottedAddressConnectsToListeningPeer) {
  PosixListener peer;
  // "127.1" is a dotted address in its short form: RemoteHost keeps it as given, while
  // RemoteHostIP shows the address the library connected to.
  s->Connect("127.1", static_cast<int32_t>(peer.port));
  EXPECT_EQ(s->State(), vigil::sckConnecting);
  EXPECT_NE(s->SocketHandle(), plat::INVALID_SOCKET);
  EXPECT_EQ(s->LocalIP(), machine_first_address());  // no address given: the first one
  EXPECT_NE(s->LocalPort(), 0);
  EXPECT_TRUE(pending_resolution_keys(*s).empty());

  ASSERT_TRUE(pump_until([&] { return sink.saw("Connect"); }));
  EXPECT_EQ(s->State(), vigil::sckConnected);
  EXPECT_EQ(s->RemotePort(), peer.port);
  EXPECT_EQ(s->RemoteHostIP(), "127.0.0.1");
  EXPECT_EQ(s->RemoteHost(), "127.1");
  EXPECT_EQ(sink.events, std::vector<std::string>{"Connect"});

  // The peer sees the object's bound local end.
  Fd accepted = peer.try_accept();
  ASSERT_GE(accepted.fd, 0);
  sockaddr_in from{};
  socklen_t len = sizeof from;
  getpeername(accepted.fd, reinterpret_cast<sockaddr*>(&from), &len);
  EXPECT_EQ(ntohs(from.sin_port), s->LocalPort());
}

TEST_F(ConnectTest, ArgumentsAreCheckedAfterTheHostIsStored) {
  struct Row {
    const char* name;
    Variant port;
    int32_t number;
  };
  const Row rows[] = {
      {"port 0", Variant(0), vigil::sck::kInvalidArgument},
      {"port 65536", Variant(65536), vigil::sck::kInvalidArgument},
      {"negative port", Variant(-1), vigil::sck::kInvalidArgument},
      {"far outside 32 bits", Variant(1e12), vigil::sck::kInvalidArgument},
      {"half rounds to even 0", Variant(0.5), vigil::sck::kInvalidArgument},
      {"65535.5 rounds to even 65536", Variant(65535.5), vigil::sck::kInvalidArgument},
      {"a word", Variant("eighty"), vigil::sck::kUnsupportedType},
      {"empty value", Variant(), vigil::sck::kUnsupportedType},
      {"null", Variant::Null(), vigil::sck::kUnsupportedType},
  };
  for (const bool bind_first : {false, true}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(r.name) + (bind_first ? " (Bind_Connect)" : " (Connect)"));
      auto o = CSocketMaster::Create();
      expect_report(
          [&] {
            if (bind_first) {
              o->Bind_Connect("127.0.0.1", "10.1.2.3", r.port);
            } else {
              o->Connect("10.1.2.3", r.port);
            }
          },
          r.number, "CSocketMaster.Connect",
          r.number == vigil::sck::kInvalidArgument ? vigil::sck::kOutOfRangeText
                                                   : vigil::sck::kUnsupportedTypeText);
      EXPECT_EQ(o->RemoteHost(), "10.1.2.3");
      EXPECT_EQ(o->RemotePort(), 0);
      EXPECT_EQ(o->State(), vigil::sckClosed);
      EXPECT_EQ(o->SocketHandle(), plat::INVALID_SOCKET);
    }
  }
}

TEST_F(ConnectTest, PortsInRangeAreRoundedAndStored) {
  const struct {
    Variant port;
    int32_t stored;
  } rows[] = {{Variant(1), 1},   {Variant(65535), 65535}, {Variant(1.5), 2},
              {Variant(2.5), 2}, {Variant(" 80 "), 80},   {Variant(int16_t{7}), 7}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.stored);
    auto o = CSocketMaster::Create();
    o->Protocol(vigil::sckUDPProtocol);  // binds only: nothing leaves the machine
    o->Connect("127.0.0.1", r.port);
    EXPECT_EQ(o->RemotePort(), r.stored);
    EXPECT_EQ(o->State(), vigil::sckOpen);
  }
}

TEST_F(ConnectTest, RefusedWhenNotClosed) {
  PosixListener peer;
  s->Connect("127.0.0.1", static_cast<int32_t>(peer.port));
  for (const bool bind_first : {false, true}) {
    expect_report(
        [&] {
          if (bind_first) {
            s->Bind_Connect("127.0.0.1", "10.9.9.9", 99);
          } else {
            s->Connect("10.9.9.9", 99);
          }
        },
        vigil::sck::kInvalidState, "CSocketMaster.Connect", vigil::sck::kInvalidStateText);
    EXPECT_EQ(s->RemoteHost(), "127.0.0.1");
    EXPECT_EQ(s->RemotePort(), peer.port);
  }
}

TEST_F(ConnectTest, DatagramConnectOnlyBinds) {
  Fd udp_peer(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0));
  const sockaddr_in a = loopback(0);
  ASSERT_EQ(::bind(udp_peer.fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  const int32_t peer_port = bound_port(udp_peer.fd);

  s->Protocol(vigil::sckUDPProtocol);
  s->Connect("127.0.0.1", peer_port);
  EXPECT_EQ(s->State(), vigil::sckOpen);
  EXPECT_NE(s->LocalPort(), 0);
  EXPECT_EQ(s->LocalIP(), machine_first_address());  // no address given: the first one
  EXPECT_EQ(s->RemoteHost(), "127.0.0.1");
  EXPECT_EQ(s->RemotePort(), peer_port);

  // A datagram on loopback is queued at the receiver by the sending call itself.
  char buf[16];
  EXPECT_EQ(::recv(udp_peer.fd, buf, sizeof buf, 0), -1) << "Connect sent a datagram";
  EXPECT_TRUE(sink.events.empty());

  // The stored destination serves the sends.
  s->SendData("ping");
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ASSERT_EQ(::recvfrom(udp_peer.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len),
            4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  EXPECT_EQ(ntohs(from.sin_port), s->LocalPort());
}

TEST_F(ConnectTest, RefusedConnectionIsAnErrorEvent) {
  for (const bool bind_first : {false, true}) {
    SCOPED_TRACE(bind_first ? "Bind_Connect" : "Connect");
    RecordingSink rs;
    auto o = CSocketMaster::Create(&rs);
    const int32_t port = unused_port();
    if (bind_first) {
      o->Bind_Connect("127.0.0.1", "127.0.0.1", port);
    } else {
      o->Connect("127.0.0.1", port);
    }
    EXPECT_EQ(o->State(), vigil::sckConnecting);
    ASSERT_TRUE(pump_until([&] { return rs.saw("Error"); }));
    expect_error(rs, 10061, "CSocketMaster.PostSocket", "Connection refused.");
    EXPECT_EQ(o->State(), vigil::sckError);
    EXPECT_FALSE(rs.saw("Connect"));
    o->CloseSck();
    EXPECT_EQ(o->State(), vigil::sckClosed);
  }
}

TEST_F(ConnectTest, ConnectFailuresReportedAtOnce) {
  // Failures the library gives back from connect itself, produced through the fault seam.
  const struct {
    int code;
    bool thrown;  // an error report to the caller, else the error event report
    int32_t state_after;
  } rows[] = {
      {plat::WSAEADDRNOTAVAIL, true, vigil::sckConnecting},
      {plat::WSAENETUNREACH, false, vigil::sckError},
      {plat::WSAEACCES, false, vigil::sckError},
  };
  PosixListener peer;
  for (const bool bind_first : {false, true}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::to_string(r.code) + (bind_first ? " Bind_Connect" : " Connect"));
      RecordingSink rs;
      auto o = CSocketMaster::Create(&rs);
      plat::fault::arm(plat::fault::Call::connect, r.code);
      const auto connect = [&] {
        if (bind_first) {
          o->Bind_Connect("127.0.0.1", "127.0.0.1", static_cast<int32_t>(peer.port));
        } else {
          o->Connect("127.0.0.1", static_cast<int32_t>(peer.port));
        }
      };
      if (r.thrown) {
        expect_report(connect, r.code, "CSocketMaster.ConnectToIP",
                      "Cannot assign requested address.");
        EXPECT_TRUE(rs.errors.empty());
      } else {
        EXPECT_NO_THROW(connect());
        expect_error(rs, r.code, "CSocketMaster.ConnectToIP",
                     vigil::modSocketMaster::DescribeNetworkError(r.code));
      }
      EXPECT_EQ(o->State(), r.state_after);
      plat::fault::disarm_all();
    }
  }
}

TEST_F(ConnectTest, BindConnectBindsToTheGivenAddressOnly) {
  PosixListener peer;
  // An address of the loopback net other than 127.0.0.1 shows that the given one is used.
  s->Bind_Connect("127.0.0.9", "127.0.0.1", static_cast<int32_t>(peer.port));
  EXPECT_EQ(s->State(), vigil::sckConnecting);
  EXPECT_EQ(s->LocalIP(), "127.0.0.9");
  EXPECT_EQ(s->LocalPort(), 0);  // the bind-first form leaves the local port fields alone
  ASSERT_TRUE(pump_until([&] { return sink.saw("Connect"); }));
  EXPECT_EQ(s->State(), vigil::sckConnected);
  EXPECT_EQ(s->RemotePort(), peer.port);

  Fd accepted = peer.try_accept();
  ASSERT_GE(accepted.fd, 0);
  sockaddr_in from{};
  socklen_t len = sizeof from;
  getpeername(accepted.fd, reinterpret_cast<sockaddr*>(&from), &len);
  char ip[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
  EXPECT_STREQ(ip, "127.0.0.9");
}

TEST_F(ConnectTest, BindConnectWithoutUsableLocalAddressStillConnects) {
  // No local address, or one that cannot be converted: the bind fails unreported and the
  // library picks the local end.
  const struct {
    const char* name;
    Variant local_ip;
    const char* stored_local_ip;
  } rows[] = {{"omitted", Variant::Omitted(), ""},
              {"not an address", Variant("no-such-host.invalid"), "no-such-host.invalid"}};
  PosixListener peer;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    RecordingSink rs;
    auto o = CSocketMaster::Create(&rs);
    o->Bind_Connect(r.local_ip, "127.0.0.1", static_cast<int32_t>(peer.port));
    EXPECT_EQ(o->LocalIP(), r.stored_local_ip);
    ASSERT_TRUE(pump_until([&] { return rs.saw("Connect"); }));
    EXPECT_EQ(o->State(), vigil::sckConnected);
    EXPECT_TRUE(rs.errors.empty());
  }
}

TEST_F(ConnectTest, PeerCloseLeavesHandleUntilCloseSck) {
  PosixListener peer;
  s->Connect("127.0.0.1", static_cast<int32_t>(peer.port));
  ASSERT_TRUE(pump_until([&] { return sink.saw("Connect"); }));
  const int32_t handle = s->SocketHandle();
  Fd accepted = peer.try_accept();
  ASSERT_GE(accepted.fd, 0);
  accepted.reset();

  ASSERT_TRUE(pump_until([&] { return sink.saw("CloseSck"); }));
  EXPECT_EQ(s->State(), vigil::sckClosing);
  EXPECT_EQ(s->SocketHandle(), handle);
  EXPECT_TRUE(vigil::modSocketMaster::IsHandleRegistered(handle));
  EXPECT_EQ(sink.events, (std::vector<std::string>{"Connect", "CloseSck"}));

  s->CloseSck();
  EXPECT_EQ(s->State(), vigil::sckClosed);
  EXPECT_EQ(s->SocketHandle(), plat::INVALID_SOCKET);
  EXPECT_FALSE(vigil::modSocketMaster::IsHandleRegistered(handle));
}

TEST_F(ConnectTest, PeerResetIsAnErrorEvent) {
  PosixListener peer;
  s->Connect("127.0.0.1", static_cast<int32_t>(peer.port));
  ASSERT_TRUE(pump_until([&] { return sink.saw("Connect"); }));
  Fd accepted = peer.try_accept();
  ASSERT_GE(accepted.fd, 0);
  const linger abort{1, 0};  // close with a reset
  ::setsockopt(accepted.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  accepted.reset();

  ASSERT_TRUE(pump_until([&] { return sink.saw("Error"); }));
  expect_error(sink, 10054, "CSocketMaster.PostSocket", "Connection reset by peer.");
  EXPECT_EQ(s->State(), vigil::sckError);
  EXPECT_FALSE(sink.saw("CloseSck"));
}

TEST_F(ConnectTest, SystemTimeoutOfAConnectIsAnErrorEvent) {
  // The object keeps no timer: a connect that never completes ends when the system gives up
  // and reports 10060 with FD_CONNECT. The system takes minutes for that, so the notification
  // is handed to the object as the routing would deliver it.
  PosixListener peer;
  s->Connect("127.0.0.1", static_cast<int32_t>(peer.port));
  ASSERT_EQ(s->State(), vigil::sckConnecting);
  s->WndProc(0, vigil::modSocketMaster::SOCKET_MESSAGE, s->SocketHandle(),
             plat::wsa_make_lparam(plat::FD_CONNECT, plat::WSAETIMEDOUT));
  expect_error(sink, 10060, "CSocketMaster.PostSocket", "Connection timed out.");
  EXPECT_EQ(s->State(), vigil::sckError);
  EXPECT_FALSE(sink.saw("Connect"));
}

TEST_F(ConnectTest, AddressWhoseValueIsTheNoAddressMarkerIsConnectedTo) {
  // 1.0.0.0 (also written 16777216) is the value 1 in network byte order. It is a dotted
  // address: the connect is started (whatever the network then says), no lookup is made.
  for (const char* host : {"1.0.0.0", "16777216"}) {
    for (const bool bind_first : {false, true}) {
      SCOPED_TRACE(std::string(host) + (bind_first ? " Bind_Connect" : " Connect"));
      RecordingSink rs;
      auto o = CSocketMaster::Create(&rs);
      if (bind_first) {
        o->Bind_Connect("127.0.0.1", host, 80);
      } else {
        o->Connect(host, 80);
      }
      EXPECT_TRUE(pending_resolution_keys(*o).empty());
      EXPECT_TRUE(o->State() == vigil::sckConnecting || o->State() == vigil::sckError)
          << "state " << o->State();
      for (const auto& e : rs.errors) EXPECT_EQ(e.source, "CSocketMaster.ConnectToIP");
    }
  }
}

TEST_F(ConnectTest, NotificationsOutsideTheirStateChangeNothing) {
  // FD_CONNECT outside sckConnecting and FD_CLOSE outside sckConnected, delivered to the
  // object's own entry as the routing would.
  s->Protocol(vigil::sckUDPProtocol);
  s->Bind(0, "127.0.0.1");
  ASSERT_EQ(s->State(), vigil::sckOpen);
  for (const int32_t event : {plat::FD_CONNECT, plat::FD_CLOSE}) {
    s->WndProc(0, vigil::modSocketMaster::SOCKET_MESSAGE, s->SocketHandle(), event);
    EXPECT_EQ(s->State(), vigil::sckOpen);
  }
  EXPECT_TRUE(sink.events.empty());
}

}  // namespace
