// SendQueue: an adopted value's bytes in front of a ByteQueue of copied ones.
#include "vigil/socket/SendQueue.h"

#include <algorithm>
#include <utility>

namespace vigil {

// Keeps waiting bytes in order across a shared head, read through an offset, and a copied tail; a
// used-up head is let go at once, which brings the tail to the front.
void SendQueue::Drop(std::size_t n) {
  if (HeadSize() == 0) {
    tail_.Drop(n);
    return;
  }
  // Stops at the head's end: with 10 bytes left there, Drop(15) removes 10 and leaves the tail
  // alone.
  headOffset_ += std::min(n, HeadSize());
  if (HeadSize() == 0) {
    head_.reset();
    headOffset_ = 0;
  }
}

void SendQueue::Adopt(std::shared_ptr<const std::vector<uint8_t>> bytes, std::size_t offset) {
  // The tail is not touched, so bytes already in it would end up behind the adopted ones.
  head_ = std::move(bytes);
  headOffset_ = offset;
  if (HeadSize() == 0) {
    head_.reset();
    headOffset_ = 0;
  }
}

std::vector<uint8_t> SendQueue::TakeAll() {
  std::vector<uint8_t> all;
  all.reserve(Size());
  if (HeadSize() != 0)
    all.insert(all.end(), head_->begin() + static_cast<std::ptrdiff_t>(headOffset_), head_->end());
  const std::vector<uint8_t> rest = tail_.Take(tail_.Size());
  all.insert(all.end(), rest.begin(), rest.end());
  head_.reset();
  headOffset_ = 0;
  return all;
}

void SendQueue::Clear() {
  head_.reset();
  headOffset_ = 0;
  tail_.Clear();
}

}  // namespace vigil
