// RoutingTable: one of the services' two routing tables (socket handle or lookup request
// handle to the object that handles its notifications). It owns the slots exactly as the
// services describe them: slots numbered from 1, a slot count that includes free slots, free
// slots marked with the handle -1 and reused first, storage that grows one slot at a time.
// Beside the slots it keeps an index so that finding the slot for a handle takes constant
// time and allocates nothing, while giving exactly what a scan of slots 1..count in order
// would give. It does not own the objects: slots hold weak references.
#pragma once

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
  int32_t Find(int32_t handle) const;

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

  int32_t count_ = 0;
  std::vector<Slot> slots_;
  // Slots 1..count whose handle is -1, in slot order.
  std::set<int32_t> free_;
  // handle (other than -1) -> slots 1..count holding it, in slot order.
  std::unordered_map<int32_t, std::set<int32_t>> index_;
};

}  // namespace vigil
