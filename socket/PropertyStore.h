// PropertyStore: the host's keyed store of named settings that a control reads when it is
// created from its host's stored data and writes when its host is saved. Each setting is a
// typed value under a name; reading a name that holds nothing gives the caller's default, and
// writing a value equal to its default stores nothing. The store does not know what the names
// mean. MemoryPropertyStore is the plain in-memory form; it owns its values and nothing else.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "vigil/socket/Variant.h"

namespace vigil {

class PropertyStore {
 public:
  virtual ~PropertyStore() = default;

  // The value stored under `name`, or `defaultValue` when nothing is stored there.
  virtual Variant ReadProperty(const std::string& name, const Variant& defaultValue) const = 0;

  // Stores `value` under `name`. A value equal to `defaultValue` is not stored, and a value
  // stored earlier under that name is removed, so reading it back gives the default.
  virtual void WriteProperty(const std::string& name, const Variant& value,
                             const Variant& defaultValue) = 0;
};

class MemoryPropertyStore final : public PropertyStore {
 public:
  MemoryPropertyStore() = default;
  // A store that already holds these values (as read back from a saved host).
  explicit MemoryPropertyStore(std::map<std::string, Variant> values)
      : values_(std::move(values)) {}

  Variant ReadProperty(const std::string& name, const Variant& defaultValue) const override;
  void WriteProperty(const std::string& name, const Variant& value,
                     const Variant& defaultValue) override;

  bool Contains(const std::string& name) const { return values_.count(name) != 0; }
  std::size_t Count() const { return values_.size(); }
  // The stored names in alphabetical order.
  std::vector<std::string> Names() const;

 private:
  std::map<std::string, Variant> values_;
};

}  // namespace vigil
