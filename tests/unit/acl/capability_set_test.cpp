// The program's compiled tables, checked against the manifests they resolve.

#include "shell/acl/capability_set.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "acl_test_capabilities.h"
#include "shell/acl/manifest.h"

namespace shell::acl {
namespace {

const CapabilitySet& program_set() {
  // Compiled once on first use; value() requires the program tables to compile.
  static const CapabilitySet set = CapabilitySet::compile(acl_test::program_tables()).value();
  return set;
}

// The commands that the default sets allow, following core's references to
// other groups' default sets, as command keys.
void collect_defaults(const ManifestTable& table, std::string_view group, std::set<std::string>& keys) {
  const PermissionManifest& manifest = table.at(std::string(group));
  for (const std::string& entry : manifest.default_set->permissions) {
    // A ":default" entry (8 characters) names another group's default set, so "opener:default"
    // recurses into group "opener".
    if (entry.ends_with(":default")) {
      collect_defaults(table, std::string_view(entry).substr(0, entry.size() - 8), keys);
      continue;
    }
    // Any other entry names a permission of this same manifest, and each command it allows becomes
    // a key.
    for (const std::string& command : manifest.permissions.at(entry).allow) keys.insert(command_key(group, command));
  }
}

// Groups named "core:..." are reached only through core's references, and log is left out, so the
// compiled keys must equal this set of 116.
TEST(ProgramCapabilities, KeysAreTheDefaultSetsOutsideLog) {
  const ManifestTable table = build_manifest_table();
  std::set<std::string> expected;
  for (const auto& [group, manifest] : table) {
    if (group != "log" && !group.starts_with("core:")) collect_defaults(table, group, expected);
  }
  std::set<std::string> actual;
  for (const auto& [key, grants] : program_set().command_grants()) actual.insert(key);
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(actual.size(), 116u);
  EXPECT_FALSE(actual.contains("plugin:log|log"));
  EXPECT_FALSE(actual.contains("plugin:opener|open_path"));
  EXPECT_FALSE(actual.contains("plugin:window|close"));
  EXPECT_TRUE(actual.contains("plugin:app|toolkit_version"));
  EXPECT_TRUE(actual.contains("plugin:tray|new"));
}

TEST(ProgramCapabilities, ConstantKeysInByteOrder) {
  const auto commands = acl_test::program_tables().commands;
  ASSERT_EQ(commands.size(), 116u);
  // Strictly increasing keys mean the constants are sorted by bytes with no key twice.
  for (std::size_t i = 1; i < commands.size(); ++i) EXPECT_LT(commands[i - 1].key, commands[i].key);
}

TEST(ProgramCapabilities, PerGroupKeyCounts) {
  std::map<std::string, int> counts;
  for (const auto& [key, grants] : program_set().command_grants()) {
    // Offset 7 skips "plugin:", so "plugin:window|close" counts under "window"; the counts add up
    // to 116.
    counts[key.substr(7, key.find('|') - 7)]++;
  }
  EXPECT_EQ(counts, (std::map<std::string, int>{{"app", 8}, {"event", 4}, {"image", 5}, {"menu", 22},
                                                {"notification", 16}, {"opener", 2}, {"path", 8}, {"process", 2},
                                                {"resources", 1}, {"tray", 12}, {"updater", 4}, {"webview", 4},
                                                {"window", 28}}));
}

// The standard list is the internal grant, with no remote, followed by the three remote origins in
// this order, each for window main with no webview patterns and no scope.
void expect_standard_list(std::span<const CommandGrant> grants, const std::string& key) {
  ASSERT_EQ(grants.size(), 4u) << key;
  EXPECT_EQ(grants[0].page, CommandGrant::Page::internal) << key;
  EXPECT_EQ(grants[0].remote, nullptr);
  const char* remotes[] = {"http://localhost:1430", "http://localhost:3000", "http://127.0.0.1:1430"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(grants[i + 1].page, CommandGrant::Page::remote) << key;
    EXPECT_EQ(grants[i + 1].remote_text(), remotes[i]) << key;
  }
  for (const CommandGrant& grant : grants) {
    ASSERT_EQ(grant.window_patterns.size(), 1u) << key;
    EXPECT_EQ(grant.window_patterns[0].text(), "main");
    EXPECT_TRUE(grant.webview_patterns.empty());
    EXPECT_EQ(grant.scope, nullptr);
  }
}

TEST(ProgramCapabilities, StandardGrantListOnceOrTwice) {
  const std::set<std::string> twice = {"plugin:opener|reveal_item_in_dir", "plugin:process|restart"};
  for (const auto& [key, grants] : program_set().command_grants()) {
    std::span<const CommandGrant> all(grants);
    // These two keys appear twice in the defaults, so their eight grants are two standard lists
    // back to back; this is why the gate passes reveal_item_in_dir with 2 grants.
    if (twice.contains(key)) {
      ASSERT_EQ(all.size(), 8u) << key;
      expect_standard_list(all.first(4), key);
      expect_standard_list(all.last(4), key);
    } else {
      expect_standard_list(all, key);
    }
  }
}

TEST(ProgramCapabilities, PatternsCompiledOncePerText) {
  const auto& grants = *program_set().grants_for("plugin:updater|check");
  const auto& others = *program_set().grants_for("plugin:path|join");
  // Both keys hold standard lists, so equal pointers at each index show that one compiled remote
  // and one window pattern vector are shared across keys.
  for (std::size_t i = 0; i < grants.size(); ++i) {
    EXPECT_EQ(grants[i].remote, others[i].remote);
    EXPECT_EQ(grants[i].window_patterns.data(), others[i].window_patterns.data());
  }
}

TEST(ProgramCapabilities, OpenerGroupScope) {
  ASSERT_EQ(program_set().group_scopes().size(), 1u);
  const GroupScope* scope = program_set().group_scope("opener");
  ASSERT_NE(scope, nullptr);
  std::vector<std::string> urls;
  // Each allow entry must be a map holding only a url string.
  for (const AclValue& value : scope->lists.allow) {
    ASSERT_NE(value.as_map(), nullptr);
    EXPECT_EQ(value.as_map()->size(), 1u);
    urls.push_back(*value.find("url")->as_string());
  }
  EXPECT_EQ(urls, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(scope->lists.deny.empty());
  EXPECT_EQ(program_set().group_scope("updater"), nullptr);
}

TEST(ProgramCapabilities, ProgramRuleAndServedOrigins) {
  const auto& constants = acl_test::program_tables();
  auto strings = [](std::span<const std::string_view> views) {
    return std::vector<std::string>(views.begin(), views.end());
  };
  EXPECT_EQ(strings(constants.program_commands.names),
            (std::vector<std::string>{"pkcs11_discover", "pkcs11_sign", "set_order_alarm", "set_alarm_active",
                                      "set_keep_awake"}));
  EXPECT_EQ(strings(constants.program_commands.windows), std::vector<std::string>{"main"});
  EXPECT_EQ(strings(constants.program_commands.remote_pages),
            (std::vector<std::string>{"http://localhost:1430", "http://localhost:3000", "http://127.0.0.1:1430"}));
  // Only the two port-1430 origins are served here; the gate refuses them when the port is not
  // held, but not localhost:3000.
  EXPECT_EQ(strings(constants.served_here),
            (std::vector<std::string>{"http://localhost:1430", "http://127.0.0.1:1430"}));
  for (std::string_view name : constants.program_commands.names) {
    // Own command names get no entry in the plugin command grants.
    EXPECT_EQ(program_set().grants_for(name), nullptr);
  }
}

TEST(CapabilitySet, RefusesBadConstants) {
  const std::string_view windows[] = {"main"};
  const std::string_view bad_windows[] = {"[main"};
  const GrantConstant bad_page[] = {{false, "localhost:1430", windows, {}}};
  const GrantConstant bad_label[] = {{true, "", bad_windows, {}}};
  const GrantConstant fine[] = {{true, "", windows, {}}};
  // A remote page without a scheme and a window label with an unclosed '[' each make compile fail,
  // as does the same key listed twice with a valid grant.
  for (auto grants : {std::span<const GrantConstant>(bad_page), std::span<const GrantConstant>(bad_label)}) {
    const CommandConstant commands[] = {{"plugin:a|b", grants}};
    EXPECT_FALSE(CapabilitySet::compile({.commands = commands}).has_value());
  }
  const CommandConstant twice[] = {{"plugin:a|b", fine}, {"plugin:a|b", fine}};
  EXPECT_FALSE(CapabilitySet::compile({.commands = twice}).has_value());
}

}  // namespace
}  // namespace shell::acl
