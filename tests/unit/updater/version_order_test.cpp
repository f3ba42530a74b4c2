// Which manifest version counts as newer than the installed one.

#include <gtest/gtest.h>

#include "shell/plugins/updater/version_order.h"

namespace {

using shell::SemanticVersion;
using shell::updater::compare_precedence;

// Turns a literal into a version by dereferencing the parse result directly, so it is only given
// texts that parse.
SemanticVersion v(const char* text) { return *SemanticVersion::parse(text); }

TEST(VersionOrder, FollowsSemanticVersionPrecedence) {
  // Each version is older than the next one.
  const char* ascending[] = {"0.9.9",        "1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11",    "1.0.0-rc.1",    "1.0.0",            "1.3.2",
                             "1.3.3-rc.1",   "1.3.3",            "1.3.4",         "1.3.10",           "1.4.0",
                             "1.10.0",       "2.0.0",            "18446744073709551615.0.0"};
  // Each neighbouring pair is checked in both directions, so the order must be strict and not
  // symmetric. For example, "1.0.0-beta.2" before "1.0.0-beta.11" shows that numeric identifiers
  // compare as numbers, and "1.0.0-rc.1" before "1.0.0" shows that a pre-release sorts below its
  // release.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_TRUE(compare_precedence(v(ascending[i]), v(ascending[i + 1])) < 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compare_precedence(v(ascending[i + 1]), v(ascending[i])) > 0) << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(VersionOrder, BuildMetadataDoesNotCount) {
  // Build metadata is ignored whether one side lacks it ("+build.7") or both differ ("+a" against
  // "+b"). Only the core numbers and the pre-release decide.
  EXPECT_TRUE(compare_precedence(v("1.3.3+build.7"), v("1.3.3")) == 0);
  EXPECT_TRUE(compare_precedence(v("1.4.0-rc.1+a"), v("1.4.0-rc.1+b")) == 0);
  EXPECT_TRUE(compare_precedence(v("1.3.3"), v("1.3.3")) == 0);
}

}  // namespace
