#pragma once
// The tagged value that scopes are made of, and its constant-data form.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace shell::acl {

struct AclValue {
  using List = std::vector<AclValue>;
  using Map = std::map<std::string, AclValue, std::less<>>;

  std::variant<std::monostate, bool, std::int64_t, double, std::string, List, Map> value;

  bool operator==(const AclValue& other) const;

  const std::string* as_string() const { return std::get_if<std::string>(&value); }
  const List* as_list() const { return std::get_if<List>(&value); }
  const Map* as_map() const { return std::get_if<Map>(&value); }
  // The value under `key` when this is a map that has it.
  const AclValue* find(std::string_view key) const;
};

// An AclValue laid down as constant data (what the capability compiler emits).
// Lists and maps point at arrays of further constants; a map's entries carry
// their key.
struct AclConstant {
  enum class Kind : std::uint8_t { null, boolean, integer, real, string, list, map };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0;
  std::string_view text{};              // the string value
  std::string_view key{};               // the entry's key, inside a map
  const AclConstant* items = nullptr;   // list items or map entries
  std::size_t count = 0;
};

AclValue to_acl_value(const AclConstant& constant);

}  // namespace shell::acl
