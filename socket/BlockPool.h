// BlockPool: the blocks that byte arrays read from a socket are built in. A few are kept per
// thread, and each is used again as soon as no value shares it any more: a program that sends
// its data on, or looks at it and lets it go, then has every read of every socket filled into
// the same block, which is warm in the cache, instead of one block per socket (or a fresh one
// per read, with its allocation and free). A socket that holds no value holds no block.
#pragma once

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
  // it out; once every value sharing it is gone it is the pool's again.
  static std::shared_ptr<std::vector<uint8_t>> Take();

 private:
  static constexpr std::size_t kKept = 4;
};

}  // namespace vigil
