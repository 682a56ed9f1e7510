// BlockPool: the blocks that byte arrays read from a socket are built in. A few are kept per
// thread (small ones, and apart from them a couple of large ones), and each is used again as soon
// as no value shares it any more: a program that sends its data on, or looks at it and lets it go,
// then has every read of every socket filled into the same block, which is warm in the cache,
// instead of one block per socket (or a fresh one per read, with its allocation and free). A socket
// that holds no value holds no block.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vigil {

class BlockPool {
 public:
  // Blocks are filled with at most this many bytes, so the kept ones stay small (the caller
  // hands larger byte arrays out in a block of their own).
  static constexpr std::size_t kKeptBlockMost = std::size_t{16} << 10;

  // A block that no value shares; its contents are unspecified. The caller fills it and hands
  // it out; once every value sharing it is gone it is the pool's again. Inline, as it runs for
  // every read a program takes.
  static std::shared_ptr<std::vector<uint8_t>> Take() {
    // The first kept block is the one handed out again and again when values do not outlive
    // the next read; the others are looked at only when it is shared.
    Blocks& kept = Kept();
    if (kept[0].use_count() == 1) {
      std::atomic_thread_fence(std::memory_order_acquire);  // as FirstUnshared (BlockPool.cpp)
      return kept[0];
    }
    return HandOut(kept, UnsharedAfterFirst(kept));
  }

  // The same for byte arrays above kKeptBlockMost, from a pool of their own (a few large
  // blocks per thread): a stream that arrives in large reads then has each of them copied
  // into memory that is already mapped and warm, where a fresh block of that size would be a
  // fresh mapping from the system every time, its pages faulted in by the copy.
  static std::shared_ptr<std::vector<uint8_t>> TakeLarge();

 private:
  static constexpr std::size_t kKept = 4;
  static constexpr std::size_t kKeptLarge = 2;
  // This thread's kept small blocks (one set per thread; a block may be let go on another),
  // and after them the place where Take finds a block of the caller's alone.
  using Blocks = std::array<std::shared_ptr<std::vector<uint8_t>>, kKept + 1>;
  static Blocks& Kept() {
    thread_local Blocks kept;
    return kept;
  }
  // The block of place i (as FirstUnshared in BlockPool.cpp gives it): the last place's is the
  // caller's alone and leaves the pool, the others' stay kept.
  template <std::size_t N>
  static std::shared_ptr<std::vector<uint8_t>> HandOut(
      std::array<std::shared_ptr<std::vector<uint8_t>>, N>& kept, std::size_t i) {
    if (i == N - 1) return std::move(kept[i]);
    return kept[i];
  }
  // Take when the first kept block is shared or not made yet (out of line; BlockPool.cpp's
  // FirstUnshared): the index of the block to hand out, kKept for one of the caller's alone.
  [[gnu::noinline]] static std::size_t UnsharedAfterFirst(Blocks& kept);
};

}  // namespace vigil
