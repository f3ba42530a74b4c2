#pragma once
// The configuration and package description compiled into the executable from
// desktop/nerio.conf.json.

#include <expected>
#include <string>

#include "shell/app/config.h"

namespace nerio {

std::expected<shell::BuiltinConfig, std::string> make_builtin_config();
std::expected<shell::PackageDescription, std::string> make_package_description();

}  // namespace nerio
