// SendQueue: an adopted value's bytes are handed out in place, then the bytes appended behind
// them, in order, piece by piece; TakeAll and Clear empty it and let the value go.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "vigil/socket/SendQueue.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes seq(size_t n, size_t from) {
  Bytes v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((from + i) * 7 + 3);
  return v;
}

// Drains the queue in pieces of at most `piece` bytes from its front, as the stream sender
// does, checking that no piece is empty.
Bytes drain(vigil::SendQueue& q, size_t piece) {
  Bytes out;
  while (!q.Empty()) {
    const size_t n = std::min(piece, q.FrontSize());
    EXPECT_GT(n, 0u);
    out.insert(out.end(), q.Front(), q.Front() + n);
    q.Drop(n);
  }
  return out;
}

TEST(SendQueue, AdoptedBytesComeFirstInPlaceThenTheAppendedOnes) {
  const struct {
    size_t value;
    size_t offset;
    size_t appended;
    size_t piece;
  } rows[] = {
      {100000, 0, 0, 16384},       // one large value, nothing behind it
      {100000, 4096, 300, 16384},  // part already sent before it was adopted; bytes behind it
      {10, 10, 50, 7},             // adopted nothing (all of it sent): only the appended bytes
      {5000, 0, 70000, 1000},      // more appended than adopted
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.value);
    const auto value = std::make_shared<const Bytes>(seq(r.value, 0));
    vigil::SendQueue q;
    q.Adopt(value, r.offset);
    EXPECT_EQ(q.Size(), r.value - r.offset);
    if (r.offset < r.value) {
      EXPECT_EQ(q.Front(), value->data() + r.offset) << "not in place";
    }
    const Bytes behind = seq(r.appended, r.value);
    q.Append(behind.data(), behind.size());
    EXPECT_EQ(q.Size(), r.value - r.offset + r.appended);

    Bytes expect(value->begin() + static_cast<std::ptrdiff_t>(r.offset), value->end());
    expect.insert(expect.end(), behind.begin(), behind.end());
    EXPECT_EQ(drain(q, r.piece), expect);
    EXPECT_TRUE(q.Empty());
    EXPECT_EQ(value.use_count(), 1) << "the queue still holds the drained value";
  }
}

TEST(SendQueue, TakeAllAndClearEmptyItAndLetTheValueGo) {
  for (const bool take : {true, false}) {
    SCOPED_TRACE(take ? "TakeAll" : "Clear");
    const auto value = std::make_shared<const Bytes>(seq(1000, 0));
    vigil::SendQueue q;
    q.Adopt(value, 0);
    q.Drop(10);
    const Bytes behind = seq(20, 1000);
    q.Append(behind.data(), behind.size());
    if (take) {
      Bytes expect(value->begin() + 10, value->end());
      expect.insert(expect.end(), behind.begin(), behind.end());
      EXPECT_EQ(q.TakeAll(), expect);
    } else {
      q.Clear();
    }
    EXPECT_TRUE(q.Empty());
    EXPECT_EQ(q.FrontSize(), 0u);
    EXPECT_EQ(value.use_count(), 1);
    // Usable again afterwards.
    q.Append(behind.data(), behind.size());
    EXPECT_EQ(drain(q, 8), behind);
  }
}

}  // namespace
