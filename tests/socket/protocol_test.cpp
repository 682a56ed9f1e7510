// The protocol rule: 0 alone is a stream, every other stored value a datagram, and Connect,
// SendData and GetData agree with the handle that was made. Each value goes through the real
// paths against a peer of the kind it should be: a listening object (stream) or a bound
// datagram object, on 127.0.0.1 with the real message pump.

#include <limits>

#include "io_support.h"
#include "vigil/platform/winsock.h"
#include "vigil/socket_services/NetErrors.h"

namespace vigil {
namespace {

using namespace test_support;

using Bytes = std::vector<uint8_t>;

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The type of the library handle `s` holds (1 stream, 2 datagram).
int32_t handle_type(const CSocketMaster& s) {
  int32_t type = 0;
  int len = sizeof(type);
  EXPECT_EQ(plat::getsockopt(s.SocketHandle(), plat::WS_SOL_SOCKET, plat::WS_SO_TYPE,
                             reinterpret_cast<char*>(&type), &len),
            0);
  return type;
}

// Connects `s` to a listening object, sends "ping" to the object that accepts and takes its
// "pong" back.
void exchange_as_stream(CSocketMaster& s, RecordingSink& events) {
  RecordingSink listener_events;
  RecordingSink server_events;
  auto listener = CSocketMaster::Create(&listener_events);
  auto server = CSocketMaster::Create(&server_events);
  listener->Bind(0, "127.0.0.1");
  listener->Listen();
  listener_events.on_request = [&](int32_t id) { server->Accept(id); };

  s.Connect("127.0.0.1", listener->LocalPort());
  EXPECT_EQ(s.State(), sckConnecting);
  ASSERT_TRUE(pump_until([&] { return s.State() == sckConnected; }));
  EXPECT_EQ(handle_type(s), 1);
  EXPECT_TRUE(events.saw("Connect"));

  s.SendData(Variant::String("ping"));
  ASSERT_TRUE(pump_until([&] { return server->BytesReceived() == 4; }));
  Variant got;
  server->GetData(got, Variant::vbByteArray);
  EXPECT_EQ(got.AsBytes(), text_bytes("ping"));

  server->SendData(Variant::String("pong"));
  ASSERT_TRUE(pump_until([&] { return s.BytesReceived() == 4; }));
  Variant back;
  s.GetData(back, Variant::vbByteArray);
  EXPECT_EQ(back.AsBytes(), text_bytes("pong"));
  EXPECT_EQ(s.BytesReceived(), 0);
}

// Aims `s` at a bound datagram object with Connect (which only binds), sends "ping" and takes
// the peer's "pong" back as one datagram.
void exchange_as_datagram(CSocketMaster& s, RecordingSink& events) {
  RecordingSink peer_events;
  auto peer = CSocketMaster::Create(&peer_events);
  peer->Protocol(sckUDPProtocol);
  peer->Bind(0, "127.0.0.1");

  s.Connect("127.0.0.1", peer->LocalPort());
  EXPECT_EQ(s.State(), sckOpen);
  EXPECT_EQ(handle_type(s), 2);
  EXPECT_NE(s.LocalPort(), 0);

  Variant got;
  peer_events.on_arrival = [&](int32_t) { peer->GetData(got, Variant::vbByteArray); };
  s.SendData(Variant::String("ping"));
  ASSERT_TRUE(pump_until([&] { return !peer_events.arrivals.empty(); }));
  EXPECT_EQ(peer_events.arrivals.front(), 4);
  EXPECT_EQ(got.AsBytes(), text_bytes("ping"));
  EXPECT_EQ(peer->RemotePort(), s.LocalPort());

  // The datagram is read inside DataArrival: an unread one is removed after the handler.
  int32_t pending_before = -1;
  int32_t pending_after = -1;
  Variant back;
  events.on_arrival = [&](int32_t) {
    pending_before = s.BytesReceived();
    s.GetData(back, Variant::vbByteArray);
    pending_after = s.BytesReceived();
  };
  // RemoteHost/RemotePort take new values in every state of a datagram object.
  peer->RemoteHost("127.0.0.1");
  peer->SendData(Variant::String("pong"));
  ASSERT_TRUE(pump_until([&] { return !events.arrivals.empty(); }));
  EXPECT_EQ(events.arrivals.front(), 4);
  EXPECT_EQ(pending_before, 4);
  EXPECT_EQ(back.AsBytes(), text_bytes("pong"));
  EXPECT_EQ(pending_after, 0);
  // A stream's half-close does not apply.
  expect_report([&] { s.ShutdownSend(); }, sck::kWrongProtocolOrState,
                "CSocketMaster.ShutdownSend");
}

TEST(IoTest, EveryProtocolValueButZeroIsADatagramThroughConnectSendAndReceive) {
  const struct {
    int32_t protocol;
    bool datagram;
  } rows[] = {
      {sckTCPProtocol, false},
      {sckUDPProtocol, true},
      {2, true},
      {7, true},
      {-1, true},
      {std::numeric_limits<int32_t>::max(), true},
      {std::numeric_limits<int32_t>::min(), true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.protocol);
    RecordingSink events;
    auto s = CSocketMaster::Create(&events);
    s->Protocol(r.protocol);
    if (r.datagram) {
      exchange_as_datagram(*s, events);
    } else {
      exchange_as_stream(*s, events);
    }
    EXPECT_EQ(s->Protocol(), r.protocol);
    EXPECT_TRUE(events.errors.empty());
  }
}

}  // namespace
}  // namespace vigil
