// Sending: the byte layouts of every type code, the refusals, the datagram sender (one
// datagram per SendData, the remote host resolved per send, its failures) and the stream
// sender (chunks, per-run progress counts, the would-block path resumed at write readiness,
// appending while a send waits, the failure path without a notice). Real loopback sockets and
// the real message pump; the fault seam limits or fails what send takes where the kernel
// would not do so on demand.

#include "io_support.h"
#include "vigil/platform/posix.h"
#include "vigil/platform/pump.h"
#include "vigil/platform/window.h"
#include "vigil/platform/winsock.h"
#include "vigil/socket_services/NetErrors.h"
#include "vigil/socket_services/modSocketMaster.h"

namespace vigil {
namespace {

using namespace test_support;

using Bytes = std::vector<uint8_t>;

// Reads every announced datagram as bytes, in order.
struct DatagramLog {
  std::vector<Bytes> datagrams;
  void attach(DatagramPair& p) {
    p.rx_events.on_arrival = [this, &p](int32_t) {
      Variant d;
      p.rx->GetData(d);
      datagrams.push_back(d.AsBytes());
    };
  }
};

TEST(IoTest, EveryTypeCodeGoesOutInItsLayout) {
  struct Row {
    Variant value;
    Bytes expected;
  };
  const Row rows[] = {
      {Variant::Integer(1), {0x01, 0x00}},
      {Variant::Integer(-2), {0xFE, 0xFF}},
      {Variant::Long(1), {0x01, 0x00, 0x00, 0x00}},
      {Variant::Long(0x12345678), {0x78, 0x56, 0x34, 0x12}},
      {Variant::Single(1.0f), {0x00, 0x00, 0x80, 0x3F}},
      {Variant::Double(-2.0), {0, 0, 0, 0, 0, 0, 0x00, 0xC0}},
      {Variant::Currency(12345), {0x39, 0x30, 0, 0, 0, 0, 0, 0}},  // 1.2345
      {Variant::Date(1.5), {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},        // 31 Dec 1899, noon
      {Variant::String("abc"), {0x61, 0x62, 0x63}},
      {Variant::String("\xC3\xA9\xE2\x82\xAC"), {0xE9, 0x80}},  // e-acute, euro sign
      {Variant::String("\xE2\x98\x83"), {'?'}},                 // outside the page
      {Variant::Boolean(true), {0xFF, 0xFF}},
      {Variant::Boolean(false), {0x00, 0x00}},
      {Variant::Byte(65), {0x41}},
      {Variant::ByteArray({0x00, 0xFF, 0x10}), {0x00, 0xFF, 0x10}},
  };
  DatagramPair p;
  DatagramLog log;
  log.attach(p);
  for (const Row& row : rows) p.tx->SendData(row.value);
  ASSERT_TRUE(p.await_arrivals(std::size(rows)));
  ASSERT_EQ(log.datagrams.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].value.VarType());
    EXPECT_EQ(log.datagrams[i], rows[i].expected);
  }
  EXPECT_TRUE(p.tx_events.errors.empty());
  EXPECT_TRUE(p.tx_events.progress.empty());
  EXPECT_EQ(p.tx_events.count("SendComplete"), 0);
}

TEST(IoTest, EmptyTextOrArrayOnAClosedDatagramObjectOnlyBinds) {
  DatagramPair p;
  DatagramLog log;
  log.attach(p);
  for (const Variant& empty : {Variant::String(""), Variant::ByteArray({})}) {
    SCOPED_TRACE(empty.VarType());
    RecordingSink events;
    auto s = CSocketMaster::Create(&events);
    s->Protocol(sckUDPProtocol);
    s->RemoteHost("127.0.0.1");
    s->RemotePort(p.rx->LocalPort());
    s->SendData(empty);
    EXPECT_NE(s->SocketHandle(), plat::INVALID_SOCKET);
    EXPECT_EQ(s->State(), sckOpen);
    EXPECT_NE(s->LocalPort(), 0);
    // Nothing went out: the next thing the receiver sees is the marker.
    s->SendData(Variant::String("marker"));
    ASSERT_TRUE(pump_until([&] { return !log.datagrams.empty(); }));
    EXPECT_EQ(log.datagrams.size(), 1u);
    EXPECT_EQ(log.datagrams.front(), Bytes({'m', 'a', 'r', 'k', 'e', 'r'}));
    log.datagrams.clear();
    EXPECT_TRUE(events.errors.empty());
    EXPECT_TRUE(events.progress.empty());
  }
}

TEST(IoTest, UnsupportedTypesAreRefusedAndNothingGoesOut) {
  const Variant refused[] = {
      Variant::Empty(),
      Variant::Null(),
      Variant::Object(),
      Variant::ErrorValue(5),
      Variant::Decimal(1.5),
      Variant::Omitted(),
      Variant::Array(Variant::vbInteger, {Variant::Integer(1), Variant::Integer(2)}),
      Variant::Array(Variant::vbString, {Variant::String("a")}),
  };
  DatagramPair p;
  DatagramLog log;
  log.attach(p);
  for (const Variant& v : refused) {
    SCOPED_TRACE(v.VarType());
    expect_report([&] { p.tx->SendData(v); }, sck::kUnsupportedType, "CSocketMaster.SendData",
                  "Unsupported variant type.");
    EXPECT_EQ(p.tx->State(), sckOpen);
  }
  // A refused stream send buffers nothing either.
  StreamPair s;
  ASSERT_TRUE(s.connected());
  for (const Variant& v : refused) {
    expect_report([&] { s.client->SendData(v); }, sck::kUnsupportedType, "CSocketMaster.SendData",
                  sck::kUnsupportedTypeText);
  }
  s.client->SendData(Variant::String("z"));
  ASSERT_TRUE(pump_until([&] { return s.server->BytesReceived() == 1; }));
  EXPECT_EQ(s.client_events.progress, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}}));

  p.tx->SendData(Variant::String("marker"));
  ASSERT_TRUE(pump_until([&] { return !log.datagrams.empty(); }));
  EXPECT_EQ(log.datagrams.size(), 1u);
}

