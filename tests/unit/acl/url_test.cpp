#include "shell/acl/url.h"

#include <gtest/gtest.h>

namespace shell::acl {
namespace {

struct UrlCase {
  const char* input;
  bool parses;
  const char* scheme = "";
  const char* host = "";
  const char* port = "";
  const char* path = "";
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

const UrlCase url_cases[] = {
    UrlCase{"http://localhost:1430/dashboard", true, "http", "localhost", "1430", "/dashboard"},
    UrlCase{"HTTP://LocalHost:1430", true, "http", "localhost", "1430", "/"},
    UrlCase{"http://localhost:80/", true, "http", "localhost", "", "/"},
    UrlCase{"https://localhost:443", true, "https", "localhost", "", "/"},
    UrlCase{"https://localhost:80", true, "https", "localhost", "80", "/"},
    UrlCase{"http://localhost:01430", true, "http", "localhost", "1430", "/"},
    UrlCase{"http://localhost:/x", true, "http", "localhost", "", "/x"},
    UrlCase{"http://127.0.0.1:1430/start", true, "http", "127.0.0.1", "1430", "/start"},
    UrlCase{"http://[::1]:1430/start", true, "http", "[::1]", "1430", "/start"},
    UrlCase{"http://[::FFFF:127.0.0.1]:1430", true, "http", "[::ffff:127.0.0.1]", "1430", "/"},
    UrlCase{"http://evil.example\\@localhost:1430/", true, "http", "evil.example", "", "/@localhost:1430/"},
    UrlCase{"http://localhost:1430\\a\\b", true, "http", "localhost", "1430", "/a/b"},
    UrlCase{"http://localhost:1430@evil.example/", true, "http", "evil.example", "", "/"},
    UrlCase{"http://user:pw@localhost:1430/", true, "http", "localhost", "1430", "/"},
    UrlCase{"http://localhost.:1430", true, "http", "localhost.", "1430", "/"},
    UrlCase{"weft://localhost/index.html", true, "weft", "localhost", "", "/index.html"},
    UrlCase{"weft://LOCALHOST", true, "weft", "localhost", "", ""},
    UrlCase{"about:blank", true, "about", "", "", "blank"},
    UrlCase{"localhost:1430", true, "localhost", "", "", "1430"},
    // Refused: malformed, or spellings this parser does not normalise.
    UrlCase{"", false}, UrlCase{"null", false}, UrlCase{"1http://x", false},
    UrlCase{"http://", false}, UrlCase{"http:localhost:1430", false}, UrlCase{"http:/localhost:1430", false},
    UrlCase{"http://localhost:65536", false}, UrlCase{"http://localhost:14a0", false},
    UrlCase{"http://localhost:1430:1430", false}, UrlCase{"http://[::1", false},
    UrlCase{"http://[::1]x", false}, UrlCase{"http://[fe80::1%25eth0]/", false}, UrlCase{"http://[]/", false},
    UrlCase{"http://127.1:1430", false}, UrlCase{"http://0x7f.0.0.1:1430", false},
    UrlCase{"http://127.0.0.1.:1430", false}, UrlCase{"http://0127.0.0.1:1430", false},
    UrlCase{"http://256.0.0.1/", false}, UrlCase{"http://localhos%74:1430", false},
    UrlCase{"http://local host:1430", false}, UrlCase{"http://localhost\t:1430", false},
    UrlCase{"http://localhost:1430/\n", false}, UrlCase{"http://m\xc3\xbcnchen.example/", false},
    UrlCase{"http://a|b/", false}};

TEST(UrlParse, NormalisesOrRefuses) {
  for (const UrlCase& c : url_cases) {
    SCOPED_TRACE(testing::PrintToString(c));
    auto url = parse_url(c.input);
    EXPECT_EQ(url.has_value(), c.parses);
    if (!url || !c.parses) continue;
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path, c.path);
  }
}


TEST(Url, KeepsQueryFragmentAndUserInfo) {
  auto url = parse_url("http://user:pw@localhost:1430/a/b?c=d&e#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->username, "user");
  EXPECT_EQ(url->password, "pw");
  EXPECT_EQ(url->path, "/a/b");
  EXPECT_EQ(url->query, "c=d&e");
  EXPECT_EQ(url->fragment, "frag");
  EXPECT_TRUE(url->has_authority);
}

}  // namespace
}  // namespace shell::acl
