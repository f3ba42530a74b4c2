/*
 * Builds the lookup tables from constant data in one pass. Each grant's URL pattern and label
 * lists are compiled through the interning helpers, so identical texts share one compiled object.
 * The grants are then filed under their command key, and each group's scope values are compiled
 * into URL rules. Any compile error or repeated key aborts the whole build with a message;
 * afterwards lookups only search the two maps.
 */
#include "shell/acl/capability_set.h"

#include <algorithm>

namespace shell::acl {

// Returns the already compiled pattern for a repeated text; on a compile failure it sets `error`
// and returns null, which compile checks at once.
const UrlPattern* CapabilitySet::intern_url(std::string_view text, std::string& error) {
  for (const auto& pattern : url_patterns_)
    if (pattern->text() == text) return pattern.get();
  auto compiled = UrlPattern::compile(text);
  if (!compiled) {
    error = compiled.error();
    return nullptr;
  }
  url_patterns_.push_back(std::make_unique<UrlPattern>(std::move(*compiled)));
  return url_patterns_.back().get();
}

// Lists are compared text by text in order, so ["a","b"] and ["b","a"] are compiled separately. On
// failure it sets `error` and returns an empty span, dropping the partly built list.
std::span<const GlobPattern> CapabilitySet::intern_globs(std::span<const std::string_view> texts, std::string& error) {
  for (const auto& [source, compiled] : glob_lists_) {
    if (std::ranges::equal(source, texts)) return *compiled;
  }
  auto list = std::make_unique<std::vector<GlobPattern>>();
  std::vector<std::string> source;
  for (std::string_view text : texts) {
    auto glob = GlobPattern::compile(text);
    if (!glob) {
      error = glob.error();
      return {};
    }
    list->push_back(std::move(*glob));
    source.emplace_back(text);
  }
  // The vector is heap-held, so the returned span stays valid when glob_lists_ grows or the set is
  // moved out of compile.
  glob_lists_.emplace_back(std::move(source), std::move(list));
  return *glob_lists_.back().second;
}

std::expected<CapabilitySet, std::string> CapabilitySet::compile(const CapabilityConstants& constants) {
  CapabilitySet set;
  std::string error;
  for (const CommandConstant& command : constants.commands) {
    std::vector<CommandGrant> grants;
    grants.reserve(command.grants.size());
    for (const GrantConstant& constant : command.grants) {
      CommandGrant grant;
      if (constant.internal) {
        grant.page = CommandGrant::Page::internal;
      } else {
        grant.page = CommandGrant::Page::remote;
        grant.remote = set.intern_url(constant.remote_page, error);
        if (grant.remote == nullptr) return std::unexpected(error);
      }
      grant.window_patterns = set.intern_globs(constant.windows, error);
      grant.webview_patterns = set.intern_globs(constant.webviews, error);
      if (!error.empty()) return std::unexpected(error);
      grants.push_back(grant);
    }
    // A key that appears twice in the constants is an error rather than a merge of its grants.
    auto [it, added] = set.command_grants_.emplace(std::string(command.key), std::move(grants));
    if (!added) return std::unexpected("command key \"" + it->first + "\" listed twice");
  }
  for (const ScopeConstant& constant : constants.scopes) {
    ScopeLists lists;
    for (const AclConstant& value : constant.allow) lists.allow.push_back(to_acl_value(value));
    for (const AclConstant& value : constant.deny) lists.deny.push_back(to_acl_value(value));
    auto rules = UrlRules::compile(lists);
    if (!rules) return std::unexpected(rules.error());
    auto [it, added] = set.group_scopes_.emplace(std::string(constant.group), GroupScope{std::move(lists), std::move(*rules)});
    if (!added) return std::unexpected("group scope \"" + it->first + "\" listed twice");
  }
  return set;
}

const std::vector<CommandGrant>* CapabilitySet::grants_for(std::string_view key) const {
  auto it = command_grants_.find(key);
  return it == command_grants_.end() ? nullptr : &it->second;
}

const GroupScope* CapabilitySet::group_scope(std::string_view group) const {
  auto it = group_scopes_.find(group);
  return it == group_scopes_.end() ? nullptr : &it->second;
}

}  // namespace shell::acl
