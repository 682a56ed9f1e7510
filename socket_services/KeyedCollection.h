// KeyedCollection: a collection of values under unique text keys that keeps the order in which
// the entries were added, with constant-time add, lookup and removal by key. It stands for the
// keyed collections of the socket services ("S" + handle) and of a socket object's pending
// lookups ("R" + request handle). Failures are the collection's own error reports:
// 457 for a key that is already there, 5 for a key that is not.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vigil/socket_services/NetErrors.h"

namespace vigil {

template <typename T>
class KeyedCollection {
 public:
  using Entry = std::pair<std::string, T>;

  // Adds `value` under `key` at the end. Throws ErrorReport 457 when the key is taken.
  void Add(const std::string& key, T value) {
    if (index_.count(key) != 0) sck::RaiseKeyTaken("Collection.Add");
    entries_.emplace_back(key, std::move(value));
    index_.emplace(key, std::prev(entries_.end()));
  }

  bool Contains(const std::string& key) const { return index_.count(key) != 0; }

  // The value under `key`. Throws ErrorReport 5 when there is none.
  T& Item(const std::string& key) { return Find(key, "Collection.Item")->second; }
  const T& Item(const std::string& key) const {
    auto it = index_.find(key);
    if (it == index_.end()) sck::RaiseInvalidCall("Collection.Item");
    return it->second->second;
  }

  // Removes the entry under `key`. Throws ErrorReport 5 when there is none.
  void Remove(const std::string& key) {
    auto where = index_.find(key);
    if (where == index_.end()) sck::RaiseInvalidCall("Collection.Remove");
    entries_.erase(where->second);
    index_.erase(where);
  }

  std::size_t Count() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }

  // The keys in the order of addition.
  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    keys.reserve(entries_.size());
    for (const auto& e : entries_) keys.push_back(e.first);
    return keys;
  }

  // Entries in the order of addition.
  const std::list<Entry>& Entries() const { return entries_; }

 private:
  typename std::list<Entry>::iterator Find(const std::string& key, const char* source) {
    auto it = index_.find(key);
    if (it == index_.end()) sck::RaiseInvalidCall(source);
    return it->second;
  }

  std::list<Entry> entries_;
  std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
};

}  // namespace vigil
