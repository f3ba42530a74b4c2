#include "tools/capabilities/emit_cpp.h"

#include <charconv>
#include <map>
#include <vector>

namespace capabilities {
namespace {

using shell::acl::AclValue;

std::string literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7f) {
      // Three octal digits always: no following character can extend them.
      char buf[5] = {'\\', static_cast<char>('0' + (u >> 6)), static_cast<char>('0' + ((u >> 3) & 7)),
                     static_cast<char>('0' + (u & 7)), 0};
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Emits named constant arrays, sharing identical ones.
class Writer {
 public:
  std::string body;

  std::string labels(const std::vector<std::string>& list) {
    if (list.empty()) return "{}";
    return shared(label_arrays_, list, "labels_", [&](const std::string& name) {
      body += "constexpr std::string_view " + name + "[] = {";
      for (std::size_t i = 0; i < list.size(); ++i) body += (i ? ", " : "") + literal(list[i]);
      body += "};\n";
    });
  }

  std::string grants(const std::vector<ResolvedGrant>& list) {
    std::vector<std::string> fields;
    for (const ResolvedGrant& g : list) {
      fields.push_back("{.internal = " + std::string(g.internal ? "true" : "false") +
                       ", .remote_page = " + literal(g.remote_page) + ", .windows = " + labels(g.windows) +
                       ", .webviews = " + labels(g.webviews) + "}");
    }
    return shared(grant_arrays_, fields, "grants_", [&](const std::string& name) {
      body += "constexpr GrantConstant " + name + "[] = {\n";
      for (const auto& f : fields) body += "    " + f + ",\n";
      body += "};\n";
    });
  }

  // A list of values: children first, so every array is defined before use.
  std::string values(const std::vector<AclValue>& list, const std::vector<std::string>& keys = {}) {
    if (list.empty()) return "{}";
    std::vector<std::string> items;
    for (std::size_t i = 0; i < list.size(); ++i) items.push_back(value(list[i], keys.empty() ? "" : keys[i]));
    std::string name = "values_" + std::to_string(value_count_++);
    body += "constexpr AclConstant " + name + "[] = {\n";
    for (const auto& item : items) body += "    " + item + ",\n";
    body += "};\n";
    return name;
  }

 private:
  std::string value(const AclValue& v, const std::string& key) {
    std::string key_field = key.empty() ? "" : ", .key = " + literal(key);
    std::string kind = ".kind = AclConstant::Kind::";
    if (std::holds_alternative<std::monostate>(v.value)) return "{" + kind + "null" + key_field + "}";
    if (auto b = std::get_if<bool>(&v.value)) return "{" + kind + "boolean, .boolean = " + (*b ? "true" : "false") + key_field + "}";
    if (auto i = std::get_if<std::int64_t>(&v.value)) {
      // The smallest value has no literal of its own.
      std::string text = *i == INT64_MIN ? "INT64_MIN" : std::to_string(*i) + "LL";
      return "{" + kind + "integer, .integer = " + text + key_field + "}";
    }
    if (auto d = std::get_if<double>(&v.value)) {
      char buf[64];
      auto end = std::to_chars(buf, buf + sizeof buf, *d).ptr;
      std::string text(buf, end);
      if (text.find_first_of(".e") == std::string::npos) text += ".0";
      return "{" + kind + "real, .real = " + text + key_field + "}";
    }
    if (auto s = v.as_string()) return "{" + kind + "string, .text = " + literal(*s) + key_field + "}";
    if (auto list = v.as_list()) {
      std::string items = values(*list);
      return "{" + kind + "list" + key_field + ", .items = " + items + ", .count = " + std::to_string(list->size()) + "}";
    }
    const AclValue::Map& map = *v.as_map();
    std::vector<AclValue> entries;
    std::vector<std::string> keys;
    for (const auto& [k, item] : map) {
      keys.push_back(k);
      entries.push_back(item);
    }
    std::string items = entries.empty() ? "nullptr" : values(entries, keys);
    return "{" + kind + "map" + key_field + ", .items = " + items + ", .count = " + std::to_string(map.size()) + "}";
  }

  template <typename Key, typename Define>
  std::string shared(std::map<Key, std::string>& known, const Key& key, const char* prefix, Define define) {
    auto it = known.find(key);
    if (it != known.end()) return it->second;
    std::string name = prefix + std::to_string(known.size());
    define(name);
    known.emplace(key, name);
    return name;
  }

  std::map<std::vector<std::string>, std::string> label_arrays_;
  std::map<std::vector<std::string>, std::string> grant_arrays_;
  std::size_t value_count_ = 0;
};

}  // namespace

std::string emit_header(const EmitNames& names) {
  return "// Generated from " + names.source_file + " by the capability compiler. Do not edit.\n"
         "#pragma once\n\n#include \"shell/acl/capability_constants.h\"\n\nnamespace " + names.ns + " {\n"
         "const shell::acl::CapabilityConstants& " + names.function + "();\n}\n";
}

std::string emit_source(const ResolvedTables& tables, const EmitNames& names) {
  Writer w;
  std::string commands = "constexpr CommandConstant commands[] = {\n";
  for (const auto& [key, grants] : tables.commands) {
    commands += "    {" + literal(key) + ", " + w.grants(grants) + "},\n";
  }
  commands += "};\n";

  std::string scopes;
  if (!tables.scopes.empty()) {
    scopes = "constexpr ScopeConstant scopes[] = {\n";
    for (const auto& [group, lists] : tables.scopes) {
      std::string allow = w.values(lists.allow);
      std::string deny = w.values(lists.deny);
      scopes += "    {" + literal(group) + ", " + allow + ", " + deny + "},\n";
    }
    scopes += "};\n";
  }
  const std::string names_list = w.labels(tables.program_names);
  const std::string windows = w.labels(tables.program_windows);
  const std::string pages = w.labels(tables.program_remote_pages);
  const std::string served = w.labels(tables.served_here);

  std::string out = "// Generated from " + names.source_file + " by the capability compiler. Do not edit.\n"
                    "#include \"" + names.header + "\"\n\n#include <cstdint>\n\nnamespace {\n"
                    "using shell::acl::AclConstant;\nusing shell::acl::CommandConstant;\n"
                    "using shell::acl::GrantConstant;\nusing shell::acl::ScopeConstant;\n\n";
  out += w.body + "\n" + (tables.commands.empty() ? "" : commands) + scopes + "\n";
  out += "constexpr shell::acl::CapabilityConstants tables{\n";
  out += "    .commands = " + std::string(tables.commands.empty() ? "{}" : "commands") + ",\n";
  out += "    .scopes = " + std::string(tables.scopes.empty() ? "{}" : "scopes") + ",\n";
  out += "    .program_commands = {.names = " + names_list + ", .windows = " + windows + ", .remote_pages = " + pages + "},\n";
  out += "    .served_here = " + served + ",\n};\n}  // namespace\n\n";
  out += "const shell::acl::CapabilityConstants& " + names.ns + "::" + names.function + "() { return tables; }\n";
  return out;
}

}  // namespace capabilities
