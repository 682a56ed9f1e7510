// CSocketMaster listening and accepting: Listen, ConnectionRequest with handlers that do
// nothing, accept on another object, or close the listener and accept on it; Accept's refusals;
// a holder that received data and a close before the acceptance; peers with and without a
// reverse entry; failures of accept and getsockname; the process out of file descriptors.
// Real loopback clients, real pump.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "conn_fixture.h"
#include "vigil/platform/fault.h"
#include "vigil/platform/winsock.h"
#include "vigil/socket/CSocketMaster.h"
#include "vigil/socket_services/ErrorReport.h"
#include "vigil/tests/support/descriptor_exhaustion.h"

namespace {

using namespace vigil::test_support;
using vigil::CSocketMaster;
using vigil::ErrorReport;
using vigil::Variant;
namespace svc = vigil::modSocketMaster;

class ListenTest : public ::testing::Test {
 protected:
  // The listener, listening on a port the library chose.
  void listen() {
    server->Listen();
    ASSERT_EQ(server->State(), vigil::sckListening);
    port = static_cast<uint16_t>(server->LocalPort());
    ASSERT_NE(port, 0);
  }

  // A client of the listener made by listen(), which took the machine's first address; it
  // connects from `from_ip`, so the accepting side sees that address as the caller.
  Fd connect_client(const char* from_ip = "127.0.0.1") const {
    return posix_connect(first, port, from_ip);
  }

  // The next connection request waits in its holder, with messages running, until the peer's
  // `bytes` and its close have reached it; then `conn` accepts it.
  void accept_once_held_closed(CSocketMaster& conn, int32_t bytes) {
    server_sink.on_request = [&conn, bytes](int32_t id) {
      auto holder = std::dynamic_pointer_cast<CSocketMaster>(svc::GetAcceptHolder(id));
      ASSERT_TRUE(holder);
      EXPECT_TRUE(pump_until([&] {
        return holder->State() == vigil::sckClosing && holder->BytesReceived() == bytes;
      }));
      holder.reset();
      conn.Accept(id);
    };
  }

  const std::string first = machine_first_address();

