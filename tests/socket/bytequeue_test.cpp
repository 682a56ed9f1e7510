// ByteQueue: order of bytes through append, peek, take and drop, including large drains, and
// arrivals written straight into the room after the last byte, or into a landed byte array's
// block that is handed out whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "vigil/socket/ByteQueue.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes seq(size_t n, size_t start = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((start + i) * 7 + 3);
  return b;
}

TEST(ByteQueue, AppendPeekTakeDrop) {
  vigil::ByteQueue q;
  EXPECT_TRUE(q.Empty());
  EXPECT_EQ(q.Take(5), Bytes{});
  q.Append(Bytes{1, 2, 3});
  q.Append(Bytes{});
  q.Append(Bytes{4, 5});
  EXPECT_EQ(q.Size(), 5u);
  EXPECT_EQ(q.Peek(3), (Bytes{1, 2, 3}));
  EXPECT_EQ(q.Size(), 5u);
  EXPECT_EQ(q.Take(2), (Bytes{1, 2}));
  EXPECT_EQ(q.Data()[0], 3);
  q.Drop(1);
  EXPECT_EQ(q.Peek(100), (Bytes{4, 5}));  // more than there is: what there is
  q.Append(Bytes{6});
  EXPECT_EQ(q.Take(100), (Bytes{4, 5, 6}));
  EXPECT_TRUE(q.Empty());
  q.Append(Bytes{9});
  q.Clear();
  EXPECT_EQ(q.Size(), 0u);
}

// Drains interleaved with appends keep every byte in order, across the reclaiming of the
// consumed front. A table of (append size, take size) patterns.
TEST(ByteQueue, InterleavedTrafficKeepsOrder) {
  const struct {
    size_t append;
    size_t take;
    int rounds;
  } rows[] = {
      {1, 1, 10000}, {1000, 999, 300}, {4096, 1024, 200}, {7, 3000, 2000}, {65536, 65535, 40},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.append);
    vigil::ByteQueue q;
    size_t in = 0, out = 0;
    for (int i = 0; i < r.rounds; ++i) {
      q.Append(seq(r.append, in));
      in += r.append;
      Bytes got = q.Take(r.take);
      ASSERT_EQ(got, seq(got.size(), out));
      out += got.size();
      ASSERT_EQ(q.Size(), in - out);
      if (!q.Empty()) {
        ASSERT_EQ(q.Data()[0], seq(1, out)[0]);
      }
    }
    Bytes rest = q.Take(q.Size());
    EXPECT_EQ(rest, seq(rest.size(), out));
  }
}

TEST(ByteQueue, DrainsSixtyFourMebibytesInKibibytePieces) {
  constexpr size_t kTotal = 64u << 20, kPiece = 1024;
  vigil::ByteQueue q;
  q.Append(seq(kTotal));
  size_t out = 0;
  uint64_t sum = 0;
  while (!q.Empty()) {
    const uint8_t* front = q.Data();
    ASSERT_EQ(front[0], static_cast<uint8_t>(out * 7 + 3));
    Bytes piece = q.Take(kPiece);
    for (uint8_t b : piece) sum += b;
    out += piece.size();
  }
  EXPECT_EQ(out, kTotal);
  uint64_t expect = 0;
  for (size_t i = 0; i < 256; ++i) expect += static_cast<uint8_t>(i * 7 + 3);
  EXPECT_EQ(sum, expect * (kTotal / 256));
}

