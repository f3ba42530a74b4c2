#include "shell/acl/url_pattern.h"

#include <gtest/gtest.h>

namespace shell::acl {
namespace {

TEST(UrlPattern, RefusesWhatItDoesNotSupport) {
  for (const char* text : {"localhost:1430", "http:localhost", "://x", "http://", "http://:name", "http://(a)",
                           "http://a/{x}", "http://a/b+", "http://a/:id", "http://u@a", "http://[::1]:1430",
                           "http://a:99999", "http://a:x", "http://a/\\*", "ht tp://a"}) {
    EXPECT_FALSE(UrlPattern::compile(text).has_value()) << text;
  }
}

TEST(UrlPattern, NormalisesLikeThePageUrl) {
  auto base = UrlPattern::compile("http://localhost:1430").value();
  for (const char* same : {"HTTP://LocalHost:1430", "http://localhost:1430/", "http://localhost:01430"}) {
    EXPECT_TRUE(UrlPattern::compile(same).value().same_pattern(base)) << same;
  }
  EXPECT_TRUE(UrlPattern::compile("http://localhost:80").value().same_pattern(UrlPattern::compile("http://localhost").value()));
  EXPECT_FALSE(UrlPattern::compile("http://localhost:1431").value().same_pattern(base));
  EXPECT_EQ(UrlPattern::compile("HTTP://LocalHost:1430").value().text(), "HTTP://LocalHost:1430");
}

struct MatchCase {
  const char* pattern;
  const char* url;
  bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.pattern << " vs " << c.url; }

const MatchCase match_cases[] = {
    MatchCase{"http://localhost:1430", "http://localhost:1430/dashboard", true},
    MatchCase{"http://localhost:1430", "http://localhost:1430/start?x=1#top", true},
    MatchCase{"http://localhost:1430", "http://LOCALHOST:1430/", true},
    MatchCase{"http://localhost:1430", "http://someone:secret@localhost:1430/", true},
    MatchCase{"http://localhost:1430", "https://localhost:1430/", false},
    MatchCase{"http://localhost:1430", "http://localhost/", false},
    MatchCase{"http://localhost:1430", "http://localhost:80/", false},
    MatchCase{"http://localhost:1430", "http://localhost:1431/", false},
    MatchCase{"http://localhost:1430", "http://127.0.0.1:1430/", false},
    MatchCase{"http://localhost:1430", "http://[::1]:1430/", false},
    MatchCase{"http://localhost:1430", "http://localhost.:1430/", false},
    MatchCase{"http://localhost:1430", "http://localhost:1430@evil.example/", false},
    MatchCase{"http://localhost:1430", "weft://localhost:1430/", false},
    MatchCase{"http://127.0.0.1:1430", "http://127.0.0.1:1430/start", true},
    MatchCase{"http://localhost", "http://localhost:80/", true},
    MatchCase{"http://localhost", "http://localhost:1430/", false},
    MatchCase{"http://*.example.com/app/*", "http://a.example.com/app/x", true},
    MatchCase{"http://*.example.com/app/*", "http://example.com/app/x", false},
    MatchCase{"http://*.example.com/app/*", "http://a.example.com/other", false},
    MatchCase{"https://*:*", "https://anything:8443/", true},
    MatchCase{"http://localhost:1430/api?v=1", "http://localhost:1430/api?v=1", true},
    MatchCase{"http://localhost:1430/api?v=1", "http://localhost:1430/api?v=2", false}};

TEST(UrlPatternMatch, Matches) {
  for (const MatchCase& c : match_cases) {
    SCOPED_TRACE(testing::PrintToString(c));
      auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << pattern.error();
    auto url = parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(pattern->matches(*url), c.matches) << c.pattern << " vs " << c.url;
  }
}


}  // namespace
}  // namespace shell::acl
