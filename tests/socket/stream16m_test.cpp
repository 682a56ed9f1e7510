// A 16 MiB stream between two objects of this process: sent by one through SendData (in
// pieces appended while earlier ones wait for write readiness), received by the other in its
// DataArrival handler with GetData in bounded pieces; it arrives whole and in order (same
// length, same hash) and the sender's per-run progress adds up to everything.
#include <cstdint>

#include "io_support.h"

namespace vigil {
namespace {

using namespace test_support;

// 64-bit FNV-1a, fed piece by piece.
struct Fnv1a {
  uint64_t h = 1469598103934665603ull;
  void add(const uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
};

TEST(IoTest, SixteenMebibytesArriveWholeAndInOrder) {
  constexpr std::size_t kTotal = 16u << 20;
  constexpr std::size_t kPieces = 4;
  StreamPair s;
  ASSERT_TRUE(s.connected());

  Fnv1a received_hash;
  std::size_t received = 0;
  s.server_events.on_arrival = [&](int32_t) {
    // Bounded pieces, so the receive buffer is taken from its front many times.
    while (s.server->BytesReceived() > 0) {
      Variant piece;
      s.server->GetData(piece, Variant::Omitted(), Variant(50000));
      received_hash.add(piece.AsBytes().data(), piece.AsBytes().size());
      received += piece.AsBytes().size();
    }
  };

  Fnv1a sent_hash;
  for (std::size_t i = 0; i < kPieces; ++i) {
    const std::vector<uint8_t> piece =
        pattern_bytes(kTotal / kPieces, static_cast<uint32_t>(i + 1));
    sent_hash.add(piece.data(), piece.size());
    s.client->SendData(Variant(piece));
  }
  ASSERT_TRUE(test_support::pump_until([&] { return received >= kTotal; },
                                       std::chrono::milliseconds(30000)));
  EXPECT_EQ(received, kTotal);
  EXPECT_EQ(received_hash.h, sent_hash.h);
  EXPECT_TRUE(s.client_events.errors.empty());
  EXPECT_TRUE(s.server_events.errors.empty());

  std::size_t progress_total = 0;
  for (const auto& run : s.client_events.progress)
    progress_total += static_cast<std::size_t>(run.first);
  EXPECT_EQ(progress_total, kTotal);
  EXPECT_GE(s.client_events.count("SendComplete"), 1);
  EXPECT_EQ(s.client_events.progress.back().second, 0);
}

}  // namespace
}  // namespace vigil