TEST(IoTest, StreamObjectNotConnectedToldByTheErrorEventOnly) {
  NoticeCapture notices;
  RecordingSink events;
  // CancelDisplay is not looked at: no notice follows.
  events.on_error = [](std::string&, bool& cancel_display) { cancel_display = false; };
  auto s = CSocketMaster::Create(&events);
  s->SendData(Variant::String("hello"));
  ASSERT_EQ(events.errors.size(), 1u);
  const auto& e = events.errors.front();
  EXPECT_EQ(e.number, 0);
  EXPECT_EQ(e.description,
            "Wrong protocol or connection state for the requested transaction or request");
  EXPECT_EQ(e.scode, 0);
  EXPECT_EQ(e.source, "CSocketMaster.SendData");
  EXPECT_EQ(e.help_file, "");
  EXPECT_EQ(e.help_context, 0);
  EXPECT_FALSE(e.cancel_display);
  EXPECT_TRUE(notices.shown.empty());
  EXPECT_EQ(s->State(), sckClosed);
  EXPECT_EQ(s->SocketHandle(), plat::INVALID_SOCKET);
  EXPECT_TRUE(events.progress.empty());
}

TEST(IoTest, EachDatagramSendDataSendsOneDatagram) {
  DatagramPair p;
  DatagramLog log;
  log.attach(p);
  const std::size_t sizes[] = {1, 100, 7, 65507};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    p.tx->SendData(Variant(pattern_bytes(sizes[i], static_cast<uint32_t>(i))));
  }
  ASSERT_TRUE(p.await_arrivals(std::size(sizes)));
  ASSERT_EQ(log.datagrams.size(), std::size(sizes));
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    EXPECT_EQ(log.datagrams[i], pattern_bytes(sizes[i], static_cast<uint32_t>(i)));
  }
  EXPECT_TRUE(p.tx_events.errors.empty());
  EXPECT_TRUE(p.tx_events.progress.empty());
  EXPECT_EQ(p.tx_events.count("SendComplete"), 0);
  // The receiver recorded the sender.
  EXPECT_EQ(p.rx->RemotePort(), p.tx->LocalPort());
  EXPECT_EQ(p.rx->RemoteHostIP(), "127.0.0.1");
}

