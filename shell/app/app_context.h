#pragma once
// Everything built into the executable that the shell needs, made once before the
// application is built and read-only afterwards.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/acl/runtime_authority.h"
#include "shell/app/config.h"
#include "shell/app/icon_image.h"
#include "shell/assets/asset_source.h"

namespace shell {

struct AppContext {
  BuiltinConfig config;
  PackageDescription package;
  std::optional<std::vector<std::uint8_t>> app_icon;
  std::optional<IconImage> default_window_icon;
  // The default window icon in larger sizes, for desktops that show it bigger.
  std::vector<IconImage> larger_window_icons;
  std::shared_ptr<acl::RuntimeAuthority> authority;
  std::unique_ptr<AssetSource> assets;
  std::optional<std::vector<std::string_view>> page_scripts;
};

}  // namespace shell
