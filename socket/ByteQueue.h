// ByteQueue: the byte buffer behind a socket object's send buffer and receive buffer. Bytes
// are appended at the back and taken, peeked or dropped at the front; the bytes in the queue
// are always contiguous (Data()), so a sender can hand the front straight to the library.
// Every operation costs time proportional to the bytes it moves: taking the front does not
// shift the rest each time (a consumed prefix is reclaimed only once it outweighs what is
// left), so draining a large buffer in small pieces stays linear overall.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vigil {

class ByteQueue {
 public:
  std::size_t Size() const { return buffer_.size() - head_; }
  bool Empty() const { return Size() == 0; }

  // The first byte waiting (Size() contiguous bytes); meaningless when Empty().
  const uint8_t* Data() const { return buffer_.data() + head_; }

  void Append(const uint8_t* bytes, std::size_t n);
  void Append(const std::vector<uint8_t>& bytes) { Append(bytes.data(), bytes.size()); }

  // Copies of the first min(n, Size()) bytes; Take also removes them.
  std::vector<uint8_t> Peek(std::size_t n) const;
  std::vector<uint8_t> Take(std::size_t n);

  // Removes the first min(n, Size()) bytes.
  void Drop(std::size_t n);

  // Empties the queue and gives its memory back.
  void Clear();

 private:
  std::vector<uint8_t> buffer_;
  std::size_t head_ = 0;  // bytes already taken from the front of buffer_
};

}  // namespace vigil
