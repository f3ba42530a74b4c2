#pragma once
// Scopes: the allow and deny values that commands obey, and the URL rules
// compiled from them for the opener.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/acl/acl_value.h"
#include "shell/acl/glob_pattern.h"

namespace shell::acl {

struct ScopeLists {
  std::vector<AclValue> allow;
  std::vector<AclValue> deny;
};

// URL rules: each scope value that is a map with a string "url" is a glob over
// the whole URL text; an optional string "app" names the application the rule
// is for. Other values are not URL rules and are left to their readers.
class UrlRules {
 public:
  static std::expected<UrlRules, std::string> compile(const ScopeLists& lists);

  // Allowed when an allow rule matches and no deny rule does. An allow rule
  // covers a request only when both name the same application or both name
  // none (the opener's rules name none). A deny rule naming none denies all.
  bool allows(std::string_view url, std::optional<std::string_view> app = std::nullopt) const noexcept;

 private:
  struct Rule {
    GlobPattern url;
    std::optional<std::string> app;
    bool covers(std::string_view url, std::optional<std::string_view> app) const noexcept;
  };
  static std::expected<std::vector<Rule>, std::string> rules_from(const std::vector<AclValue>& values);

  std::vector<Rule> allow_;
  std::vector<Rule> deny_;
};

// A group's global scope: the values, and the URL rules compiled from them
// when the tables were built.
struct GroupScope {
  ScopeLists lists;
  UrlRules url_rules;
};

// The opener's check before it opens a URL.
bool opener_url_allowed(const GroupScope& scope, std::string_view url,
                        std::optional<std::string_view> app = std::nullopt) noexcept;

}  // namespace shell::acl
