// Socket calls: library start and stop, handles, argument checks, options, names and
// conversions.
#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "posix_probe.h"
#include "support.h"

namespace {

using namespace vigil::test_support;

// A plain TEST and not one on PlatformTest, because its first half needs the library not yet
// started. Two successful starts are matched by two successful cleanups, so it is stopped again at
// the end.
TEST(Library, EveryCallNeedsStartupAndCleanupBalancesByCount) {
  ASSERT_EQ(socket(WS_AF_INET, WS_SOCK_DGRAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  char name[256];
  EXPECT_EQ(plat::gethostname(name, sizeof name), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  // This call reports failure as 0 and not as SOCKET_ERROR, since its success value is a request
  // handle.
  EXPECT_EQ(WSAAsyncGetHostByName(0, 1, "localhost", name, sizeof name), 0);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

  WSADATA d{};
  // Neither refused start may count. If one did, the second cleanup further down would not be the
  // last, and the socket would still be open after it.
  EXPECT_EQ(WSAStartup(0x0101, nullptr), WSAEFAULT);
  EXPECT_EQ(WSAStartup(0x0001, &d), WSAVERNOTSUPPORTED);
  ASSERT_EQ(WSAStartup(0x0101, &d), 0);
  EXPECT_EQ(d.wVersion, 0x0101);
  // 65507 is the largest UDP payload over IPv4: 65535 less 20 bytes of IP header and 8 of UDP
  // header.
  EXPECT_EQ(d.iMaxUdpDg, 65507);
  // Asking for 2.2 succeeds although less is offered, so a caller has to read wVersion to learn
  // what it got.
  ASSERT_EQ(WSAStartup(0x0202, &d), 0);
  EXPECT_EQ(d.wVersion, 0x0101) << "1.1 is what is offered";

  SOCKET s = socket(WS_AF_INET, WS_SOCK_DGRAM, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  ASSERT_EQ(WSACleanup(), 0);
  EXPECT_NE(native_fd(s), -1) << "one start still counts";
  ASSERT_EQ(WSACleanup(), 0);
  EXPECT_EQ(native_fd(s), -1) << "the last cleanup closes what is open";
  // The handle is gone as well, but the error is WSANOTINITIALISED and not WSAENOTSOCK: the
  // missing start is reported ahead of the unknown handle.
  EXPECT_EQ(closesocket(s), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

using Sockets = PlatformTest;

// Each socket is closed before the next one opens, so the kernel is free to hand out the same
// descriptor again and again. The handle must grow all the same, which shows that a number just
// closed is not reused at once.
TEST_F(Sockets, HandlesAreOurOwnIncreasingNumbers) {
  SOCKET prev = INVALID_SOCKET;
  for (int i = 0; i < 20; ++i) {
    SOCKET s = socket(WS_AF_INET, i % 2 ? WS_SOCK_STREAM : WS_SOCK_DGRAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_GT(s, prev);
    EXPECT_NE(s, native_fd(s));
    prev = s;
    ASSERT_EQ(closesocket(s), 0);
  }
}

TEST_F(Sockets, HandlesWrapToTheSmallestFreeOneSkippingThoseInUse) {
  // The call hands back the counter's earlier value, which the last line of the test restores so
  // that later tests go on from where the numbering was.
  const SOCKET saved = fault::set_next_socket_handle(1);
  const SOCKET one = socket(WS_AF_INET, WS_SOCK_DGRAM, 0);
  const SOCKET two = socket(WS_AF_INET, WS_SOCK_DGRAM, 0);
  ASSERT_EQ(one, 1);
  ASSERT_EQ(two, 2);
  ASSERT_EQ(closesocket(one), 0);

  // Moving the counter to the top of the range reaches the wrap without opening some two billion
  // sockets. Handle 1 is free by now and 2 is still open, so the three sockets that follow should
  // get INT32_MAX, 1 and 3.
  fault::set_next_socket_handle(INT32_MAX);
  const SOCKET last = socket(WS_AF_INET, WS_SOCK_STREAM, 0);
  const SOCKET wrapped = socket(WS_AF_INET, WS_SOCK_STREAM, 0);
  const SOCKET skipped = socket(WS_AF_INET, WS_SOCK_DGRAM, 0);
  EXPECT_EQ(last, INT32_MAX);
  EXPECT_EQ(wrapped, 1);  // free again since its socket closed
  EXPECT_EQ(skipped, 3);  // 2 is still in use
  // Each handle is a socket of its own.
  std::set<int> fds;
  // native_fd gives -1 for a handle it does not know. Four different descriptors, none of them -1,
  // mean that no two handles share a socket after the wrap.
  for (SOCKET s : {two, last, wrapped, skipped}) fds.insert(native_fd(s));
  EXPECT_EQ(fds.size(), 4u);
  EXPECT_FALSE(fds.contains(-1));
  // Handle 1 belonged to a datagram socket before. Reading its type as a stream shows that the
  // reused number stands for the new socket and keeps nothing of the old one.
  uint32_t type_of_wrapped = 0;
  int len = sizeof type_of_wrapped;
  ASSERT_EQ(getsockopt(wrapped, WS_SOL_SOCKET, WS_SO_TYPE,
                       reinterpret_cast<char*>(&type_of_wrapped), &len),
            0);
  EXPECT_EQ(type_of_wrapped, static_cast<uint32_t>(WS_SOCK_STREAM));
  for (SOCKET s : {two, last, wrapped, skipped}) EXPECT_EQ(closesocket(s), 0) << s;
  fault::set_next_socket_handle(saved);
}

TEST_F(Sockets, UnknownOrClosedHandlesFailWith10038) {
  SOCKET closed = socket(WS_AF_INET, WS_SOCK_DGRAM, 0);
  closesocket(closed);
  char buf[16];
  SOCKADDR_IN a = ws_loopback(1);
  int len = sizeof a;
  uint32_t arg = 0;
  int32_t opt = 0;
  int optlen = sizeof opt;
  // Apart from the handle, the arguments in these rows are meant to be acceptable, so that the
  // handle is what gets refused.
  const std::vector<std::pair<const char*, std::function<int(SOCKET)>>> calls = {
      {"closesocket", [&](SOCKET s) { return closesocket(s); }},
      {"bind", [&](SOCKET s) { return bind(s, sa(a), sizeof a); }},
      {"listen", [&](SOCKET s) { return listen(s, 1); }},
      {"accept", [&](SOCKET s) { return accept(s, nullptr, nullptr); }},
      {"connect", [&](SOCKET s) { return connect(s, sa(a), sizeof a); }},
      {"send", [&](SOCKET s) { return send(s, "x", 1, 0); }},
      {"sendto", [&](SOCKET s) { return sendto(s, "x", 1, 0, sa(a), sizeof a); }},
      {"recv", [&](SOCKET s) { return recv(s, buf, sizeof buf, 0); }},
      {"recvfrom", [&](SOCKET s) { return recvfrom(s, buf, sizeof buf, 0, nullptr, nullptr); }},
      {"ioctlsocket", [&](SOCKET s) { return ioctlsocket(s, WS_FIONREAD, &arg); }},
      {"getsockopt",
       [&](SOCKET s) {
         return getsockopt(s, WS_SOL_SOCKET, WS_SO_RCVBUF, reinterpret_cast<char*>(&opt), &optlen);
       }},
      {"setsockopt",
       [&](SOCKET s) {
         return setsockopt(s, WS_SOL_SOCKET, WS_SO_BROADCAST, reinterpret_cast<char*>(&opt),
                           sizeof opt);
       }},
      {"getsockname",
       [&](SOCKET s) { return getsockname(s, reinterpret_cast<SOCKADDR*>(&a), &len); }},
      {"getpeername",
       [&](SOCKET s) { return getpeername(s, reinterpret_cast<SOCKADDR*>(&a), &len); }},
      {"WSAAsyncSelect", [&](SOCKET s) { return WSAAsyncSelect(s, hwnd, kSocketMsg, FD_READ); }},
  };
  // The bad handles are one just closed, zero, a negative one, a large one not handed out, and 3,
  // a number that the kernel could well have given to an open descriptor and that must not be
  // taken for a handle.
  for (SOCKET bad : {closed, SOCKET{0}, SOCKET{-1}, SOCKET{123456789}, SOCKET{3}}) {
    for (auto& [name, call] : calls) {
      // Clearing the error first keeps a code left by the previous call from passing for this
      // one's.
      WSASetLastError(0);
      EXPECT_EQ(call(bad), SOCKET_ERROR) << name << " on " << bad;
      EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK) << name << " on " << bad;
    }
  }
}

TEST_F(Sockets, BadPointersAndLengthsAreRefused) {
  // u is bound but has no peer; t is neither bound nor connected. The late rows "getsockname
  // unbound" and "getpeername unconnected" rely on t still being so, which means the refused bind
  // and connect calls before them must leave no trace.
  SOCKET u = bound(WS_SOCK_DGRAM);
  SOCKET t = socket(WS_AF_INET, WS_SOCK_STREAM, 0);
  SOCKADDR_IN a = ws_loopback(9);
  SOCKADDR_IN out{};
  // 8 is less than the 16 bytes of a SOCKADDR_IN, and optshort is less than the 4 bytes of an
  // option value. The rows share these variables by reference, so a refused call that wrote a full
  // length back would spoil the rows after it.
  int shortlen = 8;
  int len = sizeof out;
  int32_t opt = 1;
  int optshort = 2;
  char buf[8];
  struct Case {
    const char* what;
    std::function<int()> call;
    int error;
  };
  // Some rows also fix the order of the checks. "send null buffer" runs on a socket without a
  // peer, yet the pointer is what is reported; "accept short" runs on a socket that does not
  // listen, yet the short length wins, and only with null pointers does the state give WSAEINVAL.
  const std::vector<Case> cases = {
      {"bind null", [&] { return bind(t, nullptr, 16); }, WSAEFAULT},
      {"bind short", [&] { return bind(t, sa(a), 8); }, WSAEFAULT},
      {"connect null", [&] { return connect(t, nullptr, 16); }, WSAEFAULT},
      {"connect short", [&] { return connect(t, sa(a), 15); }, WSAEFAULT},
      {"sendto short", [&] { return sendto(u, "x", 1, 0, sa(a), 4); }, WSAEFAULT},
      {"send null buffer", [&] { return send(u, nullptr, 4, 0); }, WSAEFAULT},
      {"send negative", [&] { return send(u, buf, -1, 0); }, WSAEINVAL},
      {"recv null buffer", [&] { return recv(u, nullptr, 4, 0); }, WSAEFAULT},
      {"recv negative", [&] { return recv(u, buf, -5, 0); }, WSAEINVAL},
      {"recvfrom short from",
       [&] { return recvfrom(u, buf, 8, 0, reinterpret_cast<SOCKADDR*>(&out), &shortlen); },
       WSAEFAULT},
      {"recvfrom null fromlen",
       [&] { return recvfrom(u, buf, 8, 0, reinterpret_cast<SOCKADDR*>(&out), nullptr); },
       WSAEFAULT},
      {"getsockname null", [&] { return getsockname(u, nullptr, &len); }, WSAEFAULT},
      {"getsockname short",
       [&] { return getsockname(u, reinterpret_cast<SOCKADDR*>(&out), &shortlen); }, WSAEFAULT},
      {"getpeername null len",
       [&] { return getpeername(u, reinterpret_cast<SOCKADDR*>(&out), nullptr); }, WSAEFAULT},
      {"getsockopt null", [&] { return getsockopt(u, WS_SOL_SOCKET, WS_SO_RCVBUF, nullptr, &len); },
       WSAEFAULT},
      {"getsockopt short",
       [&] {
         return getsockopt(u, WS_SOL_SOCKET, WS_SO_RCVBUF, reinterpret_cast<char*>(&opt),
                           &optshort);
       },
       WSAEFAULT},
      {"setsockopt null", [&] { return setsockopt(u, WS_SOL_SOCKET, WS_SO_BROADCAST, nullptr, 4); },
       WSAEFAULT},
      {"setsockopt short",
       [&] {
         return setsockopt(u, WS_SOL_SOCKET, WS_SO_BROADCAST, reinterpret_cast<char*>(&opt), 1);
       },
       WSAEFAULT},
      {"ioctlsocket null", [&] { return ioctlsocket(u, WS_FIONREAD, nullptr); }, WSAEFAULT},
      {"ioctlsocket unknown",
       [&] {
         uint32_t v;
         return ioctlsocket(u, 0x1234, &v);
       },
       WSAEINVAL},
      {"accept short", [&] { return accept(t, reinterpret_cast<SOCKADDR*>(&out), &shortlen); },
       WSAEFAULT},
      {"accept not listening", [&] { return accept(t, nullptr, nullptr); }, WSAEINVAL},
      {"select bad window", [&] { return WSAAsyncSelect(u, 0xdead, kSocketMsg, FD_READ); },
       WSAEINVAL},
      {"select bad events", [&] { return WSAAsyncSelect(u, hwnd, kSocketMsg, 0x4000); }, WSAEINVAL},
      {"socket family", [&] { return socket(23, WS_SOCK_STREAM, 0); }, WSAEAFNOSUPPORT},
      {"socket type", [&] { return socket(WS_AF_INET, 3, 0); }, WSAESOCKTNOSUPPORT},
      {"socket protocol", [&] { return socket(WS_AF_INET, WS_SOCK_STREAM, WS_IPPROTO_UDP); },
       WSAEPROTONOSUPPORT},
      {"gethostname null", [&] { return plat::gethostname(nullptr, 10); }, WSAEFAULT},
      {"gethostname short", [&] { return plat::gethostname(buf, 1); }, WSAEFAULT},
      {"getsockname unbound",
       [&] { return getsockname(t, reinterpret_cast<SOCKADDR*>(&out), &len); }, WSAEINVAL},
      {"getpeername unconnected",
       [&] { return getpeername(t, reinterpret_cast<SOCKADDR*>(&out), &len); }, WSAENOTCONN},
      {"listen on datagram", [&] { return listen(u, 1); }, WSAEOPNOTSUPP},
      {"recv unknown flags", [&] { return recv(u, buf, 8, 0x40); }, WSAEOPNOTSUPP},
      {"cancel never issued", [&] { return WSACancelAsyncRequest(987654); }, WSAEINVAL},
      {"cancel zero", [&] { return WSACancelAsyncRequest(0); }, WSAEINVAL},
  };
  for (auto& c : cases) {
    WSASetLastError(0);
    // The socket() rows return INVALID_SOCKET, which as an int equals SOCKET_ERROR, so one
    // comparison serves the whole table.
    EXPECT_EQ(c.call(), SOCKET_ERROR) << c.what;
    EXPECT_EQ(WSAGetLastError(), c.error) << c.what;
  }
  // These lookups report failure as a null pointer or 0, so they cannot be rows of the table
  // above.
  EXPECT_EQ(gethostbyaddr(nullptr, 4, WS_AF_INET), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(WSAAsyncGetHostByName(hwnd, kLookupMsg, nullptr, buf, 8), 0);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(WSAAsyncGetHostByName(hwnd, kLookupMsg, "localhost", nullptr, 8), 0);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST_F(Sockets, OptionsReportWhatLinuxReports) {
  SOCKET t = socket(WS_AF_INET, WS_SOCK_STREAM, 0);
  SOCKET u = bound(WS_SOCK_DGRAM);
  // v starts at -1, so a call that claimed success without writing a value would not go unnoticed
  // in the comparisons below.
  auto get = [](SOCKET s, int level, int name) {
    int32_t v = -1;
    int len = sizeof v;
    EXPECT_EQ(getsockopt(s, level, name, reinterpret_cast<char*>(&v), &len), 0) << name;
    EXPECT_EQ(len, 4);
    return v;
  };
  // Buffer sizes depend on the system's settings, so the expected value is asked of the kernel for
  // the same descriptor and not written as a number.
  EXPECT_EQ(get(t, WS_SOL_SOCKET, WS_SO_RCVBUF), probe::rcvbuf(native_fd(t)));
  EXPECT_EQ(get(t, WS_SOL_SOCKET, WS_SO_SNDBUF), probe::sndbuf(native_fd(t)));
  EXPECT_EQ(get(u, WS_SOL_SOCKET, WS_SO_RCVBUF), probe::rcvbuf(native_fd(u)));
  EXPECT_EQ(get(u, WS_SOL_SOCKET, WS_SO_MAX_MSG_SIZE), 65507);
  EXPECT_EQ(get(u, WS_SOL_SOCKET, WS_SO_TYPE), WS_SOCK_DGRAM);
  EXPECT_EQ(get(t, WS_SOL_SOCKET, WS_SO_TYPE), WS_SOCK_STREAM);

  int32_t v = 0;
  int len = sizeof v;
  EXPECT_EQ(getsockopt(t, WS_SOL_SOCKET, WS_SO_MAX_MSG_SIZE, reinterpret_cast<char*>(&v), &len),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT) << "no meaning on a stream";
  EXPECT_EQ(getsockopt(t, WS_SOL_SOCKET, 0x7777, reinterpret_cast<char*>(&v), &len), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);

  int32_t one = 1;
  EXPECT_EQ(get(u, WS_SOL_SOCKET, WS_SO_BROADCAST), 0);
  ASSERT_EQ(
      setsockopt(u, WS_SOL_SOCKET, WS_SO_BROADCAST, reinterpret_cast<char*>(&one), sizeof one), 0);
  // For a switch only zero or non-zero is compared, not the exact value that was set.
  EXPECT_NE(get(u, WS_SOL_SOCKET, WS_SO_BROADCAST), 0);
  ASSERT_EQ(
      setsockopt(t, WS_IPPROTO_TCP, WS_TCP_NODELAY, reinterpret_cast<char*>(&one), sizeof one), 0);
  EXPECT_NE(get(t, WS_IPPROTO_TCP, WS_TCP_NODELAY), 0);
  // Linux doubles the size it is asked for to leave room for its own bookkeeping, so 8192 normally
  // reads back as 16384. The check therefore compares with the kernel's answer and not with the
  // size requested.
  int32_t size = 8192;
  ASSERT_EQ(setsockopt(u, WS_SOL_SOCKET, WS_SO_RCVBUF, reinterpret_cast<char*>(&size), sizeof size),
            0);
  EXPECT_EQ(get(u, WS_SOL_SOCKET, WS_SO_RCVBUF), probe::rcvbuf(native_fd(u)));
}

TEST_F(Sockets, ConnectedPeerNameIsTheListenersAndItsPortCannotBeBoundAgain) {
  SOCKET l = listener(false);
  uint16_t port = port_of(l);
  EXPECT_NE(port, 0);
  SOCKET c = blocking_client(port);
  SOCKADDR_IN peer{};
  int len = sizeof peer;
  ASSERT_EQ(getpeername(c, reinterpret_cast<SOCKADDR*>(&peer), &len), 0);
  // sin_port is in network byte order and needs ntohs before it is compared with port. The address
  // needs no conversion, as inet_addr also yields network order.
  EXPECT_EQ(ntohs(peer.sin_port), port);
  EXPECT_EQ(peer.sin_addr, inet_addr("127.0.0.1"));
  EXPECT_EQ(len, 16);
  // Binding the same port again is refused.
  SOCKET again = socket(WS_AF_INET, WS_SOCK_STREAM, 0);
  // The listener is still open at this point, which is what keeps the port taken.
  auto a = ws_loopback(port);
  EXPECT_EQ(bind(again, sa(a), sizeof a), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
}

TEST_F(Sockets, FionbioMakesRecvWouldBlockAndASelectedSocketStaysNonBlocking) {
  SOCKET u = bound(WS_SOCK_DGRAM);
  // Nothing has been sent to this socket, so without the switch to non-blocking the recv below
  // would wait for a datagram that does not come.
  uint32_t on = 1;
  ASSERT_EQ(ioctlsocket(u, WS_FIONBIO, &on), 0);
  char buf[4];
  EXPECT_EQ(recv(u, buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  selected(u, FD_READ);
  // Zero asks for blocking mode again, which the socket would accept if it were not selected.
  uint32_t off = 0;
  EXPECT_EQ(ioctlsocket(u, WS_FIONBIO, &off), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL) << "a selected socket stays non-blocking";
}

TEST_F(Sockets, StreamFionreadCountsWaitingBytes) {
  SOCKET l = listener(false);
  SOCKET c = blocking_client(port_of(l));
  SOCKET a = accept(l, nullptr, nullptr);
  ASSERT_EQ(send(c, "abc", 3, 0), 3);
  ASSERT_EQ(send(c, "defg", 4, 0), 4);
  // This wait ends as soon as anything is readable, which may be the first 3 bytes alone. The
  // count is therefore polled until both sends have arrived, 3 + 4 = 7.
  ASSERT_TRUE(probe::wait_readable(native_fd(a), 5000));
  uint32_t n = 0;
  ASSERT_TRUE(pump_until([&] { return ioctlsocket(a, WS_FIONREAD, &n) == 0 && n == 7; }));
}

TEST_F(Sockets, HostNameAndBlockingLookups) {
  char name[256];
  ASSERT_EQ(plat::gethostname(name, sizeof name), 0);
  // The copy is needed for its length, and the next call gets the same buffer to write into.
  std::string host = name;
  ASSERT_FALSE(host.empty());
  // The size passed is the length without the terminator: a name of 6 characters needs 7 bytes,
  // and 6 must be refused, not cut short.
  EXPECT_EQ(plat::gethostname(name, static_cast<int>(host.size())), SOCKET_ERROR)
      << "no room for the terminator";
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

  HOSTENT* h = gethostbyname("localhost");
  ASSERT_NE(h, nullptr) << WSAGetLastError();
  EXPECT_EQ(h->h_addrtype, WS_AF_INET);
  EXPECT_EQ(h->h_length, 4);
  ASSERT_NE(h->h_addr_list[0], nullptr);
  // The list holds char pointers with no promise of alignment, so the four bytes are copied out
  // and not read through a cast.
  uint32_t first;
  std::memcpy(&first, h->h_addr_list[0], 4);
  EXPECT_EQ(std::string(inet_ntoa(first)), "127.0.0.1");
  ASSERT_NE(h->h_aliases, nullptr);
  EXPECT_EQ(h->h_aliases[0], nullptr);

  // The top-level name "invalid" is reserved so that it does not resolve, which makes the failure
  // independent of the network the test runs on.
  EXPECT_EQ(gethostbyname("no-such-host.invalid"), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);

  // The reverse lookup takes the address as four raw bytes in network order, not as text. The same
  // bytes with another family are refused further down, so there the family alone is at fault.
  uint32_t lo = inet_addr("127.0.0.1");
  HOSTENT* r = gethostbyaddr(reinterpret_cast<const char*>(&lo), 4, WS_AF_INET);
  ASSERT_NE(r, nullptr) << WSAGetLastError();
  EXPECT_NE(std::string(r->h_name), "");
  EXPECT_EQ(gethostbyaddr(reinterpret_cast<const char*>(&lo), 4, 23), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

// The machine's own name always resolves: where the resolver does not know it (here the
// fault seam stands in for a resolver that knows no name at all), the answer is the addresses
// of the machine's interfaces that are up, the ones beside loopback first; other names stay
// unknown.
TEST_F(Sockets, OwnHostNameResolvesWithoutTheResolver) {
  char name[256];
  ASSERT_EQ(plat::gethostname(name, sizeof name), 0);
  const auto interfaces = probe::interface_addresses();
  ASSERT_FALSE(interfaces.empty());
  // Decides what the first address must be. With loopback and one other interface up this is true,
  // and the first address has to be the other one; with loopback alone it is false, and loopback
  // itself has to come first.
  bool any_outside_loopback = false;
  for (const auto& i : interfaces) any_outside_loopback = any_outside_loopback || !i.loopback;

  plat::fault::arm(plat::fault::Call::resolver, 1, 1);
  HOSTENT* h = gethostbyname(name);
  ASSERT_NE(h, nullptr) << WSAGetLastError();
  EXPECT_EQ(std::string(h->h_name), name);
  std::vector<uint32_t> listed;
  // The list carries no count; a null pointer ends it.
  for (int i = 0; h->h_addr_list[i] != nullptr; ++i) {
    uint32_t a;
    std::memcpy(&a, h->h_addr_list[i], 4);
    listed.push_back(a);
  }
  ASSERT_EQ(listed.size(), interfaces.size());  // each interface address once (none repeats here)
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const auto at =
        std::find_if(interfaces.begin(), interfaces.end(),
                     [&](const probe::InterfaceAddress& x) { return x.addr == listed[i]; });
    // The iterator is used right after this, so a miss has to end the test here.
    ASSERT_NE(at, interfaces.end()) << inet_ntoa(listed[i]) << " is no interface address";
    if (i == 0) {
      EXPECT_EQ(at->loopback, !any_outside_loopback) << "first: " << inet_ntoa(listed[0]);
    }
  }

  // The fault is armed again for this second lookup. The name is not the machine's own, so the
  // interface addresses must not be given as its answer.
  plat::fault::arm(plat::fault::Call::resolver, 1, 1);
  EXPECT_EQ(gethostbyname("some-other-host"), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
}

TEST(Conversions, AddressTextAndByteOrder) {
  struct Case {
    const char* text;
    const char* dotted;  // null: INADDR_NONE
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"10.1.2.3", "10.1.2.3"},
      {"0.0.0.0", "0.0.0.0"},
      {"127.1", "127.0.0.1"},
      {"0x7f.0.0.1", "127.0.0.1"},
      {"010.0.0.1", "8.0.0.1"},
      {"256.1.1.1", nullptr},
      {"localhost", nullptr},
      {"", nullptr},
      {"1.2.3.4.5", nullptr},
      {"255.255.255.255", nullptr},
      {"9.99.100.254", "9.99.100.254"},
      {"200.10.1.0", "200.10.1.0"},
      {"0xFFFFFFFE", "255.255.255.254"},
  };
  for (auto& c : cases) {
    uint32_t a = inet_addr(c.text);
    if (!c.dotted) {
      EXPECT_EQ(a, INADDR_NONE) << c.text;
    } else {
      EXPECT_EQ(std::string(inet_ntoa(a)), c.dotted) << c.text;
    }
  }
  EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
  uint32_t lo = inet_addr("127.0.0.1");
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&lo)[0], 127) << "network byte order";
  // The swapped values hold on a little-endian machine, where 0x1234 becomes 0x3412; a big-endian
  // one would leave them unchanged. The round trip of 1979 holds on both.
  EXPECT_EQ(htons(0x1234), 0x3412);
  EXPECT_EQ(ntohs(htons(1979)), 1979);
  EXPECT_EQ(htonl(0x01020304u), 0x04030201u);
}

}  // namespace
