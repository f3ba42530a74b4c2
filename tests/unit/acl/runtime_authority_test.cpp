#include "shell/acl/runtime_authority.h"

#include <gtest/gtest.h>

#include "acl_test_capabilities.h"
#include "shell/acl/compile_stats.h"

namespace shell::acl {
namespace {

class Authority : public testing::Test {
 protected:
  Authority()
      : authority(make_runtime_authority(acl_test::program_tables(), [this] {
                    ++asked;
                    return held;
                  }).value()) {}

  std::optional<std::vector<CommandGrant>> check(std::string_view key, std::string_view url,
                                                 std::string_view window = "main") {
    return authority->check_access(key, window, "main", page_origin_from_url(url));
  }

  bool held = true;
  int asked = 0;
  std::unique_ptr<RuntimeAuthority> authority;
};

TEST_F(Authority, ReturnsTheCoveringGrantsInOrder) {
  auto grants = check("plugin:updater|check", "http://127.0.0.1:1430/start");
  ASSERT_TRUE(grants);
  ASSERT_EQ(grants->size(), 1u);
  EXPECT_EQ((*grants)[0].remote_text(), "http://127.0.0.1:1430");

  auto internal = check("plugin:updater|check", "weft://localhost/");
  ASSERT_TRUE(internal);
  ASSERT_EQ(internal->size(), 1u);
  EXPECT_EQ((*internal)[0].page, CommandGrant::Page::internal);
}

TEST_F(Authority, KeepsDuplicateGrants) {
  auto grants = check("plugin:opener|reveal_item_in_dir", "http://localhost:1430/");
  ASSERT_TRUE(grants);
  ASSERT_EQ(grants->size(), 2u);
  EXPECT_EQ((*grants)[0].remote, (*grants)[1].remote);
}

TEST_F(Authority, WholeKeysOnly) {
  for (const char* key : {"plugin:updater|chec", "plugin:updater|check ", "plugin:updater", "updater|check",
                          "plugin:Updater|check", ""}) {
    EXPECT_FALSE(check(key, "http://localhost:1430/")) << key;
  }
}

TEST_F(Authority, ServedOriginsNeedTheHeldPort) {
  held = false;
  EXPECT_FALSE(check("plugin:updater|check", "http://localhost:1430/"));
  EXPECT_FALSE(check("plugin:updater|check", "http://127.0.0.1:1430/"));
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(check("plugin:updater|check", "http://localhost:3000/"));
  EXPECT_TRUE(check("plugin:updater|check", "weft://localhost/"));
  EXPECT_EQ(asked, 2);  // only asked for pages at a served-here origin
  held = true;
  EXPECT_TRUE(check("plugin:updater|check", "http://localhost:1430/"));
}

TEST_F(Authority, NoPredicateMeansNotHeld) {
  auto bare = make_runtime_authority(acl_test::program_tables(), nullptr).value();
  EXPECT_FALSE(bare->check_access("plugin:updater|check", "main", "", page_origin_from_url("http://localhost:1430/")));
  EXPECT_TRUE(bare->check_access("plugin:updater|check", "main", "", page_origin_from_url("http://localhost:3000/")));
}

TEST_F(Authority, ChecksCompileNothing) {
  const std::uint64_t before = pattern_compilations();
  for (int i = 0; i < 100; ++i) {
    check("plugin:updater|check", "http://localhost:1430/");
    check("plugin:opener|reveal_item_in_dir", "http://127.0.0.1:1430/", "main2");
    check("plugin:nothing|here", "weft://localhost/");
  }
  EXPECT_EQ(pattern_compilations(), before);
}

TEST_F(Authority, GroupScope) {
  EXPECT_NE(authority->group_scope("opener"), nullptr);
  EXPECT_EQ(authority->group_scope("process"), nullptr);
  EXPECT_EQ(authority->manifests().size(), 15u);
}

TEST(AuthorityLabels, WebviewPatternAlsoCovers) {
  const std::string_view windows[] = {"main"};
  const std::string_view webviews[] = {"panel-*"};
  const GrantConstant grants[] = {{true, "", windows, webviews}};
  const CommandConstant commands[] = {{"plugin:a|b", grants}};
  RuntimeAuthority authority(build_manifest_table(), CapabilitySet::compile({.commands = commands}).value());
  const PageOrigin internal = PageOrigin::internal();
  EXPECT_TRUE(authority.check_access("plugin:a|b", "main", "other", internal));
  EXPECT_TRUE(authority.check_access("plugin:a|b", "other", "panel-1", internal));
  EXPECT_FALSE(authority.check_access("plugin:a|b", "other", "other", internal));
  EXPECT_FALSE(authority.check_access("plugin:a|b", "main", "main", PageOrigin::remote(std::nullopt)));
}

}  // namespace
}  // namespace shell::acl
