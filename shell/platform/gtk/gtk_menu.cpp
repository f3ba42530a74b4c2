/*
 * Turns the program's menu specs into a GTK application menu bar. Each supported action becomes an
 * application action named in action_info, added once and shared by every item that uses it, along
 * with its shortcut. All actions run through one handler that dispatches on the name. Editing
 * commands go to the web view of the focused window, and About reads the details that
 * install_menu_bar stores on the application.
 */
#include "shell/platform/gtk/gtk_menu.h"

#include <webkit/webkit.h>

#include <memory>
#include <string>

#include "shell/platform/gtk/gtk_window.h"

namespace shell::platform::gtk {
namespace {

struct ActionInfo {
  const char* name;  // action name on the application ("app." prefix in the menu)
  const char* accel; // keyboard shortcut, or nullptr
};

// Hide, Hide Others and Services are macOS application-menu features with no GTK
// counterpart; they are left out of the menu.
std::optional<ActionInfo> action_info(MenuAction action) {
  switch (action) {
    case MenuAction::about: return ActionInfo{"about", nullptr};
    case MenuAction::quit: return ActionInfo{"quit", "<Control>q"};
    case MenuAction::close_window: return ActionInfo{"close-window", "<Control>w"};
    case MenuAction::undo: return ActionInfo{"undo", nullptr};
    case MenuAction::redo: return ActionInfo{"redo", nullptr};
    case MenuAction::cut: return ActionInfo{"cut", nullptr};
    case MenuAction::copy: return ActionInfo{"copy", nullptr};
    case MenuAction::paste: return ActionInfo{"paste", nullptr};
    case MenuAction::select_all: return ActionInfo{"select-all", nullptr};
    case MenuAction::fullscreen: return ActionInfo{"fullscreen", "F11"};
    case MenuAction::minimize: return ActionInfo{"minimize", nullptr};
    case MenuAction::maximize: return ActionInfo{"maximize", nullptr};
    case MenuAction::services:
    case MenuAction::hide:
    case MenuAction::hide_others: return std::nullopt;
  }
  // Reached only for a value outside the enumerators, such as a cast integer, which is treated as
  // unsupported.
  return std::nullopt;
}

// Stored on the application under the key the About handler reads; installing the menu bar again
// replaces it and deletes the old one.
struct MenuContext {
  AboutInfo about;
};

GtkWindow* active_window(gpointer app) { return gtk_application_get_active_window(GTK_APPLICATION(app)); }

// Does nothing when no window is active or webview_of gives no web view for it.
void run_editing_command(gpointer app, const char* command) {
  if (GtkWindow* w = active_window(app))
    if (WebKitWebView* wv = webview_of(w)) webkit_web_view_execute_editing_command(wv, command);
}

void show_about(GtkApplication* app, const AboutInfo& about) {
  GtkWidget* dialog = gtk_about_dialog_new();
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), about.name.c_str());
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog), about.version.c_str());
  if (about.copyright) gtk_about_dialog_set_copyright(GTK_ABOUT_DIALOG(dialog), about.copyright->c_str());
  if (about.authors) {
    const char* authors[] = {about.authors->c_str(), nullptr};
    gtk_about_dialog_set_authors(GTK_ABOUT_DIALOG(dialog), authors);
  }
  // Kept above the active window when there is one, and modal to it until closed.
  if (GtkWindow* parent = gtk_application_get_active_window(app))
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_present(GTK_WINDOW(dialog));
}

// Every action shares this handler and is told apart only by its name, so these names must match
// action_info's; an unknown name does nothing.
void activate(GSimpleAction* action, GVariant*, gpointer app) {
  std::string name = g_action_get_name(G_ACTION(action));
  if (name == "about") {
    // About does nothing until install_menu_bar has stored the context.
    if (auto* ctx = static_cast<MenuContext*>(g_object_get_data(G_OBJECT(app), "shell-menu-context")))
      show_about(GTK_APPLICATION(app), ctx->about);
  } else if (name == "quit") {
    g_application_quit(G_APPLICATION(app));
  } else if (name == "close-window") {
    if (GtkWindow* w = active_window(app)) gtk_window_close(w);
  } else if (name == "minimize") {
    if (GtkWindow* w = active_window(app)) gtk_window_minimize(w);
  } else if (name == "maximize") {
    // Toggles: a maximized window is restored and any other is maximized; fullscreen below works
    // the same way.
    if (GtkWindow* w = active_window(app)) gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
  } else if (name == "fullscreen") {
    if (GtkWindow* w = active_window(app)) gtk_window_is_fullscreen(w) ? gtk_window_unfullscreen(w) : gtk_window_fullscreen(w);
  } else if (name == "undo") {
    run_editing_command(app, WEBKIT_EDITING_COMMAND_UNDO);
  } else if (name == "redo") {
    run_editing_command(app, WEBKIT_EDITING_COMMAND_REDO);
  } else if (name == "cut") {
    run_editing_command(app, WEBKIT_EDITING_COMMAND_CUT);
  } else if (name == "copy") {
    run_editing_command(app, WEBKIT_EDITING_COMMAND_COPY);
  } else if (name == "paste") {
    run_editing_command(app, WEBKIT_EDITING_COMMAND_PASTE);
  } else if (name == "select-all") {
    run_editing_command(app, WEBKIT_EDITING_COMMAND_SELECT_ALL);
  }
}

}  // namespace

bool supports(MenuAction action) { return action_info(action).has_value(); }

// Returns the detailed name for a menu item (quit gives "app.quit", bound to Ctrl+Q), or nothing
// for an action GTK lacks.
std::optional<std::string> standard_action(GtkApplication* app, MenuAction action) {
  auto info = action_info(action);
  if (!info) return std::nullopt;
  // Only the first request for a name adds the action, so repeated items share it; the map keeps
  // its own reference, hence the unref.
  if (!g_action_map_lookup_action(G_ACTION_MAP(app), info->name)) {
    GSimpleAction* simple = g_simple_action_new(info->name, nullptr);
    g_signal_connect(simple, "activate", G_CALLBACK(activate), app);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(simple));
    g_object_unref(simple);
  }
  std::string detailed = std::string("app.") + info->name;
  // Set on every call, replacing any shortcuts the action had.
  if (info->accel) {
    const char* accels[] = {info->accel, nullptr};
    gtk_application_set_accels_for_action(app, detailed.c_str(), accels);
  }
  return detailed;
}

// The returned model belongs to the application; the caller must not unref it.
GMenuModel* install_menu_bar(GtkApplication* app, const std::vector<Menu>& menus, const AboutInfo& about) {
  g_object_set_data_full(G_OBJECT(app), "shell-menu-context", new MenuContext{about},
                         +[](gpointer p) { delete static_cast<MenuContext*>(p); });
  GMenu* bar = g_menu_new();
  for (const Menu& menu : menus) {
    GMenu* submenu = g_menu_new();
    // Items whose action GTK cannot offer are dropped; a menu left with none still appears, empty.
    for (const MenuItem& item : menu.items)
      if (auto detailed = standard_action(app, item.action)) g_menu_append(submenu, item.label.c_str(), detailed->c_str());
    g_menu_append_submenu(bar, menu.title.c_str(), G_MENU_MODEL(submenu));
    // The bar holds the submenu and the application holds the bar, so each local reference is
    // dropped once handed over.
    g_object_unref(submenu);
  }
  gtk_application_set_menubar(app, G_MENU_MODEL(bar));
  g_object_unref(bar);
  return gtk_application_get_menubar(app);
}

}  // namespace shell::platform::gtk