  RecordingSink server_sink;
  std::shared_ptr<CSocketMaster> server = CSocketMaster::Create(&server_sink);
  uint16_t port = 0;
};

TEST_F(ListenTest, ListenOnPortZeroTakesTheLibrarysPort) {
  listen();
  EXPECT_EQ(server->LocalIP(), first);  // no address given: the machine's first address
  Fd client = connect_client();
  ASSERT_GE(client.fd, 0);
  EXPECT_TRUE(pump_until([&] { return server_sink.saw("ConnectionRequest"); }));
}

TEST_F(ListenTest, ListenAfterBindKeepsTheBinding) {
  server->Bind(0, "127.0.0.1");
  ASSERT_EQ(server->State(), vigil::sckOpen);
  const int32_t bound = server->LocalPort();
  const int32_t handle = server->SocketHandle();
  server->Listen();
  EXPECT_EQ(server->State(), vigil::sckListening);
  EXPECT_EQ(server->LocalPort(), bound);
  EXPECT_EQ(server->SocketHandle(), handle);
  Fd client = posix_connect("127.0.0.1", static_cast<uint16_t>(bound));
  EXPECT_GE(client.fd, 0);
}

TEST_F(ListenTest, SecondListenAndDatagramListenAreRefused) {
  // A second Listen, and listen on a datagram handle.
  listen();
  expect_report([&] { server->Listen(); }, vigil::sck::kInvalidState, "CSocketMaster.Listen",
                "Invalid operation at current state");
  EXPECT_EQ(server->State(), vigil::sckListening);

  auto udp = CSocketMaster::Create();
  udp->Protocol(vigil::sckUDPProtocol);
  expect_report([&] { udp->Listen(); }, plat::WSAEOPNOTSUPP, "CSocketMaster.Listen",
                svc::DescribeNetworkError(plat::WSAEOPNOTSUPP));
  EXPECT_EQ(udp->State(), vigil::sckClosed);
  EXPECT_NE(udp->LocalPort(), 0);  // bound all the same
}

TEST_F(ListenTest, UnacceptedConnectionIsClosedAndFieldsRestored) {
  server->RemoteHost("earlier.example");
  server->RemotePort(4321);
  listen();
  struct Seen {
    int32_t port;
    std::string ip, host;
  } seen{};
  int32_t request = 0;
  server_sink.on_request = [&](int32_t id) {
    request = id;
    seen = {server->RemotePort(), server->RemoteHostIP(), server->RemoteHost()};
    EXPECT_TRUE(svc::IsAcceptHeld(id));
  };
  Fd client = connect_client();
  ASSERT_GE(client.fd, 0);
  ASSERT_TRUE(pump_until([&] { return server_sink.saw("ConnectionRequest"); }));

  // During the event: the caller.
  EXPECT_EQ(seen.port, bound_port(client.fd));
  EXPECT_EQ(seen.ip, "127.0.0.1");
  EXPECT_EQ(seen.host, "localhost");
  // Afterwards: the earlier values, the connection closed and forgotten.
  EXPECT_EQ(server->RemotePort(), 4321);
  EXPECT_EQ(server->RemoteHost(), "earlier.example");
  EXPECT_EQ(server->RemoteHostIP(), "");
  EXPECT_EQ(server->State(), vigil::sckListening);
  EXPECT_FALSE(svc::IsAcceptHeld(request));
  EXPECT_FALSE(svc::IsHandleRegistered(server_sink.requests.at(0)));
  EXPECT_TRUE(pump_until([&] { return next_read_ends_connection(client.fd); }));
}

TEST_F(ListenTest, AcceptOnAClosedObjectMakesItTheConnectedStream) {
  listen();
  RecordingSink conn_sink;
  auto conn = CSocketMaster::Create(&conn_sink);
  conn->Protocol(vigil::sckUDPProtocol);  // Accept makes it a stream object
  server_sink.on_request = [&](int32_t id) {
    conn->Accept(id);
    EXPECT_FALSE(svc::IsAcceptHeld(id));
  };
  Fd client = connect_client();
  ASSERT_TRUE(pump_until([&] { return server_sink.saw("ConnectionRequest"); }));

  EXPECT_EQ(conn->State(), vigil::sckConnected);
  EXPECT_EQ(conn->Protocol(), vigil::sckTCPProtocol);
  EXPECT_EQ(conn->SocketHandle(), server_sink.requests.at(0));
  EXPECT_EQ(conn->RemotePort(), bound_port(client.fd));
  EXPECT_EQ(conn->RemoteHostIP(), "127.0.0.1");
  EXPECT_EQ(conn->RemoteHost(), "localhost");
  EXPECT_EQ(conn->LocalIP(), first);  // the listener's address
  EXPECT_EQ(conn->LocalPort(), port);
  EXPECT_EQ(server->State(), vigil::sckListening);
  EXPECT_TRUE(svc::IsHandleRegistered(conn->SocketHandle()));
  EXPECT_TRUE(conn_sink.events.empty());

  // The handle's notifications now come to the accepting object, both ways.
  ASSERT_EQ(::send(client.fd, "hello", 5, 0), 5);
  ASSERT_TRUE(pump_until([&] { return conn_sink.saw("DataArrival"); }));
  EXPECT_EQ(conn_sink.arrivals.back(), 5);
  Variant data;
  conn->GetData(data, Variant(Variant::vbString));
  EXPECT_EQ(data.AsString(), "hello");
  conn->SendData("world");
  char buf[8] = {};
  ASSERT_TRUE(pump_until([&] { return ::recv(client.fd, buf, sizeof buf, MSG_DONTWAIT) == 5; }));
  EXPECT_EQ(std::string(buf, 5), "world");

  // Closing the accepting object closes the connection.
  conn->CloseSck();
  EXPECT_TRUE(pump_until([&] { return next_read_ends_connection(client.fd); }));
}

// A closed object may still hold a handle of its own (a bind that failed keeps it). Accept
// gives that handle back before it takes the connection, so nothing stays open or registered.
TEST_F(ListenTest, AcceptOnAClosedObjectGivesBackItsOwnHandle) {
  listen();
  RecordingSink conn_sink;
  auto conn = CSocketMaster::Create(&conn_sink);
  expect_report([&] { conn->Bind(static_cast<int32_t>(port), first); }, plat::WSAEADDRINUSE,
                "CSocketMaster.BindInternal", svc::DescribeNetworkError(plat::WSAEADDRINUSE));
  ASSERT_EQ(conn->State(), vigil::sckClosed);
  const int32_t own = conn->SocketHandle();
  ASSERT_NE(own, plat::INVALID_SOCKET);
  ASSERT_TRUE(svc::IsHandleRegistered(own));

  server_sink.on_request = [&](int32_t id) { conn->Accept(id); };
  Fd client = connect_client();
  ASSERT_TRUE(pump_until([&] { return server_sink.saw("ConnectionRequest"); }));
  EXPECT_EQ(conn->State(), vigil::sckConnected);
  EXPECT_EQ(conn->SocketHandle(), server_sink.requests.at(0));
  EXPECT_FALSE(svc::IsHandleRegistered(own));
  EXPECT_EQ(plat::closesocket(own), plat::SOCKET_ERROR);  // already closed
  EXPECT_EQ(plat::WSAGetLastError(), plat::WSAENOTSOCK);
}

TEST_F(ListenTest, ListenerThatAcceptsOnItselfListensNoMore) {
  listen();
  const int32_t listening_handle = server->SocketHandle();
  server_sink.on_request = [&](int32_t id) {
    server->CloseSck();
    server->Accept(id);
  };
  Fd client = connect_client();
  ASSERT_TRUE(pump_until([&] { return server_sink.saw("ConnectionRequest"); }));
  const int32_t id = server_sink.requests.at(0);
  EXPECT_EQ(server->State(), vigil::sckConnected);
  EXPECT_EQ(server->SocketHandle(), id);
  // The fields keep what the acceptance gave.
  EXPECT_EQ(server->RemotePort(), bound_port(client.fd));
  EXPECT_EQ(server->RemoteHostIP(), "127.0.0.1");
  EXPECT_FALSE(svc::IsHandleRegistered(listening_handle));
  EXPECT_TRUE(svc::IsHandleRegistered(id));

  Fd second = connect_client();
  EXPECT_LT(second.fd, 0) << "still listening";

  ASSERT_EQ(::send(client.fd, "abc", 3, 0), 3);
  ASSERT_TRUE(pump_until([&] { return server_sink.saw("DataArrival"); }));
  EXPECT_EQ(server->BytesReceived(), 3);
}

TEST_F(ListenTest, AcceptIsRefusedUnlessClosedAndForAnotherObjectsHandle) {
  listen();
  // Not closed: 40020, nothing changes.
  const int32_t handle = server->SocketHandle();
  expect_report([&] { server->Accept(12345); }, vigil::sck::kInvalidState, "CSocketMaster.Accept",
                "Invalid operation at current state");
  EXPECT_EQ(server->SocketHandle(), handle);
  EXPECT_EQ(server->State(), vigil::sckListening);

  // The handle of another object's socket: 40006, and the refused object holds no handle and
  // never touches the other one's.
  auto owner = CSocketMaster::Create();
  owner->Protocol(vigil::sckUDPProtocol);
  owner->Bind(0, "127.0.0.1");
  const int32_t owned = owner->SocketHandle();
  {
    auto thief = CSocketMaster::Create();
    thief->Protocol(vigil::sckUDPProtocol);
    expect_report([&] { thief->Accept(owned); }, vigil::sck::kWrongProtocolOrState,
                  "CSocketMaster.Accept",
                  "Wrong protocol or connection state for the requested transaction or request");
    EXPECT_EQ(thief->SocketHandle(), plat::INVALID_SOCKET);
    EXPECT_EQ(thief->Protocol(), vigil::sckUDPProtocol);
    EXPECT_EQ(thief->State(), vigil::sckClosed);
    thief->CloseSck();  // nothing to close
  }                     // nor on destruction
  EXPECT_TRUE(svc::IsHandleRegistered(owned));
  EXPECT_GE(plat::native_fd(owned), 0);

  // The owner's handle still works.
  Fd udp_peer(::socket(AF_INET, SOCK_DGRAM, 0));
  const sockaddr_in a = loopback(0);
  ASSERT_EQ(::bind(udp_peer.fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  owner->RemoteHost("127.0.0.1");
  owner->RemotePort(bound_port(udp_peer.fd));
  owner->SendData("still mine");
  char buf[16];
  EXPECT_EQ(::recv(udp_peer.fd, buf, sizeof buf, 0), 10);
}

TEST_F(ListenTest, AcceptWhoseOptionsCannotBeReadForgetsTheHandle) {
  // The handle's options are read before anything else: when that fails the report passes
  // through and the object keeps no handle that is not its own. A waiting connection is then
  // closed like any that nobody accepted.
  listen();
  const struct {
    const char* name;
    bool waiting_connection;  // else a handle the library never issued
    int error;
  } rows[] = {{"unknown handle", false, plat::WSAENOTSOCK},
              {"waiting connection", true, plat::WSAENOBUFS}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto conn = CSocketMaster::Create();
    conn->Protocol(vigil::sckUDPProtocol);
    ErrorReport report;
    auto accept = [&](int32_t id) { report = report_of([&] { conn->Accept(id); }); };
    Fd client;
    if (r.waiting_connection) {
      server_sink.on_request = [&](int32_t id) {
        plat::fault::arm(plat::fault::Call::getsockopt, r.error);
        accept(id);
      };
      server_sink.requests.clear();
      client = connect_client();
      ASSERT_TRUE(pump_until([&] { return !server_sink.requests.empty(); }));
    } else {
      accept(0x7FFFFFF0);
    }
    EXPECT_EQ(report.number, r.error);
    EXPECT_EQ(report.source, "CSocketMaster.ProcessOptions");
    EXPECT_EQ(conn->SocketHandle(), plat::INVALID_SOCKET);
    EXPECT_EQ(conn->Protocol(), vigil::sckUDPProtocol);
    EXPECT_EQ(conn->State(), vigil::sckClosed);
    if (r.waiting_connection) {
      EXPECT_FALSE(svc::IsAcceptHeld(server_sink.requests.at(0)));
      EXPECT_TRUE(pump_until([&] { return next_read_ends_connection(client.fd); }));
    }
  }
}

TEST_F(ListenTest, HolderBuffersDataAndCloseUntilAccepted) {
  listen();
  const std::vector<uint8_t> bytes = all_byte_values();
  RecordingSink conn_sink;
  auto conn = CSocketMaster::Create(&conn_sink);
  std::vector<std::string> order;
  Variant peeked;
  conn_sink.on_arrival = [&](int32_t) {
    order.push_back("DataArrival " + std::to_string(conn->BytesReceived()));
    conn->PeekData(peeked, Variant(Variant::vbByteArray));  // readable while sckConnected
  };
  conn_sink.on_close = [&] { order.push_back("CloseSck " + std::to_string(conn->State())); };

  accept_once_held_closed(*conn, 256);
  Fd client = connect_client();
  ASSERT_EQ(::send(client.fd, bytes.data(), bytes.size(), 0), 256);
  client.reset();

  ASSERT_TRUE(pump_until([&] { return server_sink.saw("ConnectionRequest"); }));
  EXPECT_EQ(order, (std::vector<std::string>{"DataArrival 256",
                                             "CloseSck " + std::to_string(vigil::sckClosing)}));
  EXPECT_EQ(conn_sink.arrivals, std::vector<int32_t>{256});
  EXPECT_EQ(conn->State(), vigil::sckClosing);
  EXPECT_EQ(conn->BytesReceived(), 256);
  ASSERT_EQ(peeked.VarType(), Variant::vbByteArray);
  EXPECT_EQ(peeked.AsBytes(), bytes);  // byte-exact through the text hand-over
  EXPECT_TRUE(svc::inspect::AcceptCollectionKeys().empty());
}

TEST_F(ListenTest, HandedOverDataWhoseHandlerClosesEndsClosed) {
  // The peer sent data and closed before the acceptance; the handler of the handed-over data
  // closes the accepting object. It stays closed: no CloseSck event for a connection it no
  // longer holds, and no sckClosing without a handle (which CloseSck could never leave).
  listen();
  RecordingSink conn_sink;
  auto conn = CSocketMaster::Create(&conn_sink);
  conn_sink.on_arrival = [&](int32_t) { conn->CloseSck(); };
  accept_once_held_closed(*conn, 3);
  Fd client = connect_client();
  ASSERT_EQ(::send(client.fd, "abc", 3, 0), 3);
  client.reset();

  ASSERT_TRUE(pump_until([&] { return server_sink.saw("ConnectionRequest"); }));
  EXPECT_EQ(conn_sink.names(), std::vector<std::string>{"DataArrival"});
  EXPECT_EQ(conn_sink.arrivals, std::vector<int32_t>{3});
  EXPECT_EQ(conn->State(), vigil::sckClosed);
  EXPECT_EQ(conn->SocketHandle(), plat::INVALID_SOCKET);
  EXPECT_FALSE(svc::IsHandleRegistered(server_sink.requests.at(0)));
  EXPECT_TRUE(svc::inspect::AcceptCollectionKeys().empty());
  EXPECT_EQ(server->State(), vigil::sckListening);
}

TEST_F(ListenTest, DataArrivalHandlerDropsTheAcceptingObject) {
  // Accept goes on after the DataArrival of the handed-over data (the peer's close follows).
  // A handler that drops the owner's last reference there does not pull the object away from
  // under the call: Accept finishes, then the object goes and closes the connection.
  listen();
  struct DroppingSink : RecordingSink {
    std::shared_ptr<CSocketMaster> owner;
    std::weak_ptr<CSocketMaster> watch;
    bool alive_after_drop = false;
  } conn_sink;
  conn_sink.owner = CSocketMaster::Create(&conn_sink);
  conn_sink.watch = conn_sink.owner;
  conn_sink.on_arrival = [&](int32_t) {
    conn_sink.owner.reset();
    conn_sink.alive_after_drop = !conn_sink.watch.expired();
  };
  int32_t request = 0;
  server_sink.on_request = [&](int32_t id) {
    request = id;
    auto holder = std::dynamic_pointer_cast<CSocketMaster>(svc::GetAcceptHolder(id));
    ASSERT_TRUE(holder);
    EXPECT_TRUE(pump_until(
        [&] { return holder->State() == vigil::sckClosing && holder->BytesReceived() == 3; }));
    holder.reset();
    CSocketMaster* object = conn_sink.owner.get();
    object->Accept(id);
  };
  Fd client = connect_client();
  ASSERT_EQ(::send(client.fd, "abc", 3, 0), 3);
  ASSERT_EQ(::shutdown(client.fd, SHUT_WR), 0);

  ASSERT_TRUE(pump_until([&] { return server_sink.saw("ConnectionRequest"); }));
  EXPECT_TRUE(conn_sink.alive_after_drop) << "destroyed in the middle of Accept";
  EXPECT_EQ(conn_sink.names(), (std::vector<std::string>{"DataArrival", "CloseSck"}));
  EXPECT_TRUE(conn_sink.watch.expired());
  EXPECT_FALSE(svc::IsHandleRegistered(server_sink.requests.at(0)));
  EXPECT_EQ(plat::native_fd(request), -1);
  EXPECT_TRUE(pump_until([&] { return next_read_ends_connection(client.fd); }));
  EXPECT_EQ(server->State(), vigil::sckListening);
}

TEST_F(ListenTest, PeerWithoutReverseEntryHasAnEmptyRemoteHost) {
  listen();
  RecordingSink conn_sink;
  auto conn = CSocketMaster::Create(&conn_sink);
  std::string host_during_event = "unset", ip_during_event;
  server_sink.on_request = [&](int32_t id) {
    host_during_event = server->RemoteHost();
    ip_during_event = server->RemoteHostIP();
    conn->Accept(id);
  };
  Fd client = connect_client("127.0.0.5");  // no name for this address
  ASSERT_GE(client.fd, 0);
  ASSERT_TRUE(pump_until([&] { return server_sink.saw("ConnectionRequest"); }));
  EXPECT_EQ(host_during_event, "");
  EXPECT_EQ(ip_during_event, "127.0.0.5");
  EXPECT_EQ(conn->RemoteHost(), "");
  EXPECT_EQ(conn->RemoteHostIP(), "127.0.0.5");
  EXPECT_EQ(conn->State(), vigil::sckConnected);
}

TEST_F(ListenTest, FailedAcceptCallLeavesTheConnectionWaiting) {
  // accept fails once: the report reaches nobody, the listener keeps listening and the
  // connection is offered on the next notification.
  listen();
  plat::fault::arm(plat::fault::Call::accept, plat::WSAENOBUFS);
  Fd client = connect_client();
  ASSERT_TRUE(pump_until([&] { return server_sink.saw("ConnectionRequest"); }));
  EXPECT_EQ(server_sink.requests.size(), 1u);
  EXPECT_EQ(server->State(), vigil::sckListening);
  EXPECT_TRUE(server_sink.errors.empty());
}

// Out of file descriptors the waiting connection cannot be taken: the owner gets one Error
// (10024, from PostSocket) however long that lasts, the listener keeps listening, and each
// connection is offered as soon as a descriptor is free. Running out again is told again.
TEST_F(ListenTest, OutOfDescriptorsTheOwnerIsToldOnceAndConnectionsWaitForRoom) {
  namespace ts = vigil::test_support;
  listen();
  std::vector<std::shared_ptr<CSocketMaster>> accepted;
  server_sink.on_request = [&](int32_t id) {
    accepted.push_back(CSocketMaster::Create());
    accepted.back()->Accept(id);
  };
  // One connection while descriptors are plenty (the sanitizers' runtime takes some of its
  // own the first time it checks a call), then two more that wait in the kernel's queue.
  Fd first_client = connect_client();
  ASSERT_TRUE(pump_until([&] { return accepted.size() == 1; }));
  Fd second = connect_client();
  Fd third = connect_client();
  ASSERT_GE(second.fd, 0);
  ASSERT_GE(third.fd, 0);

  ts::Exhaustion out = ts::exhaust_descriptors();
  ts::EndExhaustion restore{out};
  ASSERT_TRUE(out.ok);
  ASSERT_TRUE(pump_until([&] { return !server_sink.errors.empty(); }));
  // Pumping on while still out of descriptors tells nobody anything more.
  pump_until([] { return false; }, 300ms);
  ASSERT_EQ(server_sink.errors.size(), 1u);
  EXPECT_EQ(server_sink.errors[0].number, 10024);
  EXPECT_EQ(server_sink.errors[0].description, "Too many open files.");
  EXPECT_EQ(server_sink.errors[0].source, "CSocketMaster.PostSocket");
  EXPECT_EQ(server->State(), vigil::sckListening);
  EXPECT_EQ(accepted.size(), 1u);

  // A descriptor freed elsewhere: the second connection is taken, and the third meets the
  // same shortage, told once more.
  ts::free_one(out);
  ASSERT_TRUE(pump_until([&] { return accepted.size() == 2 && server_sink.errors.size() == 2; }));
  EXPECT_EQ(server_sink.errors[1].number, 10024);

  ts::end_exhaustion(out);
  ASSERT_TRUE(pump_until([&] { return accepted.size() == 3; }));
  EXPECT_EQ(server_sink.errors.size(), 2u);
  EXPECT_EQ(server->State(), vigil::sckListening);
  for (const auto& conn : accepted) EXPECT_EQ(conn->State(), vigil::sckConnected);
}

TEST_F(ListenTest, AcceptWhoseLocalEndCannotBeReadClosesTheConnection) {
  listen();
  auto conn = CSocketMaster::Create();
  ErrorReport report;
  int32_t request = 0;
  std::weak_ptr<CSocketMaster> released_holder;
  server_sink.on_request = [&](int32_t id) {
    request = id;
    released_holder = std::dynamic_pointer_cast<CSocketMaster>(svc::GetAcceptHolder(id));
    plat::fault::arm(plat::fault::Call::getsockname, plat::WSAENOBUFS);
    report = report_of([&] { conn->Accept(id); });
  };
  Fd client = connect_client();
  ASSERT_TRUE(pump_until([&] { return server_sink.saw("ConnectionRequest"); }));
  EXPECT_EQ(report.number, plat::WSAENOBUFS);
  EXPECT_EQ(report.source, "CSocketMaster.Accept");
  EXPECT_TRUE(released_holder.expired());
  EXPECT_EQ(conn->SocketHandle(), plat::INVALID_SOCKET);
  EXPECT_EQ(conn->State(), vigil::sckClosed);
  EXPECT_FALSE(svc::IsHandleRegistered(server_sink.requests.at(0)));
  EXPECT_FALSE(svc::IsAcceptHeld(request));
  EXPECT_EQ(plat::native_fd(request), -1);
  EXPECT_EQ(server->State(), vigil::sckListening);
  EXPECT_TRUE(pump_until([&] { return next_read_ends_connection(client.fd); }));
}

}  // namespace
