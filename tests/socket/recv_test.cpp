// Receiving: stream arrivals into the receive buffer, GetData/PeekData with every type code,
// the maxLen and varType rules, the closing-state rules, datagrams read straight from the
// library (shortened reads and 10040, maxLen 0, the sender recorded), and which datagram is
// removed after DataArrival: the announced one, only while it is still pending, so a handler
// that reads each datagram loses none. Real loopback sockets and the real message pump.

#include <cstring>

#include "io_support.h"
#include "vigil/platform/posix.h"
#include "vigil/platform/window.h"
#include "vigil/platform/winsock.h"
#include "vigil/socket_services/NetErrors.h"
#include "vigil/socket_services/modSocketMaster.h"

namespace vigil {
namespace {

using namespace test_support;

using Bytes = std::vector<uint8_t>;

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- Stream --------------------------------------------------------------------------------

TEST(IoTest, StreamArrivalsAnnounceTheWholeBuffer) {
  StreamPair s;
  ASSERT_TRUE(s.connected());
  ASSERT_TRUE(s.deliver(pattern_bytes(10), 10));
  ASSERT_TRUE(s.deliver(pattern_bytes(5), 15));
  EXPECT_EQ(s.server_events.arrivals, (std::vector<int32_t>{10, 15}));
  EXPECT_EQ(s.server->BytesReceived(), 15);
}

TEST(IoTest, StreamGetAndPeekTakeFromTheFront) {
  struct Row {
    const char* name;
    bool peek;
    Variant max_len;
    std::size_t delivered;
    int32_t left;
  };
  const Row rows[] = {
      {"GetData, no maxLen", false, Variant::Omitted(), 10, 0},
      {"GetData, maxLen 3", false, Variant(3), 3, 7},
      {"GetData, maxLen above pending", false, Variant(50), 10, 0},
      {"GetData, maxLen 2.5 rounds to 2", false, Variant(2.5), 2, 8},
      {"PeekData, no maxLen", true, Variant::Omitted(), 10, 10},
      {"PeekData, maxLen 4", true, Variant(4), 4, 10},
  };
  StreamPair s;
  ASSERT_TRUE(s.connected());
  int32_t total = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Bytes sent = pattern_bytes(10, static_cast<uint32_t>(total));
    total += 10;
    ASSERT_TRUE(s.deliver(sent, total));
    Variant data;
    Variant var_type = Variant::Omitted();
    Variant max_len = row.max_len;
    if (row.peek) {
      s.server->PeekData(data, var_type, max_len);
    } else {
      s.server->GetData(data, var_type, max_len);
    }
    EXPECT_EQ(var_type, Variant(Variant::vbByteArray));
    EXPECT_EQ(data.AsBytes(), Bytes(sent.begin(), sent.begin() + row.delivered));
    EXPECT_EQ(s.server->BytesReceived(), row.left);
    // Drain for the next row.
    Variant rest;
    s.server->GetData(rest);
    total = 0;
  }
}

// Byte arrays read one after the other are values of their own: one the program still holds,
// or one whose bytes still wait in the send buffer (sent on while the kernel has no room),
// keeps its bytes when the next read comes; one let go leaves its storage to the next.
TEST(IoTest, StreamByteArraysKeepTheirBytesWhileHeldOrWaitingToBeSent) {
  StreamPair s;
  ASSERT_TRUE(s.connected());
  const Bytes first = pattern_bytes(10, 1);
  const Bytes second = pattern_bytes(10, 2);
  const Bytes third = pattern_bytes(10, 3);
  ASSERT_TRUE(s.deliver(first, 10));
  Variant held;
  s.server->GetData(held);
  ASSERT_TRUE(s.deliver(second, 10));
  {
    Variant next;
    s.server->GetData(next);
    EXPECT_EQ(next.AsBytes(), second);
  }
  EXPECT_EQ(held.AsBytes(), first) << "the value still held keeps its bytes";

  // The client stops reading and the server's kernel buffers fill up; the server then sends
  // the third on, whose bytes wait in its send buffer while the next read comes.
  s.client->RecvHighWater(0);
  ASSERT_TRUE(s.deliver(third, 10));
  const std::vector<char> filler(64 << 10, 'f');
  std::size_t filled = 0;
  for (;;) {
    const int n =
        plat::send(s.server->SocketHandle(), filler.data(), static_cast<int>(filler.size()), 0);
    if (n == plat::SOCKET_ERROR) break;
    filled += static_cast<std::size_t>(n);
  }
  ASSERT_EQ(plat::WSAGetLastError(), plat::WSAEWOULDBLOCK);
  {
    Variant data;
    s.server->GetData(data);
    s.server->SendData(data);
  }
  EXPECT_EQ(s.server->BytesUnsent(), 10);
  ASSERT_TRUE(s.deliver(first, 10));
  {
    Variant next;
    s.server->GetData(next);
    EXPECT_EQ(next.AsBytes(), first);
  }

  Bytes echoed;
  s.client_events.on_arrival = [&](int32_t) {
    Variant got;
    s.client->GetData(got);
    echoed.insert(echoed.end(), got.AsBytes().begin(), got.AsBytes().end());
  };
  s.client->RecvHighWater(CSocketMaster::kDefaultRecvHighWater);
  ASSERT_TRUE(pump_until([&] { return echoed.size() >= filled + third.size(); }));
  ASSERT_EQ(echoed.size(), filled + third.size());
  EXPECT_EQ(Bytes(echoed.end() - 10, echoed.end()), third)
      << "the bytes waiting to be sent were not overwritten";
}

TEST(IoTest, StreamTypedReadsNeedTheirWholeSize) {
  StreamPair s;
  ASSERT_TRUE(s.connected());
  ASSERT_TRUE(s.deliver({0x78, 0x56, 0x34}, 3));
  Variant data = Variant::Long(77);
  s.server->GetData(data);
  EXPECT_EQ(data, Variant::Long(77));
  EXPECT_EQ(s.server->BytesReceived(), 3);

  ASSERT_TRUE(s.deliver({0x12, 0xAA, 0xBB}, 6));
  s.server->GetData(data);
  EXPECT_EQ(data, Variant::Long(0x12345678));
  EXPECT_EQ(s.server->BytesReceived(), 2);
}

TEST(IoTest, StreamTextWithNothingOrMaxLenZeroIsEmpty) {
  StreamPair s;
  ASSERT_TRUE(s.connected());
  Variant text = Variant::String("old");
  s.server->GetData(text);
  EXPECT_EQ(text, Variant::String(""));

  ASSERT_TRUE(s.deliver(pattern_bytes(10), 10));
  text = Variant::String("old");
  Variant var_type = Variant::Omitted();
  Variant max_len = 0;
  EXPECT_NO_THROW(s.server->GetData(text, var_type, max_len));
  EXPECT_EQ(text, Variant::String(""));
  EXPECT_EQ(s.server->BytesReceived(), 10);

  // A byte array read with maxLen 0 is an empty array.
  Variant bytes;
  s.server->GetData(bytes, Variant::Omitted(), Variant(0));
  EXPECT_EQ(bytes, Variant(Bytes{}));

  // A negative maxLen is refused before anything is read.
  for (bool peek : {false, true}) {
    expect_report(
        [&] {
          Variant d;
          if (peek) {
            s.server->PeekData(d, Variant::Omitted(), Variant(-1));
          } else {
            s.server->GetData(d, Variant::Omitted(), Variant(-1));
          }
        },
        sck::kInvalidArgument, peek ? "CSocketMaster.PeekData" : "CSocketMaster.GetData",
        sck::kOutOfRangeText);
  }
  EXPECT_EQ(s.server->BytesReceived(), 10);
}

TEST(IoTest, StreamTypedValuesRoundTrip) {
  const Variant values[] = {
      Variant::Integer(-12345),
      Variant::Long(-7),
      Variant::Single(3.25f),
      Variant::Double(-1e300),
      Variant::Currency(-98765),
      Variant::Date(45000.75),
      Variant::Boolean(true),
      Variant::Boolean(false),
      Variant::Byte(200),
      Variant::String("h\xC3\xA9llo"),
      Variant::ByteArray({1, 2, 3}),
  };
  StreamPair s;
  ASSERT_TRUE(s.connected());
  for (const Variant& v : values) {
    SCOPED_TRACE(v.VarType());
    s.client->SendData(v);
    // Read into a value of the same type (its own code decides), or by varType.
    Variant typed = v;
    const int32_t need = Variant::FixedSize(v.VarType()) > 0 ? Variant::FixedSize(v.VarType())
                         : v.VarType() == Variant::vbString  ? 5
                                                             : 3;
    ASSERT_TRUE(pump_until([&] { return s.server->BytesReceived() >= need; }));
    Variant by_code;
    Variant code = v.VarType();
    s.server->PeekData(by_code, code, Variant(need));
    s.server->GetData(typed, Variant::Omitted(), Variant(need));
    EXPECT_EQ(typed, v);
    EXPECT_EQ(by_code, v);
    EXPECT_EQ(s.server->BytesReceived(), 0);
  }
}

TEST(IoTest, ClosingStateRefusesReadsUnlessAcceptHolder) {
  // An ordinary object whose peer has closed.
  {
    StreamPair s;
    ASSERT_TRUE(s.connected());
    ASSERT_TRUE(s.deliver(pattern_bytes(4), 4));
    s.client->CloseSck();
    ASSERT_TRUE(pump_until([&] { return s.server->State() == sckClosing; }));
    for (bool peek : {false, true}) {
      expect_report(
          [&] {
            Variant d;
            if (peek) {
              s.server->PeekData(d);
            } else {
              s.server->GetData(d);
            }
          },
          sck::kWrongProtocolOrState, peek ? "CSocketMaster.PeekData" : "CSocketMaster.GetData",
          sck::kWrongProtocolOrStateText);
    }
    EXPECT_EQ(s.server->BytesReceived(), 4);
  }
  // The holder of an accepted connection nobody has taken: GetData serves it in any state,
  // PeekData does not.
  {
    RecordingSink listener_events;
    auto listener = CSocketMaster::Create(&listener_events);
    listener->Bind(0, "127.0.0.1");
    listener->Listen();
    bool checked = false;
    listener_events.on_request = [&](int32_t id) {
      auto holder = std::dynamic_pointer_cast<CSocketMaster>(modSocketMaster::GetAcceptHolder(id));
      ASSERT_TRUE(holder);
      ASSERT_TRUE(pump_until([&] { return holder->State() == sckClosing; }));
      expect_report(
          [&] {
            Variant d;
            holder->PeekData(d);
          },
          sck::kWrongProtocolOrState, "CSocketMaster.PeekData");
      Variant d;
      holder->GetData(d);
      EXPECT_EQ(d.AsBytes(), text_bytes("bye"));
      checked = true;
    };
    // A plain kernel client that has sent and closed before the listener hears of it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in sa = loopback(static_cast<uint16_t>(listener->LocalPort()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::send(fd, "bye", 3, 0), 3);
    ::close(fd);
    ASSERT_TRUE(pump_until([&] { return checked; }));
  }
}

TEST(IoTest, StreamRecvFailureEndsInErrorStateWithoutArrival) {
  StreamPair s;
  ASSERT_TRUE(s.connected());
  plat::fault::arm(plat::fault::Call::recv, plat::WSAECONNRESET);
  s.client->SendData(Variant::String("lost"));
  ASSERT_TRUE(pump_until([&] { return s.server->State() == sckError; }));
  EXPECT_TRUE(s.server_events.arrivals.empty());
  EXPECT_EQ(s.server->BytesReceived(), 0);
}

TEST(IoTest, StaleReadNotificationIsNotAFailure) {
  // A read notification that finds nothing waiting (the library's would-block) leaves the
  // connection as it was; the data that comes next is announced as usual.
  StreamPair s;
  ASSERT_TRUE(s.connected());
  plat::PostMessage(modSocketMaster::inspect::MessageWindow(), modSocketMaster::SOCKET_MESSAGE,
                    static_cast<plat::WPARAM>(s.server->SocketHandle()),
                    plat::wsa_make_lparam(plat::FD_READ, 0));
  s.client->SendData(Variant::String("after"));
  ASSERT_TRUE(pump_until([&] { return !s.server_events.arrivals.empty(); }));
  EXPECT_EQ(s.server->State(), sckConnected);
  EXPECT_EQ(s.server_events.arrivals, (std::vector<int32_t>{5}));
}

// ---- Datagrams ----------------------------------------------------------------------------

// What a DataArrival handler saw and did.
struct Seen {
  Variant data;
  int32_t report = -1;
  std::string report_source;
  int32_t pending_after = -1;
};

TEST(IoTest, DatagramShortReadGivesTheDataThen10040) {
  // maxLen 4 on a 10-byte datagram, and a 6-byte datagram read into a 32-bit integer. GetData
  // removes the datagram at once; PeekData leaves it until the handler returns. The next
  // datagram is intact either way.
  struct Row {
    const char* name;
    bool peek;
    Variant data;
    Variant max_len;
    Bytes datagram;
    Variant expected;
    int32_t pending_after;
  };
  const Bytes ten = pattern_bytes(10, 3);
  const Row rows[] = {
      {"GetData maxLen 4", false, Variant(), Variant(4), ten,
       Variant(Bytes(ten.begin(), ten.begin() + 4)), 0},
      {"PeekData maxLen 4", true, Variant(), Variant(4), ten,
       Variant(Bytes(ten.begin(), ten.begin() + 4)), 10},
      {"GetData text maxLen 4", false, Variant::String(""), Variant(4), text_bytes("abcdefghij"),
       Variant::String("abcd"), 0},
      {"GetData Long of 6 bytes",
       false,
       Variant::Long(0),
       Variant::Omitted(),
       {0x01, 0x02, 0x03, 0x04, 0x05, 0x06},
       Variant::Long(0x04030201),
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DatagramPair p;
    std::vector<Seen> seen;
    p.rx_events.on_arrival = [&](int32_t) {
      Seen s;
      s.data = seen.empty() ? row.data : Variant();
      Variant var_type = Variant::Omitted();
      Variant max_len = seen.empty() ? row.max_len : Variant::Omitted();
      ErrorReport e = report_of([&] {
        if (row.peek && seen.empty()) {
          p.rx->PeekData(s.data, var_type, max_len);
        } else {
          p.rx->GetData(s.data, var_type, max_len);
        }
      });
      s.report = e.number;
      s.report_source = e.source;
      s.pending_after = p.rx->BytesReceived();
      seen.push_back(s);
    };
    p.tx->SendData(Variant(row.datagram));
    p.tx->SendData(Variant::String("second"));
    ASSERT_TRUE(p.await_arrivals(2));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].data, row.expected);
    EXPECT_EQ(seen[0].report, 10040);
    EXPECT_EQ(seen[0].report_source, "CSocketMaster.RecvData");
    // Within the handler: a peek leaves the datagram, a read took it (the second is next).
    EXPECT_EQ(seen[0].pending_after, row.pending_after == 0 ? 6 : row.pending_after);
    EXPECT_EQ(seen[1].data.AsBytes(), text_bytes("second"));
    EXPECT_EQ(seen[1].report, -1);
    EXPECT_EQ(p.rx_events.arrivals,
              (std::vector<int32_t>{static_cast<int32_t>(row.datagram.size()), 6}));
  }
}

