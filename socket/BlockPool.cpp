// BlockPool: up to kKept small and kKeptLarge large blocks per thread, the first one no value
// shares handed out again.
#include "vigil/socket/BlockPool.h"

#include <array>
#include <atomic>

namespace vigil {

namespace {

// The index of the first of kept's blocks but the last that no value shares, made if need be;
// when every one is shared, the last place gets a new block, the caller's alone (moved out of
// there at once), and its index.
template <std::size_t N>
std::size_t FirstUnshared(std::array<std::shared_ptr<std::vector<uint8_t>>, N>& kept) {
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (!kept[i]) {
      kept[i] = std::make_shared<std::vector<uint8_t>>();
      return i;
    }
    if (kept[i].use_count() == 1) {
      // The last value sharing it may have been let go on another thread: its reads of the
      // bytes come before the writes of the next fill.
      std::atomic_thread_fence(std::memory_order_acquire);
      return i;
    }
  }
  kept[N - 1] = std::make_shared<std::vector<uint8_t>>();
  return N - 1;
}

}  // namespace

std::size_t BlockPool::UnsharedAfterFirst(Blocks& kept) { return FirstUnshared(kept); }

std::shared_ptr<std::vector<uint8_t>> BlockPool::TakeLarge() {
  thread_local std::array<std::shared_ptr<std::vector<uint8_t>>, kKeptLarge + 1> kept;
  return HandOut(kept, FirstUnshared(kept));
}

}  // namespace vigil
