#include "shell/acl/page_origin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shell::acl {
namespace {

struct OriginCase {
  const char* url;
  bool internal;
  bool parsed;  // for remote pages: whether a URL is kept
};

void PrintTo(const OriginCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }

const OriginCase origin_cases[] = {
    OriginCase{"weft://localhost/index.html", true, false},
    OriginCase{"weft://localhost", true, false},
    OriginCase{"WEFT://LocalHost/", true, false},
    OriginCase{"weft://evil/", false, true},        // the internal scheme counts at its own host only
    OriginCase{"weft:localhost", false, true},
    OriginCase{"nerio-ext://anything/x", true, false},
    OriginCase{"http://localhost:1430/start", false, true},  // registering "http" makes no difference
    OriginCase{"https://localhost:1430/", false, true},
    OriginCase{"about:blank", false, true},
    OriginCase{"null", false, false},
    OriginCase{"", false, false}};

TEST(PageOriginFromUrl, Classifies) {
  for (const OriginCase& c : origin_cases) {
    SCOPED_TRACE(testing::PrintToString(c));
    const std::vector<std::string> registered = {"Nerio-Ext", "weft", "http"};
      PageOrigin page = page_origin_from_url(c.url, registered);
    EXPECT_EQ(page.is_internal(), c.internal) << c.url;
    if (!c.internal) {
      EXPECT_EQ(page.url.has_value(), c.parsed) << c.url;
    }
  }
}


TEST(PageOrigin, NoRegisteredSchemes) {
  EXPECT_TRUE(page_origin_from_url("weft://localhost/").is_internal());
  EXPECT_FALSE(page_origin_from_url("nerio-ext://x/").is_internal());
}

}  // namespace
}  // namespace shell::acl
