#pragma once
// The access-control tables as constant data, the form in which the capability
// compiler lays them down in the executable. CapabilitySet::compile turns them
// into the tables that checks run against.

#include <span>
#include <string_view>

#include "shell/acl/acl_value.h"

namespace shell::acl {

struct GrantConstant {
  bool internal = false;            // pages the shell serves itself
  std::string_view remote_page{};     // else: a URL pattern text
  std::span<const std::string_view> windows{};
  std::span<const std::string_view> webviews{};
};

struct CommandConstant {
  std::string_view key{};             // "plugin:<group>|<command>"
  std::span<const GrantConstant> grants{};
};

struct ScopeConstant {
  std::string_view group{};
  std::span<const AclConstant> allow{};
  std::span<const AclConstant> deny{};
};

// The program's own commands, reachable from remote pages only as this says.
struct ProgramCommandsConstant {
  std::span<const std::string_view> names{};
  std::span<const std::string_view> windows{};
  std::span<const std::string_view> remote_pages{};
};

struct CapabilityConstants {
  std::span<const CommandConstant> commands{};   // in byte order of the keys
  std::span<const ScopeConstant> scopes{};
  ProgramCommandsConstant program_commands{};
  // Page origins that only this process's own server may serve: calls from
  // them are trusted only while that server holds them.
  std::span<const std::string_view> served_here{};
};

}  // namespace shell::acl
