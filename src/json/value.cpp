/*
 * Looks up an object member: a map uses its ordered lookup, and a record scans in order and
 * returns the first matching key.
 */
#include "json/value.h"

namespace pavik::json {

const Value* Value::Find(std::string_view key) const {
  if (kind() == Kind::kMap) {
    const Map& m = as_map();
    auto it = m.find(key);
    return it == m.end() ? nullptr : &it->second;
  }
  if (kind() == Kind::kRecord) {
    for (const auto& [k, v] : as_record()) {
      if (k == key) return &v;
    }
  }
  return nullptr;
}

}  // namespace pavik::json