TEST(IoTest, DatagramMaxLenZeroRemovesItUnread) {
  for (bool as_text : {false, true}) {
    SCOPED_TRACE(as_text);
    DatagramPair p;
    std::vector<Seen> seen;
    p.rx_events.on_arrival = [&](int32_t) {
      Seen s;
      s.data = as_text ? Variant::String("old") : Variant();
      ErrorReport e = report_of([&] {
        p.rx->GetData(s.data, Variant::Omitted(), seen.empty() ? Variant(0) : Variant::Omitted());
      });
      s.report = e.number;
      s.report_source = e.source;
      s.pending_after = p.rx->BytesReceived();
      seen.push_back(s);
    };
    p.tx->SendData(Variant::String("first!"));
    p.tx->SendData(Variant::String("second datagram"));
    ASSERT_TRUE(p.await_arrivals(2));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].data, as_text ? Variant::String("") : Variant(Bytes{}));
    EXPECT_EQ(seen[0].report, 10040);
    EXPECT_EQ(seen[0].report_source, "CSocketMaster.RecvData");
    EXPECT_EQ(seen[0].pending_after, 15);  // the first is gone, the second waits
    EXPECT_EQ(seen[1].data, as_text ? Variant::String("second datagram")
                                    : Variant(text_bytes("second datagram")));
  }
}

