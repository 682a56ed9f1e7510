// ByteQueue: the byte buffer behind a socket object's send buffer and receive buffer. Bytes
// are appended at the back and taken, peeked or dropped at the front; the bytes in the queue
// are always contiguous (Data()), so a sender can hand the front straight to the library.
// A receiver can also let the library write straight into the room after the last byte
// (PrepareTail, then CommitTail with what arrived), so an arrival is copied once, by the
// library, and never through a block of its own.
//
// Every operation costs time proportional to the bytes it moves: taking the front does not
// shift the rest each time (a consumed prefix is reclaimed only once it outweighs what is
// left), storage grows by doubling, and it is never zero-filled. Emptying a queue keeps its
// storage for the next arrival (that memory is warm; a lending queue, below, passes it on
// instead); only Clear gives it back.
//
// A queue made to lend its storage (Storage::Lends, as a socket's receive buffer is) hands its
// block to a small per-thread pool whenever it is emptied, and takes a block from there when it
// next needs room: the receive buffers of all the sockets of a thread that are drained at each
// arrival then share a few blocks that stay warm in the cache, where each socket would have one
// of its own that the kernel's next copy finds cold, and an idle socket holds no storage.
//
// An empty queue can also take a byte array's block as its storage (Land): the library then
// writes an arrival straight into the block, and when the whole arrival is taken at once
// (TakeLanded) the block itself becomes the byte array handed out, so a large arrival is never
// copied in this process. A landed block that is not taken whole is storage like any other
// until the queue is emptied, when it is let go.
//
// The storage starts on a page boundary, as the kernel's own buffers for socket data do: the
// kernel's copy of an arrival into an empty queue then runs between equally aligned addresses.
// (A block from malloc starts 16 bytes past a page boundary when it is large; the kernel's copy
// from a page-aligned source to such an address ran at a third of the speed here.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vigil {

class ByteQueue {
 public:
  enum class Storage { Keeps, Lends };
  ByteQueue() = default;
  explicit ByteQueue(Storage storage) : lends_(storage == Storage::Lends) {}
  ByteQueue(const ByteQueue&) = delete;
  ByteQueue& operator=(const ByteQueue&) = delete;

  std::size_t Size() const { return tail_ - head_; }
  bool Empty() const { return tail_ == head_; }

  // The first byte waiting (Size() contiguous bytes); meaningless when Empty().
  const uint8_t* Data() const { return storage_ + head_; }

  void Append(const uint8_t* bytes, std::size_t n);
  void Append(const std::vector<uint8_t>& bytes) { Append(bytes.data(), bytes.size()); }

  // Room for at least n more bytes right after the last one; returns where it starts. The
  // room's contents are unspecified. It stays valid until the next operation other than
  // CommitTail.
  uint8_t* PrepareTail(std::size_t n);
  // The first n bytes of the room PrepareTail gave become the end of the queue (n at most
  // what was asked for there).
  void CommitTail(std::size_t n) { tail_ += n; }

  // Makes `block`'s bytes the storage of this empty queue (its room: block->size() bytes)
  // and returns where they start. The block must not be shared with any value while it is
  // here. Precondition: Empty().
  uint8_t* Land(std::shared_ptr<std::vector<uint8_t>> block);
  // The landed block, made exactly the queue's bytes, when it holds them all from its start,
  // n is all of them and they fill at least 1/kLandedShareLeast of the block's capacity: the
  // queue is then empty and holds no storage. Null otherwise (the queue is left as it was).
  std::shared_ptr<std::vector<uint8_t>> TakeLanded(std::size_t n);
  // Whether the storage is a landed block now.
  bool Landed() const { return landed_ != nullptr; }
  static constexpr std::size_t kLandedShareLeast = 16;

  // Copies of the first min(n, Size()) bytes; Take also removes them.
  std::vector<uint8_t> Peek(std::size_t n) const;
  std::vector<uint8_t> Take(std::size_t n);

  // Removes the first min(n, Size()) bytes.
  void Drop(std::size_t n) {
    if (n >= Size()) {
      DropAll();
    } else {
      head_ += n;  // moving the rest forward frees no memory; the prefix is reclaimed later
    }
  }

  // Empties the queue and gives its memory back.
  void Clear();

  // Bytes of storage held (for tests of memory bounds).
  std::size_t Capacity() const { return capacity_; }

  // Blocks larger than this are not lent (they stay with their queue until it is cleared).
  static constexpr std::size_t kLentMost = std::size_t{512} << 10;

 private:
  // The storage of an emptied lending queue goes to the pool; room comes from there.
  void Lend();
  // Empties the queue; a lending queue lends its storage, a landed block is let go.
  void DropAll();
  bool Borrow(std::size_t n);
  // Borrow's search below the top of the pool, whose block is too small: the first lent block
  // of at least n bytes from the top down changes places with the top one. False when none.
  [[gnu::noinline]] static bool MoveLargeEnoughToTop(std::size_t n);
  // Lend's part for a landed block: the block is let go.
  [[gnu::noinline]] void LetLandedGo();
  // PrepareTail's part when the room is neither there nor lent: the consumed prefix
  // reclaimed, or the storage grown. Out of line, so that taking the room there is or
  // borrowing it sets up no frame for this.
  [[gnu::noinline]] uint8_t* MakeRoom(std::size_t n);

  // The block from the allocator, and the page boundary in it where the storage starts. (Not
  // an aligned allocation: malloc serves those above its mapping threshold with a fresh mapping
  // every time, which a connection's first arrival would then pay for with page faults.)
  std::unique_ptr<uint8_t[]> block_;
  // A landed byte array's block when that is the storage (block_ is null then).
  std::shared_ptr<std::vector<uint8_t>> landed_;
  uint8_t* storage_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t head_ = 0;  // bytes already taken from the front of storage_
  std::size_t tail_ = 0;  // end of the bytes waiting
  bool lends_ = false;
};

}  // namespace vigil
