#pragma once
// The access-control tables: for each command key the grants that allow it,
// and the groups' global scopes. Built once from constant data, with every
// pattern compiled then; read-only afterwards.

#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/acl/capability_constants.h"
#include "shell/acl/glob_pattern.h"
#include "shell/acl/scope.h"
#include "shell/acl/url_pattern.h"

namespace shell::acl {

// One permission to call one command key. The patterns it refers to belong to
// the CapabilitySet it came from, so copying a grant copies no pattern; a copy
// stays valid while that set lives (the runtime authority keeps it for the
// whole run).
struct CommandGrant {
  enum class Page : std::uint8_t { internal, remote };
  Page page = Page::internal;
  const UrlPattern* remote = nullptr;  // the compiled pattern, for remote grants
  std::span<const GlobPattern> window_patterns;
  std::span<const GlobPattern> webview_patterns;
  const ScopeLists* scope = nullptr;   // a scope of this grant alone; none in these tables

  // The pattern text of a remote grant, else empty.
  std::string_view remote_text() const noexcept { return remote ? std::string_view(remote->text()) : std::string_view(); }
};

class CapabilitySet {
 public:
  using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

  static std::expected<CapabilitySet, std::string> compile(const CapabilityConstants& constants);

  // The grants of a key, or null when the tables hold no such key.
  const std::vector<CommandGrant>* grants_for(std::string_view key) const;
  const GroupScope* group_scope(std::string_view group) const;

  const GrantMap& command_grants() const noexcept { return command_grants_; }
  const std::map<std::string, GroupScope, std::less<>>& group_scopes() const noexcept { return group_scopes_; }

 private:
  const UrlPattern* intern_url(std::string_view text, std::string& error);
  std::span<const GlobPattern> intern_globs(std::span<const std::string_view> texts, std::string& error);

  // Each distinct pattern (and label list) is compiled once and shared by
  // every grant that names it; heap-held so grants may point at them.
  std::vector<std::unique_ptr<UrlPattern>> url_patterns_;
  std::vector<std::pair<std::vector<std::string>, std::unique_ptr<std::vector<GlobPattern>>>> glob_lists_;
  GrantMap command_grants_;
  std::map<std::string, GroupScope, std::less<>> group_scopes_;
};

}  // namespace shell::acl
