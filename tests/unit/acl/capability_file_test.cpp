/*
 * These tests compile a JSON capability file against the manifest table and check the resolved
 * command grants, group scopes and own-command pages, plus the C++ source emitted from the
 * resolved tables. file_with builds a minimal file around one main-window capability, and
 * manifests builds the manifest table once for all the tests.
 */
#include "tools/capabilities/capability_file.h"

#include <gtest/gtest.h>

#include "tools/capabilities/emit_cpp.h"

namespace capabilities {
namespace {

const shell::acl::ManifestTable& manifests() {
  static const auto table = shell::acl::build_manifest_table();
  return table;
}

// extra is spliced in before the closing brace, so it must start with a comma.
std::string file_with(const std::string& capability_fields, const std::string& extra = "") {
  return R"({"capabilities": [{"windows": ["main"], )" + capability_fields +
         R"(}], "program_commands": {"names": [], "windows": ["main"], "remote_pages": []})" + extra + "}";
}

// Each permission use adds one grant per page: internal plus one remote gives 2. restart gets 4
// because it comes both from process:default and from allow-restart, and repeats are kept rather
// than merged.
TEST(CapabilityFile, ResolvesSetsAndRepeats) {
  auto tables = resolve_capability_file(
      file_with(R"("internal_pages": true, "remote_pages": ["http://localhost:3000"],
                   "permissions": ["process:default", "process:allow-restart", "core:path:allow-join"])"),
      manifests());
  ASSERT_TRUE(tables) << tables.error();
  EXPECT_EQ(tables->commands.size(), 3u);
  EXPECT_EQ(tables->commands.at("plugin:process|exit").size(), 2u);
  EXPECT_EQ(tables->commands.at("plugin:process|restart").size(), 4u);
  const auto& join = tables->commands.at("plugin:path|join");
  ASSERT_EQ(join.size(), 2u);
  // The internal grant comes before the remote one.
  EXPECT_TRUE(join[0].internal);
  EXPECT_EQ(join[1].remote_page, "http://localhost:3000");
}

// A development page stays in the lists only for a development build; elsewhere it is
// left out of every grant list and of the program's own-command rule.
TEST(CapabilityFile, DevelopmentPagesOnlyInADevelopmentBuild) {
  const std::string file =
      R"({"capabilities": [{"windows": ["main"], "remote_pages": ["http://a:1", "http://dev:3", "http://b:2"],
           "permissions": ["core:path:allow-join"]}],
          "program_commands": {"names": ["x"], "windows": ["main"], "remote_pages": ["http://a:1", "http://dev:3"]},
          "development_pages": ["http://dev:3"]})";
  auto pages = [](const std::vector<ResolvedGrant>& grants) {
    std::vector<std::string> out;
    for (const auto& g : grants) out.push_back(g.remote_page);
    return out;
  };
  auto release = resolve_capability_file(file, manifests());
  ASSERT_TRUE(release) << release.error();
  // In a release resolve, dev:3 is removed and the other pages keep their order.
  EXPECT_EQ(pages(release->commands.at("plugin:path|join")), (std::vector<std::string>{"http://a:1", "http://b:2"}));
  EXPECT_EQ(release->program_remote_pages, std::vector<std::string>{"http://a:1"});
  auto development = resolve_capability_file(file, manifests(), true);
  ASSERT_TRUE(development) << development.error();
  EXPECT_EQ(pages(development->commands.at("plugin:path|join")),
            (std::vector<std::string>{"http://a:1", "http://dev:3", "http://b:2"}));
  EXPECT_EQ(development->program_remote_pages, (std::vector<std::string>{"http://a:1", "http://dev:3"}));
  // A development_pages entry that is not a URL fails even when it would be filtered out.
  EXPECT_FALSE(resolve_capability_file(file_with(R"("permissions": [])", R"(, "development_pages": ["not a url"])"),
                                       manifests()));
}

TEST(CapabilityFile, ScopesGoToTheirGroup) {
  auto tables = resolve_capability_file(file_with(R"("permissions": ["opener:default"])"), manifests());
  ASSERT_TRUE(tables) << tables.error();
  ASSERT_EQ(tables->scopes.size(), 1u);
  EXPECT_EQ(tables->scopes.at("opener").allow.size(), 4u);
  // A scope-bearing default yields the opener scope with four allow entries, but no grant for
  // open_path.
  EXPECT_FALSE(tables->commands.contains("plugin:opener|open_path"));
}

TEST(CapabilityFile, RefusesWhatItCannotCompile) {
  const std::string cases[] = {
      "not json",
      file_with(R"("permissions": ["opener:allow-everything"])"),
      file_with(R"("permissions": ["nosuchgroup:default"])"),
      file_with(R"("permissions": ["opener:deny-open-url"])"),
      file_with(R"("permissions": [], "remote_page": ["http://x"])"),
      file_with(R"("permissions": [], "remote_pages": ["localhost:1430"])"),
      file_with(R"("permissions": [], "webviews": ["[x"])"),
      file_with(R"("permissions": [], "internal_pages": "yes")"),
      file_with(R"("permissions": [1])"),
      file_with(R"("permissions": [])", R"(, "served_here": ["127.0.0.1"])"),
      R"({"capabilities": []})",
  };
  // Every case must fail to resolve: unparsable text, permission ids that do not resolve, a
  // misspelled field, a page without a scheme, a bad webview pattern, wrongly typed values, a
  // served_here field, and a file with neither capabilities nor program_commands.
  for (const std::string& text : cases) EXPECT_FALSE(resolve_capability_file(text, manifests()).has_value()) << text;
}

TEST(CapabilityFile, EmitsEscapedLiterals) {
  ResolvedTables tables;
  tables.commands["plugin:a|\"b\\\n"] = {{true, "", {"main"}, {}}};
  const std::string source = emit_source(tables, {"t.h", "ns", "f", "x.json"});
  // The quote and backslash are backslash-escaped and the newline is written as octal \012.
  EXPECT_NE(source.find(R"("plugin:a|\"b\\\012")"), std::string::npos) << source;
  EXPECT_NE(source.find("ns::f()"), std::string::npos);
}

}  // namespace
}  // namespace capabilities