// Arrivals written into the tail room (as a receive does) join the queue in order, across
// growth and the reclaiming of a consumed front; a write shorter than the room asked for
// commits only what was written. Rows: (room asked, bytes written, bytes taken after each).
TEST(ByteQueue, TailWritesJoinInOrder) {
  const struct {
    size_t room;
    size_t written;
    size_t take;
    int rounds;
  } rows[] = {
      {131072, 64, 64, 1000},      // ping-pong: every arrival taken whole
      {131072, 131072, 1024, 40},  // bulk drained in small pieces: the storage grows
      {4096, 4000, 3999, 300},     // a byte left behind each time: the front is reclaimed
      {1, 1, 0, 5000},             // nothing taken until the end
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.room);
    vigil::ByteQueue q;
    size_t in = 0, out = 0;
    for (int i = 0; i < r.rounds; ++i) {
      uint8_t* room = q.PrepareTail(r.room);
      ASSERT_GE(q.Capacity() - q.Size(), r.room);
      const Bytes arrival = seq(r.written, in);
      std::memcpy(room, arrival.data(), arrival.size());
      q.CommitTail(arrival.size());
      in += arrival.size();
      ASSERT_EQ(q.Size(), in - out);
      Bytes got = q.Take(r.take);
      ASSERT_EQ(got, seq(got.size(), out));
      out += got.size();
    }
    EXPECT_EQ(q.Take(q.Size()), seq(in - out, out));
  }
}

// An emptied queue keeps its storage, and the next arrival lands at its start: every read of
// a connection that is drained at each arrival reuses the same (warm) memory instead of a
// fresh block. Clear gives the storage back.
TEST(ByteQueue, EmptiedQueueReusesItsStorage) {
  vigil::ByteQueue q;
  uint8_t* first = q.PrepareTail(131072);
  q.CommitTail(100);
  const size_t capacity = q.Capacity();
  q.Drop(100);
  EXPECT_TRUE(q.Empty());
  EXPECT_EQ(q.PrepareTail(131072), first);
  q.CommitTail(10);
  EXPECT_EQ(q.Take(10).size(), 10u);
  q.Append(Bytes(50, 1));
  EXPECT_EQ(q.Data(), first);
  EXPECT_EQ(q.Capacity(), capacity);
  q.Clear();
  EXPECT_EQ(q.Capacity(), 0u);
  EXPECT_TRUE(q.Empty());
}

// A lending queue hands its storage on when it is emptied: the next lending queue that needs
// room gets that same block (the warm one), bytes and all room intact, while a queue still
// holding bytes keeps its own; one that needs more room than the last block lent holds gets
// one lent before it that is large enough; a block grown past the lending bound stays with its
// queue.
TEST(ByteQueue, LendingQueuesPassTheirStorageOnWhenEmptied) {
  using Storage = vigil::ByteQueue::Storage;
  vigil::ByteQueue a(Storage::Lends), b(Storage::Lends), c(Storage::Lends);
  uint8_t* first = a.PrepareTail(131072);
  a.CommitTail(64);
  uint8_t* second = b.PrepareTail(131072);
  b.CommitTail(64);
  EXPECT_EQ(a.Take(64).size(), 64u);
  EXPECT_TRUE(a.Empty());
  EXPECT_EQ(a.Capacity(), 0u) << "an emptied lending queue holds no storage";
  EXPECT_EQ(c.PrepareTail(131072), first) << "the next one gets the block just lent";
  c.Append(Bytes(100, 7));
  EXPECT_EQ(c.Data(), first + 0);
  EXPECT_EQ(c.Take(100), Bytes(100, 7));
  EXPECT_EQ(b.Take(64).size(), 64u);  // emptied: b's block is lent too, the last one lent
  EXPECT_EQ(a.PrepareTail(131072), second);

  vigil::ByteQueue large(Storage::Lends), small(Storage::Lends), d(Storage::Lends),
      e(Storage::Lends);
  uint8_t* large_block = large.PrepareTail(131072);
  uint8_t* small_block = small.PrepareTail(100);
  large.CommitTail(1);
  small.CommitTail(1);
  large.Drop(1);
  small.Drop(1);  // lent last, on top
  EXPECT_EQ(d.PrepareTail(131072), large_block) << "the block on top is too small";
  EXPECT_EQ(e.PrepareTail(100), small_block) << "the small block stays lent";

  vigil::ByteQueue big(Storage::Lends);
  big.PrepareTail(vigil::ByteQueue::kLentMost + 1);
  big.CommitTail(10);
  const size_t capacity = big.Capacity();
  big.Drop(10);
  EXPECT_EQ(big.Capacity(), capacity) << "too large to lend: kept";
}