TEST(IoTest, RefusedDatagramReadGivesZerosThenTheError) {
  // A datagram read the library refuses gives as many zeros as the datagram has bytes, then
  // raises the library's error, whatever the block it is read into held before (here the bytes
  // of a datagram of the same size, let go); the datagram is then removed unread.
  DatagramPair p;
  std::vector<Seen> seen;
  Bytes first;
  p.rx_events.on_arrival = [&](int32_t) {
    if (seen.size() == 1) {
      first = seen[0].data.AsBytes();
      seen[0].data = Variant();  // its block is free for the next read
      plat::fault::arm(plat::fault::Call::recvfrom, plat::WSAENETDOWN);
    }
    Seen s;
    Variant var_type(int32_t{Variant::vbByteArray}), max_len = Variant::Omitted();
    ErrorReport e = report_of([&] { p.rx->GetData(s.data, var_type, max_len); });
    s.report = e.number;
    s.report_source = e.source;
    seen.push_back(s);
  };
  const Bytes sent = pattern_bytes(8, 5);
  p.tx->SendData(Variant(sent));
  ASSERT_TRUE(p.await_arrivals(1));
  p.tx->SendData(Variant(pattern_bytes(8, 9)));
  ASSERT_TRUE(p.await_arrivals(2));
  p.tx->SendData(Variant::String("next"));
  ASSERT_TRUE(p.await_arrivals(3));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(first, sent);
  EXPECT_EQ(seen[0].report, -1);
  EXPECT_EQ(seen[1].data, Variant(Bytes(8, 0)));
  EXPECT_EQ(seen[1].report, plat::WSAENETDOWN);
  EXPECT_EQ(seen[1].report_source, "CSocketMaster.RecvData");
  EXPECT_EQ(seen[2].data.AsBytes(), text_bytes("next"));
  EXPECT_EQ(p.rx_events.arrivals, (std::vector<int32_t>{8, 8, 4}));
}

