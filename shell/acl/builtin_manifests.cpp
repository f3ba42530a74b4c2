// The manifests, written as one compact description per group (its commands
// and its default set); the definitions follow from the commands.

#include <array>
#include <span>
#include <string_view>

#include "shell/acl/manifest.h"

namespace shell::acl {
namespace {

using Names = std::span<const std::string_view>;

// One permission group: its key, its commands, and the identifiers that make up its default set.
struct GroupDescription {
  std::string_view key;
  Names commands;     // in byte order
  Names default_set;  // in stored order
};

// The core group has no commands of its own; its default set names the default sets of the other
// core groups.
constexpr std::string_view core_default[] = {
    "core:path:default", "core:event:default", "core:window:default",
    "core:webview:default", "core:app:default", "core:image:default",
    "core:resources:default", "core:menu:default", "core:tray:default"};

// Each command gives rise to allow- and deny- identifiers with '_' turned into '-', so "app_hide"
// becomes "allow-app-hide".
constexpr std::string_view app_commands[] = {
    "app_hide", "app_show", "bundle_type", "default_window_icon",
    "fetch_data_store_identifiers", "identifier", "name", "register_listener",
    "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
    "supports_multiple_windows", "toolkit_version", "version"};
// The default set may be a subset of the allow identifiers; commands absent from it, such as
// app_hide, need an explicit grant.
constexpr std::string_view app_default[] = {
    "allow-version", "allow-name", "allow-toolkit-version", "allow-identifier",
    "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
    "allow-supports-multiple-windows"};

constexpr std::string_view event_commands[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view event_default[] = {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"};

constexpr std::string_view image_commands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view image_default[] = {
    "allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"};

constexpr std::string_view menu_commands[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text"};
constexpr std::string_view menu_default[] = {
    "allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove",
    "allow-remove-at", "allow-items", "allow-get", "allow-popup", "allow-create-default",
    "allow-set-as-app-menu", "allow-set-as-window-menu", "allow-text", "allow-set-text",
    "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
    "allow-is-checked", "allow-set-checked", "allow-set-icon"};

constexpr std::string_view path_commands[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory"};
constexpr std::string_view path_default[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"};

// A single-command group still gets both an allow and a deny permission.
constexpr std::string_view resources_commands[] = {"close"};
constexpr std::string_view resources_default[] = {"allow-close"};

constexpr std::string_view tray_commands[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
    "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"};
constexpr std::string_view tray_default[] = {
    "allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
    "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
    "allow-set-icon-as-template", "allow-set-icon-with-as-template",
    "allow-set-show-menu-on-left-click"};

constexpr std::string_view webview_commands[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
    "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
    "webview_position", "webview_show", "webview_size"};
constexpr std::string_view webview_default[] = {
    "allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
    "allow-internal-toggle-devtools"};

constexpr std::string_view window_commands[] = {
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor",
    "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
    "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
    "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize",
    "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
    "request_user_attention", "scale_factor", "scene_identifier", "set_always_on_bottom",
    "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
    "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
    "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects",
    "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_icon",
    "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
    "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar",
    "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
    "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
    "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize"};
constexpr std::string_view window_default[] = {
    "allow-get-all-windows", "allow-scale-factor", "allow-inner-position",
    "allow-outer-position", "allow-inner-size", "allow-outer-size", "allow-is-fullscreen",
    "allow-is-minimized", "allow-is-maximized", "allow-is-focused", "allow-is-decorated",
    "allow-is-resizable", "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable",
    "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
    "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
    "allow-scene-identifier", "allow-internal-toggle-maximize"};

constexpr std::string_view log_commands[] = {"log"};
constexpr std::string_view log_default[] = {"allow-log"};

constexpr std::string_view notification_commands[] = {
    "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
    "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
    "register_action_types", "register_listener", "remove_active", "request_permission",
    "show"};
constexpr std::string_view notification_default[] = {
    "allow-is-permission-granted", "allow-request-permission", "allow-notify",
    "allow-register-action-types", "allow-register-listener", "allow-cancel",
    "allow-get-pending", "allow-remove-active", "allow-get-active", "allow-check-permissions",
    "allow-show", "allow-batch", "allow-list-channels", "allow-delete-channel",
    "allow-create-channel", "allow-permission-state"};

constexpr std::string_view opener_commands[] = {"open_path", "open_url", "reveal_item_in_dir"};
// "allow-default-urls" does not come from a command; manifest_from adds it for the opener group
// through opener_default_urls.
constexpr std::string_view opener_default[] = {
    "allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"};

constexpr std::string_view process_commands[] = {"exit", "restart"};
constexpr std::string_view process_default[] = {"allow-exit", "allow-restart"};

constexpr std::string_view updater_commands[] = {"check", "download", "download_and_install", "install"};
constexpr std::string_view updater_default[] = {
    "allow-check", "allow-download", "allow-install", "allow-download-and-install"};

// The template count must equal the number of entries; fewer entries would leave value-initialised
// groups with an empty key in the table.
constexpr std::array<GroupDescription, 15> groups = {{
    {"core", {}, core_default},
    {"core:app", app_commands, app_default},
    {"core:event", event_commands, event_default},
    {"core:image", image_commands, image_default},
    {"core:menu", menu_commands, menu_default},
    {"core:path", path_commands, path_default},
    {"core:resources", resources_commands, resources_default},
    {"core:tray", tray_commands, tray_default},
    {"core:webview", webview_commands, webview_default},
    {"core:window", window_commands, window_default},
    {"log", log_commands, log_default},
    {"notification", notification_commands, notification_default},
    {"opener", opener_commands, opener_default},
    {"process", process_commands, process_default},
    {"updater", updater_commands, updater_default},
}};

// The opener's one permission beyond the pattern: the URL schemes it may open.
PermissionDefinition opener_default_urls() {
  // Carries only an identifier and a scope; it lists no commands.
  PermissionDefinition definition;
  definition.identifier = "allow-default-urls";
  std::vector<AclValue> urls;
  // Each pattern becomes a one-entry map {"url": pattern}, so the allowed scope is a list of such
  // maps.
  for (std::string_view url : {"mailto:*", "tel:*", "http://*", "https://*"}) {
    AclValue::Map entry;
    entry.emplace("url", AclValue{std::string(url)});
    urls.push_back(AclValue{std::move(entry)});
  }
  definition.scope_allow = std::move(urls);
  return definition;
}

// Each command yields a pair of permissions. For example, "set_title" gives "allow-set-title" and
// "deny-set-title", which differ only in the list that holds the command.
PermissionManifest manifest_from(const GroupDescription& group) {
  PermissionManifest manifest;
  for (std::string_view command : group.commands) {
    PermissionDefinition allow{allow_permission_for(command), std::nullopt, {std::string(command)}, {}, {}, {}};
    PermissionDefinition deny{deny_permission_for(command), std::nullopt, {}, {std::string(command)}, {}, {}};
    // emplace keeps the first definition under an identifier if it ever repeats.
    manifest.permissions.emplace(allow.identifier, std::move(allow));
    manifest.permissions.emplace(deny.identifier, std::move(deny));
  }
  // The opener's URL permission is added after the command-derived ones, under its own identifier.
  if (group.key == "opener") {
    PermissionDefinition urls = opener_default_urls();
    manifest.permissions.emplace(urls.identifier, std::move(urls));
  }
  // The default set is named "default", and its entries are copied in stored order without being
  // checked against the definitions above.
  PermissionSetDefinition set{"default", "", {}};
  for (std::string_view entry : group.default_set) set.permissions.emplace_back(entry);
  manifest.default_set = std::move(set);
  return manifest;
}

// Appends the command to the prefix, turning every underscore into a hyphen: "deny-" with
// "remove_at" gives "deny-remove-at".
std::string permission_for(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  for (char c : command) id.push_back(c == '_' ? '-' : c);
  return id;
}

}  // namespace

std::string allow_permission_for(std::string_view command) { return permission_for("allow-", command); }
std::string deny_permission_for(std::string_view command) { return permission_for("deny-", command); }

// Drops the five-character "core:" prefix, so "core:window" with "set_title" gives
// "plugin:window|set_title", while "log" with "log" gives "plugin:log|log".
std::string command_key(std::string_view group, std::string_view command) {
  if (group.starts_with("core:")) group.remove_prefix(5);
  std::string key = "plugin:";
  key.append(group).append("|").append(command);
  return key;
}

ManifestTable build_manifest_table() {
  ManifestTable table;
  // The table is keyed by the full group key, including any "core:" prefix.
  for (const GroupDescription& group : groups) table.emplace(std::string(group.key), manifest_from(group));
  return table;
}

}  // namespace shell::acl
