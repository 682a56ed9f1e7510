// Stream reads larger than the chunk: the read size of a stream object grows after reads that
// fill it, never past the library's receive buffer as it is now (nor kRecvReadMost), and comes
// back down to the chunk after short reads. Over a real loopback connection and the real pump:
// a large stream arrives whole and in order in reads that never pass the library's receive
// buffer, and byte arrays the handler keeps stay as they were while later reads are delivered
// (the blocks they live in are used again only once no value shares them).
#include <algorithm>
#include <cstdint>
#include <deque>

#include "io_support.h"
#include "vigil/platform/winsock.h"
#include "vigil/tests/support/socket_master_access.h"

namespace vigil {

namespace {

using namespace test_support;
using Access = CSocketMasterAccess;

int32_t receive_buffer_size(const CSocketMaster& object) {
  int32_t size = 0;
  int length = static_cast<int>(sizeof size);
  plat::getsockopt(object.SocketHandle(), plat::WS_SOL_SOCKET, plat::WS_SO_RCVBUF,
                   reinterpret_cast<char*>(&size), &length);
  return size;
}

// 64-bit FNV-1a.
uint64_t fnv1a(const std::vector<uint8_t>& bytes, uint64_t h = 1469598103934665603ull) {
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

TEST(IoTest, TheReadSizeFollowsFullReadsUpToTheLibrarysReceiveBufferAndShortOnesBackDown) {
  auto object = CSocketMaster::Create();
  ASSERT_TRUE(Access::socket_exists(*object));
  const int32_t chunk = Access::recv_chunk_size(*object);
  ASSERT_GT(chunk, 0);
  EXPECT_EQ(Access::recv_read_size(*object), chunk);

  // A receive buffer that stays as it is: four times the chunk (the kernel may round it).
  const int32_t asked = 2 * chunk;
  ASSERT_EQ(plat::setsockopt(object->SocketHandle(), plat::WS_SOL_SOCKET, plat::WS_SO_RCVBUF,
                             reinterpret_cast<const char*>(&asked), sizeof asked),
            0);
  const int32_t library = receive_buffer_size(*object);
  ASSERT_GT(library, chunk);

  // Full reads double it, up to the receive buffer's size and no further.
  int32_t size = chunk;
  for (int i = 0; i < 8; ++i) {
    Access::adapt_read_size(*object, size, size);
    const int32_t next = Access::recv_read_size(*object);
    EXPECT_LE(next, std::min(library, CSocketMaster::kRecvReadMost));
    EXPECT_GE(next, size);
    size = next;
  }
  EXPECT_EQ(size, std::min(library, CSocketMaster::kRecvReadMost));

  // A read of a little less than asked leaves it; short reads halve it, down to the chunk.
  Access::adapt_read_size(*object, size, size - 1);
  EXPECT_EQ(Access::recv_read_size(*object), size);
  for (int i = 0; i < 8; ++i) {
    const int32_t before = Access::recv_read_size(*object);
    Access::adapt_read_size(*object, before, 64);
    EXPECT_EQ(Access::recv_read_size(*object), std::max(chunk, before / 2));
  }
  EXPECT_EQ(Access::recv_read_size(*object), chunk);

  // Closing forgets it with the chunk.
  Access::adapt_read_size(*object, chunk, chunk);
  object->CloseSck();
  EXPECT_EQ(Access::recv_read_size(*object), 0);
}

TEST(IoTest, ALargeStreamArrivesInOrderInReadsNoLargerThanTheLibrarysReceiveBuffer) {
  constexpr std::size_t kTotal = 48u << 20;
  constexpr std::size_t kPieces = 6;
  constexpr std::size_t kKept = 3;  // arrivals the handler keeps alive while later ones come
  StreamPair s;
  ASSERT_TRUE(s.connected());

  struct Kept {
    Variant value;
    uint64_t hash;
  };
  std::deque<Kept> kept;
  std::size_t received = 0, arrivals = 0, largest = 0, over_library = 0, changed = 0;
  int32_t library = receive_buffer_size(*s.server);
  uint64_t stream_hash = 1469598103934665603ull;
  s.server_events.on_arrival = [&](int32_t total) {
    ++arrivals;
    largest = std::max(largest, static_cast<std::size_t>(total));
    // The handler takes everything at each arrival: the count is what one read brought, and
    // the read asked for no more than the library's receive buffer held when it was looked at
    // (the largest size seen here, in case the kernel has since made it smaller).
    library = std::max(library, receive_buffer_size(*s.server));
    if (total > library) ++over_library;
    Variant piece;
    s.server->GetData(piece);
    EXPECT_EQ(piece.AsBytes().size(), static_cast<std::size_t>(total));
    stream_hash = fnv1a(piece.AsBytes(), stream_hash);
    received += piece.AsBytes().size();
    kept.push_back({piece, fnv1a(piece.AsBytes())});
    if (kept.size() > kKept) {
      if (fnv1a(kept.front().value.AsBytes()) != kept.front().hash) ++changed;
      kept.pop_front();
    }
  };

  uint64_t sent_hash = 1469598103934665603ull;
  for (std::size_t i = 0; i < kPieces; ++i) {
    const std::vector<uint8_t> piece =
        pattern_bytes(kTotal / kPieces, static_cast<uint32_t>(i + 11));
    sent_hash = fnv1a(piece, sent_hash);
    s.client->SendData(Variant(piece));
  }
  ASSERT_TRUE(pump_until([&] { return received >= kTotal; }, std::chrono::milliseconds(60000)))
      << received << " of " << kTotal;
  EXPECT_EQ(received, kTotal);
  EXPECT_EQ(stream_hash, sent_hash) << "the stream arrived changed or out of order";
  EXPECT_EQ(over_library, 0u) << "a read passed the library's receive buffer";
  EXPECT_EQ(changed, 0u) << "a kept byte array changed under a later read";
  for (const Kept& k : kept) EXPECT_EQ(fnv1a(k.value.AsBytes()), k.hash);
  EXPECT_LE(largest, static_cast<std::size_t>(CSocketMaster::kRecvReadMost));
  EXPECT_GT(arrivals, 0u);
  EXPECT_TRUE(s.server_events.errors.empty());
  EXPECT_TRUE(s.client_events.errors.empty());
}

TEST(IoTest, PeekedAndPartlyTakenLargeArrivalsKeepTheirBytes) {
  // Pieces above the small blocks' size, taken in parts and peeked first: each part is what the
  // stream holds at its place, whatever block the earlier parts were handed out in.
  constexpr std::size_t kTotal = 8u << 20;
  StreamPair s;
  ASSERT_TRUE(s.connected());
  const std::vector<uint8_t> sent = pattern_bytes(kTotal, 5);
  std::vector<uint8_t> received;
  std::vector<Variant> held;
  std::size_t mismatches = 0;
  s.server_events.on_arrival = [&](int32_t) {
    while (s.server->BytesReceived() > 0) {
      Variant peeked, piece;
      const int32_t n = std::min<int32_t>(s.server->BytesReceived(), 300000);
      s.server->PeekData(peeked, Variant::Omitted(), Variant(n));
      s.server->GetData(piece, Variant::Omitted(), Variant(n));
      if (!(peeked.AsBytes() == piece.AsBytes())) ++mismatches;
      received.insert(received.end(), piece.AsBytes().begin(), piece.AsBytes().end());
      if (held.size() < 4) held.push_back(piece);
    }
  };
  s.client->SendData(Variant(sent));
  ASSERT_TRUE(
      pump_until([&] { return received.size() >= kTotal; }, std::chrono::milliseconds(30000)));
  EXPECT_EQ(mismatches, 0u);
  EXPECT_TRUE(received == sent) << "the stream arrived changed or out of order";
  std::size_t at = 0;
  for (const Variant& v : held) {
    ASSERT_LE(at + v.AsBytes().size(), sent.size());
    EXPECT_TRUE(std::equal(v.AsBytes().begin(), v.AsBytes().end(), sent.begin() + at));
    at += v.AsBytes().size();
  }
}

}  // namespace
}  // namespace vigil