TEST(IoTest, DatagramReadOf10040IntoAReusedBlockGivesWhatTheReadWrote) {
  // 10040 into the block a datagram of as many bytes left (let go): a datagram cut short gives
  // its first bytes, a read that wrote nothing (the library's refusal, or a pending error it
  // hands out) zeros, as any refused read does; then the error.
  struct Case {
    const char* name;
    bool refused;
    Bytes second;
    Bytes given;
  };
  const Bytes cut = pattern_bytes(12, 9);
  const Case cases[] = {
      {"cut short by maxLen", false, cut, Bytes(cut.begin(), cut.begin() + 8)},
      {"refused by the library", true, pattern_bytes(8, 9), Bytes(8, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatagramPair p;
    std::vector<Seen> seen;
    p.rx_events.on_arrival = [&](int32_t) {
      if (seen.size() >= 2) return;
      Variant max_len = Variant::Omitted();
      if (seen.size() == 1) {
        seen[0].data = Variant();  // its block is free for the next read
        if (c.refused) plat::fault::arm(plat::fault::Call::recvfrom, plat::WSAEMSGSIZE);
        max_len = Variant(8);
      }
      Seen s;
      Variant var_type(int32_t{Variant::vbByteArray});
      ErrorReport e = report_of([&] { p.rx->GetData(s.data, var_type, max_len); });
      s.report = e.number;
      s.report_source = e.source;
      seen.push_back(s);
    };
    p.tx->SendData(Variant(pattern_bytes(8, 5)));
    ASSERT_TRUE(p.await_arrivals(1));
    p.tx->SendData(Variant(c.second));
    ASSERT_TRUE(p.await_arrivals(2));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].report, -1);
    EXPECT_EQ(seen[1].data.AsBytes(), c.given);
    EXPECT_EQ(seen[1].report, plat::WSAEMSGSIZE);
    EXPECT_EQ(seen[1].report_source, "CSocketMaster.RecvData");
  }
}

