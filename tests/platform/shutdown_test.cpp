// Half-close of a stream (shutdown SD_SEND) against a real loopback peer: the peer reads the
// end of the stream, this side still receives and is told FD_CLOSE when the peer closes too,
// later sends fail with 10058; and the calls that are refused.
#include <string>

#include "posix_probe.h"
#include "support.h"

namespace {

using namespace vigil::test_support;
using Shutdown = PlatformTest;

TEST_F(Shutdown, PeerSeesTheEndAndThisSideStillReceives) {
  SOCKET c = INVALID_SOCKET;
  SOCKET a = connected_pair(c);
  ASSERT_NE(a, INVALID_SOCKET);
  selected(c);
  ASSERT_EQ(send(c, "last", 4, 0), 4);
  ASSERT_EQ(shutdown(c, SD_SEND), 0) << WSAGetLastError();
  EXPECT_EQ(shutdown(c, SD_SEND), 0) << "a second half-close does nothing more";

  // The peer reads what was sent, then the end of the stream.
  char buf[16];
  int got = 0;
  while (got < 4) {
    const int n = recv(a, buf + got, static_cast<int>(sizeof buf) - got, 0);
    ASSERT_GT(n, 0) << WSAGetLastError();
    got += n;
  }
  EXPECT_EQ(std::string(buf, 4), "last");
  ASSERT_TRUE(probe::wait_end_of_stream_arrived(native_fd(a), 5000))
      << "no end of stream after the half-close";
  EXPECT_EQ(recv(a, buf, sizeof buf, 0), 0);

  // This side still receives, and sends no more.
  ASSERT_EQ(send(a, "reply", 5, 0), 5);
  ASSERT_TRUE(wait_count(c, FD_READ, 1));
  ASSERT_EQ(recv(c, buf, sizeof buf, 0), 5);
  EXPECT_EQ(std::string(buf, 5), "reply");
  EXPECT_EQ(send(c, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
  EXPECT_EQ(count(c, FD_CLOSE), 0) << "our own half-close is no close of the peer";

  // The peer closes too: an orderly FD_CLOSE.
  ASSERT_EQ(closesocket(a), 0);
  ASSERT_TRUE(wait_count(c, FD_CLOSE, 1));
  EXPECT_EQ(error_of(c, FD_CLOSE), 0);
  EXPECT_EQ(closesocket(c), 0);
}

TEST_F(Shutdown, RefusedHalfClosesLeaveSendingAsItWas) {
  SOCKET l = listener(false);
  SOCKET c = blocking_client(port_of(l));
  SOCKET fresh = socket(WS_AF_INET, WS_SOCK_STREAM, 0);
  SOCKET dgram = bound(WS_SOCK_DGRAM);
  const struct {
    SOCKET s;
    int how;
    int error;
    const char* what;
  } cases[] = {
      {c, SD_RECEIVE, WSAEOPNOTSUPP, "SD_RECEIVE"},
      {c, SD_BOTH, WSAEOPNOTSUPP, "SD_BOTH"},
      {c, 7, WSAEINVAL, "an unknown how"},
      {fresh, SD_SEND, WSAENOTCONN, "an unconnected stream"},
      {l, SD_SEND, WSAENOTCONN, "a listener"},
      {dgram, SD_SEND, WSAENOTCONN, "a datagram socket"},
      {999999, SD_SEND, WSAENOTSOCK, "an unknown handle"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(shutdown(k.s, k.how), SOCKET_ERROR) << k.what;
    EXPECT_EQ(WSAGetLastError(), k.error) << k.what;
  }
  // None of them ended the connected client's sending.
  EXPECT_EQ(send(c, "x", 1, 0), 1);
  fault::arm(fault::Call::shutdown, WSAENETDOWN);
  EXPECT_EQ(shutdown(c, SD_SEND), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENETDOWN);
  EXPECT_EQ(send(c, "y", 1, 0), 1) << "a failed half-close leaves sending as it was";
}

}  // namespace
