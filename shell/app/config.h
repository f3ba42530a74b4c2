/*
 * Plain records for the configuration and the package description. BuiltinConfig::from_json fills
 * the configuration records from JSON text, and SemanticVersion converts version strings both
 * ways; the defaults below are what an absent or null member leaves.
 */
#pragma once
// The configuration an application built on the shell carries, and its package description.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace shell {

// After parse the three numbers had no leading zeros, and pre_release and build_metadata hold
// dot-separated identifiers, none empty.
struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build_metadata;

  static std::expected<SemanticVersion, std::string> parse(std::string_view text);
  std::string to_string() const;
};

struct SecuritySettings {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  bool csp_modification_disabled = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  // direct unless the configuration names isolated.
  enum class Pattern { direct, isolated } pattern = Pattern::direct;
  std::vector<std::string> capabilities;
  std::optional<nlohmann::ordered_json> headers;
};

struct WindowDefinition {
  std::string label;
  std::string url;
};

struct ApplicationSettings {
  std::vector<WindowDefinition> windows;
  SecuritySettings security;
  std::optional<nlohmann::ordered_json> tray_icon;
  bool macos_private_api = false;
  bool global_script_interface = false;
  bool gtk_app_id = false;
};

struct BuildSettings {
  std::optional<std::string> dev_url;  // absolute URL, checked when the config is made
  std::string export_folder;           // a folder path (or a URL)
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  bool remove_unused_commands = false;
};

struct BundleSettings {
  // Stays true when targets is absent or "all"; targets is read only once this is false, and may
  // then be empty.
  bool all_targets = true;
  std::vector<std::string> targets;
  std::vector<std::string> icon_files;
  std::optional<std::string> publisher;
  std::optional<std::string> copyright;
};

struct BuiltinConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> version;
  std::string identifier;
  ApplicationSettings application;
  BuildSettings build;
  BundleSettings bundle;
  // Keyed by plugin name and kept in name order; each value is that plugin's settings as raw JSON.
  std::map<std::string, nlohmann::ordered_json> plugin_settings;

  // Reads the configuration file format (JSON) into the record; every error names the field.
  static std::expected<BuiltinConfig, std::string> from_json(std::string_view text);
};

struct PackageDescription {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

}  // namespace shell
