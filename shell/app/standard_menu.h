#pragma once

#include <vector>

#include "shell/app/config.h"
#include "shell/platform/platform.h"

namespace shell {

// The standard application menu: the application menu, File, Edit, View, Window, Help.
std::vector<platform::Menu> standard_menu(const std::string& product_name);
// What the About panel shows: name and version, and the publisher and copyright if set.
platform::AboutInfo about_info(const BuiltinConfig& config, const PackageDescription& package);

}  // namespace shell
