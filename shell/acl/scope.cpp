/*
 * Compiles a group's scope values into allow and deny URL rules once, so the opener's checks only
 * run globs. The allow list is compiled first, and the first bad glob aborts the whole compile.
 */
#include "shell/acl/scope.h"

namespace shell::acl {

std::expected<std::vector<UrlRules::Rule>, std::string> UrlRules::rules_from(const std::vector<AclValue>& values) {
  std::vector<Rule> rules;
  for (const AclValue& value : values) {
    const AclValue* url = value.find("url");
    if (url == nullptr || url->as_string() == nullptr) continue;
    auto glob = GlobPattern::compile(*url->as_string());
    if (!glob) return std::unexpected(glob.error());
    std::optional<std::string> app;
    if (const AclValue* named = value.find("app"); named != nullptr && named->as_string() != nullptr) {
      app = *named->as_string();
    }
    rules.push_back({std::move(*glob), std::move(app)});
  }
  return rules;
}

std::expected<UrlRules, std::string> UrlRules::compile(const ScopeLists& lists) {
  UrlRules rules;
  auto allow = rules_from(lists.allow);
  if (!allow) return std::unexpected(allow.error());
  auto deny = rules_from(lists.deny);
  if (!deny) return std::unexpected(deny.error());
  rules.allow_ = std::move(*allow);
  rules.deny_ = std::move(*deny);
  return rules;
}

// App names must agree in presence and value: a rule for app "x" does not cover a request naming
// no app.
bool UrlRules::Rule::covers(std::string_view text, std::optional<std::string_view> wanted) const noexcept {
  if (app.has_value() != wanted.has_value()) return false;
  if (app && *app != *wanted) return false;
  return url.matches(text);
}

bool UrlRules::allows(std::string_view url, std::optional<std::string_view> app) const noexcept {
  // A deny rule that names no application refuses the URL whatever the request names.
  for (const Rule& rule : deny_)
    if ((!rule.app || rule.app == app) && rule.url.matches(url)) return false;
  // If no allow rule matches, the URL is refused, so an empty scope allows nothing.
  for (const Rule& rule : allow_)
    if (rule.covers(url, app)) return true;
  return false;
}

// Reads only the precompiled rules, so the check compiles nothing.
bool opener_url_allowed(const GroupScope& scope, std::string_view url, std::optional<std::string_view> app) noexcept {
  return scope.url_rules.allows(url, app);
}

}  // namespace shell::acl