TEST(IoTest, DatagramRemoteHostResolvedPerSend) {
  struct Row {
    std::string host;
    int32_t number;  // -1: sent
    std::string description;
  };
  const Row rows[] = {
      {"", 10047, "Address family not supported by protocol family."},
      {"no-such-host.invalid", sck::kInvalidArgument, "Invalid argument"},
      {"localhost", -1, ""},
      {"127.0.0.1", -1, ""},
  };
  DatagramPair p;
  DatagramLog log;
  log.attach(p);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host);
    log.datagrams.clear();
    p.tx->RemoteHost(row.host);
    const auto send = [&] { p.tx->SendData(Variant::String(row.host + "!")); };
    if (row.number == -1) {
      EXPECT_NO_THROW(send());
    } else {
      expect_report(send, row.number, "CSocketMaster.SendBufferedDataUDP", row.description);
    }
    EXPECT_EQ(p.tx->State(), sckOpen);
    if (row.number != -1) {
      // The buffer was emptied: the next send carries only its own bytes.
      p.tx->RemoteHost("127.0.0.1");
      p.tx->SendData(Variant::String("next"));
    }
    ASSERT_TRUE(pump_until([&] { return !log.datagrams.empty(); }));
    const std::string expected = row.number == -1 ? row.host + "!" : "next";
    EXPECT_EQ(log.datagrams.front(), Bytes(expected.begin(), expected.end()));
  }
  EXPECT_TRUE(p.tx_events.errors.empty());
}

TEST(IoTest, OversizedDatagramIsAFullErrorEventReport) {
  NoticeCapture notices;
  DatagramPair p;
  p.tx_events.on_error = [](std::string&, bool& cancel_display) { cancel_display = false; };
  p.tx->SendData(Variant(Bytes(65508, 0x55)));
  ASSERT_EQ(p.tx_events.errors.size(), 1u);
  const auto& e = p.tx_events.errors.front();
  EXPECT_EQ(e.number, 10040);
  EXPECT_EQ(e.description, "Message too long.");
  EXPECT_EQ(e.source, "CSocketMaster.SendBufferedDataUDP");
  EXPECT_TRUE(e.cancel_display);
  EXPECT_EQ(p.tx->State(), sckError);
  ASSERT_EQ(notices.shown.size(), 1u);
  EXPECT_EQ(notices.shown.front().text, "Message too long.");
  EXPECT_EQ(notices.shown.front().title, "CSocketMaster.SendBufferedDataUDP");

  // Still holding its bound handle in sckError, the object binds again and the library
  // refuses; after CloseSck a new handle is made, bound and opened.
  expect_report([&] { p.tx->SendData(Variant::String("x")); }, plat::WSAEINVAL,
                "CSocketMaster.BindInternal");
  p.tx->CloseSck();
  DatagramLog log;
  log.attach(p);
  p.tx->SendData(Variant::String("after"));
  EXPECT_EQ(p.tx->State(), sckOpen);
  ASSERT_TRUE(p.await_arrivals(1));
  EXPECT_EQ(log.datagrams.front(), Bytes({'a', 'f', 't', 'e', 'r'}));
}