// The room of an empty queue starts on a page boundary, whatever its size and however it grew
// (the kernel's copy of an arrival then runs between equally aligned addresses), and so does
// the data after the consumed front is reclaimed.
TEST(ByteQueue, StorageStartsOnAPageBoundary) {
  const size_t sizes[] = {1, 100, 4096, 65536, 131072, 1 << 20, (8 << 20) + 3};
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    vigil::ByteQueue q;
    uint8_t* room = q.PrepareTail(n);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(room) % 4096, 0u);
    std::memcpy(room, seq(n).data(), n);
    q.CommitTail(n);
    // Growing keeps the bytes and the alignment of the front.
    q.PrepareTail(3 * n + 4096);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q.Data()) % 4096, 0u);
    // A consumed front outweighing the rest is reclaimed: the rest moves to the start.
    q.Drop(n - n / 4);
    q.PrepareTail(q.Capacity() - n / 4);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q.Data()) % 4096, 0u);
    EXPECT_EQ(q.Take(n), seq(n / 4, n - n / 4));
  }
}

TEST(ByteQueue, ALandedBlockTakenWholeIsHandedOutWithoutACopy) {
  vigil::ByteQueue q(vigil::ByteQueue::Storage::Lends);
  auto block = std::make_shared<std::vector<uint8_t>>(4096);
  const uint8_t* where = block->data();
  uint8_t* room = q.Land(block);
  EXPECT_EQ(room, where);
  EXPECT_EQ(q.Capacity(), 4096u);
  const Bytes arrival = seq(1000);
  std::memcpy(room, arrival.data(), arrival.size());
  q.CommitTail(arrival.size());
  EXPECT_EQ(q.TakeLanded(999), nullptr);  // not all of it: left as it was
  EXPECT_EQ(q.Size(), 1000u);
  block.reset();
  std::shared_ptr<std::vector<uint8_t>> taken = q.TakeLanded(1000);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->data(), where);
  EXPECT_EQ(*taken, arrival);
  EXPECT_TRUE(q.Empty());
  EXPECT_EQ(q.Capacity(), 0u);
  EXPECT_EQ(q.TakeLanded(0), nullptr);

  // A few bytes in a large block are not handed out in it (they would keep it all).
  auto large = std::make_shared<std::vector<uint8_t>>(64 * 1024);
  room = q.Land(large);
  std::memcpy(room, arrival.data(), 100);
  q.CommitTail(100);
  EXPECT_EQ(q.TakeLanded(100), nullptr);
  EXPECT_EQ(q.Take(100), Bytes(arrival.begin(), arrival.begin() + 100));
  EXPECT_EQ(large.use_count(), 1);
}

TEST(ByteQueue, ALandedBlockNotTakenWholeIsStorageUntilTheQueueEmpties) {
  vigil::ByteQueue q(vigil::ByteQueue::Storage::Lends);
  auto block = std::make_shared<std::vector<uint8_t>>(2048);
  uint8_t* room = q.Land(block);
  const Bytes first = seq(1500);
  std::memcpy(room, first.data(), first.size());
  q.CommitTail(first.size());
  EXPECT_EQ(q.Take(500), Bytes(first.begin(), first.begin() + 500));
  EXPECT_EQ(q.TakeLanded(1000), nullptr);  // no longer from the block's start
  // More than the block holds moves the bytes to storage of the queue's own.
  const Bytes second = seq(5000, 1500);
  q.Append(second);
  EXPECT_EQ(block.use_count(), 1) << "the queue let the block go when it grew out of it";
  Bytes expected(first.begin() + 500, first.end());
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(q.Take(q.Size()), expected);

  // Emptied by taking, a queue lets its landed block go.
  uint8_t* again = q.Land(block);
  std::memcpy(again, first.data(), 100);
  q.CommitTail(100);
  EXPECT_EQ(block.use_count(), 2);
  q.Drop(100);
  EXPECT_EQ(block.use_count(), 1);
  EXPECT_TRUE(q.Empty());
}

}  // namespace
