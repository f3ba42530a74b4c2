/*
 * Reads the JSON configuration text compiled into the program in two ways. The whole text becomes
 * the shell's built-in configuration, and the "package" object alone becomes a package description
 * with a parsed semantic version. Each call parses the text anew, and failures come back as text.
 */
#include "desktop/src/lib/builtin_config.h"

#include "nerio_config_file.h"
#include "shell/app/command.h"

namespace nerio {
namespace {

std::string_view config_text() { return config::nerio_conf_json_text(); }

}  // namespace

std::expected<shell::BuiltinConfig, std::string> make_builtin_config() {
  return shell::BuiltinConfig::from_json(config_text());
}

std::expected<shell::PackageDescription, std::string> make_package_description() {
  auto root = shell::Json::parse(config_text(), nullptr, false);
  // find is called only on an object; a parse result of any other kind falls into the error below.
  auto package = root.is_object() ? root.find("package") : root.end();
  if (!root.is_object() || package == root.end() || !package->is_object())
    return std::unexpected("configuration has no package description");
  auto text = [&](const char* key) -> std::expected<std::string, std::string> {
    auto it = package->find(key);
    if (it == package->end() || !it->is_string()) return std::unexpected(std::string("package.") + key + ": missing");
    return it->get<std::string>();
  };
  shell::PackageDescription p;
  auto name = text("name"), version = text("version"), authors = text("authors"), description = text("description"),
       package_name = text("package_name");
  // The first failing field in this order decides the error: lacking both "version" and "authors"
  // reports package.version.
  for (auto* field : {&name, &version, &authors, &description, &package_name})
    if (!*field) return std::unexpected(field->error());
  auto semver = shell::SemanticVersion::parse(*version);
  if (!semver) return std::unexpected("package.version: " + semver.error());
  return shell::PackageDescription{*name, *semver, *authors, *description, *package_name};
}

}  // namespace nerio
