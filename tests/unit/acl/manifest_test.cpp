#include "shell/acl/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shell::acl {
namespace {

const ManifestTable& table() {
  static const ManifestTable manifests = build_manifest_table();
  return manifests;
}

std::vector<std::string> commands_of(const PermissionManifest& manifest) {
  std::vector<std::string> commands;
  for (const auto& [id, definition] : manifest.permissions) {
    if (id.starts_with("allow-") && definition.allow.size() == 1) commands.push_back(definition.allow[0]);
  }
  return commands;
}

TEST(Manifests, GroupsInByteOrder) {
  std::vector<std::string> keys;
  for (const auto& [key, manifest] : table()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu",
                                              "core:path", "core:resources", "core:tray", "core:webview",
                                              "core:window", "log", "notification", "opener", "process",
                                              "updater"}));
  EXPECT_EQ(table().find("tray"), table().end());
  EXPECT_EQ(table().find("core:log"), table().end());
}

struct GroupCounts {
  const char* key;
  std::size_t definitions;
  std::size_t commands;
  std::size_t default_entries;
};

void PrintTo(const GroupCounts& c, std::ostream* os) { *os << c.key; }

const GroupCounts group_counts[] = {
    GroupCounts{"core", 0, 0, 9}, GroupCounts{"core:app", 30, 15, 8}, GroupCounts{"core:event", 8, 4, 4},
    GroupCounts{"core:image", 10, 5, 5}, GroupCounts{"core:menu", 44, 22, 22}, GroupCounts{"core:path", 16, 8, 8},
    GroupCounts{"core:resources", 2, 1, 1}, GroupCounts{"core:tray", 24, 12, 12},
    GroupCounts{"core:webview", 36, 18, 4}, GroupCounts{"core:window", 156, 78, 28}, GroupCounts{"log", 2, 1, 1},
    GroupCounts{"notification", 32, 16, 16}, GroupCounts{"opener", 7, 3, 3}, GroupCounts{"process", 4, 2, 2},
    GroupCounts{"updater", 8, 4, 4}};

TEST(ManifestCounts, Match) {
  for (const GroupCounts& c : group_counts) {
    SCOPED_TRACE(testing::PrintToString(c));
      const PermissionManifest& manifest = table().at(c.key);
    EXPECT_EQ(manifest.permissions.size(), c.definitions);
    EXPECT_EQ(commands_of(manifest).size(), c.commands);
    ASSERT_TRUE(manifest.default_set);
    EXPECT_EQ(manifest.default_set->permissions.size(), c.default_entries);
  }
}


TEST(Manifests, Totals) {
  std::size_t definitions = 0, commands = 0, entries = 0;
  for (const auto& [key, manifest] : table()) {
    definitions += manifest.permissions.size();
    commands += commands_of(manifest).size();
    entries += manifest.default_set->permissions.size();
  }
  EXPECT_EQ(definitions, 379u);
  EXPECT_EQ(commands, 189u);
  EXPECT_EQ(entries, 127u);
}

TEST(Manifests, EveryCommandHasItsAllowAndDenyPair) {
  for (const auto& [key, manifest] : table()) {
    std::size_t paired = 0;
    for (const auto& [id, definition] : manifest.permissions) {
      EXPECT_EQ(id, definition.identifier);
      EXPECT_FALSE(definition.description) << id;
      EXPECT_FALSE(definition.scope_deny) << id;
      EXPECT_GE(id.size(), 8u) << id;
      EXPECT_LE(id.size(), 35u) << id;
      for (char c : id) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '-' || c == '_' || c == ':') << id;
      if (id == "allow-default-urls") continue;
      ASSERT_FALSE(definition.scope_allow) << key << " " << id;
      const bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-")) << id;
      const auto& named = allow ? definition.allow : definition.deny;
      const auto& empty = allow ? definition.deny : definition.allow;
      ASSERT_EQ(named.size(), 1u) << id;
      EXPECT_TRUE(empty.empty()) << id;
      EXPECT_EQ(id, allow ? allow_permission_for(named[0]) : deny_permission_for(named[0]));
      const std::string partner = allow ? deny_permission_for(named[0]) : allow_permission_for(named[0]);
      EXPECT_TRUE(manifest.permissions.contains(partner)) << partner;
      ++paired;
    }
    EXPECT_EQ(paired % 2, 0u) << key;
    EXPECT_TRUE(manifest.sets.empty()) << key;
    EXPECT_EQ(manifest.default_set->identifier, "default");
    EXPECT_EQ(manifest.default_set->description, "");
  }
  EXPECT_EQ(allow_permission_for("set_as_windows_menu_for_nsapp"), "allow-set-as-windows-menu-for-nsapp");
}

TEST(Manifests, DefaultSetsNameOwnAllowPermissions) {
  for (const auto& [key, manifest] : table()) {
    if (key == "core") continue;
    for (const std::string& entry : manifest.default_set->permissions) {
      EXPECT_TRUE(entry.starts_with("allow-")) << key << " " << entry;
      EXPECT_TRUE(manifest.permissions.contains(entry)) << key << " " << entry;
    }
  }
}

TEST(Manifests, CoreDefaultSetNamesTheNineCoreDefaults) {
  EXPECT_EQ(table().at("core").default_set->permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_TRUE(table().at("core").permissions.empty());
}

TEST(Manifests, ShellVersionCommandSortsBeforeVersion) {
  const auto commands = commands_of(table().at("core:app"));
  ASSERT_EQ(commands.size(), 15u);
  EXPECT_EQ(commands[12], "supports_multiple_windows");
  EXPECT_EQ(commands[13], "toolkit_version");
  EXPECT_EQ(commands[14], "version");
  EXPECT_EQ(table().at("core:app").default_set->permissions[2], "allow-toolkit-version");
  EXPECT_TRUE(table().at("core:app").permissions.contains("deny-toolkit-version"));
}

TEST(Manifests, OpenerDefaultUrls) {
  const PermissionManifest& opener = table().at("opener");
  const PermissionDefinition& urls = opener.permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.allow.empty());
  EXPECT_TRUE(urls.deny.empty());
  EXPECT_FALSE(urls.scope_deny);
  ASSERT_TRUE(urls.scope_allow);
  std::vector<std::string> values;
  for (const AclValue& value : *urls.scope_allow) {
    ASSERT_EQ(value.as_map()->size(), 1u);
    values.push_back(*value.find("url")->as_string());
  }
  EXPECT_EQ(values, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_EQ(opener.default_set->permissions,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
}

TEST(Manifests, SameIdentifierDiffersByGroup) {
  for (const char* group : {"core:menu", "core:tray", "core:window"}) {
    EXPECT_EQ(table().at(group).permissions.at("allow-set-icon").allow, std::vector<std::string>{"set_icon"});
  }
}

TEST(Manifests, LogIsPresent) {
  const PermissionManifest& log = table().at("log");
  EXPECT_EQ(commands_of(log), std::vector<std::string>{"log"});
  EXPECT_EQ(log.default_set->permissions, std::vector<std::string>{"allow-log"});
}

TEST(Manifests, CommandKeys) {
  EXPECT_EQ(command_key("core:path", "join"), "plugin:path|join");
  EXPECT_EQ(command_key("updater", "check"), "plugin:updater|check");
}

}  // namespace
}  // namespace shell::acl
