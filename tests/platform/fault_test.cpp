// The fault seam: armed calls fail with the chosen code without doing their work; disarming
// restores them; the send limit gives short writes.
#include <functional>
#include <set>
#include <string>

#include "support.h"

#include "vigil/platform/memory.h"

namespace {

using namespace vigil::test_support;

using Faults = PlatformTest;

// Each case arms one call with a code, runs it through a lambda that reports whether it failed,
// and compares the last error with that code. The same lambda then runs again unarmed, so one
// table entry covers both the failure and the return to normal. The later tests check how long an
// arming lasts, that it touches no other call, and that a limited send passes on only part of its
// bytes.
TEST_F(Faults, EachArmedCallFailsWithItsCode) {
  SOCKET u = bound(WS_SOCK_DGRAM);
  SOCKET l = listener(false);
  uint32_t nonblocking = 1;  // the second, unarmed call must not wait
  ASSERT_EQ(ioctlsocket(u, WS_FIONBIO, &nonblocking), 0);
  ASSERT_EQ(ioctlsocket(l, WS_FIONBIO, &nonblocking), 0);
  SOCKADDR_IN a = ws_loopback(port_of(u));
  int alen = sizeof a;
  int32_t v = 0;
  int vlen = sizeof v;
  uint32_t arg = 0;
  char buf[64];
  struct Case {
    fault::Call call;
    std::function<bool()> failed;  // runs the call; true when it reported failure
  };
  // Every entry runs twice, first failing and then for real, so order matters: the second
  // closesocket really closes u, and the entries behind it no longer use u.
  const std::vector<Case> cases = {
      {fault::Call::socket, [&] { return socket(WS_AF_INET, WS_SOCK_DGRAM, 0) == INVALID_SOCKET; }},
      {fault::Call::getsockopt,
       [&] {
         return getsockopt(u, WS_SOL_SOCKET, WS_SO_RCVBUF, reinterpret_cast<char*>(&v), &vlen) ==
                SOCKET_ERROR;
       }},
      {fault::Call::setsockopt,
       [&] {
         return setsockopt(u, WS_SOL_SOCKET, WS_SO_BROADCAST, reinterpret_cast<char*>(&v),
                           sizeof v) == SOCKET_ERROR;
       }},
      {fault::Call::bind,
       [&] {
         auto b = ws_loopback(0);
         SOCKET s = socket(WS_AF_INET, WS_SOCK_DGRAM, 0);
         return bind(s, sa(b), sizeof b) == SOCKET_ERROR;
       }},
      {fault::Call::listen, [&] { return listen(l, 4) == SOCKET_ERROR; }},
      {fault::Call::getsockname,
       [&] { return getsockname(u, reinterpret_cast<SOCKADDR*>(&a), &alen) == SOCKET_ERROR; }},
      {fault::Call::getpeername,
       [&] { return getpeername(u, reinterpret_cast<SOCKADDR*>(&a), &alen) == SOCKET_ERROR; }},
      {fault::Call::accept, [&] { return accept(l, nullptr, nullptr) == INVALID_SOCKET; }},
      {fault::Call::connect,
       [&] {
         SOCKET s = socket(WS_AF_INET, WS_SOCK_STREAM, 0);
         ioctlsocket(s, WS_FIONBIO, &nonblocking);
         auto t = ws_loopback(port_of(l));
         // A non-blocking connect reports SOCKET_ERROR even when it has merely started, so here
         // the error code, not the return value, tells the armed failure from a normal one.
         return connect(s, sa(t), sizeof t) == SOCKET_ERROR;
       }},
      {fault::Call::send, [&] { return send(u, "x", 1, 0) == SOCKET_ERROR; }},
      {fault::Call::sendto, [&] { return sendto(u, "x", 1, 0, sa(a), sizeof a) == SOCKET_ERROR; }},
      {fault::Call::recv, [&] { return recv(u, buf, sizeof buf, 0) == SOCKET_ERROR; }},
      {fault::Call::recvfrom,
       [&] { return recvfrom(u, buf, sizeof buf, 0, nullptr, nullptr) == SOCKET_ERROR; }},
      {fault::Call::ioctlsocket, [&] { return ioctlsocket(u, WS_FIONREAD, &arg) == SOCKET_ERROR; }},
      {fault::Call::WSAAsyncSelect,
       [&] { return WSAAsyncSelect(u, hwnd, kSocketMsg, FD_READ) == SOCKET_ERROR; }},
      {fault::Call::WSAAsyncGetHostByName,
       [&] { return WSAAsyncGetHostByName(hwnd, kLookupMsg, "localhost", buf, sizeof buf) == 0; }},
      {fault::Call::closesocket,
       [&] { return closesocket(u) == SOCKET_ERROR && native_fd(u) != -1; }},
      {fault::Call::WSACleanup, [&] { return WSACleanup() == SOCKET_ERROR; }},
      {fault::Call::gethostname,
       [&] { return plat::gethostname(buf, sizeof buf) == SOCKET_ERROR; }},
      {fault::Call::gethostbyname, [&] { return gethostbyname("localhost") == nullptr; }},
      {fault::Call::CreateWindowExA,
       [&] {
         HWND w = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
         // In the armed run w is 0. The last error is read only after the lambda returns, so this
         // clean-up call must leave it unchanged, as must GlobalFree below.
         DestroyWindow(w);
         return w == 0;
       }},
      {fault::Call::DestroyWindow,
       [&] {
         HWND w = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
         // An armed DestroyWindow must leave the window standing, which IsWindow confirms; the
         // fault is used up by then, so the next call removes the window.
         bool failed = DestroyWindow(w) == 0 && IsWindow(w);
         DestroyWindow(w);
         return failed;
       }},
      {fault::Call::SetWindowLongA,
       [&] {
         // A return of 0 is also what a successful call gives when the old value was 0, so reading
         // the slot back shows that 5 was not stored.
         return SetWindowLongA(hwnd, GWL_USERDATA, 5) == 0 &&
                GetWindowLongA(hwnd, GWL_USERDATA) == 0;
       }},
      {fault::Call::GlobalAlloc,
       [&] {
         HGLOBAL h = GlobalAlloc(GMEM_FIXED, 1024);
         GlobalFree(h);
         return h == 0;
       }},
  };
  WSADATA extra;
  ASSERT_EQ(WSAStartup(0x0101, &extra), 0);  // so that the unarmed WSACleanup below balances
  int code = 12000;                          // codes no real failure of these calls gives
  for (auto& c : cases) {
    // Each case gets a code of its own, 12001 for socket, 12002 for getsockopt and so on, so a
    // code left over from one case cannot pass for the next.
    ++code;
    fault::arm(c.call, code);
    WSASetLastError(0);
    EXPECT_TRUE(c.failed()) << fault::call_name(c.call);
    EXPECT_EQ(WSAGetLastError(), code) << fault::call_name(c.call);
    // Armed for one call: the next one works (or at least does not fail with that code).
    WSASetLastError(0);
    // The result is ignored because some of these calls fail anyway, such as getpeername on the
    // unconnected u or accept with no client waiting; only the armed code must be absent.
    c.failed();
    EXPECT_NE(WSAGetLastError(), code) << fault::call_name(c.call) << " was still armed";
  }

  WSADATA d;
  // WSAStartup stays out of the table because its error is the return value, while the loop
  // compares the last error.
  fault::arm(fault::Call::WSAStartup, WSASYSNOTREADY);
  EXPECT_EQ(WSAStartup(0x0101, &d), WSASYSNOTREADY) << "returned, not set";
  ASSERT_EQ(WSAStartup(0x0101, &d), 0);
  WSACleanup();
}

TEST_F(Faults, ArmedCallFailsItsCountOfTimesOrUntilDisarmed) {
  fault::arm(fault::Call::socket, WSAEMFILE, 2);
  EXPECT_EQ(socket(WS_AF_INET, WS_SOCK_DGRAM, 0), INVALID_SOCKET);
  EXPECT_EQ(socket(WS_AF_INET, WS_SOCK_DGRAM, 0), INVALID_SOCKET);
  EXPECT_NE(socket(WS_AF_INET, WS_SOCK_DGRAM, 0), INVALID_SOCKET);

  fault::arm(fault::Call::socket, WSAENOBUFS, 0);  // until disarmed
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(socket(WS_AF_INET, WS_SOCK_DGRAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAENOBUFS);
  }
  fault::disarm_all();
  EXPECT_NE(socket(WS_AF_INET, WS_SOCK_DGRAM, 0), INVALID_SOCKET);
}

// Arming one call leaves every other call alone, and each call's name is its own.
TEST_F(Faults, ArmingOneCallArmsNoOther) {
  std::set<std::string> names;
  for (std::size_t i = 0; i < fault::kCalls; ++i) {
    const auto call = static_cast<fault::Call>(i);
    EXPECT_TRUE(names.insert(fault::call_name(call)).second) << fault::call_name(call);
    fault::arm(call, 12345);
    for (std::size_t j = 0; j < fault::kCalls; ++j) {
      const auto other = static_cast<fault::Call>(j);
      if (other != call) {
        // take returns the armed code and uses up one count, or returns 0 when the call is not
        // armed.
        EXPECT_EQ(fault::take(other), 0) << fault::call_name(other);
      }
    }
    EXPECT_EQ(fault::take(call), 12345) << fault::call_name(call);
    EXPECT_EQ(fault::take(call), 0) << fault::call_name(call) << " was armed once";
  }
  EXPECT_STREQ(fault::call_name(fault::Call::socket), "socket");
  EXPECT_STREQ(fault::call_name(fault::Call::WSAStartup), "WSAStartup");
  EXPECT_STREQ(fault::call_name(fault::Call::resolver), "resolver");
}

TEST_F(Faults, SendLimitGivesShortWrites) {
  SOCKET c = INVALID_SOCKET;
  SOCKET a = connected_pair(c);
  fault::limit_send(3);
  EXPECT_EQ(send(c, "abcdefghij", 10, 0), 3);
  // disarm_all lifts the send limit as well, so the remaining seven bytes go out in one call.
  fault::disarm_all();
  EXPECT_EQ(send(c, "defghij", 7, 0), 7);
  char buf[16];
  int got = 0;
  // A stream keeps byte order but not send boundaries: the 3 and 7 bytes may arrive as one read of
  // 10 or as several, so the loop adds them up.
  while (got < 10) {
    int n = recv(a, buf + got, static_cast<int>(sizeof buf) - got, 0);
    ASSERT_GT(n, 0);
    got += n;
  }
  EXPECT_EQ(std::string(buf, 10), "abcdefghij");
}

}  // namespace
