#include "shell/acl/scope.h"

#include <gtest/gtest.h>

#include "acl_test_capabilities.h"
#include "shell/acl/capability_set.h"

namespace shell::acl {
namespace {

struct OpenCase {
  const char* url;
  bool allowed;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }

const OpenCase open_cases[] = {
    OpenCase{"https://example.com/a?b#c", true}, OpenCase{"https://", true}, OpenCase{"http://example.com", true},
    OpenCase{"mailto:office@example.com", true}, OpenCase{"tel:+40123456789", true},
    OpenCase{"file:///etc/passwd", false}, OpenCase{"ftp://example.com/", false},
    OpenCase{"HTTP://example.com", false}, OpenCase{"Https://example.com", false},
    OpenCase{"javascript:alert(1)", false}, OpenCase{" https://example.com", false},
    OpenCase{"https:/example.com", false}, OpenCase{"", false}};

TEST(OpenerRules, ProgramRules) {
  const CapabilitySet set = CapabilitySet::compile(acl_test::program_tables()).value();
  const GroupScope* opener = set.group_scope("opener");
  ASSERT_NE(opener, nullptr);
  for (const OpenCase& c : open_cases) {
    SCOPED_TRACE(testing::PrintToString(c));
    EXPECT_EQ(opener_url_allowed(*opener, c.url), c.allowed);
    // No rule names an application, so none may be named.
    EXPECT_FALSE(opener_url_allowed(*opener, c.url, "firefox"));
  }
}


AclValue url_rule(std::string url, std::optional<std::string> app = std::nullopt) {
  AclValue::Map map;
  map.emplace("url", AclValue{std::move(url)});
  if (app) map.emplace("app", AclValue{std::move(*app)});
  return {std::move(map)};
}

TEST(UrlRules, DenyWinsAndAppsMustAgree) {
  ScopeLists lists;
  lists.allow = {url_rule("https://*"), url_rule("ssh://*", "terminal"), AclValue{std::string("not a rule")}};
  lists.deny = {url_rule("https://blocked.example/*")};
  UrlRules rules = UrlRules::compile(lists).value();
  EXPECT_TRUE(rules.allows("https://fine.example/"));
  EXPECT_FALSE(rules.allows("https://blocked.example/x"));
  EXPECT_FALSE(rules.allows("https://blocked.example/x", "browser"));
  EXPECT_TRUE(rules.allows("ssh://host", "terminal"));
  EXPECT_FALSE(rules.allows("ssh://host"));
  EXPECT_FALSE(rules.allows("ssh://host", "other"));
}

TEST(UrlRules, BadGlobFailsToCompile) {
  ScopeLists lists;
  lists.allow = {url_rule("https://[")};
  EXPECT_FALSE(UrlRules::compile(lists).has_value());
}

}  // namespace
}  // namespace shell::acl
