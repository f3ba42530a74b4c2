#pragma once
// Reads a capability file and resolves its permission sets against the
// manifests into the tables the program is built with.
//
// The file (JSON):
//   {
//     "capabilities": [ {
//       "identifier": "...", "description": "...",          (optional, not compiled)
//       "windows": ["main"], "webviews": [],                  label globs
//       "internal_pages": true,                                pages the shell serves itself
//       "remote_pages": ["http://localhost:1430", ...],        URL pattern texts
//       "permissions": ["core:default", "opener:allow-reveal-item-in-dir", ...]
//     } ],
//     "program_commands": { "names": [...], "windows": [...], "remote_pages": [...] },
//     "served_here": ["http://localhost:1430", ...],
//     "development_pages": ["http://localhost:3000"]            (optional)
//   }
// A permission is "<group>:<identifier>"; "<group>:default" is the group's
// default set. Each command that a capability's permission allows gets that
// capability's grants appended (internal first, then each remote page), once
// per permission that allows it; scope values of permissions go to their
// group's global scope. Deny permissions cannot be expressed in the tables and
// are refused, as is anything unknown.
//
// Development pages are origins that only a development build grants, such as the web
// client's development server: nothing checks who serves them, so any program listening
// there would get every grant. Where they stand in a remote_pages list they count only
// when `development` is set; otherwise they are left out, and such a page is judged like
// any other remote page.

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/acl/manifest.h"
#include "shell/acl/scope.h"

namespace capabilities {

struct ResolvedGrant {
  bool internal = false;
  std::string remote_page;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool operator==(const ResolvedGrant&) const = default;
};

struct ResolvedTables {
  std::map<std::string, std::vector<ResolvedGrant>> commands;  // by key, in byte order
  std::map<std::string, shell::acl::ScopeLists> scopes;         // by bridge group name
  std::vector<std::string> program_names;
  std::vector<std::string> program_windows;
  std::vector<std::string> program_remote_pages;
  std::vector<std::string> served_here;
};

std::expected<ResolvedTables, std::string> resolve_capability_file(std::string_view json_text,
                                                                   const shell::acl::ManifestTable& manifests,
                                                                   bool development = false);

}  // namespace capabilities