TEST(IoTest, StreamSendsInChunksAndCompletesBeforeReturning) {
  // The library takes at most 100 bytes per send: 250 bytes go as 100, 100, 50 in one run.
  StreamPair s;
  ASSERT_TRUE(s.connected());
  plat::fault::limit_send(100);
  const Bytes data = pattern_bytes(250);
  s.client->SendData(Variant(data));
  EXPECT_EQ(s.client_events.progress, (std::vector<std::pair<int32_t, int32_t>>{{250, 0}}));
  EXPECT_EQ(s.client_events.count("SendComplete"), 1);
  EXPECT_EQ(s.client_events.names_of({"DataArrival", "SendProgress", "SendComplete"}),
            (std::vector<std::string>{"SendProgress", "SendComplete"}));
  ASSERT_TRUE(pump_until([&] { return s.server->BytesReceived() == 250; }));
  Variant got;
  s.server->GetData(got);
  EXPECT_EQ(got.AsBytes(), data);
}

TEST(IoTest, HandlersSendDataStartsANewRunInsideTheHandler) {
  StreamPair s;
  ASSERT_TRUE(s.connected());
  int more = 2;
  s.client_events.on_complete = [&] {
    if (more-- > 0) s.client->SendData(Variant(Bytes(10, 0x31)));
  };
  s.client->SendData(Variant(Bytes(5, 0x30)));
  // Each run reports only its own bytes.
  EXPECT_EQ(s.client_events.progress,
            (std::vector<std::pair<int32_t, int32_t>>{{5, 0}, {10, 0}, {10, 0}}));
  EXPECT_EQ(s.client_events.count("SendComplete"), 3);
  ASSERT_TRUE(pump_until([&] { return s.server->BytesReceived() == 25; }));
}

TEST(IoTest, WouldBlockWaitsForWriteReadinessWithPerRunCounts) {
  SlowPeer r;
  ASSERT_EQ(r.client->State(), sckConnected);
  ASSERT_GE(r.fd, 0);
  const std::size_t total = 8u << 20;  // far beyond what the kernel buffers hold
  const Bytes data = pattern_bytes(total, 7);
  r.client->SendData(Variant(data));

  // The first run stopped at would-block and told what it sent and what remains.
  ASSERT_EQ(r.events.progress.size(), 1u);
  EXPECT_EQ(r.events.count("SendComplete"), 0);
  const auto [firstSent, firstRemaining] = r.events.progress.front();
  EXPECT_GT(firstSent, 0);
  EXPECT_EQ(static_cast<std::size_t>(firstSent) + static_cast<std::size_t>(firstRemaining), total);

  // Sending while that send waits only appends: no run, no event now, and the next run
  // reports old and new bytes together.
  const Bytes extra = pattern_bytes(1000, 8);
  r.client->SendData(Variant(extra));
  EXPECT_EQ(r.events.progress.size(), 1u);

  // The peer reads; each read frees buffer space, write readiness resumes the sender.
  Bytes received;
  const std::size_t wanted = total + extra.size();
  auto done = [&] {
    r.read_some(received);
    return r.events.count("SendComplete") > 0 && received.size() == wanted;
  };
  for (int i = 0; i < 400 && !done(); ++i) plat::run_until(done, std::chrono::milliseconds(50));
  ASSERT_EQ(received.size(), wanted);
  EXPECT_EQ(r.events.count("SendComplete"), 1);
  ASSERT_GE(r.events.progress.size(), 2u);
  EXPECT_EQ(r.events.progress.back().second, 0);
  // Each run starts with what the previous one left (plus the appended bytes after the first)
  // and reports only its own bytes.
  std::size_t before = total;
  std::size_t sent = 0;
  for (std::size_t i = 0; i < r.events.progress.size(); ++i) {
    const auto [s, rem] = r.events.progress[i];
    EXPECT_GT(s, 0) << "run " << i;
    EXPECT_EQ(static_cast<std::size_t>(s) + static_cast<std::size_t>(rem), before) << "run " << i;
    sent += static_cast<std::size_t>(s);
    before = static_cast<std::size_t>(rem) + (i == 0 ? extra.size() : 0);
  }
  EXPECT_EQ(sent, total + extra.size());
  Bytes expected = data;
  expected.insert(expected.end(), extra.begin(), extra.end());
  EXPECT_TRUE(received == expected);
}

