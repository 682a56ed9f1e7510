// A read that takes exactly what waits on a stream (the bytes fill the caller's buffer to the
// last one) leaves nothing to read, but the connection is still open: no FD_CLOSE may follow
// until the peer really closes, and the next data is announced as usual.
#include <string>

#include "posix_probe.h"
#include "support.h"

namespace {

using namespace vigil::test_support;
using ExactRead = PlatformTest;

TEST_F(ExactRead, ReadingEveryWaitingByteIsNoEndOfStream) {
  SOCKET c = INVALID_SOCKET;
  SOCKET a = connected_pair(c);
  ASSERT_NE(a, INVALID_SOCKET);
  selected(a);
  char buf[100];
  for (int round = 1; round <= 3; ++round) {
    const std::string data(sizeof buf, static_cast<char>('a' + round));
    ASSERT_EQ(send(c, data.data(), static_cast<int>(data.size()), 0),
              static_cast<int>(data.size()));
    ASSERT_TRUE(wait_count(a, FD_READ, round)) << "round " << round;
    ASSERT_TRUE(probe::wait_readable(native_fd(a), 5000));
    while (probe::waiting(native_fd(a)) < static_cast<int>(sizeof buf)) {
      ASSERT_TRUE(
          pump_until([&] { return probe::waiting(native_fd(a)) >= static_cast<int>(sizeof buf); }));
    }
    ASSERT_EQ(recv(a, buf, sizeof buf, 0), static_cast<int>(sizeof buf)) << "round " << round;
    EXPECT_EQ(std::string(buf, sizeof buf), data);
    // Everything that is due after that read is posted by the next pump.
    run_until([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(count(a, FD_CLOSE), 0) << "round " << round << ": the peer has not closed";
  }
  ASSERT_EQ(closesocket(c), 0);
  ASSERT_TRUE(wait_count(a, FD_CLOSE, 1));
  EXPECT_EQ(error_of(a, FD_CLOSE), 0);
}

}  // namespace
