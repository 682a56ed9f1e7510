// The WSAAsyncSelect notification rules against real loopback sockets through the real pump.
#include <cstring>
#include <string>
#include <vector>

#include "posix_probe.h"
#include "support.h"
#include "vigil/tests/support/descriptor_exhaustion.h"

namespace {

using namespace vigil::test_support;

class Notifications : public PlatformTest {
 protected:
  // A connected pair: `ours` accepted from a selected listener, `peer` a blocking client.
  struct Pair {
    SOCKET ours;
    SOCKET peer;
  };
  Pair accepted_pair() {
    SOCKET l = listener(true);
    SOCKET peer = blocking_client(port_of(l));
    EXPECT_TRUE(wait_count(l, FD_ACCEPT, 1));
    SOCKET ours = accept(l, nullptr, nullptr);
    EXPECT_NE(ours, INVALID_SOCKET) << WSAGetLastError();
    closesocket(l);
    return {ours, peer};
  }
  // Selected sockets whose peers each make one of them readable: accepted stream sockets with
  // their blocking clients, or datagram sockets with one sender.
  struct ManySockets {
    bool dgram;
    std::vector<SOCKET> ours, peers;
    SOCKET sender = INVALID_SOCKET;
  };
  ManySockets many_sockets(bool dgram, size_t n) {
    ManySockets m{dgram, {}, {}};
    if (dgram) {
      for (size_t i = 0; i < n; ++i) m.ours.push_back(selected(bound(WS_SOCK_DGRAM)));
      m.sender = socket(WS_AF_INET, WS_SOCK_DGRAM, 0);
      return m;
    }
    SOCKET l = listener(true);
    for (size_t i = 0; i < n; ++i) m.peers.push_back(blocking_client(port_of(l)));
    EXPECT_TRUE(pump_until([&] {
      for (SOCKET s; (s = accept(l, nullptr, nullptr)) != INVALID_SOCKET;) m.ours.push_back(s);
      return m.ours.size() == n;
    }));
    closesocket(l);
    return m;
  }
  // One byte to each of `m.ours`.
  static void send_each_a_byte(const ManySockets& m) {
    if (!m.dgram) {
      for (SOCKET p : m.peers) send_all(p, "x");
      return;
    }
    for (SOCKET s : m.ours) {
      auto to = ws_loopback(port_of(s));
      ASSERT_EQ(sendto(m.sender, "x", 1, 0, sa(to), sizeof to), 1);
    }
  }
  static void close_all(const ManySockets& m) {
    if (m.sender != INVALID_SOCKET) closesocket(m.sender);
    for (SOCKET s : m.ours) closesocket(s);
    for (SOCKET p : m.peers) closesocket(p);
  }
  static void send_all(SOCKET s, const std::string& data) {
    ASSERT_EQ(send(s, data.data(), static_cast<int>(data.size()), 0), static_cast<int>(data.size()))
        << WSAGetLastError();
  }
};

TEST_F(Notifications, ReadIsPostedOnceUntilRecvAndAgainWhileDataRemains) {
  auto [ours, peer] = accepted_pair();
  send_all(peer, "0123456789");
  ASSERT_TRUE(wait_count(ours, FD_READ, 1));

  // More data before any recv: no second FD_READ.
  send_all(peer, "abcdefghij");
  int fd = native_fd(ours);
  ASSERT_TRUE(pump_until([&] { return probe::waiting(fd) == 20; }));
  pump();
  EXPECT_EQ(count(ours, FD_READ), 1);

  // A partial recv re-enables it, and as data still waits it comes again.
  char buf[64];
  ASSERT_EQ(recv(ours, buf, 5, 0), 5);
  ASSERT_TRUE(wait_count(ours, FD_READ, 2));

  // A peek re-enables it as well.
  ASSERT_EQ(recv(ours, buf, 5, WS_MSG_PEEK), 5);
  ASSERT_TRUE(wait_count(ours, FD_READ, 3));

  // Reading everything re-enables it, but nothing waits: no further FD_READ.
  ASSERT_EQ(recv(ours, buf, sizeof buf, 0), 15);
  pump();
  pump();
  EXPECT_EQ(count(ours, FD_READ), 3);
  // Until new data comes.
  send_all(peer, "z");
  ASSERT_TRUE(wait_count(ours, FD_READ, 4));
  EXPECT_EQ(error_of(ours, FD_READ), 0);
}

TEST_F(Notifications, ReadOnDatagramsOnePerRecvfrom) {
  SOCKET u = selected(bound(WS_SOCK_DGRAM), FD_READ);
  SOCKET sender = socket(WS_AF_INET, WS_SOCK_DGRAM, 0);
  auto to = ws_loopback(port_of(u));
  ASSERT_EQ(sendto(sender, "one", 3, 0, sa(to), sizeof to), 3);
  ASSERT_EQ(sendto(sender, "two", 3, 0, sa(to), sizeof to), 3);
  ASSERT_TRUE(wait_count(u, FD_READ, 1));
  pump();
  EXPECT_EQ(count(u, FD_READ), 1);
  char buf[16];
  SOCKADDR_IN from{};
  int fromlen = sizeof from;
  ASSERT_EQ(recvfrom(u, buf, sizeof buf, 0, reinterpret_cast<SOCKADDR*>(&from), &fromlen), 3);
  EXPECT_EQ(std::string(buf, 3), "one");
  EXPECT_EQ(from.sin_addr, inet_addr("127.0.0.1"));
  EXPECT_EQ(ntohs(from.sin_port), port_of(sender));
  ASSERT_TRUE(wait_count(u, FD_READ, 2));
  ASSERT_EQ(recvfrom(u, buf, sizeof buf, 0, nullptr, nullptr), 3);
  EXPECT_EQ(std::string(buf, 3), "two");
  pump();
  pump();
  EXPECT_EQ(count(u, FD_READ), 2);
}

// Asking for the size of the next datagram and then reading it, whatever its size (the large
// ones, above a few KiB, are read from the kernel by the receive call itself; the next small
// one is taken when its size is asked for again): each read gives its datagram whole, with its
// sender, in order, and one FD_READ comes per datagram.
TEST_F(Notifications, DatagramSizeThenReadGivesEachDatagramWholeWhateverItsSize) {
  SOCKET u = selected(bound(WS_SOCK_DGRAM), FD_READ);
  SOCKET sender = socket(WS_AF_INET, WS_SOCK_DGRAM, 0);
  auto to = ws_loopback(port_of(u));
  const int sizes[] = {64, 0, 9000, 1, 65507, 8192, 8193, 300};
  int reads = 0;
  for (int size : sizes) {
    std::string datagram(static_cast<size_t>(size), 'a');
    for (int i = 0; i < size; ++i)
      datagram[static_cast<size_t>(i)] = static_cast<char>('a' + (i * 7 + size) % 26);
    ASSERT_EQ(sendto(sender, datagram.data(), size, 0, sa(to), sizeof to), size) << size;
    ASSERT_TRUE(wait_count(u, FD_READ, reads + 1)) << size;
    uint32_t waiting = 12345;
    ASSERT_EQ(ioctlsocket(u, WS_FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, static_cast<uint32_t>(size));
    ASSERT_EQ(ioctlsocket(u, WS_FIONREAD, &waiting), 0) << "asked twice";
    EXPECT_EQ(waiting, static_cast<uint32_t>(size));
    std::vector<char> buf(65536, '\0');
    SOCKADDR_IN from{};
    int fromlen = sizeof from;
    ASSERT_EQ(recvfrom(u, buf.data(), static_cast<int>(buf.size()), 0,
                       reinterpret_cast<SOCKADDR*>(&from), &fromlen),
              size);
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(size)), datagram) << size;
    EXPECT_EQ(ntohs(from.sin_port), port_of(sender));
    ++reads;
  }
  pump();
  pump();
  EXPECT_EQ(count(u, FD_READ), reads);
}

