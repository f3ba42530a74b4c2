#include "desktop/src/lib/context.h"

#include "desktop/src/lib/builtin_config.h"
#include "desktop/src/lib/loopback.h"
#include "nerio_capabilities.h"
#include "nerio_window_icon.h"
#include "nerio_window_icon_128.h"
#include "nerio_window_icon_256.h"
#include "shell/acl/runtime_authority.h"
#include "shell_js.h"

namespace nerio {

std::expected<shell::AppContext, std::string> build_app_context(shell::AssetTable assets) {
  // 1. The built-in configuration (its development address is checked as a URL).
  auto config = make_builtin_config();
  if (!config) return std::unexpected("invalid built-in configuration: " + config.error());
  // 2. The asset table, moved into its heap object.
  auto asset_source = std::make_unique<shell::AssetTable>(std::move(assets));
  // 3. The package description; its version is a semantic version.
  auto package = make_package_description();
  if (!package) return std::unexpected("invalid package description: " + package.error());
  // 4-6. Manifests, access-control tables with every pattern compiled, and the authority
  // over them; the loopback origins are trusted only while our own server holds the port.
  auto authority = shell::acl::make_runtime_authority(capabilities(), [] { return loopback_hold().holds(); });
  if (!authority) return std::unexpected("invalid access-control tables: " + authority.error());
  // 7. The context record.
  shell::AppContext context;
  context.config = std::move(*config);
  context.package = std::move(*package);
  context.default_window_icon = default_window_icon();
  context.larger_window_icons = {window_icon_128(), window_icon_256()};
  context.authority = std::shared_ptr<shell::acl::RuntimeAuthority>(std::move(*authority));
  context.assets = std::move(asset_source);
  context.page_scripts = std::vector<std::string_view>{
      shell::js::global_js_text(), shell::js::notification_js_text(), shell::js::opener_js_text(),
      shell::js::process_js_text(), shell::js::updater_js_text()};
  return context;
}

}  // namespace nerio