TEST(IoTest, HandlerReadingEachDatagramLosesNone) {
  // Datagrams waiting together, a handler that reads one per event, or all of them in the
  // first event (with a peek before each read, or without): each is read once, in order, and
  // the pending size the handler sees (BytesReceived) is each one's own in turn; the announced
  // one is not removed a second time, and the next datagram is announced next.
  struct Case {
    const char* name;
    bool all_in_the_first_event;
    bool peek_first;
  };
  for (const Case& c : {Case{"one per event", false, false}, Case{"all at once", true, false},
                        Case{"all at once, peeked", true, true}}) {
    SCOPED_TRACE(c.name);
    DatagramPair p;
    std::vector<int32_t> sizes;
    std::vector<Bytes> read;
    const auto take = [&] {
      sizes.push_back(p.rx->BytesReceived());
      Variant peeked, d;
      if (c.peek_first) p.rx->PeekData(peeked);
      p.rx->GetData(d);
      if (c.peek_first) {
        EXPECT_EQ(peeked, d);
      }
      read.push_back(d.AsBytes());
    };
    p.rx_events.on_arrival = [&](int32_t) {
      if (!c.all_in_the_first_event) {
        take();
        return;
      }
      while (p.rx->BytesReceived() > 0) take();
    };
    const Bytes a = pattern_bytes(10, 1), b = pattern_bytes(20, 2), d = pattern_bytes(30, 3);
    p.tx->SendData(Variant(a));
    p.tx->SendData(Variant(b));
    p.tx->SendData(Variant(d));
    const std::size_t events = c.all_in_the_first_event ? 1 : 3;
    ASSERT_TRUE(p.await_arrivals(events));
    EXPECT_EQ(sizes, (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(read, (std::vector<Bytes>{a, b, d}));
    EXPECT_EQ(p.rx->BytesReceived(), 0);
    p.tx->SendData(Variant::String("next"));
    ASSERT_TRUE(p.await_arrivals(events + 1));
    EXPECT_EQ(p.rx_events.arrivals, c.all_in_the_first_event
                                        ? (std::vector<int32_t>{10, 4})
                                        : (std::vector<int32_t>{10, 20, 30, 4}));
    EXPECT_EQ(read.back(), text_bytes("next"));
  }
}

// The blocks byte arrays are read into are shared by every socket of the thread: values read
// from different sockets, more of them held at once than blocks are kept, each keep their
// bytes; once they are let go, the next reads are right again.
TEST(IoTest, ByteArraysOfDifferentSocketsKeepTheirBytes) {
  StreamPair a, b;
  ASSERT_TRUE(a.connected());
  ASSERT_TRUE(b.connected());
  std::vector<std::pair<Variant, Bytes>> held;
  for (uint32_t i = 0; i < 8; ++i) {
    StreamPair& s = i % 2 == 0 ? a : b;
    const Bytes sent = pattern_bytes(16 + i, 10 + i);
    ASSERT_TRUE(s.deliver(sent, static_cast<int32_t>(sent.size())));
    Variant got;
    s.server->GetData(got);
    held.emplace_back(got, sent);
  }
  for (const auto& [value, sent] : held) EXPECT_EQ(value.AsBytes(), sent);
  held.clear();
  for (uint32_t i = 0; i < 4; ++i) {
    StreamPair& s = i % 2 == 0 ? b : a;
    const Bytes sent = pattern_bytes(30 - i, 40 + i);
    ASSERT_TRUE(s.deliver(sent, static_cast<int32_t>(sent.size())));
    Variant got;
    s.server->GetData(got);
    EXPECT_EQ(got.AsBytes(), sent);
  }
}

// Datagram byte arrays are values of their own too: one still held (or peeked, or waiting in
// a value the program passed on) keeps its bytes when the next datagram is read, also when the
// next one is shorter or longer; one let go leaves its storage to the next.
TEST(IoTest, DatagramByteArraysKeepTheirBytesWhileHeld) {
  DatagramPair p;
  std::vector<Variant> held;
  std::vector<Bytes> dropped;
  p.rx_events.on_arrival = [&](int32_t) {
    const std::size_t n = p.rx_events.arrivals.size();
    if (n == 2) {  // peeked first, then taken: two values of the same datagram
      Variant peeked;
      p.rx->PeekData(peeked);
      held.push_back(peeked);
    }
    Variant d;
    p.rx->GetData(d);
    if (n % 2 == 1) {
      held.push_back(d);
    } else {
      dropped.push_back(d.AsBytes());
    }
  };
  const std::vector<Bytes> sent = {pattern_bytes(40, 1), pattern_bytes(12, 2), pattern_bytes(90, 3),
                                   pattern_bytes(5, 4), pattern_bytes(40, 5)};
  for (std::size_t i = 0; i < sent.size(); ++i) {
    p.tx->SendData(Variant(sent[i]));
    ASSERT_TRUE(p.await_arrivals(i + 1));
  }
  ASSERT_EQ(held.size(), 4u);
  EXPECT_EQ(held[0].AsBytes(), sent[0]);
  EXPECT_EQ(held[1].AsBytes(), sent[1]) << "the peeked value";
  EXPECT_EQ(held[2].AsBytes(), sent[2]);
  EXPECT_EQ(held[3].AsBytes(), sent[4]);
  EXPECT_EQ(dropped, (std::vector<Bytes>{sent[1], sent[3]}));
}

TEST(IoTest, UnreadDatagramIsRemovedAfterTheHandlerAndNotAnnouncedAgain) {
  // Handlers that read nothing, that only peek, and a zero-length datagram (announced by
  // nobody): the datagram is gone once the handler has returned; the next one is announced
  // next.
  enum class Kind { ReadsNothing, Peeks, ZeroLength };
  for (Kind kind : {Kind::ReadsNothing, Kind::Peeks, Kind::ZeroLength}) {
    SCOPED_TRACE(static_cast<int>(kind));
    DatagramPair p;
    std::vector<Bytes> read;
    p.rx_events.on_arrival = [&](int32_t) {
      Variant d;
      if (p.rx_events.arrivals.size() == 1 && kind == Kind::ReadsNothing) return;
      if (p.rx_events.arrivals.size() == 1 && kind == Kind::Peeks) {
        p.rx->PeekData(d);
      } else {
        p.rx->GetData(d);
      }
      read.push_back(d.AsBytes());
    };
    const Bytes first = kind == Kind::ZeroLength ? Bytes{} : text_bytes("first");
    if (kind == Kind::ZeroLength) {
      // SendData sends nothing for an empty array; a raw datagram from the sender's handle.
      const plat::SOCKADDR_IN to = ws_loopback(static_cast<uint16_t>(p.rx->LocalPort()));
      ASSERT_EQ(plat::sendto(p.tx->SocketHandle(), "", 0, 0,
                             reinterpret_cast<const plat::SOCKADDR*>(&to), sizeof to),
                0);
    } else {
      p.tx->SendData(Variant(first));
    }
    ASSERT_TRUE(
        pump_until([&] { return kind == Kind::ZeroLength || !p.rx_events.arrivals.empty(); }));
    if (kind != Kind::ZeroLength) {
      EXPECT_EQ(p.rx->BytesReceived(), 0);
    }
    p.tx->SendData(Variant::String("next"));
    const std::size_t want = kind == Kind::ZeroLength ? 1 : 2;
    ASSERT_TRUE(p.await_arrivals(want));
    EXPECT_EQ(p.rx_events.arrivals.back(), 4);
    EXPECT_EQ(read.back(), text_bytes("next"));
    if (kind == Kind::Peeks) {
      EXPECT_EQ(read.front(), first);
    }
    EXPECT_EQ(p.rx_events.arrivals.size(), want);
  }
}

TEST(IoTest, DatagramReadRecordsTheSender) {
  DatagramPair p;
  Variant got;
  p.rx_events.on_arrival = [&](int32_t) { p.rx->GetData(got); };
  p.tx->SendData(Variant::String("who"));
  ASSERT_TRUE(p.await_arrivals(1));
  EXPECT_EQ(p.rx->RemoteHostIP(), "127.0.0.1");
  EXPECT_EQ(p.rx->RemotePort(), p.tx->LocalPort());
  const uint32_t loopback = plat::inet_addr("127.0.0.1");
  plat::HOSTENT* entry =
      plat::gethostbyaddr(reinterpret_cast<const char*>(&loopback), 4, plat::WS_AF_INET);
  EXPECT_EQ(p.rx->RemoteHost(), entry != nullptr ? std::string(entry->h_name) : std::string());
  // A reply goes straight back to the sender.
  Variant reply;
  p.tx_events.on_arrival = [&](int32_t) { p.tx->GetData(reply); };
  if (!p.rx->RemoteHost().empty()) {
    p.rx->SendData(Variant::String("you"));
    ASSERT_TRUE(pump_until([&] { return !p.tx_events.arrivals.empty(); }));
    EXPECT_EQ(reply.AsBytes(), text_bytes("you"));
  }
}

// Each datagram's sender replaces the last one's in the remote fields, whether or not the
// handler read them in between, and replies follow RemoteHost as the handler sets it.
TEST(IoTest, DatagramSendersFollowEachOtherInTheRemoteFields) {
  DatagramPair p;
  RecordingSink other_events;
  std::shared_ptr<CSocketMaster> other = CSocketMaster::Create(&other_events);
  other->Protocol(sckUDPProtocol);
  other->RemoteHost("127.0.0.1");
  other->RemotePort(p.rx->LocalPort());
  other->Bind(0, "127.0.0.2");
  struct Seen {
    std::string ip;
    int32_t port;
  };
  std::vector<Seen> seen;
  p.rx_events.on_arrival = [&](int32_t) {
    Variant got;
    p.rx->GetData(got);
    // Every second datagram's host is left unread until the next one has come.
    if (seen.size() % 2 == 0) {
      seen.push_back({p.rx->RemoteHostIP(), p.rx->RemotePort()});
      p.rx->RemoteHost(p.rx->RemoteHostIP());
      p.rx->SendData(got);
    } else {
      seen.push_back({p.rx->RemoteHostIP(), p.rx->RemotePort()});
    }
  };
  std::vector<std::string> echoes;
  auto record = [](std::vector<std::string>& into, CSocketMaster& s) {
    Variant d;
    s.GetData(d, Variant(int32_t{Variant::vbString}));
    into.push_back(d.AsString());
  };
  std::vector<std::string> tx_echoes, other_echoes;
  p.tx_events.on_arrival = [&](int32_t) { record(tx_echoes, *p.tx); };
  other_events.on_arrival = [&](int32_t) { record(other_echoes, *other); };
  const Seen tx{"127.0.0.1", p.tx->LocalPort()};
  const Seen from2{"127.0.0.2", other->LocalPort()};
  const Seen order[] = {tx, from2, from2, tx, tx, tx, from2, from2};
  for (std::size_t i = 0; i < std::size(order); ++i) {
    CSocketMaster& sender = order[i].ip == tx.ip ? *p.tx : *other;
    sender.SendData(Variant::String("d" + std::to_string(i)));
    ASSERT_TRUE(p.await_arrivals(i + 1)) << i;
    ASSERT_EQ(seen.size(), i + 1);
    EXPECT_EQ(seen[i].ip, order[i].ip) << i;
    EXPECT_EQ(seen[i].port, order[i].port) << i;
  }
  // The last datagram's host was not set by the handler: the reverse lookup's name.
  const uint32_t second = plat::inet_addr("127.0.0.2");
  plat::HOSTENT* entry =
      plat::gethostbyaddr(reinterpret_cast<const char*>(&second), 4, plat::WS_AF_INET);
  ASSERT_TRUE(pump_until([&] { return tx_echoes.size() + other_echoes.size() == 4; }));
  EXPECT_EQ(p.rx->RemoteHost(), entry != nullptr ? std::string(entry->h_name) : std::string());
  EXPECT_EQ(tx_echoes, (std::vector<std::string>{"d0", "d4"}));
  EXPECT_EQ(other_echoes, (std::vector<std::string>{"d2", "d6"}));
}

TEST(IoTest, ReadTypeIsTheDatasThenTheVarTypeAndAnUnnamedTypeIsRefused) {
  struct Row {
    const char* name;
    Variant data;
    Variant var_type;
    int32_t used_type;
    Variant expected;  // Empty: an error report 40018 and nothing read
  };
  const Row rows[] = {
      {"a 16-bit integer wins over varType 8", Variant::Integer(0), Variant(8), 2,
       Variant::Integer(0x4241)},
      {"empty data, varType absent: a byte array", Variant(), Variant::Omitted(), 8209,
       Variant(text_bytes("ABCDEF"))},
      {"empty data, varType 8: a text", Variant(), Variant(8), 8, Variant::String("ABCDEF")},
      {"an empty text counts as text", Variant::String(""), Variant(17), 8,
       Variant::String("ABCDEF")},
      {"empty data, varType 17: a byte", Variant(), Variant::Integer(17), 17, Variant::Byte(0x41)},
      {"empty data, varType 12: refused", Variant(), Variant(12), 12, Variant()},
  };
  // A varType that is given but names no type (a word, or the empty value, which is not an
  // absent argument): refused, and left as it was.
  for (const Variant& given : {Variant::String("text"), Variant()}) {
    SCOPED_TRACE(given.VarType());
    DatagramPair p;
    Variant data;
    Variant var_type = given;
    int32_t report = -1;
    p.rx_events.on_arrival = [&](int32_t) {
      Variant max_len = Variant::Omitted();
      report = report_of([&] { p.rx->GetData(data, var_type, max_len); }).number;
    };
    p.tx->SendData(Variant::String("ABCDEF"));
    ASSERT_TRUE(p.await_arrivals(1));
    EXPECT_EQ(report, sck::kUnsupportedType);
    EXPECT_EQ(var_type, given);
    EXPECT_TRUE(data.IsEmpty());
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DatagramPair p;
    Variant data = row.data;
    Variant var_type = row.var_type;
    int32_t report = -1;
    int32_t pending_after = -1;
    p.rx_events.on_arrival = [&](int32_t) {
      Variant max_len = Variant::Omitted();
      report = report_of([&] { p.rx->GetData(data, var_type, max_len); }).number;
      pending_after = p.rx->BytesReceived();
    };
    p.tx->SendData(Variant::String("ABCDEF"));
    ASSERT_TRUE(p.await_arrivals(1));
    EXPECT_EQ(var_type, Variant(row.used_type));
    if (row.expected.IsEmpty()) {
      EXPECT_EQ(report, sck::kUnsupportedType);
      EXPECT_EQ(pending_after, 6);  // nothing read or removed
      EXPECT_TRUE(data.IsEmpty());
    } else {
      EXPECT_EQ(data, row.expected);
      // A shorter fixed-size read of a datagram reports the truncation.
      EXPECT_EQ(report, Variant::FixedSize(row.used_type) > 0 ? 10040 : -1);
    }
  }
}

TEST(IoTest, MaxLenThatIsNotANumberBecomesThePendingCount) {
  for (bool datagram : {true, false}) {
    SCOPED_TRACE(datagram);
    Variant data;
    Variant var_type = Variant::Omitted();
    Variant max_len = Variant::String("all of it");
    if (datagram) {
      DatagramPair p;
      p.rx_events.on_arrival = [&](int32_t) { p.rx->GetData(data, var_type, max_len); };
      p.tx->SendData(Variant(pattern_bytes(9)));
      ASSERT_TRUE(p.await_arrivals(1));
    } else {
      StreamPair s;
      ASSERT_TRUE(s.connected());
      ASSERT_TRUE(s.deliver(pattern_bytes(9), 9));
      s.server->GetData(data, var_type, max_len);
    }
    EXPECT_EQ(max_len, Variant(9));
    EXPECT_EQ(data.AsBytes(), pattern_bytes(9));
  }
}

TEST(IoTest, DatagramReadsNeedAnOpenObjectAndSomethingPending) {
  // Nothing pending: all three arguments keep their values.
  DatagramPair p;
  Variant data = Variant::String("keep");
  Variant var_type = Variant(3);
  Variant max_len = Variant::String("word");
  p.rx->GetData(data, var_type, max_len);
  p.rx->PeekData(data, var_type, max_len);
  EXPECT_EQ(data, Variant::String("keep"));
  EXPECT_EQ(var_type, Variant(3));
  EXPECT_EQ(max_len, Variant::String("word"));

  // Not open: refused.
  auto closed = CSocketMaster::Create();
  closed->Protocol(sckUDPProtocol);
  for (bool peek : {false, true}) {
    expect_report(
        [&] {
          Variant d;
          if (peek) {
            closed->PeekData(d);
          } else {
            closed->GetData(d);
          }
        },
        sck::kWrongProtocolOrState, peek ? "CSocketMaster.PeekData" : "CSocketMaster.GetData");
  }
  // A stream object that never connected is refused too.
  auto stream = CSocketMaster::Create();
  expect_report(
      [&] {
        Variant d;
        stream->GetData(d);
      },
      sck::kWrongProtocolOrState, "CSocketMaster.GetData");
}

}  // namespace
}  // namespace vigil
