// Reading the shell's configuration format and semantic versions.

#include "shell/app/config.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

// A missing patch part, a leading zero, a non-numeric part and an empty pre-release are refused.
// Accepted texts must print back exactly, pre-release and build parts included.
TEST(SemanticVersion, ParsesAndPrints) {
  struct Case { const char* text; bool ok; const char* printed; };
  for (const Case& c : {Case{"1.3.3", true, "1.3.3"}, Case{"0.0.0", true, "0.0.0"},
                        Case{"1.2.3-beta.1+build.5", true, "1.2.3-beta.1+build.5"}, Case{"1.2", false, ""},
                        Case{"01.2.3", false, ""}, Case{"1.2.x", false, ""}, Case{"1.2.3-", false, ""},
                        Case{"", false, ""}}) {
    // parse gives an empty optional on refusal, so has_value alone tells the outcome.
    auto v = SemanticVersion::parse(c.text);
    EXPECT_EQ(v.has_value(), c.ok) << c.text;
    if (v) {
      EXPECT_EQ(v->to_string(), c.printed);
    }
  }
}

// Errors are compared whole with EXPECT_EQ. So each message must name the field by its dotted path
// and end after the reason, and only the dev_url case quotes the bad value.
TEST(BuiltinConfigFormat, ErrorsNameTheField) {
  struct Case { const char* json; const char* error; };
  for (const Case& c : {Case{"[]", "configuration is not a JSON object"},
                        Case{R"({})", "identifier: missing"},
                        Case{R"({"identifier":"a.b.c","build":{"export_folder":"../out","dev_url":"localhost"}})",
                             "build.dev_url: not an absolute URL: localhost"},
                        Case{R"({"identifier":"a.b.c","build":{"export_folder":1}})", "build.export_folder: expected a string"},
                        Case{R"({"identifier":"a.b.c","build":{"export_folder":"o"},"application":{"security":{"pattern":"x"}}})",
                             "application.security.pattern: expected \"direct\" or \"isolated\""}}) {
    auto config = BuiltinConfig::from_json(c.json);
    ASSERT_FALSE(config) << c.json;
    EXPECT_EQ(config.error(), c.error);
  }
}

}  // namespace
}  // namespace shell
