#pragma once
// Permission manifests: for each command group, an allow- and a deny-permission
// per command and the group's default permission set.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/acl/acl_value.h"

namespace shell::acl {

struct PermissionSetDefinition {
  std::string identifier;
  std::string description;
  // Permission identifiers of the same manifest, or "<group>:default" entries
  // naming other manifests' default sets; in stored order.
  std::vector<std::string> permissions;
};

struct PermissionDefinition {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;
  std::optional<std::vector<AclValue>> scope_allow;
  std::optional<std::vector<AclValue>> scope_deny;
};

struct PermissionManifest {
  std::optional<PermissionSetDefinition> default_set;
  std::map<std::string, PermissionDefinition, std::less<>> permissions;
  std::map<std::string, PermissionSetDefinition, std::less<>> sets;
};

// Group key to manifest, in byte order of the keys.
using ManifestTable = std::map<std::string, PermissionManifest, std::less<>>;

// The manifests of the shell's built-in groups and of its plugins.
ManifestTable build_manifest_table();

// "allow-" / "deny-" followed by the command with "_" written as "-".
std::string allow_permission_for(std::string_view command);
std::string deny_permission_for(std::string_view command);

// The bridge name of a group's command: "plugin:<group>|<command>", a core
// group without its "core:" prefix.
std::string command_key(std::string_view group, std::string_view command);

}  // namespace shell::acl
