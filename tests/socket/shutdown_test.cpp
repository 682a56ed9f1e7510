// ShutdownSend, the half-close of a stream connection, on real loopback connections through
// the real message pump: the peer reads every byte and then the end of the stream while this
// side goes on receiving; a half-close asked for while bytes still wait in the send buffer
// happens once they are out; the refusals and both failure paths (at once: an ErrorReport;
// deferred: the Error event); the control passes the member through.
#include "io_support.h"
#include "vigil/platform/posix.h"
#include "vigil/platform/pump.h"
#include "vigil/platform/winsock.h"
#include "vigil/socket/Socket.h"
#include "vigil/socket_services/NetErrors.h"

namespace vigil {
namespace {

using namespace test_support;

using Bytes = std::vector<uint8_t>;

// Text bytes of `s`.
Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The bytes the object holds, taken out as a byte array.
std::string take_all(CSocketMaster& s) {
  Variant d;
  s.GetData(d, Variant(int32_t{Variant::vbByteArray}));
  const Bytes& b = d.AsBytes();
  return std::string(b.begin(), b.end());
}

TEST(IoTest, SendDataAfterTheHalfCloseIsAnErrorEvent) {
  StreamPair p;
  ASSERT_TRUE(p.connected());
  p.client->ShutdownSend();
  p.client->SendData(Variant(bytes_of("late")));
  expect_error(p.client_events, 10058, "CSocketMaster.SendBufferedData",
               "Cannot send after socket shutdown.");
  EXPECT_EQ(p.client->State(), sckError);
}

TEST(IoTest, HalfClosedSideStillReceivesAndThePeerSeesTheEnd) {
  SlowPeer r;
  ASSERT_EQ(r.client->State(), sckConnected);
  ASSERT_GE(r.fd, 0);
  r.client->SendData(Variant(bytes_of("request")));
  r.client->ShutdownSend();
  r.client->ShutdownSend();  // again: nothing more
  EXPECT_EQ(r.client->State(), sckConnected);

  // The peer reads every byte and then the end of the stream.
  Bytes received;
  ASSERT_TRUE(r.read_to_end(received));
  EXPECT_EQ(std::string(received.begin(), received.end()), "request");

  // The half-closed side goes on receiving, and is told when the peer closes too.
  ASSERT_EQ(::send(r.fd, "answer", 6, 0), 6);
  ASSERT_TRUE(pump_until([&] { return r.client->BytesReceived() >= 6; }));
  EXPECT_EQ(take_all(*r.client), "answer");
  EXPECT_EQ(r.events.count("CloseSck"), 0);
  EXPECT_EQ(r.client->State(), sckConnected);
  ::close(r.fd);
  r.fd = -1;
  ASSERT_TRUE(pump_until([&] { return r.events.count("CloseSck") > 0; }));
  EXPECT_EQ(r.client->State(), sckClosing);
  EXPECT_TRUE(r.events.errors.empty());
}

TEST(IoTest, HalfCloseWaitsForTheSendBuffer) {
  SlowPeer r;
  ASSERT_EQ(r.client->State(), sckConnected);
  ASSERT_GE(r.fd, 0);
  const Bytes data = pattern_bytes(8u << 20, 3);
  r.client->SendData(Variant(data));
  ASSERT_EQ(r.events.count("SendComplete"), 0)
      << "the kernel took everything at once; the case needs a wait";
  r.client->ShutdownSend();

  // A SendComplete handler's bytes still go out before the end of the stream.
  const Bytes tail = bytes_of("tail");
  r.events.on_complete = [&] {
    if (r.events.count("SendComplete") == 1) r.client->SendData(Variant(tail));
  };
  Bytes received;
  ASSERT_TRUE(r.read_to_end(received));
  Bytes expected = data;
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
  EXPECT_EQ(r.events.count("SendComplete"), 2);
  EXPECT_TRUE(r.events.errors.empty());
  EXPECT_EQ(r.client->State(), sckConnected);
}

TEST(IoTest, DeferredHalfCloseFailureIsAnErrorEvent) {
  SlowPeer r;
  ASSERT_EQ(r.client->State(), sckConnected);
  r.client->SendData(Variant(pattern_bytes(8u << 20, 4)));
  ASSERT_EQ(r.events.count("SendComplete"), 0)
      << "the kernel took everything at once; the case needs a wait";
  r.client->ShutdownSend();
  plat::fault::arm(plat::fault::Call::shutdown, plat::WSAENETDOWN);
  Bytes received;
  for (int i = 0; i < 400 && r.events.count("SendComplete") == 0; ++i) {
    r.read_some(received);
    plat::run_until([&] { return r.events.count("SendComplete") > 0; },
                    std::chrono::milliseconds(20));
  }
  ASSERT_EQ(r.events.count("SendComplete"), 1);
  ASSERT_EQ(r.events.errors.size(), 1u);
  EXPECT_EQ(r.events.errors[0].number, 10050);
  EXPECT_EQ(r.events.errors[0].source, "CSocketMaster.ShutdownSend");
  EXPECT_TRUE(r.events.errors[0].cancel_display);
  EXPECT_EQ(r.client->State(), sckError);
}

TEST(IoTest, RefusedHalfClosesChangeNothing) {
  // Objects that have no stream connection to half-close: 40006, nothing changes.
  RecordingSink ev;
  auto closed = CSocketMaster::Create(&ev);
  auto udp = CSocketMaster::Create(&ev);
  udp->Protocol(sckUDPProtocol);
  udp->Bind(0, "127.0.0.1");
  auto listening = CSocketMaster::Create(&ev);
  listening->Bind(0, "127.0.0.1");
  listening->Listen();
  for (CSocketMaster* s : {closed.get(), udp.get(), listening.get()}) {
    const int32_t state = s->State();
    SCOPED_TRACE(state);
    expect_report([&] { s->ShutdownSend(); }, sck::kWrongProtocolOrState,
                  "CSocketMaster.ShutdownSend");
    EXPECT_EQ(s->State(), state);
  }

  // The library refuses at once: its error as an ErrorReport, the connection as it was.
  StreamPair p;
  ASSERT_TRUE(p.connected());
  plat::fault::arm(plat::fault::Call::shutdown, plat::WSAENETDOWN);
  expect_report([&] { p.client->ShutdownSend(); }, 10050, "CSocketMaster.ShutdownSend");
  EXPECT_EQ(p.client->State(), sckConnected);
  EXPECT_TRUE(p.deliver(bytes_of("still"), 5));
  p.client->ShutdownSend();  // a later call does it
  EXPECT_TRUE(pump_until([&] { return p.server_events.count("CloseSck") > 0; }));
}

TEST(IoTest, TheControlPassesTheHalfCloseThrough) {
  StreamPair p;
  ASSERT_TRUE(p.connected());
  // A control connected to the pair's listener: its half-close reaches the peer.
  RecordingSink host_events;
  Socket control(&host_events);
  std::shared_ptr<CSocketMaster> accepted = CSocketMaster::Create(&p.server_events);
  p.listener_events.on_request = [&](int32_t id) { accepted->Accept(id); };
  control.Connect("127.0.0.1", p.listener->LocalPort());
  ASSERT_TRUE(pump_until(
      [&] { return control.State() == sckConnected && accepted->State() == sckConnected; }));
  const int closes_before = p.server_events.count("CloseSck");
  control.ShutdownSend();
  EXPECT_TRUE(pump_until([&] { return p.server_events.count("CloseSck") > closes_before; }));
  EXPECT_EQ(accepted->State(), sckClosing);
  EXPECT_EQ(control.State(), sckConnected);
  expect_report([&] { Socket().ShutdownSend(); }, sck::kWrongProtocolOrState,
                "CSocketMaster.ShutdownSend");
}

}  // namespace
}  // namespace vigil