// A peer that half-closes its side still reads: the bytes SendData accepted before the close
// reach it all, and the run still ends with SendComplete, instead of being dropped in the
// buffer once the object is closing.
TEST(IoTest, BytesAcceptedBeforeThePeersHalfCloseAreStillSent) {
  SlowPeer r;
  ASSERT_EQ(r.client->State(), sckConnected);
  ASSERT_GE(r.fd, 0);
  const std::size_t total = 8u << 20;
  const Bytes data = pattern_bytes(total, 11);
  r.client->SendData(Variant(data));
  ASSERT_EQ(r.events.count("SendComplete"), 0)
      << "the kernel took everything at once; the case needs a wait";

  ASSERT_EQ(::shutdown(r.fd, SHUT_WR), 0);
  ASSERT_TRUE(pump_until([&] { return r.client->State() == sckClosing; }));
  EXPECT_EQ(r.events.count("CloseSck"), 1);

  Bytes received;
  auto done = [&] {
    r.read_some(received);
    return received.size() == total && r.events.count("SendComplete") > 0;
  };
  for (int i = 0; i < 400 && !done(); ++i) plat::run_until(done, std::chrono::milliseconds(50));
  ASSERT_EQ(received.size(), total);
  EXPECT_TRUE(received == data);
  EXPECT_EQ(r.events.count("SendComplete"), 1);
  EXPECT_TRUE(r.events.errors.empty());
  EXPECT_EQ(r.client->State(), sckClosing);
}

// A SendProgress handler may drop the last reference to the object that is sending: the
// call ends without touching freed memory (the sanitizer build proves it).
TEST(IoTest, ProgressHandlerMayDropTheSendingObject) {
  StreamPair p;
  ASSERT_TRUE(p.connected());
  p.client_events.on_progress = [&](int32_t, int32_t) { p.client.reset(); };
  CSocketMaster* sender = p.client.get();
  sender->SendData(Variant(pattern_bytes(1000, 3)));
  EXPECT_EQ(p.client, nullptr);
  EXPECT_EQ(p.client_events.progress.size(), 1u);
  // The object lives until the call returns, so its run still completes.
  EXPECT_EQ(p.client_events.count("SendComplete"), 1);
}

// The same from a handler of the object's own DataArrival, where the notification being
// handled holds the object: an echo whose SendProgress drops the server.
TEST(IoTest, ProgressHandlerMayDropTheObjectEchoingFromItsDataArrival) {
  StreamPair p;
  ASSERT_TRUE(p.connected());
  p.server_events.on_arrival = [&](int32_t) {
    Variant d;
    p.server->GetData(d);
    p.server->SendData(d);
  };
  p.server_events.on_progress = [&](int32_t, int32_t) { p.server.reset(); };
  const Bytes sent = pattern_bytes(1000, 5);
  p.client->SendData(Variant(sent));
  ASSERT_TRUE(pump_until([&] { return p.server == nullptr; }));
  EXPECT_EQ(p.server_events.progress.size(), 1u);
  EXPECT_EQ(p.server_events.count("SendComplete"), 1);
  Bytes echoed;
  p.client_events.on_arrival = [&](int32_t) {
    Variant d;
    p.client->GetData(d);
    echoed.insert(echoed.end(), d.AsBytes().begin(), d.AsBytes().end());
  };
  ASSERT_TRUE(pump_until([&] { return echoed.size() >= sent.size(); }));
  EXPECT_EQ(echoed, sent);
}

