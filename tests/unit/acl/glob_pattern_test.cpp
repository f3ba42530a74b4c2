#include "shell/acl/glob_pattern.h"

#include <gtest/gtest.h>

namespace shell::acl {
namespace {

TEST(GlobPattern, RefusesMalformedSets) {
  for (const char* text : {"[abc", "[z-a]", "[!]", "[", "main[", "[]"}) {
    EXPECT_FALSE(GlobPattern::compile(text).has_value()) << text;
  }
}

struct GlobCase {
  const char* pattern;
  const char* label;
  bool matches;
};

void PrintTo(const GlobCase& c, std::ostream* os) { *os << c.pattern << " vs " << c.label; }

const GlobCase glob_cases[] = {
    GlobCase{"main", "main", true}, GlobCase{"main", "Main", false}, GlobCase{"main", "main2", false},
    GlobCase{"main", "mai", false}, GlobCase{"main", "", false}, GlobCase{"", "", true},
    GlobCase{"m*", "main", true}, GlobCase{"*", "", true}, GlobCase{"*", "anything", true},
    GlobCase{"?", "", false}, GlobCase{"?", "\xc3\xa9", true}, GlobCase{"??", "\xc3\xa9", false},
    GlobCase{"ma?n", "main", true}, GlobCase{"[mw]ain", "wain", true}, GlobCase{"[mw]ain", "pain", false},
    GlobCase{"[a-c]x", "bx", true}, GlobCase{"[!a-c]x", "bx", false}, GlobCase{"[!a-c]x", "dx", true},
    GlobCase{"[]]", "]", true}, GlobCase{"[!]]", "a", true}, GlobCase{"[!]]", "]", false},
    GlobCase{"[a-]", "-", true}, GlobCase{"[-a]", "-", true}, GlobCase{"[*]", "*", true},
    GlobCase{"[*]", "x", false}, GlobCase{"[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", true},
    GlobCase{"*a*b", "xaxbxb", true}, GlobCase{"*a*b", "xaxbxc", false}, GlobCase{"a*", "A", false},
    GlobCase{"win-*", "win-42", true}, GlobCase{"\\*", "\\x", true}, GlobCase{"*?*?", "a", false},
    GlobCase{"a]", "a]", true}, GlobCase{"?", "\xff", true}};

TEST(GlobMatch, MatchesWholeLabel) {
  for (const GlobCase& c : glob_cases) {
    SCOPED_TRACE(testing::PrintToString(c));
      auto glob = GlobPattern::compile(c.pattern);
    ASSERT_TRUE(glob) << glob.error();
    EXPECT_EQ(glob->matches(c.label), c.matches) << c.pattern << " vs " << c.label;
  }
}


}  // namespace
}  // namespace shell::acl
