// MemoryPropertyStore: the in-memory keyed store of named settings.
#include "vigil/socket/PropertyStore.h"

namespace vigil {

// Keeps settings in a map where a missing name stands for its default, so a read gets back what
// was written only if it passes the same default as the write.
Variant MemoryPropertyStore::ReadProperty(const std::string& name,
                                          const Variant& defaultValue) const {
  auto it = values_.find(name);
  return it != values_.end() ? it->second : defaultValue;
}

void MemoryPropertyStore::WriteProperty(const std::string& name, const Variant& value,
                                        const Variant& defaultValue) {
  if (value == defaultValue) {
    // Erasing a name that holds nothing does no harm, so no lookup comes first.
    values_.erase(name);
    return;
  }
  values_[name] = value;
}

std::vector<std::string> MemoryPropertyStore::Names() const {
  std::vector<std::string> names;
  names.reserve(values_.size());
  for (const auto& entry : values_) names.push_back(entry.first);
  return names;
}

}  // namespace vigil