TEST(IoTest, RefusedFirstPieceRaisesNoProgress) {
  StreamPair s;
  ASSERT_TRUE(s.connected());
  plat::fault::arm(plat::fault::Call::send, plat::WSAEWOULDBLOCK);
  s.client->SendData(Variant(Bytes(250, 0x41)));
  EXPECT_TRUE(s.client_events.progress.empty());
  EXPECT_TRUE(s.client_events.errors.empty());
  EXPECT_EQ(s.client->State(), sckConnected);
  // The bytes wait; a send now only appends.
  s.client->SendData(Variant(Bytes(50, 0x42)));
  EXPECT_TRUE(s.client_events.progress.empty());
  // Write readiness (posted as the library would after buffer space is free) sends both.
  plat::PostMessage(modSocketMaster::inspect::MessageWindow(), modSocketMaster::SOCKET_MESSAGE,
                    static_cast<plat::WPARAM>(s.client->SocketHandle()),
                    plat::wsa_make_lparam(plat::FD_WRITE, 0));
  ASSERT_TRUE(pump_until([&] { return s.client_events.count("SendComplete") == 1; }));
  EXPECT_EQ(s.client_events.progress, (std::vector<std::pair<int32_t, int32_t>>{{300, 0}}));
  ASSERT_TRUE(pump_until([&] { return s.server->BytesReceived() == 300; }));
}

TEST(IoTest, StreamSendFailureIsAnErrorEventWithoutANotice) {
  NoticeCapture notices;
  StreamPair s;
  ASSERT_TRUE(s.connected());
  // A notice would follow elsewhere; not here.
  s.client_events.on_error = [](std::string&, bool& cancel_display) { cancel_display = false; };
  plat::fault::limit_send(100);
  plat::fault::arm(plat::fault::Call::send, plat::WSAECONNRESET);
  s.client->SendData(Variant(Bytes(250, 0x41)));
  ASSERT_EQ(s.client_events.errors.size(), 1u);
  const auto& e = s.client_events.errors.front();
  EXPECT_EQ(e.number, plat::WSAECONNRESET);
  EXPECT_EQ(e.description, modSocketMaster::DescribeNetworkError(plat::WSAECONNRESET));
  EXPECT_EQ(e.source, "CSocketMaster.SendBufferedData");
  EXPECT_EQ(e.scode, 0);
  EXPECT_TRUE(e.cancel_display);
  EXPECT_TRUE(notices.shown.empty());
  EXPECT_EQ(s.client->State(), sckError);
  EXPECT_TRUE(s.client_events.progress.empty());
  // Bytes left after the failure are never sent: write readiness serves connected objects
  // only, and SendData refuses the object now.
  s.client->SendData(Variant::String("x"));
  EXPECT_EQ(s.client_events.errors.size(), 2u);
  EXPECT_EQ(s.client_events.errors.back().number, 0);
}

TEST(IoTest, WriteReadinessOutsideAConnectionDoesNothing) {
  DatagramPair p;
  RecordingSink events;
  auto closed_stream = CSocketMaster::Create(&events);
  closed_stream->Bind(0, "127.0.0.1");  // a stream handle, open but not connected
  for (int32_t handle : {p.tx->SocketHandle(), closed_stream->SocketHandle()}) {
    plat::PostMessage(modSocketMaster::inspect::MessageWindow(), modSocketMaster::SOCKET_MESSAGE,
                      static_cast<plat::WPARAM>(handle), plat::wsa_make_lparam(plat::FD_WRITE, 0));
  }
  // A datagram sent after the notifications arrives after they have been handled.
  DatagramLog log;
  log.attach(p);
  p.tx->SendData(Variant::String("after"));
  ASSERT_TRUE(p.await_arrivals(1));
  EXPECT_TRUE(p.tx_events.errors.empty() && p.tx_events.progress.empty());
  EXPECT_TRUE(events.errors.empty() && events.progress.empty());
  EXPECT_EQ(closed_stream->State(), sckOpen);
  EXPECT_EQ(p.tx->State(), sckOpen);
}

}  // namespace
}  // namespace vigil
