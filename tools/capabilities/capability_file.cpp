/*
 * Turns a capability JSON file into ResolvedTables. Each capability's permission references are
 * resolved through the manifests to definitions: their allowed commands receive the capability's
 * grants, and their allowed scopes are merged per group. Every object is checked for unknown keys
 * and every URL and glob pattern is compiled first, and the first problem ends the whole run with
 * its text. Pages named under development_pages are dropped from remote grants and program pages
 * unless development is set. program_commands is read after all capabilities.
 */
#include "tools/capabilities/capability_file.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "shell/acl/glob_pattern.h"
#include "shell/acl/url_pattern.h"

namespace capabilities {
namespace {

using nlohmann::json;
using shell::acl::AclValue;
using shell::acl::ManifestTable;
using shell::acl::PermissionDefinition;
using shell::acl::PermissionManifest;
using shell::acl::PermissionSetDefinition;

using Error = std::unexpected<std::string>;

// A missing optional list is empty; a present value must be an array holding only strings.
std::expected<std::vector<std::string>, std::string> strings_at(const json& object, const char* name, bool required) {
  std::vector<std::string> out;
  auto it = object.find(name);
  if (it == object.end()) {
    if (required) return Error("missing \"" + std::string(name) + "\"");
    return out;
  }
  if (!it->is_array()) return Error("\"" + std::string(name) + "\" is not a list");
  for (const json& item : *it) {
    if (!item.is_string()) return Error("\"" + std::string(name) + "\" holds a non-string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Also refuses non-objects, so it serves as the type check before the callers' find calls.
std::expected<void, std::string> only_keys(const json& object, std::initializer_list<std::string_view> allowed,
                                           std::string_view where) {
  if (!object.is_object()) return Error(std::string(where) + " is not an object");
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool known = false;
    for (auto key : allowed) known = known || key == it.key();
    if (!known) return Error(std::string(where) + ": unknown key \"" + it.key() + "\"");
  }
  return {};
}

// Patterns are compiled only to validate them; the tables keep the texts.
std::expected<void, std::string> check_patterns(const std::vector<std::string>& urls,
                                                const std::vector<std::string>& globs) {
  for (const auto& text : urls)
    if (auto p = shell::acl::UrlPattern::compile(text); !p) return Error(p.error());
  for (const auto& text : globs)
    if (auto p = shell::acl::GlobPattern::compile(text); !p) return Error(p.error());
  return {};
}

// "core:fs" gives "fs", and other groups stay as they are; only scope keys use this, while command
// keys keep the full group.
std::string bridge_group(std::string_view group) {
  return std::string(group.starts_with("core:") ? group.substr(5) : group);
}

// Walks a permission reference down to the definitions it stands for.
class Resolver {
 public:
  explicit Resolver(const ManifestTable& manifests) : manifests_(manifests) {}

  struct Found {
    std::string group;
    const PermissionDefinition* definition;
  };

  std::expected<void, std::string> resolve(std::string_view reference, std::string_view context_group,
                                           std::vector<Found>& out, int depth = 0) const {
    // Bounds recursion so sets that include each other end in an error instead of overflowing the
    // stack; depths 0 to 16 resolve.
    if (depth > 16) return Error("permission sets nest too deep at \"" + std::string(reference) + "\"");
    std::string_view group = context_group;
    std::string_view identifier = reference;
    // Splits at the last colon: "core:fs:read" gives group "core:fs" and identifier "read". A bare
    // name keeps the context group, which is "" for a top-level reference.
    if (std::size_t colon = reference.rfind(':'); colon != std::string_view::npos) {
      group = reference.substr(0, colon);
      identifier = reference.substr(colon + 1);
    }
    auto manifest = manifests_.find(group);
    if (manifest == manifests_.end()) return Error("unknown permission \"" + std::string(reference) + "\"");
    const PermissionManifest& m = manifest->second;

    const PermissionSetDefinition* set = nullptr;
    // A named set is looked up after the default, so a set literally named "default" takes
    // precedence over the manifest's default set.
    if (identifier == "default" && m.default_set) set = &*m.default_set;
    if (auto it = m.sets.find(identifier); it != m.sets.end()) set = &it->second;
    if (set != nullptr) {
      // Set entries resolve with the set's group as context, so bare names there refer to the same
      // manifest.
      for (const std::string& entry : set->permissions) {
        if (auto r = resolve(entry, group, out, depth + 1); !r) return r;
      }
      return {};
    }
    auto definition = m.permissions.find(identifier);
    if (definition == m.permissions.end()) return Error("unknown permission \"" + std::string(reference) + "\"");
    // Any deny list or deny scope fails the whole file rather than being ignored.
    if (!definition->second.deny.empty() || definition->second.scope_deny) {
      return Error("permission \"" + std::string(reference) + "\" denies: deny rules are not supported");
    }
    // No duplicates are removed: a permission reached through two sets is pushed twice.
    out.push_back({std::string(group), &definition->second});
    return {};
  }

 private:
  const ManifestTable& manifests_;
};

// The list without the pages that this build leaves out.
std::vector<std::string> without(std::vector<std::string> pages, const std::vector<std::string>& left_out) {
  std::erase_if(pages, [&](const std::string& page) { return std::ranges::find(left_out, page) != left_out.end(); });
  return pages;
}

std::expected<void, std::string> add_capability(const json& capability, const Resolver& resolver,
                                                 const std::vector<std::string>& left_out, ResolvedTables& tables) {
  if (auto r = only_keys(capability,
                         {"identifier", "description", "windows", "webviews", "internal_pages", "remote_pages",
                          "permissions"},
                         "capability");
      !r)
    return r;
  auto windows = strings_at(capability, "windows", true);
  auto webviews = strings_at(capability, "webviews", false);
  auto remote = strings_at(capability, "remote_pages", false);
  auto permissions = strings_at(capability, "permissions", true);
  for (const auto* list : {&windows, &webviews, &remote, &permissions})
    if (!*list) return Error(list->error());
  bool internal = false;
  if (auto it = capability.find("internal_pages"); it != capability.end()) {
    if (!it->is_boolean()) return Error("\"internal_pages\" is not a boolean");
    internal = it->get<bool>();
  }
  // Windows and webviews are compiled as globs; remote pages are compiled as URL patterns.
  std::vector<std::string> globs = *windows;
  globs.insert(globs.end(), webviews->begin(), webviews->end());
  if (auto r = check_patterns(*remote, globs); !r) return r;

  std::vector<ResolvedGrant> grants;
  // An empty page text marks the grant that covers internal pages.
  if (internal) grants.push_back({true, "", *windows, *webviews});
  // Remote pages are validated before development pages are dropped, so a left-out page must still
  // compile.
  for (const std::string& page : without(*remote, left_out)) grants.push_back({false, page, *windows, *webviews});

  for (const std::string& reference : *permissions) {
    std::vector<Resolver::Found> found;
    if (auto r = resolver.resolve(reference, "", found); !r) return r;
    for (const auto& [group, definition] : found) {
      for (const std::string& command : definition->allow) {
        // operator[] creates a command's list on first use, so grants from several capabilities
        // for one command accumulate.
        auto& list = tables.commands[shell::acl::command_key(group, command)];
        list.insert(list.end(), grants.begin(), grants.end());
      }
      if (definition->scope_allow) {
        // Scopes are keyed without "core:", so references through "core:x" and "x" merge into one
        // entry.
        auto& scope = tables.scopes[bridge_group(group)];
        scope.allow.insert(scope.allow.end(), definition->scope_allow->begin(), definition->scope_allow->end());
      }
    }
  }
  return {};
}

}  // namespace

std::expected<ResolvedTables, std::string> resolve_capability_file(std::string_view json_text,
                                                                   const ManifestTable& manifests, bool development) {
  // Parses without exceptions: malformed text yields a discarded value instead of throwing.
  json root = json::parse(json_text.begin(), json_text.end(), nullptr, false);
  if (root.is_discarded()) return Error("not valid JSON");
  if (auto r = only_keys(root, {"capabilities", "program_commands", "served_here", "development_pages"},
                         "capability file");
      !r)
    return Error(r.error());
  auto development_pages = strings_at(root, "development_pages", false);
  if (!development_pages) return Error(development_pages.error());
  if (auto r = check_patterns(*development_pages, {}); !r) return Error(r.error());
  // In development builds nothing is left out.
  const std::vector<std::string> left_out = development ? std::vector<std::string>{} : *development_pages;

  ResolvedTables tables;
  Resolver resolver(manifests);
  auto capabilities = root.find("capabilities");
  if (capabilities == root.end() || !capabilities->is_array()) return Error("missing \"capabilities\" list");
  for (const json& capability : *capabilities) {
    if (auto r = add_capability(capability, resolver, left_out, tables); !r) return Error(r.error());
  }

  auto program = root.find("program_commands");
  // Unlike a capability's webviews and remote_pages, program_commands and all three of its lists
  // are required.
  if (program == root.end()) return Error("missing \"program_commands\"");
  if (auto r = only_keys(*program, {"names", "windows", "remote_pages"}, "program_commands"); !r)
    return Error(r.error());
  auto names = strings_at(*program, "names", true);
  auto windows = strings_at(*program, "windows", true);
  auto pages = strings_at(*program, "remote_pages", true);
  auto served = strings_at(root, "served_here", false);
  for (const auto* list : {&names, &windows, &pages, &served})
    if (!*list) return Error(list->error());
  if (auto r = check_patterns(*pages, *windows); !r) return Error(r.error());
  if (auto r = check_patterns(*served, {}); !r) return Error(r.error());
  tables.program_names = std::move(*names);
  tables.program_windows = std::move(*windows);
  // Like capability pages, program pages lose development pages outside development builds, while
  // served_here is kept whole.
  tables.program_remote_pages = without(std::move(*pages), left_out);
  tables.served_here = std::move(*served);
  return tables;
}

}  // namespace capabilities
