// ByteQueue: front consumption by offset, with the consumed prefix reclaimed lazily.
#include "socket/ByteQueue.h"

#include <algorithm>

namespace vigil {

void ByteQueue::Append(const uint8_t* bytes, std::size_t n) {
  if (n == 0) return;
  // Reclaim the consumed prefix before growing, when it is at least half of the storage: the
  // bytes moved here are at most the bytes that were taken since the last reclaim.
  if (head_ != 0 && head_ >= buffer_.size() / 2) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes, bytes + n);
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

void ByteQueue::Drop(std::size_t n) {
  n = std::min(n, Size());
  head_ += n;
  // The consumed prefix is reclaimed by the next Append, not here: moving the rest forward
  // frees no memory, and a large buffer drained in small pieces then moves nothing at all.
  if (head_ == buffer_.size()) {
    buffer_.clear();
    head_ = 0;
  }
}

void ByteQueue::Clear() {
  std::vector<uint8_t>().swap(buffer_);
  head_ = 0;
}

}  // namespace vigil