// A datagram whose size was asked for stays the next one for a peek, a short read and
// FD_READ: a peek gives it and leaves it, FD_READ coming again for it; a read into too small a
// buffer fills the buffer, fails with 10040 and takes it; the datagram behind it comes next.
TEST_F(Notifications, DatagramWhoseSizeWasAskedStaysNextForPeekAndShortRead) {
  SOCKET u = selected(bound(WS_SOCK_DGRAM), FD_READ);
  SOCKET sender = socket(WS_AF_INET, WS_SOCK_DGRAM, 0);
  auto to = ws_loopback(port_of(u));
  ASSERT_EQ(sendto(sender, "first!", 6, 0, sa(to), sizeof to), 6);
  ASSERT_TRUE(wait_count(u, FD_READ, 1));
  uint32_t waiting = 0;
  ASSERT_EQ(ioctlsocket(u, WS_FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 6u);
  char buf[16] = {};
  ASSERT_EQ(recv(u, buf, sizeof buf, WS_MSG_PEEK), 6);
  EXPECT_EQ(std::string(buf, 6), "first!");
  ASSERT_TRUE(wait_count(u, FD_READ, 2)) << "the peeked datagram is still there";
  ASSERT_EQ(ioctlsocket(u, WS_FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 6u);

  ASSERT_EQ(sendto(sender, "second", 6, 0, sa(to), sizeof to), 6);
  std::memset(buf, 0, sizeof buf);
  EXPECT_EQ(recv(u, buf, 3, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  EXPECT_EQ(std::string(buf, 3), "fir");
  ASSERT_TRUE(wait_count(u, FD_READ, 3));
  ASSERT_EQ(ioctlsocket(u, WS_FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 6u);
  ASSERT_EQ(recv(u, buf, sizeof buf, 0), 6);
  EXPECT_EQ(std::string(buf, 6), "second");
  ASSERT_EQ(ioctlsocket(u, WS_FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 0u);
  pump();
  pump();
  EXPECT_EQ(count(u, FD_READ), 3);
}

// A connected datagram socket that the peer refused (an ICMP port unreachable) and that then
// receives a datagram: FIONREAD tells the datagram's size, the next read fails with 10054 and
// the one after gives the datagram, as the kernel orders them.
TEST_F(Notifications, DatagramBehindAPendingErrorComesAfterTheError) {
  SOCKET u = selected(bound(WS_SOCK_DGRAM), FD_READ);
  // A port with nobody on it (bound, read, then closed), which the socket is connected to.
  SOCKET gone = bound(WS_SOCK_DGRAM);
  const uint16_t port = port_of(gone);
  ASSERT_EQ(closesocket(gone), 0);
  auto peer = ws_loopback(port);
  ASSERT_EQ(connect(u, sa(peer), sizeof peer), 0);
  ASSERT_EQ(send(u, "x", 1, 0), 1);
  ASSERT_TRUE(wait_count(u, FD_READ, 1)) << "the refusal is reported";
  // The peer's port comes to life and sends one datagram.
  SOCKET back = socket(WS_AF_INET, WS_SOCK_DGRAM, 0);
  ASSERT_EQ(bind(back, sa(peer), sizeof peer), 0) << WSAGetLastError();
  SOCKADDR_IN ours{};
  int len = sizeof ours;
  ASSERT_EQ(getsockname(u, reinterpret_cast<SOCKADDR*>(&ours), &len), 0);
  ours.sin_addr = inet_addr("127.0.0.1");
  ASSERT_EQ(sendto(back, "hello", 5, 0, sa(ours), sizeof ours), 5);
  ASSERT_TRUE(pump_until([&] { return probe::waiting(native_fd(u)) == 5; }));

  uint32_t waiting = 0;
  ASSERT_EQ(ioctlsocket(u, WS_FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 5u);
  char buf[16] = {};
  EXPECT_EQ(recv(u, buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  ASSERT_TRUE(wait_count(u, FD_READ, 2));
  ASSERT_EQ(recv(u, buf, sizeof buf, 0), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
}

TEST_F(Notifications, WriteOnlyAtConnectionAndAfterWouldBlock) {
  auto [ours, peer] = accepted_pair();
  // FD_WRITE once the connection is accepted.
  ASSERT_TRUE(wait_count(ours, FD_WRITE, 1));
  // Successful sends do not bring another one.
  send_all(ours, "hello");
  pump();
  pump();
  EXPECT_EQ(count(ours, FD_WRITE), 1);

  // Fill the path until the kernel refuses with 10035, the peer not reading.
  std::string chunk(65536, 'x');
  int sent_total = 5;
  for (int i = 0; i < 10000; ++i) {
    int n = send(ours, chunk.data(), static_cast<int>(chunk.size()), 0);
    if (n == SOCKET_ERROR) {
      ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
      break;
    }
    sent_total += n;
  }
  pump();
  EXPECT_EQ(count(ours, FD_WRITE), 1) << "buffer still full: no FD_WRITE yet";

  // The peer drains: space is free again, and FD_WRITE comes once.
  std::vector<char> sink(1 << 20);
  int got = 0;
  while (got < sent_total) {
    int n = recv(peer, sink.data(), static_cast<int>(sink.size()), 0);
    ASSERT_GT(n, 0) << WSAGetLastError();
    got += n;
    pump();
  }
  ASSERT_TRUE(wait_count(ours, FD_WRITE, 2));
  pump();
  EXPECT_EQ(count(ours, FD_WRITE), 2);
}

TEST_F(Notifications, AcceptIsPostedPerWaitingConnection) {
  SOCKET l = listener(true);
  SOCKET c1 = blocking_client(port_of(l));
  SOCKET c2 = blocking_client(port_of(l));  // both wait in the backlog now
  ASSERT_TRUE(wait_count(l, FD_ACCEPT, 1));
  pump();
  EXPECT_EQ(count(l, FD_ACCEPT), 1) << "not again before accept";

  SOCKET a1 = accept(l, nullptr, nullptr);
  ASSERT_NE(a1, INVALID_SOCKET);
  ASSERT_TRUE(wait_count(l, FD_ACCEPT, 2)) << "the second connection still waits";

  SOCKADDR_IN peer{};
  int len = sizeof peer;
  SOCKET a2 = accept(l, reinterpret_cast<SOCKADDR*>(&peer), &len);
  ASSERT_NE(a2, INVALID_SOCKET);
  EXPECT_EQ(len, 16);
  EXPECT_EQ(peer.sin_family, WS_AF_INET);
  EXPECT_EQ(ntohs(peer.sin_port), port_of(c2));
  pump();
  pump();
  EXPECT_EQ(count(l, FD_ACCEPT), 2) << "nobody waits";

  // accept with nothing waiting fails with 10035 and re-enables; a new client brings one more.
  EXPECT_EQ(accept(l, nullptr, nullptr), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  SOCKET c3 = blocking_client(port_of(l));
  ASSERT_TRUE(wait_count(l, FD_ACCEPT, 3));
  (void)c1;
  (void)c3;
}

// However small a backlog is asked for, the kernel keeps a queue of SOMAXCONN connections (as
// far as the system's cap allows), so that a burst of connects is not dropped.
TEST_F(Notifications, ListenGivesTheKernelAQueueOfSomaxconn) {
  SOCKET l = bound(WS_SOCK_STREAM);
  ASSERT_EQ(listen(l, 5), 0) << WSAGetLastError();
  const int cap = probe::system_listen_cap();
  const int expected = cap > 0 && cap < probe::somaxconn() ? cap : probe::somaxconn();
  EXPECT_EQ(probe::listen_queue_limit(native_fd(l)), expected);
}

// Out of file descriptors, the accept of an FD_ACCEPT fails with 10024 once; FD_ACCEPT then
// waits, with connections waiting, until a descriptor is free: at once when one of our
// sockets closes, and soon after one is freed elsewhere in the process.
TEST_F(Notifications, OutOfDescriptorsAcceptFailsOnceThenWaitsForAFreeDescriptor) {
  SOCKET l = listener(true);
  SOCKET spare = socket(WS_AF_INET, WS_SOCK_DGRAM, 0);
  ASSERT_NE(spare, INVALID_SOCKET);
  for (int i = 0; i < 3; ++i) blocking_client(port_of(l));
  // The first FD_ACCEPT comes while descriptors are plenty (the sanitizers' runtime needs
  // some of its own the first time it checks a call); its accept is made below.
  ASSERT_TRUE(wait_count(l, FD_ACCEPT, 1));
  std::vector<int> failures;
  std::vector<SOCKET> accepted;
  auto take = [&] {
    SOCKET a = accept(l, nullptr, nullptr);
    if (a == INVALID_SOCKET) {
      failures.push_back(WSAGetLastError());
    } else {
      accepted.push_back(a);
    }
  };
  on_message() = [&](const Msg& m) {
    if (m.wParam == static_cast<WPARAM>(l) && wsa_lparam_low(m.lParam) == FD_ACCEPT) take();
  };
  namespace ts = vigil::test_support;
  ts::Exhaustion out = ts::exhaust_descriptors();
  ts::EndExhaustion restore{out};
  ASSERT_TRUE(out.ok);

  take();
  run_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(failures, std::vector<int>{WSAEMFILE}) << "told once, not at every pump";
  EXPECT_EQ(count(l, FD_ACCEPT), 1);
  EXPECT_TRUE(accepted.empty());

  // One of our sockets closes: its descriptor takes the next connection at once. Then the
  // process is out again, and the next FD_ACCEPT's accept says so.
  ASSERT_EQ(closesocket(spare), 0);
  ASSERT_TRUE(pump_until([&] { return accepted.size() == 1 && failures.size() == 2; }));
  EXPECT_EQ(failures.back(), WSAEMFILE);

  // A descriptor freed outside the socket table is found by a later look; the third
  // connection then meets the same shortage.
  ts::free_one(out);
  ASSERT_TRUE(pump_until([&] { return accepted.size() == 2 && failures.size() == 3; }));

  // Plenty of descriptors again: the last connection is taken.
  ts::end_exhaustion(out);
  ASSERT_TRUE(pump_until([&] { return accepted.size() == 3; }));
  EXPECT_EQ(failures.size(), 3u);
  EXPECT_EQ(count(l, FD_ACCEPT), 6);
}

TEST_F(Notifications, ConnectSucceedsThenWrite) {
  SOCKET l = listener(false);
  SOCKET c = selected(socket(WS_AF_INET, WS_SOCK_STREAM, 0));
  auto a = ws_loopback(port_of(l));
  ASSERT_EQ(connect(c, sa(a), sizeof a), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  ASSERT_TRUE(wait_count(c, FD_WRITE, 1));
  auto ev = events_of(c);
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(wsa_lparam_low(ev[0].lParam), FD_CONNECT);
  EXPECT_EQ(wsa_lparam_error(ev[0].lParam), 0);
  EXPECT_EQ(wsa_lparam_low(ev[1].lParam), FD_WRITE);
  EXPECT_EQ(ev[0].hwnd, hwnd);
  pump();
  EXPECT_EQ(count(c, FD_CONNECT), 1);
  EXPECT_EQ(count(c, FD_CLOSE), 0);
}

TEST_F(Notifications, ConnectRefusedReports10061) {
  SOCKET gone = bound(WS_SOCK_STREAM);
  uint16_t port = port_of(gone);
  closesocket(gone);  // nothing listens on that port now
  SOCKET c = selected(socket(WS_AF_INET, WS_SOCK_STREAM, 0));
  auto a = ws_loopback(port);
  int r = connect(c, sa(a), sizeof a);
  ASSERT_EQ(r, SOCKET_ERROR);
  ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  ASSERT_TRUE(wait_count(c, FD_CONNECT, 1));
  EXPECT_EQ(error_of(c, FD_CONNECT), WSAECONNREFUSED);
  pump();
  EXPECT_EQ(count(c, FD_WRITE), 0);
  EXPECT_EQ(count(c, FD_CLOSE), 0);
}

TEST_F(Notifications, OrderlyCloseComesAfterTheDataIsRead) {
  auto [ours, peer] = accepted_pair();
  send_all(peer, "abc");
  closesocket(peer);
  int fd = native_fd(ours);
  ASSERT_TRUE(pump_until([&] { return probe::end_of_stream_arrived(fd); }));
  ASSERT_TRUE(wait_count(ours, FD_READ, 1));
  pump();
  EXPECT_EQ(count(ours, FD_CLOSE), 0) << "data still waits";

  char buf[8];
  ASSERT_EQ(recv(ours, buf, 2, 0), 2);
  ASSERT_TRUE(wait_count(ours, FD_READ, 2));
  EXPECT_EQ(count(ours, FD_CLOSE), 0);
  ASSERT_EQ(recv(ours, buf, sizeof buf, 0), 1);
  ASSERT_TRUE(wait_count(ours, FD_CLOSE, 1));
  EXPECT_EQ(error_of(ours, FD_CLOSE), 0);
  EXPECT_EQ(recv(ours, buf, sizeof buf, 0), 0);
  pump();
  pump();
  EXPECT_EQ(count(ours, FD_CLOSE), 1) << "posted once";
}

// The end of stream must still be posted when it came while FD_READ was not enabled and one
// recv then took every byte: whether the pump saw the end before that recv or not, and
// whether more data came with it.
TEST_F(Notifications, CloseThatCameWhileReadWasDisabledFollowsTheLastRead) {
  struct Case {
    const char* name;
    bool more_data;      // more bytes come after the first FD_READ, with the end
    bool pump_sees_end;  // the pump takes the end's report before the recv
  };
  const Case cases[] = {
      {"end alone, seen by the pump", false, true},
      {"end alone, not yet seen", false, false},
      {"data and end, seen by the pump", true, true},
      {"data and end, not yet seen", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorded().clear();
    auto [ours, peer] = accepted_pair();
    int fd = native_fd(ours);
    send_all(peer, "abc");
    ASSERT_TRUE(wait_count(ours, FD_READ, 1));
    if (c.more_data) send_all(peer, "defgh");
    closesocket(peer);
    if (c.pump_sees_end) {
      ASSERT_TRUE(pump_until([&] { return probe::end_of_stream_arrived(fd); }));
      pump();
    } else {
      // Waits in the kernel alone, so the pump has not taken the report.
      ASSERT_TRUE(probe::wait_end_of_stream_arrived(fd, 5000));
    }
    EXPECT_EQ(count(ours, FD_CLOSE), 0) << "data still waits";
    char buf[64];
    ASSERT_EQ(recv(ours, buf, sizeof buf, 0), c.more_data ? 8 : 3);
    ASSERT_TRUE(wait_count(ours, FD_CLOSE, 1));
    EXPECT_EQ(error_of(ours, FD_CLOSE), 0);
    EXPECT_EQ(count(ours, FD_READ), 1);
    closesocket(ours);
  }
}

// A read that fills the caller's buffer while more came in the meantime: whether FD_READ comes
// again depends only on what the read left behind (bytes, one last byte, only the end of the
// stream, nothing), never on the read having been full.
TEST_F(Notifications, FullReadAfterLaterArrivalsFollowsWhatItLeft) {
  struct Case {
    const char* name;
    int read;            // bytes the full read takes of the 20 that wait
    bool end;            // the peer has closed behind the 20 bytes
    bool pump_sees_end;  // the pump takes the end's report before the read
    bool read_again;     // a second FD_READ is due after that read
    bool close_after;    // FD_CLOSE is due once every byte has been read
  };
  const Case cases[] = {
      {"bytes left", 15, false, false, true, false},
      {"one byte left", 19, false, false, true, false},
      {"one byte and the end left, end seen", 19, true, true, true, true},
      {"one byte and the end left, end not yet seen", 19, true, false, true, true},
      {"only the end left, end seen", 20, true, true, false, true},
      {"only the end left, end not yet seen", 20, true, false, false, true},
      {"nothing left", 20, false, false, false, false},
  };
  constexpr uint32_t kReadNow = kSocketMsg + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorded().clear();
    // Plain names, not a structured binding: the handler below captures them, which clang before
    // 16 (the lint's clang-tidy) cannot do with a binding.
    const Pair pair = accepted_pair();
    const SOCKET ours = pair.ours, peer = pair.peer;
    const int fd = native_fd(ours);
    // First a read that fills its buffer exactly: the socket then expects full reads.
    send_all(peer, "warm");
    ASSERT_TRUE(wait_count(ours, FD_READ, 1));
    char warm[4];
    ASSERT_EQ(recv(ours, warm, sizeof warm, 0), 4);
    run_until([] { return false; }, std::chrono::milliseconds(5));
    ASSERT_EQ(count(ours, FD_READ), 1);
    send_all(peer, "0123456789");
    ASSERT_TRUE(wait_count(ours, FD_READ, 2));
    // More arrives while FD_READ is not enabled; the pump takes its report.
    send_all(peer, "abcdefghij");
    ASSERT_TRUE(pump_until([&] { return probe::waiting(fd) == 20; }));
    pump();
    if (c.end && c.pump_sees_end) {
      closesocket(peer);
      ASSERT_TRUE(pump_until([&] { return probe::end_of_stream_arrived(fd); }));
      pump();
    }
    // The read is made by a message handler, as a program makes it: what the pump finds due
    // after it is evaluated before the pump takes any further report. An end not yet seen
    // arrives in the kernel right before that read.
    std::vector<char> buf(static_cast<size_t>(c.read));
    int got = -2;
    bool end_arrived = true;
    on_message() = [&](const Msg& m) {
      if (m.msg != kReadNow) return;
      if (c.end && !c.pump_sees_end) {
        closesocket(peer);
        end_arrived = probe::wait_end_of_stream_arrived(fd, 5000);
      }
      got = recv(ours, buf.data(), c.read, 0);
    };
    ASSERT_EQ(PostMessage(hwnd, kReadNow, 0, 0), 1);
    ASSERT_TRUE(pump_until([&] { return got != -2; }));
    on_message() = nullptr;
    ASSERT_TRUE(end_arrived);
    ASSERT_EQ(got, c.read);
    EXPECT_EQ(std::string(buf.data(), 10), "0123456789");
    if (c.read_again) {
      ASSERT_TRUE(wait_count(ours, FD_READ, 3));
      EXPECT_EQ(count(ours, FD_CLOSE), 0) << "bytes still wait";
      char rest[32];
      ASSERT_EQ(recv(ours, rest, sizeof rest, 0), 20 - c.read);
      EXPECT_EQ(rest[20 - c.read - 1], 'j');
    }
    if (c.close_after) {
      ASSERT_TRUE(wait_count(ours, FD_CLOSE, 1));
      EXPECT_EQ(error_of(ours, FD_CLOSE), 0);
    } else {
      run_until([] { return false; }, std::chrono::milliseconds(20));
      EXPECT_EQ(count(ours, FD_CLOSE), 0) << "the peer has not closed";
    }
    EXPECT_EQ(count(ours, FD_READ), c.read_again ? 3 : 2);
    closesocket(ours);
    if (!c.end) closesocket(peer);
  }
}

// A datagram socket whose FD_WRITE has been posted is not watched for write readiness: its
// sends, each of which frees the buffer space again at once, leave the pump nothing to take.
// FD_WRITE still comes with every new selection.
TEST_F(Notifications, DatagramSendsLeaveThePumpNothingToTake) {
  SOCKET u = selected(bound(WS_SOCK_DGRAM));
  ASSERT_TRUE(wait_count(u, FD_WRITE, 1));
  pump();
  SOCKET sink = bound(WS_SOCK_DGRAM);
  auto to = ws_loopback(port_of(sink));
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(sendto(u, "ping", 4, 0, sa(to), sizeof to), 4) << WSAGetLastError();
    EXPECT_FALSE(probe::readable(wait_fd())) << "send " << i << " left a report";
  }
  for (int i = 0; i < 3; ++i) {
    char buf[8];
    ASSERT_TRUE(probe::wait_readable(native_fd(sink), 5000));
    ASSERT_EQ(recv(sink, buf, sizeof buf, 0), 4);
  }
  pump();
  EXPECT_EQ(count(u, FD_WRITE), 1);
  // Readable still is reported: a datagram for `u` wakes the pump.
  auto back = ws_loopback(port_of(u));
  ASSERT_EQ(sendto(sink, "pong", 4, 0, sa(back), sizeof back), 4);
  ASSERT_TRUE(probe::wait_readable(wait_fd(), 5000));
  ASSERT_TRUE(wait_count(u, FD_READ, 1));
  // A new selection brings FD_WRITE again.
  selected(u);
  ASSERT_TRUE(wait_count(u, FD_WRITE, 2));
  closesocket(sink);
  closesocket(u);
}

// Datagrams that wait together are announced one FD_READ each, whether the program takes each
// one in the handler of its FD_READ or later; while it has not read, the pump has nothing to
// take (no report repeats, so a blocking wait sleeps).
TEST_F(Notifications, WaitingDatagramsComeOneFdReadEach) {
  struct Case {
    const char* name;
    bool read_in_handler;
  };
  const Case cases[] = {{"read in the handler", true}, {"read after the handler", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorded().clear();
    SOCKET u = selected(bound(WS_SOCK_DGRAM));
    ASSERT_TRUE(wait_count(u, FD_WRITE, 1));
    SOCKET sender = socket(WS_AF_INET, WS_SOCK_DGRAM, 0);
    auto to = ws_loopback(port_of(u));
    std::vector<std::string> got;
    auto read_one = [&] {
      char buf[16];
      const int n = recvfrom(u, buf, sizeof buf, 0, nullptr, nullptr);
      ASSERT_GT(n, 0) << WSAGetLastError();
      got.emplace_back(buf, static_cast<size_t>(n));
    };
    if (c.read_in_handler) {
      on_message() = [&](const Msg& m) {
        if (m.msg == kSocketMsg && m.wParam == static_cast<WPARAM>(u) &&
            wsa_lparam_low(m.lParam) == FD_READ) {
          read_one();
        }
      };
    }
    for (const char* d : {"one", "two", "three"}) {
      ASSERT_EQ(sendto(sender, d, static_cast<int>(std::strlen(d)), 0, sa(to), sizeof to),
                static_cast<int>(std::strlen(d)));
    }
    ASSERT_TRUE(probe::wait_readable(native_fd(u), 5000));
    for (int i = 1; i <= 3; ++i) {
      ASSERT_TRUE(wait_count(u, FD_READ, i)) << "datagram " << i;
      if (!c.read_in_handler) {
        run_until([] { return false; }, std::chrono::milliseconds(10));
        EXPECT_EQ(count(u, FD_READ), i) << "not read yet: no second FD_READ";
        EXPECT_FALSE(probe::readable(wait_fd())) << "a report repeats while nothing is due";
        read_one();
      }
    }
    on_message() = nullptr;
    run_until([] { return false; }, std::chrono::milliseconds(10));
    EXPECT_EQ(count(u, FD_READ), 3);
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_FALSE(probe::readable(wait_fd())) << "nothing waits, yet the pump has a report";
    closesocket(sender);
    closesocket(u);
  }
}

// An accepted stream socket is watched edge-triggered from the start, whether its program reads
// in the handler of each FD_READ (taking all that waits or a part of it) or later, and whether
// the peer ends the stream. In every case the notifications are the rules' ones and no report
// repeats once nothing is due (a blocking wait of the pump sleeps).
TEST_F(Notifications, StreamSocketsAreWatchedEdgeTriggeredWhateverTheirProgramReads) {
  struct Case {
    const char* name;
    int read_size;  // bytes each read in the handler asks for; 0: the program reads later
    bool peer_ends;
    int reads;  // FD_READ notifications for the ten bytes
  };
  // The pump has no report to take (one that repeats keeps it from ever being so).
  auto quiet = [] { return !probe::readable(wait_fd()); };
  const Case cases[] = {
      {"each read takes all", 64, false, 1},
      {"each read takes four bytes", 4, false, 3},
      {"read after the handler", 0, false, 1},
      {"each read takes all, then the peer ends the stream", 64, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorded().clear();
    const Pair pair = accepted_pair();
    const SOCKET ours = pair.ours;
    const SOCKET peer = pair.peer;
    const int fd = native_fd(ours);
    ASSERT_TRUE(wait_count(ours, FD_WRITE, 1));
    EXPECT_EQ(probe::edge_triggered(wait_fd(), fd), 1);
    std::string got;
    auto read_some = [&](int size) {
      char buf[64];
      const int n = recv(ours, buf, size, 0);
      ASSERT_GT(n, 0) << WSAGetLastError();
      got.append(buf, static_cast<size_t>(n));
    };
    if (c.read_size > 0) {
      on_message() = [&](const Msg& m) {
        if (m.msg == kSocketMsg && m.wParam == static_cast<WPARAM>(ours) &&
            wsa_lparam_low(m.lParam) == FD_READ) {
          read_some(c.read_size);
        }
      };
    }
    send_all(peer, "0123456789");
    if (c.peer_ends) closesocket(peer);
    if (c.read_size > 0) {
      ASSERT_TRUE(pump_until([&] { return got.size() == 10; }));
    } else {
      ASSERT_TRUE(wait_count(ours, FD_READ, 1));
      EXPECT_TRUE(pump_until(quiet)) << "a report repeats while FD_READ waits for its read";
      EXPECT_EQ(count(ours, FD_READ), 1) << "not read yet: no second FD_READ";
      read_some(64);
    }
    if (c.peer_ends) {
      ASSERT_TRUE(wait_count(ours, FD_CLOSE, 1));
    }
    on_message() = nullptr;
    EXPECT_TRUE(pump_until(quiet)) << "nothing is due, yet a report repeats";
    EXPECT_EQ(got, "0123456789");
    EXPECT_EQ(count(ours, FD_READ), c.reads);
    EXPECT_EQ(count(ours, FD_CLOSE), c.peer_ends ? 1 : 0);
    EXPECT_EQ(probe::edge_triggered(wait_fd(), fd), 1);
    closesocket(ours);
    if (!c.peer_ends) closesocket(peer);
  }
}

// More sockets ready at once than one asking of the epoll set gives, each read in the handler
// of its FD_READ: accepted stream sockets, watched edge-triggered, are each reported once; datagram
// sockets, watched level-triggered, are reported anew at every asking until they are read. Either
// way the pump takes its reports in bounded time, serves each socket once, and has nothing left
// to take afterwards.
TEST_F(Notifications, ManyReadySocketsAreEachServedOnce) {
  constexpr size_t kSockets = 150;
  struct Case {
    const char* name;
    bool dgram;
    int edge_triggered;  // how the epoll set watches each socket
  };
  const Case cases[] = {
      {"accepted stream sockets", false, 1},
      {"datagram sockets", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorded().clear();
    const ManySockets many = many_sockets(c.dgram, kSockets);
    ASSERT_EQ(many.ours.size(), kSockets);
    const std::vector<SOCKET>& ours = many.ours;
    ASSERT_TRUE(pump_until([&] {
      for (SOCKET s : ours) {
        if (count(s, FD_WRITE) != 1) return false;
      }
      return true;
    }));
    int reads_in_handler = 0;
    on_message() = [&](const Msg& m) {
      if (m.msg != kSocketMsg || wsa_lparam_low(m.lParam) != FD_READ) return;
      char buf[8];
      if (recv(static_cast<SOCKET>(m.wParam), buf, sizeof buf, 0) == 1) ++reads_in_handler;
    };
    send_each_a_byte(many);
    for (SOCKET s : ours) ASSERT_TRUE(probe::wait_readable(native_fd(s), 5000));
    ASSERT_TRUE(pump_until([&] { return reads_in_handler == static_cast<int>(kSockets); }));
    on_message() = nullptr;
    EXPECT_TRUE(pump_until([] { return !probe::readable(wait_fd()); }));
    for (SOCKET s : ours) {
      EXPECT_EQ(count(s, FD_READ), 1);
      EXPECT_EQ(probe::edge_triggered(wait_fd(), native_fd(s)), c.edge_triggered);
    }
    close_all(many);
  }
}

TEST_F(Notifications, ResetClosesWith10054) {
  auto [ours, peer] = accepted_pair();
  WS_LINGER hard{1, 0};
  ASSERT_EQ(setsockopt(peer, WS_SOL_SOCKET, WS_SO_LINGER, reinterpret_cast<const char*>(&hard),
                       sizeof hard),
            0);
  closesocket(peer);  // abortive close: the peer sends a reset
  ASSERT_TRUE(wait_count(ours, FD_CLOSE, 1));
  EXPECT_EQ(error_of(ours, FD_CLOSE), WSAECONNRESET);
  char buf[8];
  EXPECT_EQ(recv(ours, buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  // A send to a reset connection fails too, and SIGPIPE does not end the process.
  EXPECT_EQ(send(ours, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  pump();
  EXPECT_EQ(count(ours, FD_CLOSE), 1);
}

TEST_F(Notifications, NoCloseAfterOwnClosesocket) {
  auto [ours, peer] = accepted_pair();
  ASSERT_TRUE(wait_count(ours, FD_WRITE, 1));
  send_all(peer, "data");
  closesocket(peer);
  int fd = native_fd(ours);
  ASSERT_TRUE(pump_until([&] { return probe::end_of_stream_arrived(fd); }));
  size_t before = recorded().size();
  closesocket(ours);
  pump();
  pump();
  EXPECT_EQ(recorded().size(), before);
}

TEST_F(Notifications, AcceptedSocketInheritsTheSelection) {
  SOCKET l = listener(true);
  SOCKET peer = blocking_client(port_of(l));
  ASSERT_TRUE(wait_count(l, FD_ACCEPT, 1));
  SOCKET ours = accept(l, nullptr, nullptr);
  ASSERT_NE(ours, INVALID_SOCKET);
  ASSERT_NE(ours, l);
  ASSERT_TRUE(wait_count(ours, FD_WRITE, 1));
  ASSERT_EQ(send(peer, "hi", 2, 0), 2);
  ASSERT_TRUE(wait_count(ours, FD_READ, 1));
  for (auto& m : events_of(ours)) {
    EXPECT_EQ(m.hwnd, hwnd);
    EXPECT_EQ(m.msg, kSocketMsg);
  }
  // It is non-blocking like its listener: a recv with nothing waiting says 10035.
  char buf[4];
  ASSERT_EQ(recv(ours, buf, sizeof buf, 0), 2);
  EXPECT_EQ(recv(ours, buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

TEST_F(Notifications, NothingReachesAClosedHandleEvenWhenItsFdIsReused) {
  // Two selected datagram sockets get data in the same pump. The procedure closes both at the
  // first notification, so the other's notification is already queued, then opens a new
  // socket, which Linux gives one of the freed fd numbers.
  SOCKET a = selected(bound(WS_SOCK_DGRAM), FD_READ);
  SOCKET b = selected(bound(WS_SOCK_DGRAM), FD_READ);
  int fd_a = native_fd(a), fd_b = native_fd(b);
  SOCKET sender = socket(WS_AF_INET, WS_SOCK_DGRAM, 0);
  auto ta = ws_loopback(port_of(a)), tb = ws_loopback(port_of(b));
  ASSERT_EQ(sendto(sender, "A", 1, 0, sa(ta), sizeof ta), 1);
  ASSERT_EQ(sendto(sender, "B", 1, 0, sa(tb), sizeof tb), 1);
  // Wait in the kernel, without pumping, until both datagrams are there.
  ASSERT_TRUE(probe::wait_readable(fd_a, 5000) && probe::wait_readable(fd_b, 5000));

  SOCKET fresh = INVALID_SOCKET;
  on_message() = [&](const Msg&) {
    if (fresh != INVALID_SOCKET) return;
    closesocket(a);
    closesocket(b);
    fresh = selected(bound(WS_SOCK_DGRAM), FD_READ);
  };
  ASSERT_TRUE(pump_until([&] { return fresh != INVALID_SOCKET; }));
  on_message() = nullptr;
  int fd_fresh = native_fd(fresh);
  ASSERT_TRUE(fd_fresh == fd_a || fd_fresh == fd_b) << "the kernel reused an fd number";
  EXPECT_NE(fresh, a);
  EXPECT_NE(fresh, b);

  pump();
  pump();
  EXPECT_EQ(events_of(a).size() + events_of(b).size(), 1u) << "only the first one delivered";
  EXPECT_TRUE(events_of(fresh).empty());

  auto tf = ws_loopback(port_of(fresh));
  ASSERT_EQ(sendto(sender, "F", 1, 0, sa(tf), sizeof tf), 1);
  ASSERT_TRUE(wait_count(fresh, FD_READ, 1));
  EXPECT_EQ(events_of(a).size() + events_of(b).size(), 1u);
}

TEST_F(Notifications, ClosesocketDropsQueuedNotifications) {
  SOCKET u = selected(bound(WS_SOCK_DGRAM), FD_READ);
  SOCKET other = selected(bound(WS_SOCK_DGRAM), FD_READ);
  SOCKET sender = socket(WS_AF_INET, WS_SOCK_DGRAM, 0);
  auto to = ws_loopback(port_of(u)), to2 = ws_loopback(port_of(other));
  ASSERT_EQ(sendto(sender, "x", 1, 0, sa(to), sizeof to), 1);
  ASSERT_EQ(sendto(sender, "y", 1, 0, sa(to2), sizeof to2), 1);
  ASSERT_TRUE(probe::wait_readable(native_fd(u), 5000) &&
              probe::wait_readable(native_fd(other), 5000));
  // Whichever comes first closes the other one.
  on_message() = [&](const Msg& m) {
    if (m.wParam == static_cast<WPARAM>(u)) closesocket(other);
    if (m.wParam == static_cast<WPARAM>(other)) closesocket(u);
  };
  ASSERT_TRUE(pump_until([&] { return !recorded().empty(); }));
  pump();
  EXPECT_EQ(recorded().size(), 1u);
}

TEST_F(Notifications, DatagramFionreadGivesTheNextDatagramsSize) {
  SOCKET u = selected(bound(WS_SOCK_DGRAM), FD_READ);
  SOCKET sender = socket(WS_AF_INET, WS_SOCK_DGRAM, 0);
  auto to = ws_loopback(port_of(u));
  uint32_t n = 99;
  ASSERT_EQ(ioctlsocket(u, WS_FIONREAD, &n), 0);
  EXPECT_EQ(n, 0u) << "nothing waits";

  ASSERT_EQ(sendto(sender, "hello", 5, 0, sa(to), sizeof to), 5);
  ASSERT_EQ(sendto(sender, "", 0, 0, sa(to), sizeof to), 0);
  ASSERT_EQ(sendto(sender, "abcdefgh", 8, 0, sa(to), sizeof to), 8);
  ASSERT_TRUE(wait_count(u, FD_READ, 1));
  ASSERT_EQ(ioctlsocket(u, WS_FIONREAD, &n), 0);
  EXPECT_EQ(n, 5u) << "the first datagram only, not all bytes";
  char buf[16];
  ASSERT_EQ(recv(u, buf, sizeof buf, 0), 5);

  ASSERT_TRUE(wait_count(u, FD_READ, 2)) << "an empty datagram is a datagram";
  ASSERT_EQ(ioctlsocket(u, WS_FIONREAD, &n), 0);
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(recv(u, buf, sizeof buf, 0), 0);

  ASSERT_TRUE(wait_count(u, FD_READ, 3));
  ASSERT_EQ(ioctlsocket(u, WS_FIONREAD, &n), 0);
  EXPECT_EQ(n, 8u);
}

TEST_F(Notifications, ShortBufferGives10040AndRemovesTheDatagram) {
  SOCKET u = selected(bound(WS_SOCK_DGRAM), FD_READ);
  SOCKET sender = socket(WS_AF_INET, WS_SOCK_DGRAM, 0);
  auto to = ws_loopback(port_of(u));
  ASSERT_EQ(sendto(sender, "abcdefgh", 8, 0, sa(to), sizeof to), 8);
  ASSERT_EQ(sendto(sender, "next", 4, 0, sa(to), sizeof to), 4);
  ASSERT_TRUE(wait_count(u, FD_READ, 1));

  // A peek with a short buffer also says 10040 but leaves the datagram.
  char buf[16] = {};
  EXPECT_EQ(recv(u, buf, 3, WS_MSG_PEEK), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  EXPECT_EQ(std::string(buf, 3), "abc");

  SOCKADDR_IN from{};
  int fromlen = sizeof from;
  std::memset(buf, 0, sizeof buf);
  EXPECT_EQ(recvfrom(u, buf, 3, 0, reinterpret_cast<SOCKADDR*>(&from), &fromlen), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  EXPECT_EQ(std::string(buf, 4), std::string("abc\0", 4)) << "buffer filled, nothing beyond";
  EXPECT_EQ(ntohs(from.sin_port), port_of(sender));

  // The peek and the recvfrom each re-enabled FD_READ; one pump posts it once.
  ASSERT_TRUE(wait_count(u, FD_READ, 2));
  EXPECT_EQ(recvfrom(u, buf, sizeof buf, 0, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(buf, 4), "next") << "the truncated datagram is gone";
}

TEST_F(Notifications, UdpPortUnreachableReadsAs10054) {
  SOCKET gone = bound(WS_SOCK_DGRAM);
  uint16_t port = port_of(gone);
  closesocket(gone);
  SOCKET u = selected(bound(WS_SOCK_DGRAM), FD_READ);
  auto to = ws_loopback(port);
  ASSERT_EQ(connect(u, sa(to), sizeof to), 0) << WSAGetLastError();
  ASSERT_EQ(send(u, "x", 1, 0), 1);
  ASSERT_TRUE(wait_count(u, FD_READ, 1));
  char buf[4];
  EXPECT_EQ(recv(u, buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

TEST_F(Notifications, NewSelectionReplacesTheOldOne) {
  SOCKET u = selected(bound(WS_SOCK_DGRAM), FD_READ);
  HWND other = recording_window();
  ASSERT_EQ(WSAAsyncSelect(u, other, 3000, FD_READ), 0);
  SOCKET sender = socket(WS_AF_INET, WS_SOCK_DGRAM, 0);
  auto to = ws_loopback(port_of(u));
  ASSERT_EQ(sendto(sender, "x", 1, 0, sa(to), sizeof to), 1);
  ASSERT_TRUE(pump_until([&] { return !recorded().empty(); }));
  EXPECT_EQ(recorded()[0].hwnd, other);
  EXPECT_EQ(recorded()[0].msg, 3000u);
  EXPECT_EQ(recorded()[0].wParam, static_cast<WPARAM>(u));
  // lEvent 0 stops them.
  char buf[4];
  ASSERT_EQ(WSAAsyncSelect(u, other, 3000, 0), 0);
  recv(u, buf, sizeof buf, 0);
  ASSERT_EQ(sendto(sender, "y", 1, 0, sa(to), sizeof to), 1);
  ASSERT_TRUE(pump_until([&] { return probe::readable(native_fd(u)); }));
  pump();
  EXPECT_EQ(recorded().size(), 1u);
  DestroyWindow(other);
}

}  // namespace
