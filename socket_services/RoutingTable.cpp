// RoutingTable: slot rules of the services' routing tables and the index beside them.
#include "vigil/socket_services/RoutingTable.h"

#include <utility>

namespace vigil {

void RoutingTable::IndexInsert(int32_t handle, int32_t slot) {
  Unfind(handle);
  if (handle == kFreeHandle) {
    free_.insert(slot);
  } else {
    index_[handle].insert(slot);
  }
}

void RoutingTable::IndexErase(int32_t handle, int32_t slot) {
  Unfind(handle);
  if (handle == kFreeHandle) {
    free_.erase(slot);
    return;
  }
  auto it = index_.find(handle);
  if (it == index_.end()) return;
  it->second.erase(slot);
  if (it->second.empty()) index_.erase(it);
}

void RoutingTable::ClearIndex() {
  free_.clear();
  index_.clear();
  found_.fill(Found{});
}

int32_t RoutingTable::FindIndexed(int32_t handle) const {
  if (handle == kFreeHandle) {
    return free_.empty() ? 0 : *free_.begin();
  }
  auto it = index_.find(handle);
  if (it == index_.end()) return 0;
  const int32_t slot = *it->second.begin();
  found_[FoundAt(handle)] = Found{handle, slot};
  return slot;
}

void RoutingTable::Add(int32_t handle, std::weak_ptr<SocketEndpoint> object) {
  const int32_t firstFree = free_.empty() ? 0 : *free_.begin();
  const int32_t firstSame = Find(handle);
  // A handle can end up in two slots: with 5, -1, 7 in the slots, adding 7 fills slot 2 though
  // slot 3 holds it, and Remove(7) then frees slot 2 only.
  if (firstFree != 0 && (firstSame == 0 || firstFree <= firstSame)) {
    // A free slot comes first: it takes the pair. (For the handle -1 both are the same slot.)
    Slot& s = slots_[static_cast<size_t>(firstFree - 1)];
    IndexErase(s.handle, firstFree);
    s.handle = handle;
    s.object = std::move(object);
    IndexInsert(handle, firstFree);
    return;
  }
  if (firstSame != 0) return;  // already there: nothing changes
  ++count_;
  // After ZeroCount this may shrink the storage, dropping stale slots, so the last element is
  // always slot count_.
  slots_.resize(static_cast<size_t>(count_));
  Slot& s = slots_.back();
  s.handle = handle;
  s.object = std::move(object);
  IndexInsert(handle, count_);
}

void RoutingTable::Remove(int32_t handle) {
  const int32_t slot = Find(handle);
  if (slot == 0) return;
  Slot& s = slots_[static_cast<size_t>(slot - 1)];
  IndexErase(s.handle, slot);
  s.handle = kFreeHandle;
  s.object.reset();
  IndexInsert(kFreeHandle, slot);
}

void RoutingTable::Replace(int32_t handle, std::weak_ptr<SocketEndpoint> object) {
  const int32_t slot = Find(handle);
  if (slot == 0) return;
  slots_[static_cast<size_t>(slot - 1)].object = std::move(object);
}

void RoutingTable::ZeroCount() {
  count_ = 0;
  ClearIndex();
}

void RoutingTable::ResetStorage() {
  count_ = 0;
  ClearIndex();
  slots_.assign(1, Slot{});
}

}  // namespace vigil
