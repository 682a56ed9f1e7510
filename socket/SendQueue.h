// SendQueue: a stream socket object's send buffer, the bytes SendData has accepted that the
// library has not taken yet, in order. It can hold a byte array's own bytes instead of a copy
// (Adopt): a large value that the library cannot take at once then waits in the memory it
// already has, shared with the caller's value, which never changes (see Variant). Bytes
// appended after that are copied into a ByteQueue behind it.
//
// The front is handed out as one contiguous piece at a time (Front, FrontSize): the rest of
// the adopted value first, then the copied bytes. Dropping from the front, appending at the
// back and adopting cost time proportional to the bytes copied, never to what waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vigil/socket/ByteQueue.h"

namespace vigil {

class SendQueue {
 public:
  std::size_t Size() const { return HeadSize() + tail_.Size(); }
  bool Empty() const { return Size() == 0; }

  // The first contiguous piece of the bytes waiting: FrontSize() bytes (0 when Empty()).
  const uint8_t* Front() const {
    return HeadSize() != 0 ? head_->data() + headOffset_ : tail_.Data();
  }
  std::size_t FrontSize() const { return HeadSize() != 0 ? HeadSize() : tail_.Size(); }

  // Removes the first n bytes; n at most FrontSize().
  void Drop(std::size_t n);

  // Copies n bytes to the back.
  void Append(const uint8_t* bytes, std::size_t n) { tail_.Append(bytes, n); }

  // The bytes of `bytes` from `offset` on become the whole queue, without a copy. Precondition:
  // Empty() and offset at most bytes->size().
  void Adopt(std::shared_ptr<const std::vector<uint8_t>> bytes, std::size_t offset);

  // Copies of all the bytes waiting, in order; the queue is then empty.
  std::vector<uint8_t> TakeAll();

  // Empties the queue and gives its memory back (an adopted value is let go).
  void Clear();

 private:
  std::size_t HeadSize() const { return head_ ? head_->size() - headOffset_ : 0; }

  std::shared_ptr<const std::vector<uint8_t>> head_;  // adopted bytes, or null
  std::size_t headOffset_ = 0;                        // of head_'s bytes already taken
  ByteQueue tail_;                                    // copied bytes behind the head
};

}  // namespace vigil
