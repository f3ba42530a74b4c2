/*
 * Implements AclValue's equality and map lookup, and turns constant AclConstant trees into owned
 * AclValue trees recursively.
 */
#include "shell/acl/acl_value.h"

namespace shell::acl {

// The defaulted comparison compares the variants, so two values are equal only when both the kind
// and the contents match; maps also compare their keys.
bool AclValue::operator==(const AclValue& other) const = default;

// Returns null when this is not a map or the key is absent; std::less<> lets a string_view key be
// looked up without building a string.
const AclValue* AclValue::find(std::string_view key) const {
  const Map* map = as_map();
  if (map == nullptr) return nullptr;
  auto it = map->find(key);
  return it == map->end() ? nullptr : &it->second;
}

AclValue to_acl_value(const AclConstant& c) {
  using Kind = AclConstant::Kind;
  switch (c.kind) {
    case Kind::null: return {};
    case Kind::boolean: return {c.boolean};
    case Kind::integer: return {c.integer};
    case Kind::real: return {c.real};
    case Kind::string: return {std::string(c.text)};
    case Kind::list: {
      AclValue::List list;
      list.reserve(c.count);
      for (std::size_t i = 0; i < c.count; ++i) list.push_back(to_acl_value(c.items[i]));
      return {std::move(list)};
    }
    case Kind::map: {
      AclValue::Map map;
      for (std::size_t i = 0; i < c.count; ++i) {
        // insert_or_assign means that when two entries share a key, the later one wins.
        map.insert_or_assign(std::string(c.items[i].key), to_acl_value(c.items[i]));
      }
      return {std::move(map)};
    }
  }
  // Reached only for a kind value outside the enumerators, which yields null.
  return {};
}

}  // namespace shell::acl
