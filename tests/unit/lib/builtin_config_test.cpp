// The configuration and package description compiled into the program.

#include "desktop/src/lib/builtin_config.h"

#include <gtest/gtest.h>

namespace nerio {
namespace {

// Pins each value compiled into the configuration. The fields checked with EXPECT_FALSE are
// expected to be unset or false.
TEST(BuiltinConfig, CarriesTheProgramsValues) {
  auto c = make_builtin_config();
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->product_name, "Nerio");
  EXPECT_EQ(c->version, "1.3.3");
  EXPECT_FALSE(c->main_binary_name);
  EXPECT_EQ(c->identifier, "ro.nerio.desktop");
  EXPECT_TRUE(c->application.windows.empty());
  EXPECT_FALSE(c->application.security.csp);
  EXPECT_FALSE(c->application.security.dev_csp);
  EXPECT_FALSE(c->application.security.freeze_prototype);
  EXPECT_FALSE(c->application.security.asset_protocol_enabled);
  EXPECT_EQ(c->application.security.pattern, shell::SecuritySettings::Pattern::direct);
  EXPECT_TRUE(c->application.security.capabilities.empty());
  EXPECT_FALSE(c->application.tray_icon);
  EXPECT_TRUE(c->application.global_script_interface);
  EXPECT_FALSE(c->application.macos_private_api);
  EXPECT_FALSE(c->application.gtk_app_id);
  EXPECT_EQ(c->build.dev_url, "http://localhost:3000/");
  EXPECT_EQ(c->build.export_folder, "../out");
  EXPECT_FALSE(c->build.before_build_command);
  EXPECT_TRUE(c->bundle.all_targets);
  // The vectors are compared element by element, so the order of the icons is pinned as well as
  // their names.
  EXPECT_EQ(c->bundle.icon_files, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                             "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_FALSE(c->bundle.publisher);
  EXPECT_FALSE(c->bundle.copyright);

  // The plugin settings must hold exactly one entry, the updater, and it must have exactly two
  // keys.
  ASSERT_EQ(c->plugin_settings.size(), 1u);
  const auto& updater = c->plugin_settings.at("updater");
  ASSERT_EQ(updater.size(), 2u);
  // The first key as iterated must be endpoints, so the order of the keys is part of the check.
  EXPECT_EQ(updater.begin().key(), "endpoints");
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  const std::string endpoint = updater["endpoints"][0];
  // Only the scheme and the path ending are pinned. The host in between is left free.
  EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
  EXPECT_TRUE(endpoint.ends_with("/desktop/latest.json")) << endpoint;
  const std::string pubkey = updater["pubkey"];
  // The key is checked only by its length of 152 and by having no '=' character, never by its
  // content.
  EXPECT_EQ(pubkey.size(), 152u);
  EXPECT_EQ(pubkey.find('='), std::string::npos);
}

// The version text must parse into major 1, minor 3 and patch 3 with no pre-release or build
// parts, and to_string must give the same text back.
TEST(PackageDescription, CarriesTheProgramsValues) {
  auto p = make_package_description();
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->name, "Nerio");
  EXPECT_EQ(p->version.to_string(), "1.3.3");
  EXPECT_EQ(p->version.major, 1u);
  EXPECT_EQ(p->version.minor, 3u);
  EXPECT_EQ(p->version.patch, 3u);
  EXPECT_TRUE(p->version.pre_release.empty());
  EXPECT_TRUE(p->version.build_metadata.empty());
  EXPECT_EQ(p->authors, "you");
  EXPECT_EQ(p->description, "Nerio \u2014 ERP desktop");
  EXPECT_EQ(p->package_name, "app");
}

}  // namespace
}  // namespace nerio
