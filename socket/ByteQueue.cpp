// ByteQueue: front consumption by offset, the consumed prefix reclaimed lazily, storage grown
// by doubling without being zero-filled, in page-aligned blocks; the per-thread pool of lent
// blocks.
#include "vigil/socket/ByteQueue.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace vigil {

namespace {
constexpr std::size_t kPage = 4096;

// Blocks lent by emptied queues of this thread, the last one lent on top (the warmest). The
// pool owns the blocks it holds (`block`, as new[] gave it) and frees them with the thread.
struct Lent {
  uint8_t* block = nullptr;
  uint8_t* storage = nullptr;
  std::size_t capacity = 0;
};
struct Pool {
  static constexpr std::size_t kMost = 4;
  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    for (std::size_t i = 0; i < count; ++i) delete[] lent[i].block;
  }
  std::array<Lent, kMost> lent;
  std::size_t count = 0;
};
Pool& ThisThreadsPool() {
  thread_local Pool p;
  return p;
}
}  // namespace

void ByteQueue::Lend() {
  if (landed_) {
    LetLandedGo();
    return;
  }
  if (storage_ == nullptr || capacity_ > kLentMost) return;
  Pool& p = ThisThreadsPool();
  if (p.count == Pool::kMost) return;  // the queue keeps it
  p.lent[p.count++] = Lent{block_.release(), storage_, capacity_};
  storage_ = nullptr;
  capacity_ = 0;
}

void ByteQueue::LetLandedGo() {
  // A landed block goes back to its pool, to be filled and handed out again.
  landed_.reset();
  storage_ = nullptr;
  capacity_ = 0;
}

bool ByteQueue::Borrow(std::size_t n) {
  Pool& p = ThisThreadsPool();
  // The one on top is taken as a rule; one further down changes places with it first (out of
  // line: the top one is large enough for a read of the usual size).
  if (p.count == 0 || (p.lent[p.count - 1].capacity < n && !MoveLargeEnoughToTop(n))) return false;
  const Lent& taken = p.lent[--p.count];
  storage_ = taken.storage;
  capacity_ = taken.capacity;
  block_.reset(taken.block);  // the queue holds no block while it borrows
  return true;
}

bool ByteQueue::MoveLargeEnoughToTop(std::size_t n) {
  Pool& p = ThisThreadsPool();
  for (std::size_t i = p.count - 1; i-- > 0;) {
    if (p.lent[i].capacity < n) continue;
    std::swap(p.lent[i], p.lent[p.count - 1]);
    return true;
  }
  return false;
}

uint8_t* ByteQueue::PrepareTail(std::size_t n) {
  if (capacity_ - tail_ >= n) return storage_ + tail_;
  if (lends_ && storage_ == nullptr && Borrow(n)) {
    head_ = tail_ = 0;
    return storage_;
  }
  return MakeRoom(n);
}

uint8_t* ByteQueue::MakeRoom(std::size_t n) {
  const std::size_t size = Size();
  // Reclaiming the consumed prefix moves at most the bytes taken since the last reclaim
  // (head_ >= size), so it stays linear overall; otherwise the storage doubles.
  if (head_ >= size && capacity_ - size >= n) {
    if (size != 0) std::memmove(storage_, storage_ + head_, size);
  } else {
    // Whole pages plus one cache line. A copy out of the queue usually goes to a block that
    // malloc places right behind this one; with storage of whole pages its start would lie 16
    // bytes past the queue's first byte modulo 4096, an offset at which this machine's `rep
    // movsb` (glibc's memcpy for such sizes) runs about 16 times slower (3 GB/s, not 48).
    constexpr std::size_t kSlack = 64;
    const std::size_t wanted = std::max(capacity_ * 2, size + n);
    const std::size_t grown = (wanted + kPage - 1) / kPage * kPage + kSlack;
    // new[] of a byte array leaves the bytes uninitialised: nothing here is zero-filled. One
    // page more than needed leaves room to start on a page boundary.
    std::unique_ptr<uint8_t[]> fresh(new uint8_t[grown + kPage]);
    const auto at = reinterpret_cast<std::uintptr_t>(fresh.get());
    uint8_t* start = fresh.get() + ((kPage - at % kPage) % kPage);
    if (size != 0) std::memcpy(start, storage_ + head_, size);
    block_ = std::move(fresh);
    landed_.reset();
    storage_ = start;
    capacity_ = grown;
  }
  head_ = 0;
  tail_ = size;
  return storage_ + tail_;
}

uint8_t* ByteQueue::Land(std::shared_ptr<std::vector<uint8_t>> block) {
  // Whatever storage the queue had goes (a lending queue's to the pool).
  if (lends_) Lend();
  block_.reset();
  landed_ = std::move(block);
  storage_ = landed_->data();
  capacity_ = landed_->size();
  head_ = tail_ = 0;
  return storage_;
}

std::shared_ptr<std::vector<uint8_t>> ByteQueue::TakeLanded(std::size_t n) {
  if (!landed_ || head_ != 0 || n != tail_ || n == 0) return nullptr;
  // A few bytes in a large block are copied instead (by the caller): handed out, they would
  // keep the whole block for as long as the value lives.
  if (n < landed_->capacity() / kLandedShareLeast) return nullptr;
  landed_->resize(n);  // smaller: nothing is moved or filled
  std::shared_ptr<std::vector<uint8_t>> taken = std::move(landed_);
  landed_.reset();
  storage_ = nullptr;
  capacity_ = head_ = tail_ = 0;
  return taken;
}

void ByteQueue::Append(const uint8_t* bytes, std::size_t n) {
  if (n == 0) return;
  std::memcpy(PrepareTail(n), bytes, n);
  CommitTail(n);
}

std::vector<uint8_t> ByteQueue::Peek(std::size_t n) const {
  n = std::min(n, Size());
  return std::vector<uint8_t>(Data(), Data() + n);
}

std::vector<uint8_t> ByteQueue::Take(std::size_t n) {
  std::vector<uint8_t> out = Peek(n);
  Drop(out.size());
  return out;
}

void ByteQueue::DropAll() {
  head_ = tail_ = 0;
  if (lends_ || landed_) Lend();
}

void ByteQueue::Clear() {
  block_.reset();
  landed_.reset();
  storage_ = nullptr;
  capacity_ = head_ = tail_ = 0;
}

}  // namespace vigil
