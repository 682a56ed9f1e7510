// Read-side flow control over a real loopback connection and the real pump: a stream object
// whose application does not read stops taking bytes from the kernel once its receive buffer
// holds RecvHighWater bytes (so the sender is held back by TCP's window and the object's
// memory stays bounded), takes them again once the application reads below the mark or
// raises it, and then delivers the whole stream in order, the peer's close last. Also
// BytesUnsent against what the sender has reported sent, and the mark's own rules.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "io_support.h"
#include "vigil/platform/winsock.h"

namespace vigil {
namespace {

using namespace test_support;

using Bytes = std::vector<uint8_t>;

// Bytes the kernel holds for `object` that it has not taken yet.
uint32_t waiting_in_kernel(const CSocketMaster& object) {
  uint32_t n = 0;
  if (plat::ioctlsocket(object.SocketHandle(), plat::WS_FIONREAD, &n) == plat::SOCKET_ERROR)
    return 0;
  return n;
}

// The library's receive buffer size for `object`'s handle (never below what it was when the
// object read its receive chunk size from it).
std::size_t receive_buffer_size(const CSocketMaster& object) {
  int size = 0;
  int length = static_cast<int>(sizeof size);
  plat::getsockopt(object.SocketHandle(), plat::WS_SOL_SOCKET, plat::WS_SO_RCVBUF,
                   reinterpret_cast<char*>(&size), &length);
  return static_cast<std::size_t>(size);
}

enum class Resume { TakeBelowTheMark, RaiseTheMark };

TEST(IoTest, AReceiverThatDoesNotReadTakesNoMoreThanItsMarkAndResumesWhenItReads) {
  constexpr std::size_t kTotal = 16u << 20;
  constexpr int32_t kMark = 256 * 1024;
  const struct {
    const char* name;
    int32_t mark;  // the mark while the application does not read
    Resume resume;
  } rows[] = {
      {"taken below the mark", kMark, Resume::TakeBelowTheMark},
      {"mark raised", kMark, Resume::RaiseTheMark},
      {"mark 0 takes nothing", 0, Resume::RaiseTheMark},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StreamPair s;
    ASSERT_TRUE(s.connected());
    s.server->RecvHighWater(row.mark);
    // One read (of at most the receive chunk size, the library's receive buffer size) may
    // pass the mark; with a mark of 0 nothing is read at all.
    const std::size_t bound =
        row.mark == 0 ? 0 : static_cast<std::size_t>(row.mark) + receive_buffer_size(*s.server);

    // The application does not read yet; every arrival is checked against the bound.
    std::size_t largest = 0;
    Bytes received;
    bool reading = false;
    s.server_events.on_arrival = [&](int32_t total) {
      largest = std::max(largest, static_cast<std::size_t>(total));
      if (!reading) return;
      Variant piece;
      s.server->GetData(piece);
      received.insert(received.end(), piece.AsBytes().begin(), piece.AsBytes().end());
    };

    const Bytes sent = pattern_bytes(kTotal, 7);
    s.client->SendData(Variant(sent));

    // The object holds what it may, and the rest waits in the kernel.
    ASSERT_TRUE(pump_until(
        [&] { return s.server->BytesReceived() >= row.mark && waiting_in_kernel(*s.server) > 0; }));
    // However long the pump runs now, the object takes no more.
    EXPECT_FALSE(
        pump_until([&] { return static_cast<std::size_t>(s.server->BytesReceived()) > bound; },
                   std::chrono::milliseconds(300)));
    EXPECT_LE(largest, bound);
    EXPECT_GT(waiting_in_kernel(*s.server), 0u);

    // The sender's unsent count is what it has not reported sent.
    std::size_t reported_sent = 0;
    for (const auto& run : s.client_events.progress)
      reported_sent += static_cast<std::size_t>(run.first);
    EXPECT_EQ(static_cast<std::size_t>(s.client->BytesUnsent()), kTotal - reported_sent);
    EXPECT_GT(s.client->BytesUnsent() + static_cast<int32_t>(waiting_in_kernel(*s.server)), 0);

    // The application reads again: by taking the buffer, or by raising the mark first.
    reading = true;
    if (row.resume == Resume::RaiseTheMark) {
      s.server->RecvHighWater(CSocketMaster::kDefaultRecvHighWater);
    }
    if (s.server->BytesReceived() > 0) {
      Variant all;
      s.server->GetData(all);
      received.insert(received.end(), all.AsBytes().begin(), all.AsBytes().end());
    }
    ASSERT_TRUE(
        pump_until([&] { return received.size() >= kTotal; }, std::chrono::milliseconds(30000)))
        << received.size() << " of " << kTotal;
    EXPECT_TRUE(received == sent) << "the stream arrived changed or out of order";
    EXPECT_EQ(s.client->BytesUnsent(), 0);
    EXPECT_TRUE(s.server_events.errors.empty());
    EXPECT_TRUE(s.client_events.errors.empty());

    // The peer's close comes after every byte.
    s.client->CloseSck();
    ASSERT_TRUE(pump_until([&] { return s.server_events.count("CloseSck") > 0; }));
    EXPECT_EQ(received.size(), kTotal);
    EXPECT_EQ(s.server->BytesReceived(), 0);
  }
}

// An application that reads at every arrival never meets the mark, however low it is: the
// stream arrives whole with the mark at one byte.
TEST(IoTest, AReceiverThatReadsAtEveryArrivalGetsEverythingWhateverTheMark) {
  constexpr std::size_t kTotal = 4u << 20;
  StreamPair s;
  ASSERT_TRUE(s.connected());
  s.server->RecvHighWater(1);
  Bytes received;
  s.server_events.on_arrival = [&](int32_t) {
    Variant piece;
    s.server->GetData(piece);
    received.insert(received.end(), piece.AsBytes().begin(), piece.AsBytes().end());
  };
  const Bytes sent = pattern_bytes(kTotal, 3);
  s.client->SendData(Variant(sent));
  ASSERT_TRUE(
      pump_until([&] { return received.size() >= kTotal; }, std::chrono::milliseconds(30000)));
  EXPECT_TRUE(received == sent);
}

// The mark: 1 MiB on a new object, any count from 0 up, refused below 0 (nothing changes),
// kept across CloseSck.
TEST(IoTest, TheReceiveMarkIsSettableInEveryStateAndRefusedBelowZero) {
  StreamPair s;
  EXPECT_EQ(s.client->RecvHighWater(), 1 << 20);
  EXPECT_EQ(s.client->BytesUnsent(), 0);
  ASSERT_TRUE(s.connected());
  s.client->RecvHighWater(0);
  EXPECT_EQ(s.client->RecvHighWater(), 0);
  s.client->RecvHighWater(INT32_MAX);
  EXPECT_EQ(s.client->RecvHighWater(), INT32_MAX);
  expect_report([&] { s.client->RecvHighWater(-1); }, sck::kInvalidArgument,
                "CSocketMaster.RecvHighWater", sck::kOutOfRangeText);
  EXPECT_EQ(s.client->RecvHighWater(), INT32_MAX);
  s.client->CloseSck();
  EXPECT_EQ(s.client->RecvHighWater(), INT32_MAX);
}

}  // namespace
}  // namespace vigil
