// RoutingTable: one of the services' two routing tables (socket handle or lookup request
// handle to the object that handles its notifications). It owns the slots exactly as the
// services describe them: slots numbered from 1, a slot count that includes free slots, free
// slots marked with the handle -1 and reused first, storage that grows one slot at a time.
// Beside the slots it keeps an index so that finding the slot for a handle takes constant
// time and allocates nothing, while giving exactly what a scan of slots 1..count in order
// would give. It does not own the objects: slots hold weak references.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "vigil/socket_services/SocketEndpoint.h"

namespace vigil {

class RoutingTable {
 public:
  static constexpr int32_t kFreeHandle = -1;

  struct Slot {
    int32_t handle = 0;
    std::weak_ptr<SocketEndpoint> object;
  };

  // Table rule for adding: scanning slots 1..count, the first free slot takes (handle, object)
  // and the first slot already holding `handle` ends the search unchanged, whichever comes
  // first; when neither exists the table grows by one slot that takes the pair.
  void Add(int32_t handle, std::weak_ptr<SocketEndpoint> object);

  // Marks the first slot (in slot order) holding `handle` free. Nothing else changes.
  void Remove(int32_t handle);

  // Replaces the object of the first slot holding `handle`; nothing when there is none.
  void Replace(int32_t handle, std::weak_ptr<SocketEndpoint> object);

  // The first slot number (1-based, within the count) holding `handle`, or 0 for none.
  // Constant time, no allocation.
  int32_t Find(int32_t handle) const {
    const int32_t slot = FindRecent(handle);
    return slot >= 0 ? slot : FindIndexed(handle);
  }
  // Find among the slots found lately only: the slot (1..count), or -1 when `handle` is not
  // among them and only the index can tell.
  int32_t FindRecent(int32_t handle) const {
    const Found& f = found_[FoundAt(handle)];
    return f.handle == handle && handle != kFreeHandle ? f.slot : -1;
  }

  // The object of slot `slot` (1..count). Precondition: 1 <= slot <= Count().
  const std::weak_ptr<SocketEndpoint>& ObjectAt(int32_t slot) const {
    return slots_[static_cast<size_t>(slot - 1)].object;
  }

  // Sets the slot count to 0: nothing matches any more; the storage is kept as it is.
  void ZeroCount();

  // Resets the storage to a single empty slot (handle 0, no object) and the count to 0.
  void ResetStorage();

  int32_t Count() const { return count_; }
  // Every slot of the storage, the ones beyond the count included.
  const std::vector<Slot>& Storage() const { return slots_; }

 private:
  void IndexInsert(int32_t handle, int32_t slot);
  void IndexErase(int32_t handle, int32_t slot);
  void ClearIndex();
  // Find through the index, remembering what it finds for a handle other than -1.
  int32_t FindIndexed(int32_t handle) const;
  // Forgets what Find remembers of `handle` (its slots changed).
  void Unfind(int32_t handle) {
    Found& f = found_[FoundAt(handle)];
    if (f.handle == handle) f = Found{};
  }

  // The slots found lately, by the low bits of their handle: the routing finds the same few
  // handles for every notification, and handles are given out in order, so most of them are
  // found here without a hash or a walk of the index. An entry always agrees with the index:
  // every change of a handle's slots forgets it.
  struct Found {
    int32_t handle = kFreeHandle;
    int32_t slot = 0;
  };
  static constexpr std::size_t kFound = 256;
  static std::size_t FoundAt(int32_t handle) { return static_cast<uint32_t>(handle) % kFound; }
  mutable std::array<Found, kFound> found_{};

  int32_t count_ = 0;
  std::vector<Slot> slots_;
  // Slots 1..count whose handle is -1, in slot order.
  std::set<int32_t> free_;
  // handle (other than -1) -> slots 1..count holding it, in slot order.
  std::unordered_map<int32_t, std::set<int32_t>> index_;
};

}  // namespace vigil
