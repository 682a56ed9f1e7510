// BlockPool: up to kKept small and kKeptLarge large blocks per thread, the first one no value
// shares handed out again.
#include "vigil/socket/BlockPool.h"

#include <array>
#include <atomic>

namespace vigil {

namespace {

template <std::size_t N>
std::shared_ptr<std::vector<uint8_t>> FirstUnshared(
    std::array<std::shared_ptr<std::vector<uint8_t>>, N>& kept) {
  for (auto& block : kept) {
    if (!block) {
      block = std::make_shared<std::vector<uint8_t>>();
      return block;
    }
    if (block.use_count() == 1) {
      // The last value sharing it may have been let go on another thread: its reads of the
      // bytes come before the writes of the next fill.
      std::atomic_thread_fence(std::memory_order_acquire);
      return block;
    }
  }
  // Every kept block is shared: this one is the caller's alone.
  return std::make_shared<std::vector<uint8_t>>();
}

}  // namespace

std::shared_ptr<std::vector<uint8_t>> BlockPool::TakeAfterFirst() { return FirstUnshared(Kept()); }

std::shared_ptr<std::vector<uint8_t>> BlockPool::TakeLarge() {
  thread_local std::array<std::shared_ptr<std::vector<uint8_t>>, kKeptLarge> kept;
  return FirstUnshared(kept);
}

}  // namespace vigil
